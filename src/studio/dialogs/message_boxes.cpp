#include "studio/dialogs/message_boxes.hpp"

#include <QMessageBox>
#include <QPointer>

#include <memory>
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
  std::unique_ptr<QMessageBox> box = MessageBoxes::build(kind, parent, title, text);
  const QPointer<QMessageBox> alive(box.get());
  box->exec();
  // A parent that went during exec() took its box along.
  if (!alive) static_cast<void>(box.release());
}

QMessageBox::Icon icon_of(MessageBoxes::Kind kind) {
  switch (kind) {
    case MessageBoxes::Kind::Warning:
      return QMessageBox::Warning;
    case MessageBoxes::Kind::Critical:
      return QMessageBox::Critical;
    case MessageBoxes::Kind::Information:
      break;
  }
  return QMessageBox::Information;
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

std::unique_ptr<QMessageBox> MessageBoxes::build(Kind kind, QWidget* parent, const QString& title,
                                                 const QString& text) {
  auto box =
      std::make_unique<QMessageBox>(icon_of(kind), title, QString(), QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

}  // namespace kd::studio::dialogs
