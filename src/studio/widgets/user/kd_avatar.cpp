/*
 * Paints a member as a round picture, or as initials on a disc when there is none. The constructor
 * takes an id and a name from the record, loads the picture from the shared avatar service and
 * requests a remote one if that gave nothing. Later avatar_changed signals reload it. A preview is
 * kept apart from the stored picture and wins while it is set.
 */
#include "studio/widgets/user/kd_avatar.hpp"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <string>

#include "studio/services/avatar_service.hpp"
#include "studio/services/avatar_storage.hpp"
#include "studio/widgets/avatars/round_picture.hpp"

namespace kd::studio::widgets::user {

namespace {

// A missing key or a value that is not a string, such as a number, gives an empty text.
QString text_of(const kit::Json& record, const char* key) {
  const kit::Json value = record.value(key, kit::Json());
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

KDAvatar::KDAvatar(const kit::Json& member, int size, QWidget* parent)
    : QWidget(parent), member_(member), size_(size) {
  setFixedSize(size_, size_);
  if (member_.is_object()) {
    member_id_ = services::member_id_text(member_.value("id", kit::Json()));
    name_ = text_of(member_, "display_name");
    // The username steps in when the display name is missing or empty.
    if (name_.isEmpty()) name_ = text_of(member_, "username");
  } else if (member_.is_string()) {
    name_ = QString::fromStdString(member_.get<std::string>());
  }
  auto& avatars = services::AvatarService::instance();
  reload_avatar();
  // Runs after reload_avatar(), so a picture the service already has causes no request.
  if (member_.is_object() && pixmap_.isNull()) avatars.request_remote_avatar(member_);
  connect(&avatars, &services::AvatarService::avatar_changed, this, &KDAvatar::on_avatar_changed);
}

QString KDAvatar::initials() const { return initials_of(name_); }

QString KDAvatar::initials_of(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // Splits at runs of blanks and drops empty parts: "anna maria berg" uses anna and berg and skips
  // maria, while a name of blanks alone gives "?".
  const QStringList parts = name.split(blanks, Qt::SkipEmptyParts);
  if (parts.isEmpty()) return QStringLiteral("?");
  if (parts.size() == 1) return avatars::first_letter(parts.front()).toUpper();
  return (avatars::first_letter(parts.front()) + avatars::first_letter(parts.back())).toUpper();
}

void KDAvatar::reload_avatar() {
  // Without an id the picture is cleared and the service is not asked.
  pixmap_ =
      member_id_.isEmpty() ? QPixmap() : services::AvatarService::instance().avatar(member_id_);
  update();
}

void KDAvatar::set_preview(const QPixmap& pixmap) {
  // pixmap_ is left alone, so clear_preview() returns to the stored picture, including one that
  // was reloaded meanwhile.
  preview_ = pixmap;
  update();
}

void KDAvatar::clear_preview() {
  preview_ = QPixmap();
  update();
}

void KDAvatar::on_avatar_changed(const QString& member_id) {
  // The service is shared, so signals for other members arrive here and are dropped.
  if (!member_id_.isEmpty() && member_id == member_id_) reload_avatar();
}

void KDAvatar::mousePressEvent(QMouseEvent* event) {
  // Fires on the press, not the release, and for the left button only.
  if (event->button() == Qt::LeftButton) Q_EMIT clicked();
  QWidget::mousePressEvent(event);
}

void KDAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A null preview means none is set.
  const QPixmap& shown = preview_.isNull() ? pixmap_ : preview_;
  if (!shown.isNull() && !shown.size().isEmpty()) {
    avatars::draw_round_picture(painter, shown, size_);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(QStringLiteral("#4FC3F7")));
  painter.drawEllipse(rect());
  QFont font = painter.font();
  font.setBold(true);
  // The letters scale with the disc: size 56 gives 21.28, cut to 21 pixels.
  font.setPixelSize(static_cast<int>(0.38 * size_));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, initials());
}

}  // namespace kd::studio::widgets::user
