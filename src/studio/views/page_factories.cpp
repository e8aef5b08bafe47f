/*
 * Gathers the page factories of the listed modules into one table, so that a caller can build a
 * page from its key. Only factories are collected; a view comes into being when its factory is
 * called. Each module's function has the same name as the one defined here and is told apart by
 * its namespace.
 */
#include "studio/views/page_factories.hpp"

#include "studio/views/analytics/pages.hpp"
#include "studio/views/automation/pages.hpp"
#include "studio/views/campaigns/pages.hpp"
#include "studio/views/chat/pages.hpp"
#include "studio/views/communications/pages.hpp"
#include "studio/views/dashboard/pages.hpp"
#include "studio/views/developer/pages.hpp"
#include "studio/views/discord/pages.hpp"
#include "studio/views/documents/pages.hpp"
#include "studio/views/drellfeed/pages.hpp"
#include "studio/views/encyclopedia/pages.hpp"
#include "studio/views/finance/pages.hpp"
#include "studio/views/integrations/pages.hpp"
#include "studio/views/logs/pages.hpp"
#include "studio/views/media/pages.hpp"
#include "studio/views/media_factory/pages.hpp"
#include "studio/views/members/pages.hpp"
#include "studio/views/mobile/pages.hpp"
#include "studio/views/notifications/pages.hpp"
#include "studio/views/onboarding/pages.hpp"
#include "studio/views/orvane/pages.hpp"
#include "studio/views/permissions/pages.hpp"
#include "studio/views/portal/pages.hpp"
#include "studio/views/profile/pages.hpp"
#include "studio/views/release_center/pages.hpp"
#include "studio/views/reliability/pages.hpp"
#include "studio/views/roles/pages.hpp"
#include "studio/views/security_center/pages.hpp"
#include "studio/views/settings/pages.hpp"
#include "studio/views/sources/pages.hpp"
#include "studio/views/workflows/pages.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories() {
  main_window::PageFactories pages;
  // One module a line, so each page module adds its own.
  for (main_window::PageFactories module : {
           // The braced list calls every module's function before the first merge. Adding a module
           // takes its include above and a line here; without the line its pages are not in the
           // table.
           dashboard::page_factories(),
           onboarding::page_factories(),
           developer::page_factories(),
           campaigns::page_factories(),
           profile::page_factories(),
           settings::page_factories(),
           release_center::page_factories(),
           reliability::page_factories(),
           security_center::page_factories(),
           analytics::page_factories(),
           automation::page_factories(),
           integrations::page_factories(),
           logs::page_factories(),
           members::page_factories(),
           roles::page_factories(),
           permissions::page_factories(),
           sources::page_factories(),
           communications::page_factories(),
           media_factory::page_factories(),
           mobile::page_factories(),
           orvane::page_factories(),
           portal::page_factories(),
           media::page_factories(),
           encyclopedia::page_factories(),
           chat::page_factories(),
           notifications::page_factories(),
           documents::page_factories(),
           workflows::page_factories(),
           discord::page_factories(),
           drellfeed::page_factories(),
           finance::page_factories(),
       }) {
    // merge moves entries out of module, which is why the loop variable is a non-const copy: the
    // elements of the braced list are const. With the standard maps a key already present is kept,
    // so if two modules handed in "orvane", the one listed first would win.
    pages.merge(module);
  }
  return pages;
}

}  // namespace kd::studio::views
