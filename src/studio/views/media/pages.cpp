/*
 * Offers one page under the key "media", whose factory builds a new MediaDashboard on each call.
 */
#include "studio/views/media/pages.hpp"

#include <memory>

#include "studio/views/media/media_dashboard.hpp"

namespace kd::studio::views::media {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("media"), [] { return std::make_unique<MediaDashboard>(); }}};
}

}  // namespace kd::studio::views::media
