#include "studio/views/page_factories.hpp"

#include "studio/views/communications/pages.hpp"
#include "studio/views/dashboard/pages.hpp"
#include "studio/views/media_factory/pages.hpp"
#include "studio/views/mobile/pages.hpp"
#include "studio/views/orvane/pages.hpp"
#include "studio/views/portal/pages.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  for (main_window::PageFactories module :
       {dashboard::page_factories(), communications::page_factories(),
        media_factory::page_factories(), mobile::page_factories(), orvane::page_factories(),
        portal::page_factories()}) {
    pages.merge(module);
  }
  return pages;
}

}  // namespace kd::studio::views
