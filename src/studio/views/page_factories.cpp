#include "studio/views/page_factories.hpp"

#include "studio/views/campaigns/pages.hpp"
#include "studio/views/dashboard/pages.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  for (main_window::PageFactories module :
       {dashboard::page_factories(), campaigns::page_factories()})
    pages.merge(module);
  return pages;
}

}  // namespace kd::studio::views
