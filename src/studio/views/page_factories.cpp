#include "studio/views/page_factories.hpp"

#include "studio/views/dashboard/pages.hpp"
#include "studio/views/profile/pages.hpp"
#include "studio/views/settings/pages.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  for (main_window::PageFactories module :
       {dashboard::page_factories(), profile::page_factories(), settings::page_factories()}) {
    pages.merge(module);
  }
  return pages;
}

}  // namespace kd::studio::views
