/*
 * Offers the dashboard under the key "media_factory"; its factory builds a new page without a
 * parent on each call.
 */
#include "studio/views/media_factory/pages.hpp"

#include <memory>

#include "studio/views/media_factory/media_factory_dashboard.hpp"

namespace kd::studio::views::media_factory {

main_window::PageFactories page_factories() {
  return {
      {QStringLiteral("media_factory"), [] { return std::make_unique<MediaFactoryDashboard>(); }}};
}

}  // namespace kd::studio::views::media_factory
