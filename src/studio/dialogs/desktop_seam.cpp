#include "studio/dialogs/desktop_seam.hpp"

#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>

#include <utility>

namespace kd::studio::dialogs {

namespace {

SystemBrowser::Handler& browser_handler() {
  static SystemBrowser::Handler instance;
  return instance;
}

Prompts::TextHandler& text_handler() {
  static Prompts::TextHandler instance;
  return instance;
}

}  // namespace

bool SystemBrowser::open_url(const QUrl& url) {
  if (browser_handler()) return browser_handler()(url);
  return QDesktopServices::openUrl(url);
}

bool SystemBrowser::open_folder(const QString& folder) {
  return open_url(QUrl::fromLocalFile(folder));
}

void SystemBrowser::set_handler(Handler handler) { browser_handler() = std::move(handler); }

std::optional<QString> Prompts::get_text(QWidget* parent, const QString& title,
                                         const QString& label, const QString& text, bool masked) {
  if (text_handler()) return text_handler()(TextRequest{parent, title, label, text, masked});
  bool ok = false;
  const QString value = QInputDialog::getText(
      parent, title, label, masked ? QLineEdit::Password : QLineEdit::Normal, text, &ok);
  if (!ok) return std::nullopt;
  return value;
}

void Prompts::set_text_handler(TextHandler handler) { text_handler() = std::move(handler); }
}  // namespace kd::studio::dialogs
