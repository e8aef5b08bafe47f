/*
 * Stacks a title, a subtitle and whatever is added later in one column with fixed margins and
 * spacing.
 */
#include "studio/widgets/containers/kd_page.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace kd::studio::widgets::containers {

KDPage::KDPage(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(25, 25, 25, 25);
  column_->setSpacing(20);
  title_label_ = new QLabel(title, this);
  // The object names let a style sheet address these labels.
  title_label_->setObjectName(QStringLiteral("KDPageTitle"));
  subtitle_label_ = new QLabel(subtitle, this);
  subtitle_label_->setObjectName(QStringLiteral("KDPageSubtitle"));
  column_->addWidget(title_label_);
  column_->addWidget(subtitle_label_);
}

void KDPage::add_widget(QWidget* widget) { column_->addWidget(widget); }

void KDPage::add_layout(QLayout* layout) { column_->addLayout(layout); }

// Comes on top of the column's own spacing: 20 here between two widgets leaves a gap of 40.
void KDPage::add_spacing(int pixels) { column_->addSpacing(pixels); }

}  // namespace kd::studio::widgets::containers
