#include "studio/dialogs/message_boxes.hpp"

#include <QMessageBox>

#include <utility>

namespace kd::studio::dialogs {

namespace {

MessageBoxes::Handler& handler() {
  static MessageBoxes::Handler instance;
  return instance;
}

void show(MessageBoxes::Kind kind, QWidget* parent, const QString& title, const QString& text) {
  if (handler()) {
    handler()(kind, parent, title, text);
    return;
  }
  switch (kind) {
    case MessageBoxes::Kind::Warning:
      QMessageBox::warning(parent, title, text);
      return;
    case MessageBoxes::Kind::Critical:
      QMessageBox::critical(parent, title, text);
      return;
    case MessageBoxes::Kind::Information:
      QMessageBox::information(parent, title, text);
      return;
  }
}

}  // namespace

void MessageBoxes::information(QWidget* parent, const QString& title, const QString& text) {
  show(Kind::Information, parent, title, text);
}

void MessageBoxes::warning(QWidget* parent, const QString& title, const QString& text) {
  show(Kind::Warning, parent, title, text);
}

void MessageBoxes::critical(QWidget* parent, const QString& title, const QString& text) {
  show(Kind::Critical, parent, title, text);
}

void MessageBoxes::set_handler(Handler new_handler) { handler() = std::move(new_handler); }

}  // namespace kd::studio::dialogs
