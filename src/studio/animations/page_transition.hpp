#pragma once

// Switches the page of a stacked widget: the old page fades out, then the new page fades in and
// the step indicator moves along.

#include <functional>

class QObject;
class QStackedWidget;

namespace kd::studio::animations {

class PageTransition final {
 public:
  PageTransition() = delete;

  // Returns at once; the switch happens Motion::GLOW ms later from the event loop. `progress` is
  // any object with an invokable set_current_step(int) (such as KDWizardProgress), or null. A
  // stack that is gone by then switches nothing; a progress object that is gone is skipped.
  static void transition(QStackedWidget* stack, QObject* progress, int index,
                         std::function<void()> callback = {});
};

}  // namespace kd::studio::animations
