#pragma once

// A seam's own dialog (a prompt, a question, a file or colour chooser), made on the heap as a child
// of its opener. A dialog on the stack with a parent dies twice when the parent goes while it is
// open (the window closed inside the dialog's loop): once with the parent, once at the end of its
// scope. This one goes with its opener, and exec() then answers nothing, so that neither is touched
// afterwards; else it goes at the end of the scope. A caller that is itself a child of the opener
// (a table cell's button) asks after exec() whether it still exists before it goes on.

#include <QDialog>
#include <QPointer>

#include <optional>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::dialogs {

// What a replaced prompt (a test's handler) answered, or `none` when the prompt's opener went while
// it was asked: the same as the prompt itself answers then. Like every modal, it is asked only
// once the studio is unlocked.
template <class Ask, class Answer>
Answer unless_opener_gone(QWidget* opener, Ask ask, Answer none) {
  if (!MessageBoxes::wait_while_locked(opener)) return none;
  const QPointer<QWidget> alive(opener);
  Answer answer = ask();
  if (opener != nullptr && alive.isNull()) return none;
  return answer;
}

// Set on every dialog made by OwnedDialog: ModalDialogs::exec refuses (in builds with assertions) to
// run a dialog with a parent that does not carry it, since that one may live on a caller's stack.
inline constexpr const char* OWNED_DIALOG_PROPERTY = "kd_owned_dialog";

template <class Dialog>
class OwnedDialog final {
 public:
  template <class... Args>
  explicit OwnedDialog(Args&&... args) : dialog_(new Dialog(std::forward<Args>(args)...)) {
    dialog_->setProperty(OWNED_DIALOG_PROPERTY, true);
  }
  OwnedDialog(const OwnedDialog&) = delete;
  OwnedDialog& operator=(const OwnedDialog&) = delete;
  ~OwnedDialog() { delete dialog_.data(); }

  Dialog* operator->() const { return dialog_.data(); }
  Dialog& operator*() const { return *dialog_; }

  // The dialog's result, or nothing when it went with its opener while it was open.
  std::optional<int> exec() {
    // Not over the lock screen: a dialog that an answer opens while the studio is locked waits.
    if (!MessageBoxes::wait_while_locked(dialog_->parentWidget()) || !dialog_) return std::nullopt;
    const int result = dialog_->exec();
    if (!dialog_) return std::nullopt;
    return result;
  }
  // Whether exec() ended with Accepted (and the dialog is still there to be read).
  bool accepted() { return exec() == QDialog::Accepted; }
  // exec() for the studio's own dialogs, through their seam (ModalDialogs::exec).
  std::optional<int> run() {
    const int result = ModalDialogs::exec(*dialog_);
    if (!dialog_) return std::nullopt;
    return result;
  }

 private:
  QPointer<Dialog> dialog_;
};

}  // namespace kd::studio::dialogs
