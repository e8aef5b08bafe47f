/*
 * Paints a horizontal line whose colour is computed from progress_ at each paint. set_completed()
 * starts an animation that writes the progress property, and set_progress() clamps each value and
 * asks for a repaint.
 */
#include "studio/widgets/navigation/kd_step_connector.hpp"

#include <QPainter>
#include <QPen>
#include <QPropertyAnimation>
#include <QSizePolicy>

#include <algorithm>

namespace kd::studio::widgets::navigation {

KDStepConnector::KDStepConnector(QWidget* parent) : QWidget(parent) {
  setFixedHeight(14);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KDStepConnector::set_completed() {
  completed_ = true;
  animate_completed();
}

void KDStepConnector::set_inactive() {
  completed_ = false;
  update();
}

void KDStepConnector::animate_completed() {
  // An earlier run is stopped first, so two animations never write progress at once.
  if (animation_) {
    animation_->stop();
    animation_->deleteLater();
  }
  animation_ = new QPropertyAnimation(this, "progress", this);
  animation_->setDuration(350);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->start();
}

void KDStepConnector::set_progress(double progress) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  update();
}

QColor KDStepConnector::color() const {
  const QColor from = QColor::fromRgb(INACTIVE);
  const QColor to = QColor::fromRgb(ACTIVE);
  // At progress 0.5 the channels are 82 - 41 = 41, 92 + 46 = 138 and 112 + 18 = 130.
  auto channel = [this](int a, int b) { return static_cast<int>(a + (b - a) * progress_); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()));
}

void KDStepConnector::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color(), 4, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const int y = height() / 2;
  // The inset of 4 leaves room for the round caps; below a width of 8 the line shrinks to a point
  // at x = 4.
  painter.drawLine(4, y, std::max(4, width() - 4), y);
}

}  // namespace kd::studio::widgets::navigation
