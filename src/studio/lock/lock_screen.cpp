/*
 * Draws the lock page and decides when the studio opens again. try_unlock reads the field on the
 * GUI thread and hands the check to the pool; the worker reports through the verification_finished
 * signal, whose queued connection brings the result back to the GUI thread, so the members are
 * changed there and need no lock. Failures feed a back-off kept on the steady clock, which
 * update_wait turns into the button's state and countdown. restore_attempts and retry_at translate
 * that wait from and to wall-clock time. The background picture is loaded on the first paint and
 * kept until forget_background drops it.
 */
#include "studio/lock/lock_screen.hpp"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"
#include "studio/services/background_service.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/widgets/user/kd_avatar.hpp"

namespace kd::studio::lock {

namespace {

constexpr auto kMaxRetryDelay = std::chrono::milliseconds(30000);
const QString kUnlockText = QStringLiteral("Entsperren");

kit::Json current_member() {
  const auto member = core::SessionManager::current_member();
  return member ? *member : kit::Json();
}

QString display_name_or_default() {
  const kit::Json member = current_member();
  const kit::Json name =
      member.is_object() ? member.value("display_name", kit::Json()) : kit::Json();
  if (name.is_string() && !name.get<std::string>().empty()) {
    return QString::fromStdString(name.get<std::string>());
  }
  return QStringLiteral("KavoDrell");
}

}  // namespace

// Doubles from one second: failures 1, 2 and 5 give 1 s, 2 s and 16 s, while the sixth would give
// 32 s and is cut to 30 s. Limiting the doublings to 5 also keeps the shift in range for a large
// count.
std::chrono::milliseconds LockScreen::default_retry_delay(int failures) {
  if (failures <= 0) return std::chrono::milliseconds(0);
  const int doublings = std::min(failures - 1, 5);  // 2^5 s already passes the cap
  return std::min(std::chrono::milliseconds(1000LL << doublings), kMaxRetryDelay);
}

LockScreen::LockScreen(QWidget* parent)
    : QWidget(parent),
      avatar_(new widgets::user::KDAvatar(current_member(), 112)),
      name_(new QLabel()),
      field_(new QLineEdit()),
      button_(new QPushButton(kUnlockText)),
      status_(new QLabel()),
      retry_delay_(default_retry_delay) {
  setObjectName(QStringLiteral("StudioLockScreen"));

  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("LockCard"));
  card->setMaximumWidth(480);
  card->setStyleSheet(QStringLiteral(
      "#LockCard { background: #0d1d32; border: 1px solid #245875; border-radius: 24px; }"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(54, 42, 54, 44);
  column->setSpacing(14);
  avatar_->setParent(card);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  name_->setParent(card);
  // The name and the server's refusals are shown as written, never as markup.
  name_->setTextFormat(Qt::PlainText);
  name_->setAlignment(Qt::AlignCenter);
  name_->setStyleSheet(QStringLiteral(
      "font-size: 25px; font-weight: 800; color: #edf7ff; background: transparent;"));
  column->addWidget(name_);
  auto* line = new QLabel(QStringLiteral("KavoDrell Studio ist gesperrt"), card);
  line->setAlignment(Qt::AlignCenter);
  line->setStyleSheet(QStringLiteral("color: #8faec3; background: transparent;"));
  column->addWidget(line);
  field_->setParent(card);
  field_->setEchoMode(QLineEdit::Password);
  field_->setPlaceholderText(QStringLiteral("Passwort oder lokale Studio-PIN"));
  field_->setFixedHeight(44);
  column->addWidget(field_);
  button_->setParent(card);
  button_->setStyleSheet(QStringLiteral("QPushButton { background: #18bce9; color: #06121f; }"));
  column->addWidget(button_);
  status_->setParent(card);
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color: #ffb4ab; background: transparent;"));
  column->addWidget(status_);
  row->addWidget(card);
  row->addStretch();
  outer->addLayout(row);
  outer->addStretch();

  connect(button_, &QPushButton::clicked, this, &LockScreen::try_unlock);
  connect(field_, &QLineEdit::returnPressed, this, &LockScreen::try_unlock);
  // The signal is emitted on a pool thread; the queued connection runs the slot in this object's
  // thread, where widgets may be touched.
  connect(this, &LockScreen::verification_finished, this, &LockScreen::on_verification_finished,
          Qt::QueuedConnection);
  connect(&services::BackgroundService::instance(),
          &services::BackgroundService::background_changed, this,
          [this](const QString& kind, const services::OptionalMemberId&) {
            if (kind.trimmed().toLower() != QStringLiteral("lock")) return;
            forget_background();
            update();
          });
  wait_timer_.setInterval(250);
  connect(&wait_timer_, &QTimer::timeout, this, &LockScreen::update_wait);
  hide();
}

// Running checks hold a bare this and emit its signal, so the pool is shut down before any member
// goes.
LockScreen::~LockScreen() { pool_.shutdown(); }

std::chrono::system_clock::time_point LockScreen::retry_at() const {
  return std::chrono::system_clock::now() + remaining_wait();
}

// Turns the wall-clock time into a span and adds it to the steady clock, so later clock changes no
// longer affect the wait. A time 12 s ahead gives 12 s, one two hours ahead gives 30 s, and a past
// one gives no wait.
void LockScreen::restore_attempts(int failures, std::chrono::system_clock::time_point retry_at) {
  failures_ = std::max(failures, 0);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      retry_at - std::chrono::system_clock::now());
  next_try_at_ = std::chrono::steady_clock::now() +
                 std::clamp(left, std::chrono::milliseconds(0), kMaxRetryDelay);
  update_wait();
}

// An empty function is replaced by the default, because calling an empty std::function would throw
// when the next failure is counted.
void LockScreen::set_retry_delay(RetryDelay delay) {
  retry_delay_ = delay ? std::move(delay) : RetryDelay(default_retry_delay);
}

// Returns before the result is handled: the queued slot still needs the event loop, so checking()
// stays true until then.
void LockScreen::wait_for_check() { pool_.wait(); }

// Failures and the running wait are left alone, so locking again does not shorten the back-off;
// update_wait shows whatever is left of it.
void LockScreen::activate() {
  // The member may have changed since the last lock, and with them the picture.
  forget_background();
  name_->setText(display_name_or_default());
  field_->clear();
  status_->clear();
  update_wait();
  show();
  raise();
  field_->setFocus();
}

std::chrono::milliseconds LockScreen::remaining_wait() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      next_try_at_ - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

void LockScreen::update_wait() {
  if (checking_) return;
  const auto left = remaining_wait();
  if (left.count() == 0) {
    wait_timer_.stop();
    button_->setEnabled(true);
    button_->setText(kUnlockText);
    return;
  }
  // Rounded up, so the text does not show 0 s while trying is still refused: 1 ms gives 1, 1001 ms
  // gives 2.
  const auto seconds = (left.count() + 999) / 1000;
  button_->setEnabled(false);
  button_->setText(QStringLiteral("Nächster Versuch in %1 s").arg(seconds));
  if (!wait_timer_.isActive()) wait_timer_.start();
}

void LockScreen::try_unlock() {
  const QString text = field_->text();
  if (text.isEmpty()) {
    status_->setText(QStringLiteral("Bitte Passwort oder PIN eingeben."));
    return;
  }
  // Return in the field reaches this point even while the button is disabled, so the state is
  // tested here too.
  if (checking_) return;
  if (const auto left = remaining_wait(); left.count() > 0) {
    // Wrong PINs slow down: guessing six digits must not be a matter of minutes.
    status_->setText(QStringLiteral("Zu viele Fehlversuche. Bitte noch %1 s warten.")
                         .arg((left.count() + 999) / 1000));
    return;
  }
  checking_ = true;
  button_->setEnabled(false);
  status_->setText(QStringLiteral("Anmeldung wird geprüft …"));
  const std::string secret = text.toStdString();
  const bool remote = core::SessionManager::source() == "remote";
  pool_.start([this, secret, remote] {
    // One read of the store. When it fails, the text may be the PIN: it is neither judged nor
    // sent to the server as a password, and the user learns why.
    bool pin_matches = false;
    try {
      pin_matches = services::LocalPin::verify(secret);
    } catch (...) {
      Q_EMIT verification_finished(false, link::error_text(), false);
      return;
    }
    try {
      if (pin_matches) {
        Q_EMIT verification_finished(true, QString(), true);
        return;
      }
      if (!remote) {
        Q_EMIT verification_finished(false, QStringLiteral("Die lokale PIN ist ungültig."), true);
        return;
      }
      link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
      // No exception from unlock means the password was accepted; whatever is thrown here is
      // reported as a counted failure.
      client.unlock(secret);
      Q_EMIT verification_finished(true, QString(), true);
    } catch (...) {
      Q_EMIT verification_finished(false, link::error_text(), true);
    }
  });
}

void LockScreen::on_verification_finished(bool success, const QString& message, bool counted) {
  // Cleared first, because update_wait does nothing while a check is marked as running.
  checking_ = false;
  button_->setEnabled(true);
  if (!success) {
    if (counted) {
      ++failures_;
      next_try_at_ = std::chrono::steady_clock::now() + retry_delay_(failures_);
    }
    status_->setText(message.isEmpty() ? QStringLiteral("Entsperren fehlgeschlagen.") : message);
    field_->selectAll();
    field_->setFocus();
    update_wait();
    // Emitted after the count and the time are set, so a listener reading them gets the new
    // values.
    if (counted) Q_EMIT attempts_changed();
    return;
  }
  failures_ = 0;
  next_try_at_ = {};
  update_wait();
  hide();
  field_->clear();
  Q_EMIT unlocked();
}

// The scaled copy goes too; paintEvent would otherwise go on drawing the old picture at an
// unchanged size.
void LockScreen::forget_background() {
  background_.reset();
  scaled_ = QPixmap();
}

void LockScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Loaded and scaled once, not at every repaint: the cursor and the countdown repaint often.
  if (!background_) {
    try {
      background_ = services::BackgroundService::instance().pixmap(QStringLiteral("lock"));
    } catch (...) {
      // A null pixmap marks a failed load, so paintEvent falls back to a plain fill and does not
      // try again at each repaint.
      background_ = QPixmap();
    }
  }
  if (background_->isNull()) {
    painter.fillRect(rect(), QColor(QStringLiteral("#06111f")));
    return;
  }
  if (scaled_.isNull() || scaled_for_ != size()) {
    scaled_ = background_->scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled_for_ = size();
  }
  // Expanding fills the widget and the surplus is cropped evenly: a 2000x1000 picture in an
  // 800x800 widget becomes 1600x800, and drawing starts at x = 400.
  painter.drawPixmap(0, 0, scaled_, (scaled_.width() - width()) / 2,
                     (scaled_.height() - height()) / 2, width(), height());
  painter.fillRect(rect(), QColor(2, 9, 20, 165));
}

}  // namespace kd::studio::lock
