/*
 * Offers the wizard under the key "onboarding"; each call of the factory makes a new view without
 * a parent.
 */
#include "studio/views/onboarding/pages.hpp"

#include <memory>

#include "studio/views/onboarding/onboarding_view.hpp"

namespace kd::studio::views::onboarding {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("onboarding"), [] { return std::make_unique<OnboardingView>(); }}};
}

}  // namespace kd::studio::views::onboarding
