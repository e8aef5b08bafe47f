/*
 * Checks the dashboard that dashboard_for() builds from a user's JSON and, optionally, from
 * summaries of tickets, approvals, workflows and the bot. Roles decide the headline and which
 * cards appear, the summaries fill in values, colours and attention marks, and an approval status
 * such as pending replaces the cards altogether. The tests pick cards out of the result by id and
 * compare the exact German texts, so a change of wording in the dashboard has to be made here as
 * well.
 */
#include "core/remote/dashboard.hpp"

#include <gtest/gtest.h>

namespace kd::core::remote {
namespace {

using kit::Json;

// Keeps the order of the cards, so comparing with a list checks their sequence as well as their
// presence.
std::vector<std::string> card_ids(const Json& result) {
  std::vector<std::string> ids;
  for (const auto& card : result["cards"]) ids.push_back(card["id"].get<std::string>());
  return ids;
}

// Returns a reference into the result, so the result must outlive it. The tests that keep a card
// therefore hold the dashboard in a local variable first.
const Json& card(const Json& result, const std::string& id) {
  for (const auto& c : result["cards"]) {
    if (c["id"] == id) return c;
  }
  // A missing card ends the test with its id in the message, instead of letting the checks
  // continue on a wrong one.
  throw std::runtime_error("no card " + id);
}

// A user object without a roles entry is valid input and is treated as a guest.
TEST(DashboardTest, GuestWithoutRolesSeesOnlyTheEncyclopedia) {
  const Json result = dashboard_for(Json::object());
  EXPECT_EQ(result["role"], "guest");
  EXPECT_EQ(result["headline"], "KavoDrell entdecken");
  EXPECT_EQ(result["hero"]["type"], "premium_dashboard");
  EXPECT_EQ(card_ids(result), std::vector<std::string>{"encyclopedia"});
  EXPECT_EQ(card(result, "encyclopedia")["value"], "Verfügbar");
}

// No summaries are passed, so this also fixes what missing counts look like: they read as zero,
// with calm wording and no call for attention, and the bot counts as offline.
TEST(DashboardTest, AdminSeesAllTwelveCardsWithZeroCounts) {
  const Json result = dashboard_for(Json{{"roles", {"admin"}}});
  EXPECT_EQ(result["headline"], "Gesamtüberblick");
  const std::vector<std::string> expected = {
      "member-approvals", "open-tickets", "workflow-center", "operations", "partnerships",
      "discord",          "audit",        "finance",         "chat",       "social",
      "documents",        "encyclopedia"};
  EXPECT_EQ(card_ids(result), expected);
  EXPECT_EQ(card(result, "member-approvals")["value"], "Alles geprüft");
  EXPECT_EQ(card(result, "member-approvals")["attention"], false);
  EXPECT_EQ(card(result, "open-tickets")["value"], "Keine offenen");
  EXPECT_EQ(card(result, "open-tickets")["detail"], "Im Moment gibt es nichts zu bearbeiten.");
  EXPECT_EQ(card(result, "workflow-center")["value"], "Alles erledigt");
  EXPECT_EQ(card(result, "workflow-center")["badge"], 0);
  EXPECT_EQ(card(result, "operations")["value"], "0 anstehend");
  EXPECT_EQ(card(result, "operations")["filters"], Json({{"tab", "operations"}}));
  EXPECT_EQ(card(result, "partnerships")["value"], "0 aktiv");
  EXPECT_EQ(card(result, "partnerships")["detail"], "0 offene Anfragen und 0 Wiedervorlagen.");
  EXPECT_EQ(card(result, "discord")["value"], "Offline");
  // The entry is absent altogether, not empty, so a reader of the result has to test for it before
  // using it.
  EXPECT_FALSE(card(result, "discord").contains("route"));
  EXPECT_EQ(card(result, "finance")["route"], "finance");
}

// Having only unknown roles is not the same as having none. Both give the guest role and headline,
// but here not even the encyclopedia card appears.
TEST(DashboardTest, UnknownRolesGetNothing) {
  const Json result = dashboard_for(Json{{"roles", {"vorstand", "kassenwart"}}});
  EXPECT_EQ(result["role"], "guest");
  EXPECT_EQ(result["headline"], "KavoDrell entdecken");
  EXPECT_TRUE(result["cards"].empty());
  // The lower-cased local role name "moderator" happens to be a role key.
  EXPECT_EQ(dashboard_for(Json{{"roles", {"moderator"}}})["headline"], "Community im Blick");
}

// The status wins over the roles: the user is still reported as admin, yet gets a single account
// card in place of the usual twelve. An unfamiliar status is shown as rejected, so a misspelt one
// does not open the dashboard.
TEST(DashboardTest, AccountStatusReplacesTheCards) {
  struct Case {
    std::string status;
    std::string value;
    std::string accent;
  };
  const std::vector<Case> cases = {{"pending", "Freigabe ausstehend", "#FFC857"},
                                   {"rejected", "Antrag abgelehnt", "#EF5350"},
                                   {"anything", "Antrag abgelehnt", "#EF5350"}};
  for (const auto& c : cases) {
    const Json result = dashboard_for(Json{{"roles", {"admin"}}, {"approval_status", c.status}});
    EXPECT_EQ(result["role"], "admin");
    EXPECT_EQ(result["headline"], "Dein KavoDrell-Konto");
    EXPECT_EQ(result["hero"]["type"], "kavodrell_globe");
    ASSERT_EQ(result["cards"].size(), 1u);
    EXPECT_EQ(result["cards"][0]["id"], "account-status");
    EXPECT_EQ(result["cards"][0]["title"], "Studio-Zugang");
    EXPECT_EQ(result["cards"][0]["value"], c.value) << c.status;
    EXPECT_EQ(result["cards"][0]["accent"], c.accent) << c.status;
  }
}

TEST(DashboardTest, CountsShapeTheCards) {
  DashboardSummaries summaries;
  // Open tickets alone do not ask for attention; what counts is whether some are unclaimed. With 2
  // open and 0 unclaimed the card stays calm.
  summaries.ticket_summary = {{"open", 2}, {"unclaimed", 0}};
  // The count is given as text on purpose: it must be read as the number 3 and still raise
  // attention.
  summaries.approval_summary = {{"pending", "3"}};
  // Active means open plus in progress, 1 + 2 = 3, for both the value and the badge. The
  // unassigned one is not added to that sum; it only changes the detail text and the colour.
  summaries.workflow_summary = {{"open", 1}, {"in_progress", 2}, {"unassigned", 1}};
  // The bot reports its servers as a list, and the card shows the list's length, here 3.
  summaries.bot_status = {{"state", "online"}, {"guilds", {1, 2, 3}}};
  const Json result = dashboard_for(Json{{"roles", {"admin"}}}, summaries);

  const Json& tickets = card(result, "open-tickets");
  EXPECT_EQ(tickets["value"], "2 offen");
  EXPECT_EQ(tickets["detail"], "Alle offenen Tickets sind bereits übernommen.");
  EXPECT_EQ(tickets["accent"], "#5865F2");
  EXPECT_EQ(tickets["attention"], false);

  const Json& approvals = card(result, "member-approvals");
  EXPECT_EQ(approvals["value"], "3 ausstehend");
  EXPECT_EQ(approvals["attention"], true);
  EXPECT_EQ(approvals["accent"], "#FFC857");

  const Json& workflow = card(result, "workflow-center");
  EXPECT_EQ(workflow["value"], "3 aktiv");
  EXPECT_EQ(workflow["badge"], 3);
  EXPECT_EQ(workflow["detail"], "1 Vorgang/Vorgänge ohne Zuständigkeit.");
  EXPECT_EQ(workflow["accent"], "#FF8A65");

  const Json& bot = card(result, "discord");
  EXPECT_EQ(bot["value"], "Online");
  EXPECT_EQ(bot["detail"], "Remote-Steuerung und Community-Status · 3 Server");

  // Only the ticket numbers change. With 2 of 4 unclaimed the same card switches its detail,
  // colour and attention mark.
  summaries.ticket_summary = {{"open", 4}, {"unclaimed", 2}};
  const Json again = dashboard_for(Json{{"roles", {"admin"}}}, summaries);
  const Json& waiting = card(again, "open-tickets");
  EXPECT_EQ(waiting["detail"], "2 Ticket(s) warten noch auf Übernahme.");
  EXPECT_EQ(waiting["accent"], "#EF5350");
  EXPECT_EQ(waiting["attention"], true);
}

// The treasurer's cards come in the same relative order as the admin's, with those the role may
// not see left out.
TEST(DashboardTest, TreasurerSeesFinanceButNotTickets) {
  const auto ids = card_ids(dashboard_for(Json{{"roles", {"treasurer"}}}));
  const std::vector<std::string> expected = {"workflow-center", "finance", "chat", "documents",
                                             "encyclopedia"};
  EXPECT_EQ(ids, expected);
}

}  // namespace
}  // namespace kd::core::remote
