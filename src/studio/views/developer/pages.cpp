/*
 * Offers the developer page only while core::Developer::ENABLED is set; otherwise the map is empty
 * and the page's key has no factory.
 */
#include "studio/views/developer/pages.hpp"

#include <memory>

#include "core/application/app_info.hpp"
#include "studio/views/developer/developer_view.hpp"

namespace kd::studio::views::developer {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  if (core::Developer::ENABLED) {
    pages.emplace(QStringLiteral("developer"), [] { return std::make_unique<DeveloperView>(); });
  }
  return pages;
}

}  // namespace kd::studio::views::developer
