#pragma once

// Slides and fades on any widget. The widget owns its running animations: at most one slide and
// one fade each; starting another of the same kind stops and releases the earlier one.

#include <QPoint>

#include "studio/animations/motion.hpp"

class QPropertyAnimation;
class QWidget;

namespace kd::studio::animations {

class AnimationService final {
 public:
  AnimationService() = delete;

  // Animates the widget's position with an out-cubic curve; starts at once.
  static void slide_widget(QWidget* widget, const QPoint& start, const QPoint& end,
                           int duration = Motion::PAGE);

  // Animates the opacity of the widget's opacity effect with an in-out-quad curve; starts at
  // once. An opacity effect the widget wears is reused; any other effect is replaced by one.
  static void fade_widget(QWidget* widget, double start, double end, int duration = Motion::NORMAL);

  // The widget's current slide or fade animation, or null.
  static QPropertyAnimation* slide_animation(const QWidget* widget);
  static QPropertyAnimation* fade_animation(const QWidget* widget);
};

}  // namespace kd::studio::animations
