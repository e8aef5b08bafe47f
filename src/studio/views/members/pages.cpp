/*
 * Maps the key "members" to a factory that builds a new, parentless MemberView per call.
 */
#include "studio/views/members/pages.hpp"

#include <memory>

#include "studio/views/members/member_view.hpp"

namespace kd::studio::views::members {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("members"), [] { return std::make_unique<MemberView>(); }}};
}

}  // namespace kd::studio::views::members
