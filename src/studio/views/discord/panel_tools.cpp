/*
 * Backs the small controls with which an embed is edited. Colours travel between a stored number,
 * "#RRGGBB" text and QColor, and the colour button shows the result as its caption. Both picker
 * buttons open a dialog and hand an accepted value to their own setter, which changes value and
 * look together. The media row only displays a reference; its owner wires up the upload and writes
 * the result back with set_text.
 */
#include "studio/views/discord/panel_tools.hpp"

#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/owned_dialog.hpp"

namespace kd::studio::views::discord {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QStringList& EMOJIS() {
  static const QStringList emojis = {
      QStringLiteral("\U0001F43E"),   QStringLiteral("\U0001F436"),
      QStringLiteral("\U0001F431"),   QStringLiteral("\U0001F40B"),
      QStringLiteral("\U0001F42C"),   QStringLiteral("\U0001F422"),
      QStringLiteral("\U0001F98A"),   QStringLiteral("\U0001F981"),
      QStringLiteral("\U0001F499"),   QStringLiteral("\U0001F30A"),
      QStringLiteral("\U0001F30D"),   QStringLiteral("\u2728"),
      QStringLiteral("\U0001F4E3"),   QStringLiteral("\U0001F4CC"),
      QStringLiteral("\U0001F3AB"),   QStringLiteral("\U0001F6E1\uFE0F"),
      QStringLiteral("\u2705"),       QStringLiteral("\u274C"),
      QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u2139\uFE0F"),
      QStringLiteral("\U0001F514"),   QStringLiteral("\U0001F389"),
      QStringLiteral("\U0001F91D"),   QStringLiteral("\U0001F4AC"),
  };
  return emojis;
}

// Pads to six digits, so 255 gives "#0000FF".
QString color_text(long long value) {
  return QStringLiteral("#%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

// Blanks go before the "#" is cut, so " # 5865F2" still reads, as 5793266. An empty rest fails the
// conversion and gives nothing.
std::optional<int> color_value(const QString& text) {
  QString digits = text;
  digits.remove(QLatin1Char(' '));
  digits = digits.trimmed();
  while (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
  bool ok = false;
  const long long value = digits.toLongLong(&ok, 16);
  if (!ok || value < 0 || value > 0xFFFFFF) return std::nullopt;
  return static_cast<int>(value);
}

long long stored_color(const kit::Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The range is tested before the cast, since casting a double that long long cannot hold is
    // undefined. 16711680.0 passes; 0.5 differs from its floor and ends as 0.
    if (number >= 0 && number <= 0xFFFFFF && std::floor(number) == number) {
      return static_cast<long long>(number);
    }
  }
  return 0;
}

// --- colour

ColorPickerButton::ColorPickerButton(const QString& color, QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, &ColorPickerButton::choose);
  // Sets the first caption and style; the signal it emits reaches no outside listener, as none can
  // connect before the constructor ends.
  set_color(color);
}

void ColorPickerButton::set_color(const QString& color) {
  QColor parsed = QColor::fromString(color);
  if (!parsed.isValid()) parsed = QColor::fromString(QString::fromLatin1(DEFAULT_COLOR));
  // The alpha share of an eight-digit form is dropped.
  color_ = parsed.name(QColor::HexRgb).toUpper();
  // Dark text where the colour's lightness lies above 150 of 255.
  const int largest = std::max({parsed.red(), parsed.green(), parsed.blue()});
  const int smallest = std::min({parsed.red(), parsed.green(), parsed.blue()});
  // The sum is twice the lightness, so 301 is the first sum above 2 times 150. The default #5865F2
  // has 242 + 88 = 330 and gets dark text; #FF0000 has 255 + 0 and gets white.
  const QString text =
      largest + smallest >= 301 ? QStringLiteral("#08111F") : QStringLiteral("#FFFFFF");
  setText(color_);
  setStyleSheet(QStringLiteral("background:") + color_ + QStringLiteral(";color:") + text +
                QStringLiteral(";font-weight:700;border:1px solid rgba(255,255,255,0.35);"));
  Q_EMIT colorChanged(color_);
}

void ColorPickerButton::choose() {
  const std::optional<QColor> chosen =
      dialogs::Prompts::get_color(this, QStringLiteral("Embed-Farbe"), QColor::fromString(color_));
  // Goes through set_color, so that caption, style and colorChanged follow the choice.
  if (chosen && chosen->isValid()) set_color(chosen->name(QColor::HexRgb));
}

// --- emoji

EmojiPickerDialog::EmojiPickerDialog(const QString& current, QWidget* parent)
    : QDialog(parent), value(current) {
  setWindowTitle(QStringLiteral("Emoji auswählen"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  const QStringList& emojis = EMOJIS();
  for (int index = 0; index < emojis.size(); ++index) {
    auto* button = new QPushButton(emojis.at(index), this);
    button->setMinimumSize(46, 40);
    // Return in the free field must not pick a grid emoji (the first would be the default).
    button->setAutoDefault(false);
    // Eight to a row: index 10 lands in row 1, column 2.
    grid->addWidget(button, index / 8, index % 8);
    // The emoji is captured by value, as the loop's index is gone by the time of a click. The
    // value is set before accept, because the opener reads it once the dialog has closed.
    connect(button, &QPushButton::clicked, this, [this, emoji = emojis.at(index)] {
      value = emoji;
      accept();
    });
    buttons_.append(button);
  }
  layout->addLayout(grid);
  auto* row = new QHBoxLayout();
  custom_ = new QLineEdit(current, this);
  custom_->setPlaceholderText(QStringLiteral("Eigenes Unicode-Emoji"));
  apply_ = new QPushButton(QStringLiteral("Übernehmen"), this);
  // Return takes what was typed.
  apply_->setDefault(true);
  row->addWidget(custom_, 1);
  row->addWidget(apply_);
  layout->addLayout(row);
  // Any text is taken as it is, an empty one too.
  connect(apply_, &QPushButton::clicked, this, [this] {
    value = custom_->text().trimmed();
    accept();
  });
}

EmojiPickerButton::EmojiPickerButton(const QString& emoji, QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, &EmojiPickerButton::choose);
  set_emoji(emoji);
}

void EmojiPickerButton::set_emoji(const QString& emoji) {
  emoji_ = emoji;
  // An empty emoji only shows the prompt caption; emoji() still gives the empty text.
  setText(emoji_.isEmpty() ? QStringLiteral("🙂 Wählen") : emoji_);
}

void EmojiPickerButton::choose() {
  // A reload of the buttons' table may take this cell, and its picker with it, while the picker
  // is open: then nothing of either is touched afterwards.
  const QPointer<EmojiPickerButton> alive(this);
  dialogs::OwnedDialog<EmojiPickerDialog> dialog(emoji_, this);
  const std::optional<int> result = dialog.run();
  // An empty result compares unequal to Accepted, so it counts as a cancel and the emoji stays.
  if (!alive || result != QDialog::Accepted) return;
  set_emoji(dialog->value);
}

// --- media row

MediaRow::MediaRow(const QString& placeholder, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  field_ = new QLineEdit(this);
  // The user cannot type here; a reference comes in through code and goes out with the clear
  // button.
  field_->setReadOnly(true);
  field_->setPlaceholderText(placeholder);
  choose_ = new QPushButton(QStringLiteral("Bild auswählen"), this);
  auto* clear = new QPushButton(QStringLiteral("Leeren"), this);
  row->addWidget(field_, 1);
  row->addWidget(choose_);
  row->addWidget(clear);
  connect(clear, &QPushButton::clicked, field_, &QLineEdit::clear);
}

QString MediaRow::text() const { return field_->text(); }

void MediaRow::set_text(const QString& text) { field_->setText(text); }

}  // namespace kd::studio::views::discord
