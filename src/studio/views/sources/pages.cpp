/*
 * Registers the sources page under the key "sources", with a factory that builds a new
 * SourcesDashboard on each call.
 */
#include "studio/views/sources/pages.hpp"

#include <memory>

#include "studio/views/sources/sources_dashboard.hpp"

namespace kd::studio::views::sources {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("sources"), [] { return std::make_unique<SourcesDashboard>(); }}};
}

}  // namespace kd::studio::views::sources
