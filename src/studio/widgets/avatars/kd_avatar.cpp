/*
 * Paints a fixed-size disc that shows either a preview picture or initials on blue. Setting or
 * clearing the preview stores the pixmap and schedules a repaint, and paintEvent picks the look by
 * whether that pixmap is null. An avatar built from a JSON value also listens to the avatar
 * service, whose change signal clears the preview when the member id matches.
 */
#include "studio/widgets/avatars/kd_avatar.hpp"

#include <QFont>
#include <QPainter>

#include <algorithm>

#include "studio/services/avatar_service.hpp"
#include "studio/widgets/avatars/round_picture.hpp"

namespace kd::studio::widgets::avatars {

namespace {

// Null gives empty text and a string its bare characters; anything else becomes its JSON form, so
// a numeric id 42 reads as "42".
QString json_text(const kit::Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

}  // namespace

KDAvatar::KDAvatar(const QString& name, int size, QWidget* parent)
    : QWidget(parent), name_(name), size_(size) {
  setFixedSize(size_, size_);
}

KDAvatar::KDAvatar(const char* name, int size, QWidget* parent)
    : KDAvatar(QString::fromUtf8(name), size, parent) {}

KDAvatar::KDAvatar(const kit::Json& member, int size, QWidget* parent)
    : QWidget(parent), size_(size) {
  if (member.is_object()) {
    if (const auto it = member.find("id"); it != member.end()) member_id_ = json_text(*it);
    if (const auto it = member.find("display_name"); it != member.end()) name_ = json_text(*it);
  } else {
    name_ = json_text(member);
  }
  setFixedSize(size_, size_);
  connect(&services::AvatarService::instance(), &services::AvatarService::avatar_changed, this,
          &KDAvatar::on_avatar_changed);
}

QString KDAvatar::initials(const QString& name) {
  // Outer blanks go and inner runs shrink to one, so "  Ada  Maria Lovelace" splits into three
  // words and yields "AL".
  const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return QStringLiteral("?");
  if (words.size() == 1) return first_letter(words.front()).toUpper();
  return (first_letter(words.front()) + first_letter(words.back())).toUpper();
}

void KDAvatar::set_preview(const QPixmap& pixmap) {
  preview_ = pixmap;
  update();
}

void KDAvatar::clear_preview() {
  preview_ = QPixmap();
  update();
}

void KDAvatar::reload_avatar() { clear_preview(); }

void KDAvatar::on_avatar_changed(const QString& member_id) {
  // An avatar without a member id ignores every change, even one announced with an empty id.
  if (!member_id_.isEmpty() && member_id == member_id_) reload_avatar();
}

void KDAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect circle(0, 0, size_, size_);
  if (!preview_.isNull()) {
    draw_round_picture(painter, preview_, size_);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x4F, 0xC3, 0xF7));
  painter.drawEllipse(circle);
  QFont font = painter.font();
  font.setBold(true);
  // Size 56 gives 21 pixels; size 2 would truncate to 0, which is no valid pixel size, hence the
  // lower bound of 1.
  font.setPixelSize(std::max(1, static_cast<int>(size_ * 0.38)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(circle, Qt::AlignCenter, initials(name_));
}

}  // namespace kd::studio::widgets::avatars
