/*
 * Stacks a title label and the widgets added later in one column, twelve pixels apart, leaving the
 * outer margins at the default of the widget style.
 */
#include "studio/widgets/containers/kd_section.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace kd::studio::widgets::containers {

KDSection::KDSection(const QString& title, QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setSpacing(12);
  title_label_ = new QLabel(title, this);
  title_label_->setObjectName(QStringLiteral("KDSectionTitle"));
  column_->addWidget(title_label_);
}

void KDSection::add_widget(QWidget* widget) { column_->addWidget(widget); }

}  // namespace kd::studio::widgets::containers
