/*
 * Puts a replaceable handler in front of the browser, the prompts, the clipboard and the modal run
 * of a dialog. A call first looks up the handler stored for its seam and lets it answer; with none
 * set it goes on to the real Qt dialog or desktop service. A prompt whose opener has gone answers
 * as if cancelled, so callers need one check. The clipboard functions share a counter that later
 * decides whether a secret is still the newest entry. Stored handlers are process-wide and
 * unlocked.
 */
#include "studio/dialogs/desktop_seam.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include <cstdint>
#include <utility>

#include "studio/dialogs/owned_dialog.hpp"

namespace kd::studio::dialogs {

namespace {

// One stored handler per seam and handler type.
template <class Seam, class Handler>
Handler& handler_of() {
  // Starts empty, and an empty std::function tests false, which tells callers that no handler is
  // set. The pair of types is the key: get_int() and get_double() share NumberHandler and so one
  // slot. A second alias with the same signature in the same seam would land in the same slot.
  static Handler instance;
  return instance;
}

// A prompt's label names members, records and the server's texts: shown as written, never as
// markup (a name "<h1>Max</h1>" is no heading).
QInputDialog& plain_labels(QInputDialog& dialog) {
  // Reaches only labels that already exist, so it has to run after setLabelText(), which creates
  // the prompt's label.
  for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  return dialog;
}

}  // namespace

bool SystemBrowser::open_url(const QUrl& url) {
  if (auto& handler = handler_of<SystemBrowser, SystemBrowser::Handler>()) return handler(url);
  return QDesktopServices::openUrl(url);
}

bool SystemBrowser::open_folder(const QString& folder) {
  return open_url(QUrl::fromLocalFile(folder));
}

void SystemBrowser::set_handler(Handler handler) {
  handler_of<SystemBrowser, SystemBrowser::Handler>() = std::move(handler);
}

std::optional<QString> Prompts::get_text(QWidget* parent, const QString& title,
                                         const QString& label, const QString& text, bool masked) {
  // One handler serves both text prompts and tells them apart by the request's last field,
  // multiline: false here, true from get_multiline_text().
  if (auto& handler = handler_of<Prompts, Prompts::TextHandler>()) {
    return unless_opener_gone(
        parent,
        [&] {
          return handler(TextRequest{parent, title, label, text, masked, false});
        },
        std::optional<QString>());
  }
  OwnedDialog<QInputDialog> dialog(parent);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setTextValue(text);
  dialog->setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  plain_labels(*dialog);
  // The dialog may have gone with its opener, so its text is read only after a yes. An empty entry
  // that was accepted is an empty text, not nullopt.
  if (!dialog.accepted()) return std::nullopt;
  return dialog->textValue();
}

std::optional<QString> Prompts::get_multiline_text(QWidget* parent, const QString& title,
                                                   const QString& label, const QString& text) {
  if (auto& handler = handler_of<Prompts, Prompts::TextHandler>()) {
    return unless_opener_gone(
        parent,
        [&] {
          return handler(TextRequest{parent, title, label, text, false, true});
        },
        std::optional<QString>());
  }
  OwnedDialog<QInputDialog> dialog(parent);
  dialog->setOptions(QInputDialog::UsePlainTextEditForTextInput);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setTextValue(text);
  plain_labels(*dialog);
  if (!dialog.accepted()) return std::nullopt;
  return dialog->textValue();
}

bool Prompts::question(QWidget* parent, const QString& title, const QString& text) {
  if (auto& handler = handler_of<Prompts, Prompts::QuestionHandler>()) {
    return unless_opener_gone(
        parent,
        [&] {
          return handler(QuestionRequest{parent, title, text});
        },
        false);
  }
  // Built without text, so that the plain format is in place before the text arrives and markup in
  // it is not interpreted.
  OwnedDialog<QMessageBox> box(QMessageBox::Question, title, QString(),
                               QMessageBox::Yes | QMessageBox::No, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setDefaultButton(QMessageBox::No);
  box->button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
  box->button(QMessageBox::No)->setText(QStringLiteral("Nein"));
  // An opener gone meanwhile is no "Ja".
  return box.exec() == QMessageBox::Yes;
}

std::optional<int> Prompts::get_item(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items, int current) {
  if (auto& handler = handler_of<Prompts, Prompts::ItemHandler>()) {
    return unless_opener_gone(
        parent,
        [&] {
          return handler(ItemRequest{parent, title, label, items, current});
        },
        std::optional<int>());
  }
  // An empty list opens no dialog and counts as cancelled, but a handler has already been asked by
  // then.
  if (items.isEmpty()) return std::nullopt;
  // The combo box answers by position: a label that two entries share still names one.
  OwnedDialog<QInputDialog> dialog(parent);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setComboBoxItems(items);
  dialog->setComboBoxEditable(false);
  if (auto* combo = dialog->findChild<QComboBox*>()) combo->setCurrentIndex(current);
  plain_labels(*dialog);
  if (!dialog.accepted()) return std::nullopt;
  const auto* combo = dialog->findChild<QComboBox*>();
  // With no combo box, or no entry selected in it, the index is -1, which the next check turns
  // into no choice.
  const int index = combo != nullptr ? combo->currentIndex() : -1;
  if (index < 0) return std::nullopt;
  return index;
}

std::optional<int> Prompts::get_int(QWidget* parent, const QString& title, const QString& label,
                                    int value, int minimum, int maximum) {
  if (auto& handler = handler_of<Prompts, Prompts::NumberHandler>()) {
    const std::optional<double> number = unless_opener_gone(
        parent,
        [&] {
          return handler(NumberRequest{parent, title, label, double(value), double(minimum),
                                       double(maximum), 0});
        },
        std::optional<double>());
    if (!number) return std::nullopt;
    // Cuts the fraction towards zero: a handler's 7.9 becomes 7.
    return static_cast<int>(*number);
  }
  OwnedDialog<QInputDialog> dialog(parent);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setInputMode(QInputDialog::IntInput);
  // The range goes in before the value, because the spin box clamps to the range it has at that
  // moment: 180 set under Qt's default maximum of 99 would become 99.
  dialog->setIntRange(minimum, maximum);
  dialog->setIntValue(value);
  dialog->setIntStep(1);
  plain_labels(*dialog);
  if (!dialog.accepted()) return std::nullopt;
  return dialog->intValue();
}

std::optional<double> Prompts::get_double(QWidget* parent, const QString& title,
                                          const QString& label, double value, double minimum,
                                          double maximum, int decimals) {
  if (auto& handler = handler_of<Prompts, Prompts::NumberHandler>()) {
    return unless_opener_gone(
        parent,
        [&] {
          return handler(NumberRequest{parent, title, label, value, minimum, maximum, decimals});
        },
        std::optional<double>());
  }
  OwnedDialog<QInputDialog> dialog(parent);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setInputMode(QInputDialog::DoubleInput);
  // Decimals first, then range, then value: the spin box rounds to its current decimals, so 0.125
  // set under the default of two would lose its third digit.
  dialog->setDoubleDecimals(decimals);
  dialog->setDoubleRange(minimum, maximum);
  dialog->setDoubleValue(value);
  plain_labels(*dialog);
  if (!dialog.accepted()) return std::nullopt;
  return dialog->doubleValue();
}

std::optional<QColor> Prompts::get_color(QWidget* parent, const QString& title,
                                         const QColor& initial) {
  if (auto& handler = handler_of<Prompts, Prompts::ColorHandler>()) {
    return unless_opener_gone(
        parent,
        [&] {
          return handler(ColorRequest{parent, title, initial});
        },
        std::optional<QColor>());
  }
  OwnedDialog<QColorDialog> dialog(initial, parent);
  dialog->setWindowTitle(title);
  if (!dialog.accepted()) return std::nullopt;
  const QColor color = dialog->selectedColor();
  // An invalid colour counts as a cancel, so a returned colour can be used without a check.
  if (!color.isValid()) return std::nullopt;
  return color;
}

void Prompts::set_text_handler(TextHandler handler) {
  handler_of<Prompts, Prompts::TextHandler>() = std::move(handler);
}
void Prompts::set_question_handler(QuestionHandler handler) {
  handler_of<Prompts, Prompts::QuestionHandler>() = std::move(handler);
}
void Prompts::set_item_handler(ItemHandler handler) {
  handler_of<Prompts, Prompts::ItemHandler>() = std::move(handler);
}
void Prompts::set_number_handler(NumberHandler handler) {
  handler_of<Prompts, Prompts::NumberHandler>() = std::move(handler);
}
void Prompts::set_color_handler(ColorHandler handler) {
  handler_of<Prompts, Prompts::ColorHandler>() = std::move(handler);
}

namespace {

// Counts what went to the clipboard (and changes of the handler): a secret is taken off only
// while nothing came after it.
std::uint64_t& clipboard_generation() {
  static std::uint64_t generation = 0;
  return generation;
}

}  // namespace

void Clipboard::set_text(const QString& text) {
  // Raised before either path, so a clear still pending from set_secret() finds a newer number and
  // leaves this text alone.
  ++clipboard_generation();
  if (auto& handler = handler_of<Clipboard, Clipboard::Handler>()) {
    handler(text);
    return;
  }
  QApplication::clipboard()->setText(text);
}

void Clipboard::set_secret(const QString& text) {
  // The secret's own number. If it is 5 and set_text() follows, the counter stands at 6 and the
  // clear below does nothing. A second secret likewise voids the first one's clear and gets its
  // full lifetime.
  const std::uint64_t generation = ++clipboard_generation();
  if (auto& handler = handler_of<Clipboard, Clipboard::Handler>()) {
    handler(text);
  } else {
    // The clipboard takes ownership in setMimeData(), so nothing is deleted here. The mark travels
    // beside the plain text, so pasting works as usual; a handler gets the text alone.
    auto* data = new QMimeData();
    data->setText(text);
    data->setData(QString::fromLatin1(SECRET_HINT_FORMAT), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data);
  }
  const auto clear = [generation, text] {
    if (clipboard_generation() != generation) return;
    // Taking the secret off counts as a change too, so a second run of the same clear would stop
    // at the check above.
    ++clipboard_generation();
    if (auto& handler = handler_of<Clipboard, Clipboard::Handler>()) {
      handler(QString());
      return;
    }
    // Another program may have put its own text there meanwhile: that one stays.
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->text() == text) clipboard->clear();
  };
  if (auto& scheduler = handler_of<Clipboard, Clipboard::Scheduler>()) {
    scheduler(SECRET_LIFETIME, clear);
  } else {
    // Tied to the application object, so the clear still runs after the window that copied the
    // secret has closed.
    QTimer::singleShot(SECRET_LIFETIME, QCoreApplication::instance(), clear);
  }
}

void Clipboard::set_handler(Handler handler) {
  // A secret copied under the previous handler must not be cleared through the next one, so
  // pending clears are made void.
  ++clipboard_generation();
  handler_of<Clipboard, Clipboard::Handler>() = std::move(handler);
}

void Clipboard::set_scheduler(Scheduler scheduler) {
  handler_of<Clipboard, Clipboard::Scheduler>() = std::move(scheduler);
}

int ModalDialogs::exec(QDialog& dialog) {
  // The assertion drops out when QT_NO_DEBUG is defined, so such builds do not enforce the rule. A
  // dialog without a parent needs no mark.
  Q_ASSERT_X(dialog.parentWidget() == nullptr || dialog.property(OWNED_DIALOG_PROPERTY).toBool(),
             "ModalDialogs::exec",
             "A dialog with a parent runs through OwnedDialog, so that it can go with its parent");
  if (auto& handler = handler_of<ModalDialogs, ModalDialogs::Handler>()) {
    // A dialog that went with its opener is not read again: only the pointer is asked.
    return unless_opener_gone(
        dialog.parentWidget(), [&] { return handler(dialog); }, int(QDialog::Rejected));
  }
  // Not over the lock screen. A parent gone meanwhile took the dialog along: it is not touched.
  if (!MessageBoxes::wait_while_locked(dialog.parentWidget())) return QDialog::Rejected;
  return dialog.exec();
}

void ModalDialogs::set_handler(Handler handler) {
  handler_of<ModalDialogs, ModalDialogs::Handler>() = std::move(handler);
}

}  // namespace kd::studio::dialogs
