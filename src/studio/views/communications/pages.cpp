/*
 * Maps the page key "communications" to a factory that builds a new CommunicationsDashboard on
 * each call, owned by the caller.
 */
#include "studio/views/communications/pages.hpp"

#include <memory>

#include "studio/views/communications/communications_dashboard.hpp"

namespace kd::studio::views::communications {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("communications"),
           [] { return std::make_unique<CommunicationsDashboard>(); }}};
}

}  // namespace kd::studio::views::communications
