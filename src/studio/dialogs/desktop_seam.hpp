#pragma once

// The shell's way to the system browser, the file manager and text prompts, so that tests answer
// instead of the desktop. Message boxes and file dialogs have their own seams (message_boxes.hpp,
// file_dialogs.hpp). GUI thread only.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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
  };
  // The entered text, or nothing when cancelled.
  using TextHandler = std::function<std::optional<QString>(const TextRequest& request)>;

  Prompts() = delete;

  static std::optional<QString> get_text(QWidget* parent, const QString& title,
                                         const QString& label, const QString& text = {},
                                         bool masked = false);

  // An empty handler restores the real dialog.
  static void set_text_handler(TextHandler handler);
};

}  // namespace kd::studio::dialogs
