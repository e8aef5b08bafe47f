/*
 * Rebuilds a row of KDStep widgets from the titles and the current index, and paints the joining
 * lines itself. Both setters store their value and call refresh(), which empties the layout,
 * creates the steps anew and requests a repaint. paintEvent() then reads the laid-out step
 * positions, so pointers to steps do not outlast a change.
 */
#include "studio/widgets/navigation/kd_wizard_progress.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPen>

#include "studio/widgets/navigation/kd_step.hpp"

namespace kd::studio::widgets::navigation {

KDWizardProgress::KDWizardProgress(QWidget* parent) : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(30, 10, 30, 25);
  row_->setSpacing(0);
}

void KDWizardProgress::set_steps(const QStringList& steps) {
  steps_ = steps;
  refresh();
}

void KDWizardProgress::set_current_step(int index) {
  current_step_ = index;
  refresh();
}

void KDWizardProgress::refresh() {
  while (QLayoutItem* item = row_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop, so the old step is hidden now to keep it from showing
      // beside its replacement.
      widget->hide();
      widget->deleteLater();
    }
    // takeAt() hands over the layout item, which is separate from its widget.
    delete item;
  }
  for (int i = 0; i < steps_.size(); ++i) {
    auto* step = new KDStep(i + 1, steps_.at(i), this);
    // With three steps and index 1: completed, active, inactive. An index of 3 completes all
    // three; a negative one leaves all inactive.
    if (i < current_step_) {
      step->set_completed();
    } else if (i == current_step_) {
      step->set_active();
    } else {
      step->set_inactive();
    }
    row_->addWidget(step);
  }
  update();
}

QList<KDStep*> KDWizardProgress::step_widgets() const {
  QList<KDStep*> result;
  for (int i = 0; i < row_->count(); ++i) {
    if (auto* step = qobject_cast<KDStep*>(row_->itemAt(i)->widget())) result.append(step);
  }
  return result;
}

void KDWizardProgress::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (row_->count() < 2) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QList<QPoint> points;
  for (int i = 0; i < row_->count(); ++i) {
    if (QWidget* widget = row_->itemAt(i)->widget()) {
      const QRect geometry = widget->geometry();
      // About the middle of the 42-pixel circle at the step's top.
      points.append(QPoint(geometry.center().x(), geometry.top() + 22));
    }
  }
  for (int i = 0; i + 1 < points.size(); ++i) {
    const QColor colour = QColor::fromRgb(i < current_step_ ? ACTIVE : INACTIVE);
    painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    const QPoint& left = points.at(i);
    const QPoint& right = points.at(i + 1);
    // 18 is less than the circle's radius of 21, so the ends run under the circles, which as
    // children paint over this widget.
    painter.drawLine(left.x() + 18, left.y(), right.x() - 18, left.y());
  }
}

}  // namespace kd::studio::widgets::navigation
