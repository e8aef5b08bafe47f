/*
 * Offers the key "profile" with a factory that builds a new ProfileView per call.
 */
#include "studio/views/profile/pages.hpp"

#include <memory>

#include "studio/views/profile/profile_view.hpp"

namespace kd::studio::views::profile {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("profile"), [] { return std::make_unique<ProfileView>(); }}};
}

}  // namespace kd::studio::views::profile
