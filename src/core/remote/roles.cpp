/*
 * Holds the role model: which capabilities each role has, how roles are ranked, and how they are
 * named and drawn. A compact table of areas and verbs is expanded once, on first use, into
 * "area.verb" keys spread over a base and an extension table. Capability queries merge both tables
 * for all roles of a user. An empty role list counts as guest throughout, while unknown role keys
 * add no capabilities.
 */
#include "core/remote/roles.hpp"

#include <array>
#include <cctype>
#include <sstream>

namespace kd::core::remote {

namespace {

// The position of a role here is its column in every row of kAreaRows, so both must be changed
// together. admin is absent because build_tables gives it "*" directly.
constexpr std::array<std::string_view, 7> kTableRoles = {
    "board", "treasurer", "moderator", "press", "secretary", "member", "guest"};

// Effective grants per area: one verb list per role in the order of kTableRoles.
struct AreaRow {
  std::string_view area;
  // Verbs are separated by spaces, and an empty text grants nothing. In the audit row, "read"
  // stands in the first and third place, which gives audit.read to board and moderator.
  std::array<std::string_view, 7> verbs;
};

// clang-format off
constexpr std::array<AreaRow, 33> kAreaRows = {{
  {"adoption",          {"read manage", "", "read manage", "", "read manage", "read", ""}},
  {"analytics",         {"read export", "read export", "read", "read export", "read export", "", ""}},
  {"animals",           {"read manage archive medical", "", "read manage", "read", "read manage", "read", ""}},
  {"audit",             {"read", "", "read", "", "", "", ""}},
  {"automation",        {"read manage", "read", "read manage", "read manage", "read manage", "", ""}},
  {"calendar",          {"read manage", "read manage", "read manage", "read manage", "read manage", "read", ""}},
  {"chat",              {"read write manage", "read write", "read write moderate", "read write", "read write", "read write", ""}},
  {"communications",    {"read manage", "", "read", "read manage", "read manage", "", ""}},
  {"discord",           {"read", "", "read edit", "", "", "", ""}},
  {"documents",         {"read approve download", "read download", "read download", "read download", "read edit approve download", "", ""}},
  {"encyclopedia",      {"read", "read", "read edit delete", "read", "read", "read", "read"}},
  {"escalations",       {"read manage", "read", "read manage", "read", "read", "", ""}},
  {"finance",           {"", "read edit export close", "", "", "", "", ""}},
  {"foster",            {"read manage private", "", "read manage private", "", "read manage private", "read", ""}},
  {"governance",        {"read manage approve", "read", "read", "", "read manage", "", ""}},
  {"impact",            {"read manage", "", "read manage", "read", "read manage", "read", ""}},
  {"integrations",      {"read", "", "", "", "", "", ""}},
  {"media_factory",     {"read manage approve", "", "read", "read manage approve", "read manage", "", ""}},
  {"members",           {"read manage approve bulk sync", "", "read manage approve bulk sync", "", "", "", ""}},
  {"mobile",            {"use", "use", "use", "use", "use", "use", ""}},
  {"operations",        {"read manage private", "", "read manage", "read", "read manage", "read", ""}},
  {"operations_center", {"read manage", "", "read manage", "read", "read", "read", ""}},
  {"orvane",            {"read manage intake", "intake", "read intake", "read manage", "read manage intake", "", ""}},
  {"partnerships",      {"read manage contacts", "", "read", "read", "read manage contacts", "", ""}},
  {"portal",            {"use", "use", "use", "use", "use", "use", ""}},
  {"release",           {"read manage accept", "read", "read", "read", "read", "", ""}},
  {"reliability",       {"read manage", "read", "read", "", "read", "", ""}},
  {"rescue",            {"read manage private", "", "read manage private", "read", "read manage", "read", ""}},
  {"security",          {"read recertify", "", "read", "", "read", "", ""}},
  {"social",            {"inbox analytics editorial", "", "inbox analytics", "read edit approve publish inbox analytics editorial", "read edit publish analytics editorial", "read", ""}},
  {"studio",            {"use", "use", "use", "use", "use", "use", "guest"}},
  {"tickets",           {"read", "", "read", "", "", "", ""}},
  {"workflows",         {"read manage", "read manage", "read manage", "read manage", "read manage", "", ""}},
}};
// clang-format on

// Areas that live wholly in the extension table, and the single social keys that join them.
constexpr std::array<std::string_view, 10> kExtensionAreas = {
    "analytics",     "automation", "communications", "escalations", "integrations",
    "media_factory", "mobile",     "orvane",         "portal",      "security"};
// The social area is split: these three keys go to the extension table, while others such as
// social.read and social.publish stay in the base table.
constexpr std::array<std::string_view, 3> kExtensionKeys = {"social.inbox", "social.analytics",
                                                            "social.editorial"};

// An area match takes all its verbs, so "analytics.export" is an extension key through its area.
// "social.inbox" is one only through the full key.
bool is_extension_key(std::string_view area, std::string_view key) {
  for (auto ext : kExtensionAreas) {
    if (ext == area) return true;
  }
  for (auto ext : kExtensionKeys) {
    if (ext == key) return true;
  }
  return false;
}

struct Tables {
  CapabilityTable base;
  CapabilityTable extension;
};

// Walks the table role by role and sorts each key into one of the two tables, so no key of a role
// stands in both.
Tables build_tables() {
  Tables tables;
  // The wildcard is stored as a plain key and not expanded; whoever reads a set has to test for
  // "*" as well.
  tables.base["admin"] = {"*"};
  tables.extension["admin"] = {"*"};
  for (std::size_t role_index = 0; role_index < kTableRoles.size(); ++role_index) {
    const std::string role(kTableRoles[role_index]);
    CapabilitySet& base = tables.base[role];
    // Collected apart from the table, so that no entry arises for a role that must not have one.
    CapabilitySet extension;
    for (const AreaRow& row : kAreaRows) {
      std::istringstream verbs{std::string(row.verbs[role_index])};
      std::string verb;
      // Reading word by word skips the spaces and ends at once on an empty text. For the
      // moderator, the animals row with "read manage" yields "animals.read" and "animals.manage".
      while (verbs >> verb) {
        std::string key = std::string(row.area) + "." + verb;
        if (is_extension_key(row.area, key)) {
          extension.insert(std::move(key));
        } else {
          base.insert(std::move(key));
        }
      }
    }
    // The guest has no extension entry at all.
    if (role != "guest") tables.extension[role] = std::move(extension);
  }
  return tables;
}

const Tables& tables() {
  // Built on the first call, and by one thread only even if several arrive together. It is const
  // and lives until the process ends, so references into it stay valid.
  static const Tables instance = build_tables();
  return instance;
}

bool holds(const std::vector<std::string>& roles, std::string_view key) {
  for (const auto& role : roles) {
    if (role == key) return true;
  }
  return false;
}

}  // namespace

// Highest rank first. primary_role takes the first hit, so moving an entry changes the leading
// role of users with several roles.
const std::vector<std::string> ROLE_PRIORITY = {"admin", "board",     "treasurer", "moderator",
                                                "press", "secretary", "member",    "guest"};

const std::map<std::string, std::string, std::less<>>& ROLE_LABELS() {
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"admin", "Administrator"}, {"board", "Vorstand"}, {"treasurer", "Kassenwart"},
      {"moderator", "Moderator"}, {"press", "Presse"},   {"secretary", "Schriftführer"},
      {"member", "Mitglied"},     {"guest", "Gast"},
  };
  return labels;
}

// The "guest" entry is required: role_objects fetches it with at, which throws if it is missing.
const std::map<std::string, RolePresentation, std::less<>>& ROLE_PRESENTATION() {
  static const std::map<std::string, RolePresentation, std::less<>> presentation = {
      {"admin", {"Vollzugriff auf das gesamte Studio.", "🐋", "#00BCD4"}},
      {"board", {"Vereinsleitung, Freigaben und Community-Überblick.", "🛡", "#2196F3"}},
      {"treasurer", {"Finanzen und Buchhaltung.", "💰", "#4CAF50"}},
      {"moderator", {"Moderation der Community.", "⭐", "#FFC107"}},
      {"press", {"Presse- und Öffentlichkeitsarbeit.", "📣", "#FF9800"}},
      {"secretary", {"Dokumentation und Protokolle.", "📝", "#9C27B0"}},
      {"member", {"Standardmitglied.", "👤", "#607D8B"}},
      {"guest", {"Eingeschränkter Zugriff.", "👀", "#455A64"}},
  };
  return presentation;
}

// Lacks the extension keys, so a board lookup here does not find "analytics.read";
// capabilities_for gives the full picture.
const CapabilityTable& CAPABILITIES() { return tables().base; }

const CapabilityTable& ROLE_EXTENSION_CAPABILITIES() { return tables().extension; }

CapabilitySet capabilities_for(const std::vector<std::string>& roles) {
  static const std::vector<std::string> guest_only = {"guest"};
  // Only an empty list becomes guest. A list with nothing but unknown roles stays as it is and
  // ends in an empty set.
  const auto& effective = roles.empty() ? guest_only : roles;
  // Roles only ever add to the union: treasurer with member holds both finance.read and
  // animals.read. Keys granted twice are kept once.
  CapabilitySet result;
  for (const auto* table : {&CAPABILITIES(), &ROLE_EXTENSION_CAPABILITIES()}) {
    for (const auto& role : effective) {
      // A role may be missing from a table, as guest is from the extension one, and is then passed
      // over.
      if (auto it = table->find(role); it != table->end()) {
        result.insert(it->second.begin(), it->second.end());
      }
    }
  }
  return result;
}

bool has_capability(const std::vector<std::string>& roles, std::string_view capability) {
  const CapabilitySet caps = capabilities_for(roles);
  // Keys match whole or through "*" alone; a partial pattern such as "finance.*" has no special
  // meaning. The set is built anew per call, so for many checks it is cheaper to fetch it once, as
  // dashboard_for does.
  return caps.count("*") > 0 || caps.count(capability) > 0;
}

// The order of the given list does not matter: member and press give "press" either way round. An
// empty list or one without a known role gives "guest".
std::string primary_role(const std::vector<std::string>& roles) {
  for (const auto& key : ROLE_PRIORITY) {
    if (holds(roles, key)) return key;
  }
  return "guest";
}

// Any byte that is not a letter starts a new word and is kept, so "event_lead" becomes
// "Event_Lead".
std::string title_case(std::string_view text) {
  // Letters only: ASCII is all role keys carry, so a byte-wise rule suffices here.
  std::string result(text);
  bool previous_is_letter = false;
  for (char& c : result) {
    // isalpha and its kin are undefined for negative values, which a plain char can have beyond
    // ASCII.
    const auto uc = static_cast<unsigned char>(c);
    const bool is_letter = std::isalpha(uc) != 0;
    if (is_letter) {
      c = static_cast<char>(previous_is_letter ? std::tolower(uc) : std::toupper(uc));
    }
    previous_is_letter = is_letter;
  }
  return result;
}

// Returns one record per given key, in the given order and with duplicates kept.
std::vector<kit::Json> role_objects(const std::vector<std::string>& roles) {
  static const std::vector<std::string> guest_only = {"guest"};
  const auto& keys = roles.empty() ? guest_only : roles;
  const auto& labels = ROLE_LABELS();
  const auto& presentation = ROLE_PRESENTATION();
  const RolePresentation& guest = presentation.at("guest");
  std::vector<kit::Json> result;
  result.reserve(keys.size());
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const std::string& key = keys[index];
    const auto label = labels.find(key);
    const auto shown = presentation.find(key);
    const RolePresentation& look = shown != presentation.end() ? shown->second : guest;
    kit::Json record = kit::Json::object();
    // The id is only the position plus 100: the first role gets 100, the second 101. The same role
    // can have another id in another list, so key is what identifies it.
    record["id"] = static_cast<int>(index) + 100;
    record["key"] = key;
    // An unknown key still gets a record: its own key in title case as the name, with the guest's
    // description, icon and colour.
    record["name"] = label != labels.end() ? label->second : title_case(key);
    record["description"] = look.description;
    record["icon"] = look.icon;
    record["color"] = look.color;
    result.push_back(std::move(record));
  }
  return result;
}

}  // namespace kd::core::remote
