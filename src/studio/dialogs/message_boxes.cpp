#include "studio/dialogs/message_boxes.hpp"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

namespace kd::studio::dialogs {

namespace {

MessageBoxes::Handler& handler() {
  static MessageBoxes::Handler instance;
  return instance;
}

std::function<bool()>& lock_gate() {
  static std::function<bool()> instance;
  return instance;
}

// A box kept while the studio was locked.
struct KeptBox {
  MessageBoxes::Kind kind;
  QPointer<QWidget> parent;
  bool had_parent;
  QString title;
  QString text;
  std::function<void()> after;
  // Shown already, and closed by the lock: only `after` is left.
  bool shown = false;
};

// The loops of the modals waiting for the unlock, innermost last.
std::vector<QEventLoop*>& waiting() {
  static std::vector<QEventLoop*> instance;
  return instance;
}

void wake_waiting() {
  for (QEventLoop* loop : waiting()) loop->quit();
}

bool locked() { return lock_gate() && lock_gate()(); }

std::vector<KeptBox>& kept() {
  static std::vector<KeptBox> instance;
  return instance;
}

void show_now(MessageBoxes::Kind kind, QWidget* parent, const QString& title, const QString& text,
              const std::function<void()>& after) {
  const QPointer<QWidget> parent_alive(parent);
  if (handler()) {
    handler()(kind, parent, title, text);
  } else {
    std::unique_ptr<QMessageBox> box = MessageBoxes::build(kind, parent, title, text);
    const QPointer<QMessageBox> alive(box.get());
    box->exec();
    // A parent that went during exec() took its box along.
    if (!alive) static_cast<void>(box.release());
  }
  if (!after || (parent != nullptr && !parent_alive)) return;
  // The lock closes every open dialog, this box too: what follows it (a form opened again) waits
  // for the unlock as well.
  if (locked()) {
    kept().push_back(KeptBox{kind, parent, parent != nullptr, title, text, after, true});
    return;
  }
  after();
}

void show(MessageBoxes::Kind kind, QWidget* parent, const QString& title, const QString& text,
          std::function<void()> after) {
  if (locked()) {
    kept().push_back(KeptBox{kind, parent, parent != nullptr, title, text, std::move(after)});
    return;
  }
  show_now(kind, parent, title, text, after);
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

void MessageBoxes::information(QWidget* parent, const QString& title, const QString& text,
                               std::function<void()> after) {
  show(Kind::Information, parent, title, text, std::move(after));
}

void MessageBoxes::warning(QWidget* parent, const QString& title, const QString& text,
                           std::function<void()> after) {
  show(Kind::Warning, parent, title, text, std::move(after));
}

void MessageBoxes::critical(QWidget* parent, const QString& title, const QString& text,
                            std::function<void()> after) {
  show(Kind::Critical, parent, title, text, std::move(after));
}

void MessageBoxes::set_handler(Handler new_handler) { handler() = std::move(new_handler); }

void MessageBoxes::set_lock_gate(std::function<bool()> locked) {
  lock_gate() = std::move(locked);
  if (!lock_gate()) {
    kept().clear();
    wake_waiting();
  }
}

void MessageBoxes::unlocked() {
  wake_waiting();
  // Each box runs its own loop, in which the studio may lock again: what is left waits then.
  while (!kept().empty() && !locked()) {
    KeptBox box = std::move(kept().front());
    kept().erase(kept().begin());
    if (box.had_parent && !box.parent) continue;
    if (box.shown) {
      box.after();
      continue;
    }
    show_now(box.kind, box.parent, box.title, box.text, box.after);
  }
}

bool MessageBoxes::wait_while_locked(QWidget* opener) {
  const QPointer<QWidget> alive(opener);
  while (locked()) {
    QEventLoop loop;
    // An opener that goes ends the wait as well as the unlock does.
    if (opener != nullptr) QObject::connect(opener, &QObject::destroyed, &loop, &QEventLoop::quit);
    waiting().push_back(&loop);
    loop.exec();
    std::erase(waiting(), &loop);
    if (opener != nullptr && !alive) return false;
  }
  return opener == nullptr || alive;
}

std::unique_ptr<QMessageBox> MessageBoxes::build(Kind kind, QWidget* parent, const QString& title,
                                                 const QString& text) {
  auto box =
      std::make_unique<QMessageBox>(icon_of(kind), title, QString(), QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

}  // namespace kd::studio::dialogs
