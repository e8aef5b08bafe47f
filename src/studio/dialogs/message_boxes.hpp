#pragma once

// The one way the shell shows a message box, so that tests can record the boxes instead of
// opening real ones. GUI thread only.

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace kd::studio::dialogs {

class MessageBoxes final {
 public:
  enum class Kind { Information, Warning, Critical };
  using Handler =
      std::function<void(Kind kind, QWidget* parent, const QString& title, const QString& text)>;

  MessageBoxes() = delete;

  // `after` (when given) runs once the box has been shown and closed: at once, or at the unlock
  // when the box was kept (a form opened again must not stand over the lock screen); never when
  // the box's parent went meanwhile.
  static void information(QWidget* parent, const QString& title, const QString& text,
                          std::function<void()> after = {});
  static void warning(QWidget* parent, const QString& title, const QString& text,
                      std::function<void()> after = {});
  static void critical(QWidget* parent, const QString& title, const QString& text,
                       std::function<void()> after = {});

  // Sends every box to the handler instead; an empty handler restores the real boxes.
  static void set_handler(Handler handler);

  // While `locked()` says so (the studio's lock screen is up), a box is not shown over the lock
  // screen but kept, and shown by unlocked() with what follows it (a box whose parent went
  // meanwhile is dropped). An empty function ends the gate and drops what was kept (the window
  // that locked has gone).
  static void set_lock_gate(std::function<bool()> locked);
  static void unlocked();

  // Waits (in an event loop of its own) while the studio is locked: a modal that something opens
  // then (a late answer) comes up after the unlock, never over the lock screen. Returns at once
  // when the studio is not locked; false when `opener` went meanwhile, and the modal is not
  // opened then. Every modal of the dialogs' seams waits through it.
  static bool wait_while_locked(QWidget* opener);

  // The real box, not yet shown. Its text is plain text whatever it holds: server texts may look
  // like markup, and Qt's own helpers would guess rich text and open links.
  static std::unique_ptr<QMessageBox> build(Kind kind, QWidget* parent, const QString& title,
                                            const QString& text);
};

}  // namespace kd::studio::dialogs
