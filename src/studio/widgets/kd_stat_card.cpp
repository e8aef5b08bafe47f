/*
 * Shows a large value above a small title in a framed card. The title is set once in the
 * constructor, while the value goes through set_value() both there and on later updates.
 */
#include "studio/widgets/kd_stat_card.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace kd::studio::widgets {

KDStatCard::KDStatCard(const QVariant& value, const QString& title, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("kdStatCard"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(
      QStringLiteral("QWidget#kdStatCard { background-color: #262B31; border: 1px solid #363C45;"
                     " border-radius: 12px; }"
                     "QWidget#kdStatCard:hover { border: 1px solid #4FC3F7; }"));
  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignCenter);
  value_label_ = new QLabel(this);
  value_label_->setAlignment(Qt::AlignCenter);
  value_label_->setStyleSheet(QStringLiteral(
      "font-size: 28px; font-weight: bold; color: #4FC3F7; background: transparent;"));
  title_label_ = new QLabel(title, this);
  title_label_->setAlignment(Qt::AlignCenter);
  title_label_->setStyleSheet(
      QStringLiteral("color: #A8B2BC; font-size: 14px; background: transparent;"));
  column->addWidget(value_label_);
  column->addWidget(title_label_);
  // Needs value_label_, so it follows the label's creation.
  set_value(value);
}

// The variant is turned into text, so the number 12 shows as "12"; a type without a string
// conversion gives an empty label.
void KDStatCard::set_value(const QVariant& value) { value_label_->setText(value.toString()); }

}  // namespace kd::studio::widgets
