/*
 * Lays out one role record and turns presses into signals. The record in role_ is the single
 * source: show_role() writes the labels from it, and the button signals carry it. The card changes
 * no role itself; it only reports what was asked for.
 */
#include "studio/views/roles/role_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "studio/views/common/text.hpp"
#include "studio/widgets/controls/kd_button.hpp"

namespace kd::studio::views::roles {

KDRoleCard::KDRoleCard(kit::Json role, QWidget* parent) : QFrame(parent), role_(std::move(role)) {
  // Styled as the kit's cards by the theme.
  setObjectName(QStringLiteral("Card"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  title_ = common::plain_label(QString(), this);
  title_->setObjectName(QStringLiteral("memberName"));
  title_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
  description_ = common::plain_label(QString(), this);
  description_->setObjectName(QStringLiteral("memberSubtitle"));
  // Needs both labels to exist, so it comes after their creation.
  show_role();
  description_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(description_);
  row->addLayout(texts, 1);
  edit_ = new widgets::controls::KDSecondaryButton(QStringLiteral("✏ Bearbeiten"), this);
  delete_ = new widgets::controls::KDSecondaryButton(QStringLiteral("🗑 Löschen"), this);
  row->addWidget(edit_);
  row->addWidget(delete_);
  // role_ is read when the click happens, so after set_role() both buttons send the new record
  // without being connected again.
  connect(edit_, &QPushButton::clicked, this, [this] { Q_EMIT edit_requested(role_); });
  connect(delete_, &QPushButton::clicked, this, [this] { Q_EMIT delete_requested(role_); });
}

void KDRoleCard::set_role(kit::Json role) {
  role_ = std::move(role);
  show_role();
}

void KDRoleCard::show_role() {
  title_->setText(common::text_or(role_, "icon") + QStringLiteral("  ") +
                  common::text_or(role_, "name"));
  description_->setText(common::text_or(role_, "description"));
}

// Fires on the press, not on the release, and for whichever mouse button. The base handler still
// runs on the card afterwards, so a receiver must not destroy the card directly in its slot.
void KDRoleCard::mousePressEvent(QMouseEvent* event) {
  Q_EMIT clicked();
  QFrame::mousePressEvent(event);
}

}  // namespace kd::studio::views::roles
