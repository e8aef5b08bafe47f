/*
 * Builds a numbered circle over a title and switches it between three looks. Each state setter
 * updates the two flags, the circle's text, its effect and its object name, then calls
 * refresh_style() last, because the style sheet has to be applied again after a rename. The
 * setters never leave active_ and completed_ both true.
 */
#include "studio/widgets/navigation/kd_step.hpp"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "studio/effects/kd_glow_effect.hpp"

namespace kd::studio::widgets::navigation {

KDStep::KDStep(int number, const QString& title, QWidget* parent)
    : QWidget(parent), number_(number), title_(title) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  circle_ = new QLabel(QString::number(number_), this);
  circle_->setAlignment(Qt::AlignCenter);
  circle_->setFixedSize(42, 42);
  circle_->setObjectName(QStringLiteral("WizardStepCircleInactive"));
  label_ = new QLabel(title_, this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setMinimumWidth(90);
  label_->setObjectName(QStringLiteral("WizardStepLabel"));
  column->addWidget(circle_, 0, Qt::AlignHCenter);
  column->addWidget(label_, 0, Qt::AlignHCenter);
}

void KDStep::set_active() {
  active_ = true;
  completed_ = false;
  circle_->setText(QString::number(number_));
  circle_->setObjectName(QStringLiteral("WizardStepCircleActive"));
  // The widget owns its effect and deletes the previous one here, so repeated calls do not pile up
  // glows.
  circle_->setGraphicsEffect(new effects::KDGlowEffect());
  refresh_style();
}

void KDStep::set_completed() {
  active_ = false;
  completed_ = true;
  circle_->setText(QStringLiteral("✓"));
  // Null removes and deletes the glow that set_active() installed.
  circle_->setGraphicsEffect(nullptr);
  circle_->setObjectName(QStringLiteral("WizardStepCircleCompleted"));
  refresh_style();
}

void KDStep::set_inactive() {
  active_ = false;
  completed_ = false;
  circle_->setText(QString::number(number_));
  circle_->setGraphicsEffect(nullptr);
  circle_->setObjectName(QStringLiteral("WizardStepCircleInactive"));
  refresh_style();
}

void KDStep::refresh_style() {
  for (QWidget* widget : {static_cast<QWidget*>(circle_), static_cast<QWidget*>(label_)}) {
    // Qt does not re-evaluate name selectors when an object name changes; dropping and reapplying
    // the style forces it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
  }
  update();
}

}  // namespace kd::studio::widgets::navigation
