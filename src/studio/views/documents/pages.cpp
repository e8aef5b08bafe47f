/*
 * Maps the key "documents" to a factory that builds a new, parentless DocumentsDashboard at each
 * call.
 */
#include "studio/views/documents/pages.hpp"

#include <memory>

#include "studio/views/documents/documents_dashboard.hpp"

namespace kd::studio::views::documents {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("documents"), [] { return std::make_unique<DocumentsDashboard>(); }}};
}

}  // namespace kd::studio::views::documents
