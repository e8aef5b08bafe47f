#include "studio/views/page_factories.hpp"

#include "studio/views/dashboard/pages.hpp"
#include "studio/views/members/pages.hpp"
#include "studio/views/permissions/pages.hpp"
#include "studio/views/roles/pages.hpp"
#include "studio/views/sources/pages.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  for (main_window::PageFactories module : {
           dashboard::page_factories(),
           members::page_factories(),
           roles::page_factories(),
           permissions::page_factories(),
           sources::page_factories(),
       })
    pages.merge(module);
  return pages;
}

}  // namespace kd::studio::views
