#pragma once

// The shell's way to the system browser, the file manager, the clipboard, text and number prompts
// and the modal run of a dialog, so that tests answer instead of the desktop. Message boxes and
// file dialogs have their own seams (message_boxes.hpp, file_dialogs.hpp). GUI thread only.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace kd::studio::dialogs {

class SystemBrowser final {
 public:
  // Gets every address that would go to the browser or the file manager; returns whether it
  // was opened.
  using Handler = std::function<bool(const QUrl& url)>;

  SystemBrowser() = delete;

  static bool open_url(const QUrl& url);
  // Opens the folder in the system's file manager.
  static bool open_folder(const QString& folder);

  // An empty handler restores the desktop.
  static void set_handler(Handler handler);
};

class Prompts final {
 public:
  struct TextRequest {
    QWidget* parent = nullptr;
    QString title;
    QString label;
    QString text;
    bool masked = false;
    // A text box of several lines instead of a line editor (never masked).
    bool multiline = false;
  };
  // The entered text, or nothing when cancelled.
  using TextHandler = std::function<std::optional<QString>(const TextRequest& request)>;

  struct QuestionRequest {
    QWidget* parent = nullptr;
    QString title;
    QString text;
  };
  // True for "Ja", false for "Nein" (and for closing the box).
  using QuestionHandler = std::function<bool(const QuestionRequest& request)>;

  struct ItemRequest {
    QWidget* parent = nullptr;
    QString title;
    QString label;
    QStringList items;
    int current = 0;
  };
  // The index of the chosen entry, or nothing when cancelled.
  using ItemHandler = std::function<std::optional<int>(const ItemRequest& request)>;

  struct NumberRequest {
    QWidget* parent = nullptr;
    QString title;
    QString label;
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    // 0 for a whole number.
    int decimals = 0;
  };
  // The entered number, or nothing when cancelled.
  using NumberHandler = std::function<std::optional<double>(const NumberRequest& request)>;

  struct ColorRequest {
    QWidget* parent = nullptr;
    QString title;
    QColor initial;
  };
  // The chosen colour, or nothing when cancelled.
  using ColorHandler = std::function<std::optional<QColor>(const ColorRequest& request)>;

  Prompts() = delete;

  static std::optional<QString> get_text(QWidget* parent, const QString& title,
                                         const QString& label, const QString& text = {},
                                         bool masked = false);
  static std::optional<QString> get_multiline_text(QWidget* parent, const QString& title,
                                                   const QString& label, const QString& text = {});
  // A question with the buttons "Ja" and "Nein"; "Nein" is the default, so Enter never agrees.
  static bool question(QWidget* parent, const QString& title, const QString& text);
  // Answers the chosen entry's index, so two entries with one label are never confused.
  static std::optional<int> get_item(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items, int current = 0);
  static std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label,
                                    int value, int minimum, int maximum);
  static std::optional<double> get_double(QWidget* parent, const QString& title,
                                          const QString& label, double value, double minimum,
                                          double maximum, int decimals);
  static std::optional<QColor> get_color(QWidget* parent, const QString& title,
                                         const QColor& initial);

  // An empty handler restores the real dialog.
  static void set_text_handler(TextHandler handler);
  static void set_question_handler(QuestionHandler handler);
  static void set_item_handler(ItemHandler handler);
  static void set_number_handler(NumberHandler handler);
  static void set_color_handler(ColorHandler handler);
};

class Clipboard final {
 public:
  // Gets every text that would go to the system clipboard.
  using Handler = std::function<void(const QString& text)>;

  // Runs `clear` once, `delay` from now, on the GUI thread.
  using Scheduler =
      std::function<void(std::chrono::milliseconds delay, std::function<void()> clear)>;

  // How long a secret stays on the clipboard.
  static constexpr std::chrono::milliseconds SECRET_LIFETIME{30000};
  // The mark that tells clipboard managers to keep no copy of the text.
  static constexpr const char* SECRET_HINT_FORMAT = "x-kde-passwordManagerHint";

  Clipboard() = delete;

  static void set_text(const QString& text);
  // A secret (a set-up key, recovery codes): marked as such for clipboard managers and taken off
  // the clipboard again after SECRET_LIFETIME, unless something else was copied meanwhile.
  static void set_secret(const QString& text);

  // An empty handler restores the system clipboard.
  static void set_handler(Handler handler);
  // An empty scheduler restores the single-shot timer.
  static void set_scheduler(Scheduler scheduler);
};

// Every modal dialog of the studio's own (forms, editors, confirmations) runs through exec(), so
// a test can fill the dialog's fields and accept or reject it instead of a person.
class ModalDialogs final {
 public:
  // Gets the dialog, shown or not, and answers its result (QDialog::Accepted or Rejected).
  using Handler = std::function<int(QDialog& dialog)>;

  ModalDialogs() = delete;

  static int exec(QDialog& dialog);

  // An empty handler restores the real modal run.
  static void set_handler(Handler handler);
};

}  // namespace kd::studio::dialogs
