/*
 * Starts the fade-out and a timer of the same 180 ms, whose handler switches the page, starts the
 * fade-in, moves the indicator and runs the callback last.
 */
#include "studio/animations/page_transition.hpp"

#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include "studio/animations/animation_service.hpp"

namespace kd::studio::animations {

void PageTransition::transition(QStackedWidget* stack, QObject* progress, int index,
                                std::function<void()> callback) {
  if (stack == nullptr) return;
  AnimationService::fade_widget(stack->currentWidget(), 1.0, 0.0, Motion::GLOW);
  QPointer<QObject> indicator(progress);
  // With the stack as context object, its destruction cancels the handler, so the captured raw
  // pointer is still valid whenever it runs.
  QTimer::singleShot(
      Motion::GLOW, stack, [stack, indicator, index, callback = std::move(callback)] {
        stack->setCurrentIndex(index);
        AnimationService::fade_widget(stack->widget(index), 0.0, 1.0, Motion::NORMAL);
        if (indicator) QMetaObject::invokeMethod(indicator, "set_current_step", Q_ARG(int, index));
        if (callback) callback();
      });
}

}  // namespace kd::studio::animations
