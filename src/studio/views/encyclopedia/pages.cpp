/*
 * Registers the encyclopedia page under its key, with a factory that builds a new dashboard at
 * each call.
 */
#include "studio/views/encyclopedia/pages.hpp"

#include <memory>

#include "studio/views/encyclopedia/encyclopedia_dashboard.hpp"

namespace kd::studio::views::encyclopedia {

main_window::PageFactories page_factories() {
  return {
      {QStringLiteral("encyclopedia"), [] { return std::make_unique<EncyclopediaDashboard>(); }}};
}

}  // namespace kd::studio::views::encyclopedia
