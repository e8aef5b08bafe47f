#pragma once

// Covers the main window's working area while the studio is locked; only the local studio PIN
// or, for a server session, the account password checked by the server lets the user back in.
// Every check runs on the screen's own worker pool; failed checks slow the next try down. A check
// that could not be made (the credential store failed) is no failed try.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "link/worker_pool.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kd::studio::widgets::user {
class KDAvatar;
}

namespace kd::studio::lock {

class LockScreen final : public QWidget {
  Q_OBJECT
 public:
  // The wait before the next try after `failures` failed checks in a row.
  using RetryDelay = std::function<std::chrono::milliseconds(int failures)>;

  explicit LockScreen(QWidget* parent = nullptr);
  ~LockScreen() override;

  void activate();
  void try_unlock();

  // 1 s after the first failure, doubling with each further one, at most 30 s.
  static std::chrono::milliseconds default_retry_delay(int failures);
  void set_retry_delay(RetryDelay delay);
  int failed_attempts() const { return failures_; }
  // When the next try may come, on the wall clock (what outlasts the program); now or earlier
  // when it may come at once.
  std::chrono::system_clock::time_point retry_at() const;
  // The failed tries and the wait of an earlier run, kept with its session: a restart does not
  // reset the back-off. A wait longer than any the back-off gives (a clock set back) is cut to
  // the longest.
  void restore_attempts(int failures, std::chrono::system_clock::time_point retry_at);
  bool checking() const { return checking_; }
  // Tests and shutdown: waits for the check under way.
  void wait_for_check();

  QLineEdit* field() const { return field_; }
  QPushButton* button() const { return button_; }
  QLabel* status() const { return status_; }
  QLabel* name_label() const { return name_; }
  widgets::user::KDAvatar* avatar() const { return avatar_; }

 Q_SIGNALS:
  void unlocked();
  // A failed try was counted: failed_attempts() and retry_at() have changed.
  void attempts_changed();
  // `counted` is false when the check could not be made: no failed try is added then.
  void verification_finished(bool success, const QString& message, bool counted);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void on_verification_finished(bool success, const QString& message, bool counted);
  void update_wait();
  std::chrono::milliseconds remaining_wait() const;
  void forget_background();

  widgets::user::KDAvatar* avatar_;
  QLabel* name_;
  QLineEdit* field_;
  QPushButton* button_;
  QLabel* status_;
  // One check at a time: a PIN hash costs 32 MiB, a second would only queue behind it.
  link::WorkerPool pool_;
  QTimer wait_timer_;
  RetryDelay retry_delay_;
  int failures_ = 0;
  bool checking_ = false;
  std::chrono::steady_clock::time_point next_try_at_{};
  // The lock picture as last loaded (null: none), and it scaled to scaled_for_.
  std::optional<QPixmap> background_;
  QPixmap scaled_;
  QSize scaled_for_;
};

}  // namespace kd::studio::lock
