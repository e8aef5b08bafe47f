#include "studio/views/page_factories.hpp"

#include "studio/views/campaigns/pages.hpp"
#include "studio/views/dashboard/pages.hpp"
#include "studio/views/developer/pages.hpp"
#include "studio/views/media/pages.hpp"
#include "studio/views/onboarding/pages.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  // One module a line, so each page module adds its own.
  for (main_window::PageFactories module : {
           dashboard::page_factories(),
           onboarding::page_factories(),
           developer::page_factories(),
           campaigns::page_factories(),
           media::page_factories(),
       }) {
    pages.merge(module);
  }
  return pages;
}

}  // namespace kd::studio::views
