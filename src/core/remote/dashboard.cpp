/*
 * Builds the home dashboard as JSON from a user's roles, approval status and optional server
 * counts. The roles give a leading role for the headline and a capability set that decides which
 * cards appear. A user whose status is not "approved" gets a single account card instead. The
 * helpers at the top read loosely typed JSON and fall back to a default where a field is missing
 * or has an unusable type, so the card code needs few checks of its own.
 */
#include "core/remote/dashboard.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/remote/roles.hpp"

namespace kd::core::remote {

namespace {

using kit::Json;

// A count as the server may send it: a number, a numeric text or nothing at all.
std::int64_t count_of(const Json& summary, const char* key) {
  if (!summary.is_object()) return 0;
  const auto it = summary.find(key);
  if (it == summary.end()) return 0;
  const Json& value = *it;
  // true counts as 1, so a plain flag can stand in for a count.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The fraction is cut off, so 3.9 gives 3. NaN and infinity have no integer value and give 0.
    return std::isfinite(number) ? static_cast<std::int64_t>(number) : 0;
  }
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      const std::string& text = value.get_ref<const std::string&>();
      const std::int64_t parsed = std::stoll(text, &used);
      // stoll stops at the first character that does not fit, so the whole text must have been
      // used: "12" gives 12, but "12a" uses 2 of 3 characters and gives 0. Empty or overflowing
      // text throws and gives 0 below.
      return used == text.size() ? parsed : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// Reads a field as a yes or no: numbers count unless 0, texts, arrays and objects unless empty.
// The wording of a text plays no part, so "false" is true here. Null and missing fields are false.
bool truthy(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  if (it->is_array() || it->is_object()) return !it->empty();
  return false;
}

// Keeps the text entries in their order and drops the others, so ["board", 5] gives only "board".
// The result is never empty, as "guest" steps in.
std::vector<std::string> roles_of(const Json& user) {
  std::vector<std::string> roles;
  if (user.is_object()) {
    if (const auto it = user.find("roles"); it != user.end() && it->is_array()) {
      for (const Json& role : *it) {
        if (role.is_string()) roles.push_back(role.get<std::string>());
      }
    }
  }
  if (roles.empty()) roles.emplace_back("guest");
  return roles;
}

std::string approval_of(const Json& user) {
  if (user.is_object()) {
    if (const auto it = user.find("approval_status"); it != user.end() && it->is_string()) {
      if (!it->get_ref<const std::string&>().empty()) return it->get<std::string>();
    }
  }
  // Reached for a missing, empty or non-text status; only an explicit other text leads to the
  // account card.
  return "approved";
}

const std::string& headline_for(const std::string& role) {
  static const std::map<std::string, std::string> headlines = {
      {"admin", "Gesamtüberblick"},           {"board", "Vorstand im Überblick"},
      {"treasurer", "Finanzen im Blick"},     {"moderator", "Community im Blick"},
      {"press", "Öffentlichkeitsarbeit"},     {"secretary", "Organisation im Blick"},
      {"member", "Willkommen bei KavoDrell"}, {"guest", "KavoDrell entdecken"},
  };
  const auto it = headlines.find(role);
  // The "guest" entry must stay in the map, because at throws without it. The reference stays
  // valid, as the map is static.
  return it != headlines.end() ? it->second : headlines.at("guest");
}

// Sets the five fields that all cards share. Callers add route, filters, attention or badge where
// a card has them.
Json card(const char* id, const char* title, std::string value, std::string detail,
          const char* accent) {
  Json result = Json::object();
  result["id"] = id;
  result["title"] = title;
  result["value"] = std::move(value);
  result["detail"] = std::move(detail);
  result["accent"] = accent;
  return result;
}

// Called only for a status other than "approved". Whatever is not exactly "pending" gets the text
// and colour of a refusal, an unknown status included.
Json account_status(const std::string& role, const std::string& approval) {
  const bool pending = approval == "pending";
  Json status = card(
      "account-status", "Studio-Zugang", pending ? "Freigabe ausstehend" : "Antrag abgelehnt",
      pending ? "Ein Mitglied von Vorstand, Administration oder Moderation prüft dein Konto. Bis "
                "dahin sind keine internen Vereinsbereiche freigeschaltet."
              : "Der Zugang wurde nicht freigegeben. Bitte wende dich an den KavoDrell-Vorstand.",
      pending ? "#FFC857" : "#EF5350");
  Json result = Json::object();
  result["role"] = role;
  result["headline"] = "Dein KavoDrell-Konto";
  // A braced pair that starts with a text becomes a JSON object here, so hero is {"type": ...} and
  // not an array.
  result["hero"] = Json{{"type", "kavodrell_globe"}};
  result["cards"] = Json::array({std::move(status)});
  return result;
}

}  // namespace

Json dashboard_for(const Json& user, const DashboardSummaries& summaries) {
  const std::vector<std::string> roles = roles_of(user);
  const std::string role = primary_role(roles);
  const CapabilitySet caps = capabilities_for(roles);
  const std::string approval = approval_of(user);
  // Returns before any card is chosen, so the roles of such a user open nothing; only the leading
  // role is reported.
  if (approval != "approved") return account_status(role, approval);

  // An admin's set holds just "*" and no single keys, so without this test an admin would see no
  // cards.
  const bool everything = caps.count("*") > 0;
  const auto allowed = [&](const char* capability) {
    return everything || caps.count(capability) > 0;
  };
  const auto n = [](std::int64_t count) { return std::to_string(count); };

  // Cards appear in the order of the blocks below. With the role table as it stands, a plain
  // member gets operations, chat, social and encyclopedia, and a guest only encyclopedia.
  Json cards = Json::array();
  if (allowed("members.approve")) {
    const auto pending = count_of(summaries.approval_summary, "pending");
    // Value, detail, colour and attention all hang on the same test: 3 pending gives "3
    // ausstehend" with attention set, 0 gives "Alles geprüft" without it.
    Json c = card("member-approvals", "Neue Konten",
                  pending > 0 ? n(pending) + " ausstehend" : "Alles geprüft",
                  pending > 0 ? "Registrierungen warten auf Freigabe."
                              : "Derzeit liegen keine neuen Kontoanträge vor.",
                  pending > 0 ? "#FFC857" : "#20BFA9");
    c["route"] = "members";
    c["attention"] = pending > 0;
    cards.push_back(std::move(c));
  }
  if (allowed("tickets.read")) {
    const auto open = count_of(summaries.ticket_summary, "open");
    const auto unclaimed = count_of(summaries.ticket_summary, "unclaimed");
    // Unclaimed tickets come first: 5 open with 2 unclaimed warns about the 2, 5 open with 0
    // unclaimed says all are taken, and only 0 and 0 says there is nothing to do.
    std::string detail = unclaimed > 0 ? n(unclaimed) + " Ticket(s) warten noch auf Übernahme."
                         : open > 0    ? "Alle offenen Tickets sind bereits übernommen."
                                       : "Im Moment gibt es nichts zu bearbeiten.";
    Json c =
        card("open-tickets", "Discord Tickets", open > 0 ? n(open) + " offen" : "Keine offenen",
             std::move(detail), unclaimed > 0 ? "#EF5350" : "#5865F2");
    c["route"] = "discord";
    c["attention"] = unclaimed > 0;
    cards.push_back(std::move(c));
  }
  if (allowed("workflows.read")) {
    // Active work is the sum of two states: 3 open and 4 in progress show "7 aktiv". Unassigned
    // items are counted apart and alone decide detail, colour and attention.
    const auto active = count_of(summaries.workflow_summary, "open") +
                        count_of(summaries.workflow_summary, "in_progress");
    const auto unassigned = count_of(summaries.workflow_summary, "unassigned");
    Json c = card("workflow-center", "Workflow-Center",
                  active > 0 ? n(active) + " aktiv" : "Alles erledigt",
                  unassigned > 0 ? n(unassigned) + " Vorgang/Vorgänge ohne Zuständigkeit."
                                 : "Alle aktiven Vorgänge sind zugewiesen.",
                  unassigned > 0 ? "#FF8A65" : "#20BFA9");
    c["route"] = "workflows";
    c["attention"] = unassigned > 0;
    // Kept as a number, unlike the text in value, and set even when it is 0.
    c["badge"] = active;
    cards.push_back(std::move(c));
  }
  if (allowed("operations.read")) {
    Json c = card("operations", "Ehrenamt & Einsätze",
                  n(count_of(summaries.operation_summary, "upcoming")) + " anstehend",
                  n(count_of(summaries.operation_summary, "assignments")) +
                      " persönliche oder geplante Einteilungen.",
                  "#20BFA9");
    c["route"] = "workflows";
    // This card shares the workflows route with two others; the tab filter tells them apart.
    c["filters"] = Json{{"tab", "operations"}};
    cards.push_back(std::move(c));
  }
  if (allowed("partnerships.read")) {
    const Json& p = summaries.partnership_summary;
    Json c = card("partnerships", "Kooperationen", n(count_of(p, "active_cooperations")) + " aktiv",
                  n(count_of(p, "open_requests")) + " offene Anfragen und " +
                      n(count_of(p, "follow_ups")) + " Wiedervorlagen.",
                  "#4FC3F7");
    c["route"] = "workflows";
    c["filters"] = Json{{"tab", "partnerships"}};
    cards.push_back(std::move(c));
  }
  if (allowed("discord.read")) {
    const Json& bot = summaries.bot_status;
    // One of three signs is enough. The object test must stand before value, which throws on other
    // JSON types; the null default makes a missing state unequal to "online".
    const bool online = truthy(bot, "online") || truthy(bot, "running") ||
                        (bot.is_object() && bot.value("state", Json()) == "online");
    std::string detail = "Remote-Steuerung und Community-Status";
    if (online) {
      std::size_t guilds = 0;
      // find is fine without a type check, because each of the three signs above holds only for an
      // object. A missing list shows 0 servers.
      if (const auto it = bot.find("guilds"); it != bot.end() && it->is_array()) {
        guilds = it->size();
      }
      detail += " · " + std::to_string(guilds) + " Server";
    }
    cards.push_back(card("discord", "Discord Bot", online ? "Online" : "Offline", std::move(detail),
                         "#5865F2"));
  }
  // From here on the texts are fixed; no summary is read and only the capability decides.
  if (allowed("audit.read")) {
    cards.push_back(card("audit", "Aktivitätsprotokoll", "Einsehbar",
                         "Nachvollziehbare Studio- und Serveraktionen", "#FFC857"));
  }
  // The role table grants finance.read to the treasurer alone; an admin gets here through "*".
  if (allowed("finance.read")) {
    Json c = card("finance", "Finanzen", "Berechtigt",
                  "Vertraulicher Zugriff für Administration und Kassenwart", "#4CAF50");
    c["route"] = "finance";
    cards.push_back(std::move(c));
  }
  if (allowed("chat.read")) {
    Json c = card("chat", "Studio Chat", "Verbunden",
                  "Private Nachrichten und geschützte Gruppenchats", "#22D3EE");
    c["route"] = "chat";
    cards.push_back(std::move(c));
  }
  // Press, secretary and member hold social.read, but board and moderator do not, so a user with
  // only one of those two roles sees no feed card.
  if (allowed("social.read")) {
    cards.push_back(card("social", "Drell Feed", "Aktiv",
                         "Beiträge aus Instagram, Facebook und TikTok", "#FF6B9D"));
  }
  if (allowed("documents.read")) {
    cards.push_back(
        card("documents", "Dokumente", "Berechtigt", "Rollenbasierter Vereinsbereich", "#9C6ADE"));
  }
  if (allowed("encyclopedia.read")) {
    cards.push_back(card("encyclopedia", "Tier-Enzyklopädie", "Verfügbar",
                         "Zentraler Wissensbestand von KavoDrell", "#20BFA9"));
  }

  // Has the same four fields as the account answer, so a reader can treat both alike.
  Json result = Json::object();
  result["role"] = role;
  result["headline"] = headline_for(role);
  result["hero"] = Json{{"type", "premium_dashboard"}};
  result["cards"] = std::move(cards);
  return result;
}

}  // namespace kd::core::remote
