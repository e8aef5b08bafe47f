/*
 * Keeps two fixed lists of page keys, one with the sidebar texts and capabilities and one with the
 * stacking order, and turns the first into sidebar groups. Each list is built on its first use and
 * then handed out by reference, so callers share one copy. Both hold the same keys, and the
 * developer switch adds its key to both. The grouping filters the table by the keys the caller
 * passes in but does not check capabilities; it only copies them into the rows.
 */
#include "studio/views/main_window/navigation_table.hpp"

#include "core/application/app_info.hpp"

namespace kd::studio::views::main_window {

namespace {

std::vector<NavigationEntry> build_table() {
  // Rows of one section must stay next to each other, because navigation_groups compares a row
  // only with the group it opened last. A row placed apart from its section would open a second
  // group with the same title.
  std::vector<NavigationEntry> table = {
      {"dashboard", "Übersicht", "Dashboard", ""},
      {"notifications", "Übersicht", "Benachrichtigungen", "studio.use"},
      {"members", "Verein", "Mitglieder", "members.read"},
      {"campaigns", "Verein", "Tiere & Einsätze", "animals.read"},
      {"workflows", "Verein", "Vorgänge & To-dos", "workflows.read"},
      {"automation", "Verein", "Workflow Automation", "automation.read"},
      {"documents", "Verein", "Dokumente", "documents.read"},
      {"finance", "Verein", "Finanzen", "finance.read"},
      {"analytics", "Verein", "Analytics & Berichte", "analytics.read"},
      {"chat", "Kommunikation", "Studio Chat", "chat.read"},
      {"discord", "Kommunikation", "Discord", "discord.read"},
      {"drellfeed", "Kommunikation", "Social Media", "social.read"},
      {"portal", "Kommunikation", "Mein Portal", "portal.use"},
      {"mobile", "Kommunikation", "KavoDrell Mobil", "mobile.use"},
      {"communications", "Kommunikation", "Kommunikationscenter", "communications.read"},
      {"media", "Wissen & Medien", "Media Library", "social.edit"},
      {"media_factory", "Wissen & Medien", "Media Factory", "media_factory.read"},
      {"encyclopedia", "Wissen & Medien", "Encyclopedia", "encyclopedia.read"},
      {"sources", "Wissen & Medien", "Quellen", "encyclopedia.edit"},
      {"roles", "Administration", "Rollen", "members.manage"},
      {"permissions", "Administration", "Berechtigungen", "members.manage"},
      {"logs", "Administration", "Aktivitätsprotokoll", "audit.read"},
      {"settings", "Administration", "Einstellungen", ""},
      {"orvane", "Administration", "Orvane Integration", "orvane.read"},
      {"integrations", "Administration", "API & Integrationen", "integrations.read"},
      {"security_center", "Administration", "Datenschutz & Sicherheit", "security.read"},
      {"reliability", "Administration", "Betrieb & Zuverlaessigkeit", "reliability.read"},
      {"release_center", "Administration", "Release & Administration", "release.read"},
  };
  // Added before the rows without a button, so its section comes last in the sidebar.
  if (core::Developer::ENABLED) {
    table.push_back({"developer", "Entwicklung", "Developer", "developer.use"});
  }
  // The empty section is what keeps these two out of the sidebar, even when their keys are passed
  // to navigation_groups.
  table.push_back({"onboarding", "", "", ""});
  table.push_back({"profile", "", "", ""});
  return table;
}

}  // namespace

const std::vector<NavigationEntry>& NAVIGATION_TABLE() {
  // A local static is initialised once, even when several threads call at the same time, and the
  // returned reference stays valid until the program ends.
  static const std::vector<NavigationEntry> table = build_table();
  return table;
}

const QStringList& PAGE_ORDER() {
  static const QStringList order = [] {
    // This order is independent of the sidebar's: "campaigns" is the fourth row of the table but
    // comes near the end here. A new page needs its key in both lists.
    QStringList keys = {
        "onboarding", "dashboard",    "notifications",   "members",        "workflows",
        "roles",      "permissions",  "encyclopedia",    "discord",        "finance",
        "chat",       "documents",    "media",           "drellfeed",      "orvane",
        "portal",     "mobile",       "media_factory",   "communications", "automation",
        "analytics",  "integrations", "security_center", "reliability",    "release_center",
        "campaigns",  "profile",      "settings",        "sources",        "logs"};
    if (core::Developer::ENABLED) keys.append("developer");
    return keys;
  }();
  return order;
}

std::vector<widgets::navigation::NavigationGroup> navigation_groups(const QStringList& keys) {
  std::vector<widgets::navigation::NavigationGroup> groups;
  for (const NavigationEntry& entry : NAVIGATION_TABLE()) {
    // The order of keys has no effect on the result, and a key listed twice still gives one
    // button, since the loop runs over the table.
    if (entry.section.isEmpty() || !keys.contains(entry.key)) continue;
    // A group is opened only by a row that passed the filter, so none is ever empty. With the keys
    // dashboard, members and finance, dashboard opens "Übersicht", members opens "Verein" and
    // finance joins it.
    if (groups.empty() || groups.back().title != entry.section) {
      groups.push_back({entry.section, {}});
    }
    groups.back().rows.push_back({entry.key, entry.label, entry.capability});
  }
  return groups;
}

// Anything that is not a letter is copied and ends the run, digits included: "API2go" becomes
// "Api2Go".
QString title_case(const QString& key) {
  QString out;
  out.reserve(key.size());
  bool in_letters = false;
  for (const QChar c : key) {
    if (c.isLetter()) {
      out.append(in_letters ? c.toLower() : c.toUpper());
      in_letters = true;
    } else {
      out.append(c);
      in_letters = false;
    }
  }
  return out;
}

}  // namespace kd::studio::views::main_window
