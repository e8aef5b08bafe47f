// Every operation of the catalogue against the recording fake server: method, encoded path and
// query, body bytes, headers and time-outs as the catalogue's rows fix them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/http.hpp"
#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using test::FakeResponse;
using test::FakeServer;
using test::RecordedRequest;
using Client = RemoteControlClient;

const Json kRecord = {{"name", "Igel"}, {"count", 2}};
const Json kOther = {{"status", "open"}};
const std::vector<Json> kRows = {Json{{"mutation_id", "m1"}}};
constexpr const char* kJsonAccept = "application/json";

struct Timeouts {
  std::int64_t connect_ms = 0;
  std::int64_t read_ms = 0;
};

// Records what each request was given just before it went out.
class CatalogueTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    server_.fallback([](const RecordedRequest&) {
      return FakeResponse::json(200, {{"ok", true}});
    });
    Client::set_send_observer([this](const kit::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      sent_.push_back({request.timeouts.connect.count(), request.timeouts.read.count()});
    });
  }
  void TearDown() override {
    Client::set_send_observer(nullptr);
    RemoteTest::TearDown();
  }

  std::vector<Timeouts> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void forget() {
    server_.clear_requests();
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

  fs::path write_file(const std::string& name, const std::string& content) {
    const fs::path file = home() / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  FakeServer server_;

 private:
  std::mutex mutex_;
  std::vector<Timeouts> sent_;
};

std::int64_t ms(double seconds) { return std::llround(seconds * 1000.0); }

// Escapes in the query may reach the wire in either case (decoders do not mind); path segments
// are compared exactly, their upper-case hex is the rule.
std::string normal_target(std::string target) {
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return target;
  for (std::size_t at = target.find('%', query); at != std::string::npos && at + 2 < target.size();
       at = target.find('%', at + 1)) {
    for (std::size_t i = at + 1; i <= at + 2; ++i) {
      if (target[i] >= 'a' && target[i] <= 'f') target[i] = static_cast<char>(target[i] - 32);
    }
  }
  return target;
}

// --- the whole catalogue ------------------------------------------------------------------------

struct Row {
  std::string name;
  std::function<void(Client&)> call;
  std::string method;
  std::string target;                       // encoded path and query, as sent
  std::optional<Json> body = std::nullopt;  // nullopt: no body at all
  double connect = 5.0;
  double read = 18.0;
  std::string accept = kJsonAccept;
  bool utf8 = false;
};

std::vector<Row> catalogue() {
  const Json R = kRecord;
  const Json E = Json::object();
  return {
      // health, dashboard, search
      {"ping", [](Client& c) { c.ping(); }, "GET", "/health", {}, 3.0, 8.0},
      {"dashboard", [](Client& c) { c.dashboard(); }, "GET", "/v1/dashboard"},
      {"dashboard_workspace",
       [](Client& c) { c.dashboard_workspace(); },
       "GET",
       "/v1/dashboard/workspace",
       {},
       5.0,
       24.0},
      {"dashboard_preferences", [](Client& c) { c.dashboard_preferences(); }, "GET",
       "/v1/dashboard/preferences"},
      {"save_dashboard_preferences", [](Client& c) { c.save_dashboard_preferences(kRecord); },
       "PATCH", "/v1/dashboard/preferences", R},
      {"record_recent_module", [](Client& c) { c.record_recent_module("finance"); }, "POST",
       "/v1/dashboard/recent/finance"},
      {"global_search",
       [](Client& c) { c.global_search("Igel Hof"); },
       "GET",
       "/v1/search?q=Igel+Hof&categories=&limit=60",
       {},
       5.0,
       24.0},
      {"global_search categories",
       [](Client& c) {
         c.global_search("x", {"members", "documents"}, 5);
       },
       "GET",
       "/v1/search?q=x&categories=members%2Cdocuments&limit=5",
       {},
       5.0,
       24.0},
      // member accounts
      {"members", [](Client& c) { c.members(); }, "GET", "/v1/members"},
      {"approve_member", [](Client& c) { c.approve_member("a/b c"); }, "POST",
       "/v1/members/a%2Fb%20c/approve"},
      {"reject_member", [](Client& c) { c.reject_member("u-1"); }, "POST",
       "/v1/members/u-1/reject"},
      {"update_membership", [](Client& c) { c.update_membership("u-1", "active"); }, "PATCH",
       "/v1/members/u-1/membership", Json{{"status", "active"}, {"note", ""}}},
      {"update_member", [](Client& c) { c.update_member("u-1", kRecord); }, "PATCH",
       "/v1/members/u-1", R},
      {"delete_member", [](Client& c) { c.delete_member("u-1"); }, "DELETE", "/v1/members/u-1"},
      // membership records
      {"membership_records", [](Client& c) { c.membership_records(); }, "GET",
       "/v1/membership-records?query="},
      {"apply_for_membership", [](Client& c) { c.apply_for_membership(kRecord); }, "POST",
       "/v1/membership-records/apply", R},
      {"create_membership_record", [](Client& c) { c.create_membership_record(kRecord); }, "POST",
       "/v1/membership-records", R},
      {"update_membership_record", [](Client& c) { c.update_membership_record("m1", kRecord); },
       "PATCH", "/v1/membership-records/m1", R},
      {"update_membership_record_status",
       [](Client& c) { c.update_membership_record_status("m1", "paused", "Umzug"); }, "POST",
       "/v1/membership-records/m1/status", Json{{"status", "paused"}, {"note", "Umzug"}}},
      {"update_membership_number", [](Client& c) { c.update_membership_number("m1", "K-7"); },
       "PATCH", "/v1/membership-records/m1/number",
       Json{{"membership_number", "K-7"}, {"confirmed", true}, {"reason", ""}}},
      {"membership_history", [](Client& c) { c.membership_history("m1"); }, "GET",
       "/v1/membership-records/m1/history"},
      {"preview_membership_bulk",
       [](Client& c) {
         c.preview_membership_bulk({"m1", "m2"}, "status", kOther);
       },
       "POST", "/v1/membership-records/bulk/preview",
       Json{{"member_ids", {"m1", "m2"}}, {"action", "status"}, {"payload", kOther}}},
      {"commit_membership_bulk", [](Client& c) { c.commit_membership_bulk("op1", "ct1"); }, "POST",
       "/v1/membership-records/bulk/commit",
       Json{{"operation_id", "op1"}, {"confirmation_token", "ct1"}}},
      // work items and to-dos
      {"workflows", [](Client& c) { c.workflows(); }, "GET",
       "/v1/workflows?item_status=&source_type=&assigned="},
      {"workflow_action", [](Client& c) { c.workflow_action("w1", "claim"); }, "POST",
       "/v1/workflows/w1/claim", Json{{"note", ""}}},
      {"todos", [](Client& c) { c.todos("open", "Finanzen", "me"); }, "GET",
       "/v1/workflows/todos?item_status=open&area=Finanzen&assigned=me"},
      {"create_todo", [](Client& c) { c.create_todo(kRecord); }, "POST", "/v1/workflows/todos", R},
      {"update_todo", [](Client& c) { c.update_todo("t1", kRecord); }, "PATCH",
       "/v1/workflows/todos/t1", R},
      {"todo_action", [](Client& c) { c.todo_action("t1", "complete", "fertig"); }, "POST",
       "/v1/workflows/todos/t1/complete", Json{{"note", "fertig"}}},
      {"delete_todo", [](Client& c) { c.delete_todo("t1"); }, "DELETE", "/v1/workflows/todos/t1"},
      // governance
      {"governance", [](Client& c) { c.governance(); }, "GET",
       "/v1/governance/meetings?meeting_status="},
      {"create_meeting", [](Client& c) { c.create_meeting(kRecord); }, "POST",
       "/v1/governance/meetings", R},
      {"update_meeting", [](Client& c) { c.update_meeting("g1", kRecord); }, "PATCH",
       "/v1/governance/meetings/g1", R},
      {"meeting_action", [](Client& c) { c.meeting_action("g1", "hold"); }, "POST",
       "/v1/governance/meetings/g1/hold"},
      {"delete_meeting", [](Client& c) { c.delete_meeting("g1"); }, "DELETE",
       "/v1/governance/meetings/g1"},
      {"meeting_pdf",
       [](Client& c) { c.meeting_pdf("g1"); },
       "GET",
       "/v1/governance/meetings/g1/pdf",
       {},
       5.0,
       60.0,
       "*/*"},
      {"create_resolution", [](Client& c) { c.create_resolution(kRecord); }, "POST",
       "/v1/governance/resolutions", R},
      {"update_resolution", [](Client& c) { c.update_resolution("r1", kRecord); }, "PATCH",
       "/v1/governance/resolutions/r1", R},
      // calendar
      {"calendar", [](Client& c) { c.calendar("2025-03-01T00:00:00+01:00"); }, "GET",
       "/v1/calendar?start=2025-03-01T00%3A00%3A00%2B01%3A00&end=&kind="},
      {"create_calendar_event", [](Client& c) { c.create_calendar_event(kRecord); }, "POST",
       "/v1/calendar", R},
      {"update_calendar_event", [](Client& c) { c.update_calendar_event("c1", kRecord); }, "PATCH",
       "/v1/calendar/c1", R},
      {"delete_calendar_event", [](Client& c) { c.delete_calendar_event("c1"); }, "DELETE",
       "/v1/calendar/c1"},
      {"export_calendar_ics",
       [](Client& c) { c.export_calendar_ics(); },
       "GET",
       "/v1/calendar/export.ics",
       {},
       5.0,
       60.0,
       "*/*"},
      {"import_calendar_ics", [](Client& c) { c.import_calendar_ics("BEGIN:VCALENDAR"); }, "POST",
       "/v1/calendar/import", Json{{"content", "BEGIN:VCALENDAR"}}},
      // volunteer operations
      {"operations_workspace", [](Client& c) { c.operations_workspace(); }, "GET",
       "/v1/operations/workspace"},
      {"save_volunteer", [](Client& c) { c.save_volunteer("u1", kRecord); }, "PUT",
       "/v1/operations/volunteers/u1", R},
      {"save_training", [](Client& c) { c.save_training(kRecord); }, "POST",
       "/v1/operations/trainings", R},
      {"create_operation_event", [](Client& c) { c.create_operation_event(kRecord); }, "POST",
       "/v1/operations/events", R},
      {"update_operation_event", [](Client& c) { c.update_operation_event("e1", kRecord); },
       "PATCH", "/v1/operations/events/e1", R},
      {"add_operation_shift", [](Client& c) { c.add_operation_shift("e1", kRecord); }, "POST",
       "/v1/operations/events/e1/shifts", R},
      {"assign_operation_volunteer",
       [](Client& c) { c.assign_operation_volunteer("e1", "s1", kRecord); }, "POST",
       "/v1/operations/events/e1/shifts/s1/assign", R},
      {"update_operation_assignment",
       [](Client& c) { c.update_operation_assignment("a1", kRecord); }, "PATCH",
       "/v1/operations/assignments/a1", R},
      {"export_operation_participants",
       [](Client& c) { c.export_operation_participants("e1"); },
       "GET",
       "/v1/operations/events/e1/participants.csv",
       {},
       5.0,
       60.0,
       "*/*"},
      // animal cases
      {"animal_case_workspace", [](Client& c) { c.animal_case_workspace(); }, "GET",
       "/v1/animal-cases"},
      {"association_status_report", [](Client& c) { c.association_status_report(); }, "GET",
       "/v1/association/status-report"},
      {"association_status_report_csv",
       [](Client& c) { c.association_status_report_csv(); },
       "GET",
       "/v1/association/status-report.csv",
       {},
       5.0,
       60.0,
       "*/*"},
      {"create_animal_profile", [](Client& c) { c.create_animal_profile(kRecord); }, "POST",
       "/v1/animals", R},
      {"update_animal_profile", [](Client& c) { c.update_animal_profile("an1", kRecord); }, "PATCH",
       "/v1/animals/an1", R},
      {"preview_animal_duplicates", [](Client& c) { c.preview_animal_duplicates(kRecord); }, "POST",
       "/v1/animals/duplicate-preview", R},
      {"add_animal_medical_record", [](Client& c) { c.add_animal_medical_record("an1", kRecord); },
       "POST", "/v1/animals/an1/medical", R},
      {"create_animal_case", [](Client& c) { c.create_animal_case(kRecord); }, "POST",
       "/v1/animal-cases", R},
      {"update_animal_case", [](Client& c) { c.update_animal_case("k1", kRecord); }, "PATCH",
       "/v1/animal-cases/k1", R},
      {"add_animal_case_event", [](Client& c) { c.add_animal_case_event("k1", kRecord); }, "POST",
       "/v1/animal-cases/k1/events", R},
      {"archive_animal_case_record", [](Client& c) { c.archive_animal_case_record("case", "k1"); },
       "POST", "/v1/animal-cases/case/k1/archive", Json{{"retention_days", 3650}}},
      // rescue planning
      {"rescue_planning_workspace", [](Client& c) { c.rescue_planning_workspace(); }, "GET",
       "/v1/rescue-planning"},
      {"create_rescue_mission", [](Client& c) { c.create_rescue_mission(kRecord); }, "POST",
       "/v1/rescue-planning/missions", R},
      {"update_rescue_mission", [](Client& c) { c.update_rescue_mission("rm1", kRecord); }, "PATCH",
       "/v1/rescue-planning/missions/rm1", R},
      {"add_rescue_timeline", [](Client& c) { c.add_rescue_timeline("rm1", kRecord); }, "POST",
       "/v1/rescue-planning/missions/rm1/timeline", R},
      {"set_rescue_checklist", [](Client& c) { c.set_rescue_checklist("rm1", "cl1", kRecord); },
       "PATCH", "/v1/rescue-planning/missions/rm1/checklist/cl1", R},
      {"add_rescue_cost", [](Client& c) { c.add_rescue_cost("rm1", kRecord); }, "POST",
       "/v1/rescue-planning/missions/rm1/costs", R},
      {"synchronize_rescue_planning", [](Client& c) { c.synchronize_rescue_planning(kRows); },
       "POST", "/v1/rescue-planning/sync", Json{{"mutations", Json::array({kRows[0]})}}},
      {"synchronize_rescue_planning empty", [](Client& c) { c.synchronize_rescue_planning({}); },
       "POST", "/v1/rescue-planning/sync", Json{{"mutations", Json::array()}}},
      // foster homes and adoptions
      {"foster_adoption_workspace", [](Client& c) { c.foster_adoption_workspace(); }, "GET",
       "/v1/foster-adoption"},
      {"save_foster_home", [](Client& c) { c.save_foster_home("h1", kRecord); }, "PUT",
       "/v1/foster-adoption/homes/h1", R},
      {"create_foster_placement", [](Client& c) { c.create_foster_placement(kRecord); }, "POST",
       "/v1/foster-adoption/placements", R},
      {"update_foster_placement", [](Client& c) { c.update_foster_placement("p1", kRecord); },
       "PATCH", "/v1/foster-adoption/placements/p1", R},
      {"create_adoption_applicant", [](Client& c) { c.create_adoption_applicant(kRecord); }, "POST",
       "/v1/foster-adoption/applicants", R},
      {"review_adoption_applicant", [](Client& c) { c.review_adoption_applicant("ap1", kRecord); },
       "PATCH", "/v1/foster-adoption/applicants/ap1/review", R},
      {"save_adoption_template", [](Client& c) { c.save_adoption_template(kRecord); }, "POST",
       "/v1/foster-adoption/templates", R},
      {"create_adoption_record", [](Client& c) { c.create_adoption_record(kRecord); }, "POST",
       "/v1/foster-adoption/adoptions", R},
      {"update_adoption_record", [](Client& c) { c.update_adoption_record("ad1", kRecord); },
       "PATCH", "/v1/foster-adoption/adoptions/ad1", R},
      {"foster_adoption_public_export", [](Client& c) { c.foster_adoption_public_export(); }, "GET",
       "/v1/foster-adoption/public-export"},
      // partnerships
      {"partnerships_workspace", [](Client& c) { c.partnerships_workspace(); }, "GET",
       "/v1/partnerships/workspace"},
      {"partnership_duplicates", [](Client& c) { c.partnership_duplicates(kRecord); }, "POST",
       "/v1/partnerships/organizations/duplicates", R},
      {"create_partnership", [](Client& c) { c.create_partnership(kRecord); }, "POST",
       "/v1/partnerships/organizations", R},
      {"update_partnership", [](Client& c) { c.update_partnership("o1", kRecord); }, "PATCH",
       "/v1/partnerships/organizations/o1", R},
      {"add_partnership_contact", [](Client& c) { c.add_partnership_contact("o1", kRecord); },
       "POST", "/v1/partnerships/organizations/o1/contacts", R},
      {"add_partnership_interaction",
       [](Client& c) { c.add_partnership_interaction("o1", kRecord); }, "POST",
       "/v1/partnerships/organizations/o1/interactions", R},
      {"add_partnership_agreement", [](Client& c) { c.add_partnership_agreement("o1", kRecord); },
       "POST", "/v1/partnerships/organizations/o1/agreements", R},
      {"create_partnership_request", [](Client& c) { c.create_partnership_request(kRecord); },
       "POST", "/v1/partnerships/requests", R},
      {"update_partnership_request", [](Client& c) { c.update_partnership_request("q1", kRecord); },
       "PATCH", "/v1/partnerships/requests/q1", R},
      // ticket desk
      {"open_tickets", [](Client& c) { c.open_tickets(); }, "GET", "/v1/tickets"},
      {"ticket_detail", [](Client& c) { c.ticket_detail(1234567890123456789ULL); }, "GET",
       "/v1/tickets/1234567890123456789"},
      {"claim_ticket", [](Client& c) { c.claim_ticket(18446744073709551615ULL); }, "POST",
       "/v1/tickets/18446744073709551615/claim"},
      {"reply_ticket", [](Client& c) { c.reply_ticket(42, "Hallo"); }, "POST",
       "/v1/tickets/42/reply", Json{{"content", "Hallo"}}},
      {"update_ticket_status", [](Client& c) { c.update_ticket_status(42, "Geschlossen"); },
       "PATCH", "/v1/tickets/42", Json{{"status", "Geschlossen"}}},
      {"delete_avatar", [](Client& c) { c.delete_avatar(); }, "DELETE", "/v1/profile/avatar"},
      // audit
      {"audit_entries", [](Client& c) { c.audit_entries(); }, "GET",
       "/v1/audit?username=&action=&result=&limit=250"},
      {"audit_event", [](Client& c) { c.audit_event("page.open", "finance"); }, "POST",
       "/v1/audit/event", Json{{"action", "page.open"}, {"detail", "finance"}}},
      // bot
      {"status", [](Client& c) { c.status(); }, "GET", "/v1/status"},
      {"logs", [](Client& c) { c.logs(); }, "GET", "/v1/logs?after=0&limit=250"},
      {"logs after", [](Client& c) { c.logs(17, 5); }, "GET", "/v1/logs?after=17&limit=5"},
      {"action sync", [](Client& c) { c.action("sync"); }, "POST", "/v1/bot/sync"},
      {"action restart", [](Client& c) { c.action("restart"); }, "POST", "/v1/bot/restart"},
      // guilds
      {"guild_snapshot", [](Client& c) { c.guild_snapshot(987654321987654321ULL); }, "GET",
       "/v1/guilds/987654321987654321/snapshot"},
      {"channel_live", [](Client& c) { c.channel_live(1, 2); }, "GET",
       "/v1/guilds/1/channels/2/live?limit=50"},
      {"send_channel_message", [](Client& c) { c.send_channel_message(1, 2, "Moin"); }, "POST",
       "/v1/guilds/1/channels/2/messages", Json{{"content", "Moin"}}},
      {"update_channel", [](Client& c) { c.update_channel(1, 2, "news", "Neues"); }, "PATCH",
       "/v1/guilds/1/channels/2", Json{{"name", "news"}, {"topic", "Neues"}}},
      {"update_channel without topic",
       [](Client& c) { c.update_channel(1, 2, "news", std::nullopt); }, "PATCH",
       "/v1/guilds/1/channels/2", Json{{"name", "news"}, {"topic", nullptr}}},
      // role panels
      {"role_panels", [](Client& c) { c.role_panels(); }, "GET", "/v1/role-panels"},
      {"create_role_panel", [](Client& c) { c.create_role_panel(kRecord); }, "POST",
       "/v1/role-panels", R},
      {"update_role_panel", [](Client& c) { c.update_role_panel("rp1", kRecord); }, "PUT",
       "/v1/role-panels/rp1", R},
      {"delete_role_panel", [](Client& c) { c.delete_role_panel("rp1"); }, "DELETE",
       "/v1/role-panels/rp1"},
      {"publish_role_panel",
       [](Client& c) { c.publish_role_panel("rp1", 1234567890123456789ULL, 9007199254740993ULL); },
       "POST", "/v1/role-panels/rp1/publish",
       Json{{"guild_id", 1234567890123456789ULL}, {"channel_id", 9007199254740993ULL}}},
      {"ticket_configuration", [](Client& c) { c.ticket_configuration(); }, "GET",
       "/v1/ticket-config"},
      {"update_ticket_configuration", [](Client& c) { c.update_ticket_configuration(kRecord); },
       "PUT", "/v1/ticket-config", R},
      {"publish_ticket_panel", [](Client& c) { c.publish_ticket_panel(11, 22); }, "POST",
       "/v1/ticket-panel/publish", Json{{"guild_id", 11}, {"channel_id", 22}}},
      // social accounts, feed, posts, plans
      {"social_accounts", [](Client& c) { c.social_accounts(); }, "GET", "/v1/social/accounts"},
      {"configure_social_account",
       [](Client& c) { c.configure_social_account("instagram", kRecord); }, "PUT",
       "/v1/social/accounts/instagram", R},
      {"test_social_account", [](Client& c) { c.test_social_account("tiktok"); }, "POST",
       "/v1/social/accounts/tiktok/test"},
      {"renew_social_account", [](Client& c) { c.renew_social_account("facebook"); }, "POST",
       "/v1/social/accounts/facebook/renew"},
      {"social_feed",
       [](Client& c) { c.social_feed(); },
       "GET",
       "/v1/social/feed?limit=30&refresh=false",
       {},
       5.0,
       25.0},
      {"social_feed platform",
       [](Client& c) { c.social_feed("instagram", 10, true); },
       "GET",
       "/v1/social/feed?limit=10&refresh=true&platform=instagram",
       {},
       5.0,
       25.0},
      {"social_posts", [](Client& c) { c.social_posts(); }, "GET", "/v1/social/posts"},
      {"create_social_post", [](Client& c) { c.create_social_post(kRecord); }, "POST",
       "/v1/social/posts", R},
      {"update_social_post", [](Client& c) { c.update_social_post("sp1", kRecord); }, "PUT",
       "/v1/social/posts/sp1", R},
      {"delete_social_post", [](Client& c) { c.delete_social_post("sp1"); }, "DELETE",
       "/v1/social/posts/sp1"},
      {"social_post_action schedule", [](Client& c) { c.social_post_action("sp1", "schedule"); },
       "POST", "/v1/social/posts/sp1/schedule", E, 5.0, 60.0},
      {"social_post_action reject",
       [](Client& c) {
         c.social_post_action("sp1", "reject", Json{{"reason", "Tippfehler"}});
       },
       "POST", "/v1/social/posts/sp1/reject", Json{{"reason", "Tippfehler"}}, 5.0, 60.0},
      {"social_plans", [](Client& c) { c.social_plans(); }, "GET", "/v1/social/plans"},
      {"save_social_plan new",
       [](Client& c) {
         c.save_social_plan({{"id", ""}, {"title", "Mai"}});
       },
       "POST", "/v1/social/plans", Json{{"id", ""}, {"title", "Mai"}}},
      {"save_social_plan without id",
       [](Client& c) {
         c.save_social_plan({{"title", "Mai"}});
       },
       "POST", "/v1/social/plans", Json{{"title", "Mai"}}},
      {"save_social_plan existing",
       [](Client& c) {
         c.save_social_plan({{"id", "pl 1"}, {"title", "Mai"}});
       },
       "PUT", "/v1/social/plans/pl%201", Json{{"id", "pl 1"}, {"title", "Mai"}}},
      {"delete_social_plan", [](Client& c) { c.delete_social_plan("pl1"); }, "DELETE",
       "/v1/social/plans/pl1"},
      // encyclopedia
      {"encyclopedia_animals", [](Client& c) { c.encyclopedia_animals(); }, "GET",
       "/v1/encyclopedia/animals"},
      {"encyclopedia_animal", [](Client& c) { c.encyclopedia_animal("igel"); }, "GET",
       "/v1/encyclopedia/animals/igel"},
      {"save_encyclopedia_animal base 0",
       [](Client& c) {
         c.save_encyclopedia_animal({{"id", "igel"}, {"base_revision", 0}});
       },
       "POST", "/v1/encyclopedia/animals", Json{{"id", "igel"}, {"base_revision", 0}}},
      {"save_encyclopedia_animal base 3",
       [](Client& c) {
         c.save_encyclopedia_animal({{"id", " igel "}, {"base_revision", 3}});
       },
       "PUT", "/v1/encyclopedia/animals/igel", Json{{"id", " igel "}, {"base_revision", 3}}},
      {"save_encyclopedia_animal without base",
       [](Client& c) {
         c.save_encyclopedia_animal({{"id", "igel"}});
       },
       "POST", "/v1/encyclopedia/animals", Json{{"id", "igel"}}},
      {"encyclopedia_action", [](Client& c) { c.encyclopedia_action("igel", "publish", 4); },
       "POST", "/v1/encyclopedia/animals/igel/publish", Json{{"base_revision", 4}, {"reason", ""}}},
      {"delete_encyclopedia_animal", [](Client& c) { c.delete_encyclopedia_animal("igel"); },
       "DELETE", "/v1/encyclopedia/animals/igel"},
      {"encyclopedia_history", [](Client& c) { c.encyclopedia_history("igel"); }, "GET",
       "/v1/encyclopedia/animals/igel/history"},
      {"encyclopedia_migration_report", [](Client& c) { c.encyclopedia_migration_report(); }, "GET",
       "/v1/encyclopedia/migration-report"},
      {"encyclopedia_quality", [](Client& c) { c.encyclopedia_quality("igel"); }, "GET",
       "/v1/encyclopedia/animals/igel/quality"},
      {"review_encyclopedia", [](Client& c) { c.review_encyclopedia("igel", kRecord); }, "POST",
       "/v1/encyclopedia/animals/igel/editorial-review", R},
      {"publish_reviewed_encyclopedia",
       [](Client& c) { c.publish_reviewed_encyclopedia("igel", 5); }, "POST",
       "/v1/encyclopedia/animals/igel/editorial-publish", Json{{"base_revision", 5}}},
      {"compare_encyclopedia", [](Client& c) { c.compare_encyclopedia("igel", 2, 5); }, "GET",
       "/v1/encyclopedia/animals/igel/compare?from_revision=2&to_revision=5"},
      {"restore_encyclopedia", [](Client& c) { c.restore_encyclopedia("igel", 2, 5); }, "POST",
       "/v1/encyclopedia/animals/igel/restore", Json{{"revision", 2}, {"base_revision", 5}}},
      // documents
      {"documents", [](Client& c) { c.documents(); }, "GET",
       "/v1/documents?query=&favorites_only=False&include_archived=False"},
      {"documents filtered", [](Client& c) { c.documents("Satzung", "f1", true, true); }, "GET",
       "/v1/documents?query=Satzung&folder_id=f1&favorites_only=True&include_archived=True"},
      {"favorite_document", [](Client& c) { c.favorite_document("d1"); }, "POST",
       "/v1/documents/d1/favorite", Json{{"favorite", true}}},
      {"favorite_document off", [](Client& c) { c.favorite_document("d1", false); }, "POST",
       "/v1/documents/d1/favorite", Json{{"favorite", false}}},
      {"document_folders", [](Client& c) { c.document_folders(); }, "GET", "/v1/document-folders"},
      {"create_document_folder", [](Client& c) { c.create_document_folder("Protokolle"); }, "POST",
       "/v1/document-folders", Json{{"name", "Protokolle"}, {"parent_id", ""}}},
      {"document_templates", [](Client& c) { c.document_templates(); }, "GET",
       "/v1/document-templates"},
      {"create_document_from_template",
       [](Client& c) { c.create_document_from_template("tp1", kRecord); }, "POST",
       "/v1/document-templates/tp1/instantiate", R},
      {"document_permissions", [](Client& c) { c.document_permissions("d1"); }, "GET",
       "/v1/documents/d1/permissions"},
      {"document_download_audit", [](Client& c) { c.document_download_audit("d1"); }, "GET",
       "/v1/documents/d1/download-audit"},
      {"update_document", [](Client& c) { c.update_document("d1", kRecord); }, "PATCH",
       "/v1/documents/d1", R},
      {"delete_document", [](Client& c) { c.delete_document("d1"); }, "DELETE", "/v1/documents/d1"},
      {"submit_document", [](Client& c) { c.submit_document("d1"); }, "POST",
       "/v1/documents/d1/submit"},
      {"review_document approved", [](Client& c) { c.review_document("d1", true); }, "POST",
       "/v1/documents/d1/approve", Json{{"note", ""}}},
      {"review_document rejected", [](Client& c) { c.review_document("d1", false, "Seite 2"); },
       "POST", "/v1/documents/d1/reject", Json{{"note", "Seite 2"}}},
      // letters
      {"association_pdf_templates", [](Client& c) { c.association_pdf_templates(); }, "GET",
       "/v1/association-pdf-templates"},
      {"generate_association_pdf", [](Client& c) { c.generate_association_pdf("lt1", kRecord); },
       "POST", "/v1/association-pdf-templates/lt1/generate", R, 5.0, 30.0},
      // social insights and editorial suite
      {"social_analytics",
       [](Client& c) { c.social_analytics(); },
       "GET",
       "/v1/social/analytics",
       {},
       5.0,
       60.0},
      {"social_analytics refresh",
       [](Client& c) { c.social_analytics(true); },
       "POST",
       "/v1/social/analytics/refresh",
       {},
       5.0,
       60.0},
      {"social_inbox", [](Client& c) { c.social_inbox(); }, "GET",
       "/v1/social/inbox?refresh=false"},
      {"social_inbox refresh", [](Client& c) { c.social_inbox(true); }, "GET",
       "/v1/social/inbox?refresh=true"},
      {"editorial_suite", [](Client& c) { c.editorial_suite(); }, "GET",
       "/v1/social/editorial-suite"},
      {"save_editorial_package new",
       [](Client& c) {
         c.save_editorial_package({{"title", "Mai"}});
       },
       "POST", "/v1/social/editorial-suite/packages", Json{{"title", "Mai"}}},
      {"save_editorial_package existing",
       [](Client& c) {
         c.save_editorial_package({{"id", "pk1"}, {"title", "Mai"}});
       },
       "PUT", "/v1/social/editorial-suite/packages/pk1", Json{{"id", "pk1"}, {"title", "Mai"}}},
      {"editorial_package_action", [](Client& c) { c.editorial_package_action("pk1", "retry"); },
       "POST", "/v1/social/editorial-suite/packages/pk1/retry", E},
      {"editorial_package_action reject",
       [](Client& c) {
         c.editorial_package_action("pk1", "reject", Json{{"reason", "zu lang"}});
       },
       "POST", "/v1/social/editorial-suite/packages/pk1/reject", Json{{"reason", "zu lang"}}},
      // Orvane
      {"orvane_workspace", [](Client& c) { c.orvane_workspace(); }, "GET", "/v1/orvane/workspace"},
      {"stage_orvane_item", [](Client& c) { c.stage_orvane_item(kRecord); }, "POST",
       "/v1/orvane/stage", R},
      {"orvane_item_action", [](Client& c) { c.orvane_item_action("animal:igel", "publish"); },
       "POST", "/v1/orvane/items/animal%3Aigel/publish"},
      {"update_orvane_intake", [](Client& c) { c.update_orvane_intake("in1", "in_progress"); },
       "PATCH", "/v1/orvane/intake/in1", Json{{"status", "in_progress"}}},
      // member portal
      {"member_portal", [](Client& c) { c.member_portal(); }, "GET", "/v1/portal/me"},
      {"update_portal_profile",
       [](Client& c) {
         c.update_portal_profile({{"city", "Köln"}});
       },
       "POST", "/v1/portal/me/profile", Json{{"city", "Köln"}}, 5.0, 18.0, kJsonAccept, true},
      {"create_portal_request", [](Client& c) { c.create_portal_request(kRecord); }, "POST",
       "/v1/portal/me/requests", R, 5.0, 18.0, kJsonAccept, true},
      {"create_portal_message", [](Client& c) { c.create_portal_message("Grüße"); }, "POST",
       "/v1/portal/me/messages", Json{{"text", "Grüße"}}, 5.0, 18.0, kJsonAccept, true},
      // finance overview and fundraising
      {"finance_dashboard", [](Client& c) { c.finance_dashboard(); }, "GET",
       "/v1/finance/dashboard"},
      {"finance_dashboard 0", [](Client& c) { c.finance_dashboard(0); }, "GET",
       "/v1/finance/dashboard"},
      {"finance_dashboard 2025", [](Client& c) { c.finance_dashboard(2025); }, "GET",
       "/v1/finance/dashboard?year=2025"},
      {"finance_configuration", [](Client& c) { c.finance_configuration(); }, "GET",
       "/v1/finance/configuration"},
      {"save_finance_account", [](Client& c) { c.save_finance_account(kRecord); }, "POST",
       "/v1/finance/accounts", R},
      {"save_finance_category", [](Client& c) { c.save_finance_category(kRecord); }, "POST",
       "/v1/finance/categories", R},
      {"fundraising_dashboard", [](Client& c) { c.fundraising_dashboard(); }, "GET",
       "/v1/finance/fundraising/dashboard"},
      {"fundraising_workspace", [](Client& c) { c.fundraising_workspace(2024); }, "GET",
       "/v1/finance/fundraising/workspace?year=2024"},
      {"finance_donors", [](Client& c) { c.finance_donors(); }, "GET", "/v1/finance/donors?query="},
      {"create_finance_donor", [](Client& c) { c.create_finance_donor(kRecord); }, "POST",
       "/v1/finance/donors", R},
      {"update_finance_donor", [](Client& c) { c.update_finance_donor("do1", kRecord); }, "PATCH",
       "/v1/finance/donors/do1", R},
      {"finance_projects", [](Client& c) { c.finance_projects(); }, "GET", "/v1/finance/projects"},
      {"create_finance_project", [](Client& c) { c.create_finance_project(kRecord); }, "POST",
       "/v1/finance/projects", R},
      {"update_finance_project", [](Client& c) { c.update_finance_project("fp1", kRecord); },
       "PATCH", "/v1/finance/projects/fp1", R},
      {"add_finance_project_use", [](Client& c) { c.add_finance_project_use("fp1", kRecord); },
       "POST", "/v1/finance/projects/fp1/uses", R},
      {"fundraising_receipts", [](Client& c) { c.fundraising_receipts(); }, "GET",
       "/v1/finance/fundraising/receipts"},
      {"create_fundraising_receipt", [](Client& c) { c.create_fundraising_receipt("dn1"); }, "POST",
       "/v1/finance/fundraising/receipts", Json{{"donation_id", "dn1"}}},
      {"fundraising_receipt_action",
       [](Client& c) { c.fundraising_receipt_action("rc1", "approve"); }, "POST",
       "/v1/finance/fundraising/receipts/rc1/approve", Json{{"reason", ""}}},
      {"finance_grants", [](Client& c) { c.finance_grants(); }, "GET", "/v1/finance/grants"},
      {"create_finance_grant", [](Client& c) { c.create_finance_grant(kRecord); }, "POST",
       "/v1/finance/grants", R},
      {"update_finance_grant", [](Client& c) { c.update_finance_grant("gr1", kRecord); }, "PATCH",
       "/v1/finance/grants/gr1", R},
      {"add_finance_grant_evidence",
       [](Client& c) { c.add_finance_grant_evidence("gr1", kRecord); }, "POST",
       "/v1/finance/grants/gr1/evidence", R},
      {"export_fundraising",
       [](Client& c) { c.export_fundraising(2024); },
       "GET",
       "/v1/finance/fundraising/export/2024",
       {},
       5.0,
       120.0},
      // bookings
      {"finance_transactions", [](Client& c) { c.finance_transactions(); }, "GET",
       "/v1/finance/transactions?item_status=&query="},
      {"finance_transactions filtered",
       [](Client& c) { c.finance_transactions(2025, 3, "booked", "Futter"); }, "GET",
       "/v1/finance/transactions?year=2025&month=3&item_status=booked&query=Futter"},
      {"create_finance_transaction", [](Client& c) { c.create_finance_transaction(kRecord); },
       "POST", "/v1/finance/transactions", R},
      {"update_finance_transaction",
       [](Client& c) { c.update_finance_transaction("tx1", kRecord); }, "PATCH",
       "/v1/finance/transactions/tx1", R},
      {"delete_finance_transaction", [](Client& c) { c.delete_finance_transaction("tx1"); },
       "DELETE", "/v1/finance/transactions/tx1"},
      {"finance_transaction_action book",
       [](Client& c) { c.finance_transaction_action("tx1", "book", "egal"); }, "POST",
       "/v1/finance/transactions/tx1/book", E},
      {"finance_transaction_action reverse",
       [](Client& c) { c.finance_transaction_action("tx1", "reverse", "Doppelt"); }, "POST",
       "/v1/finance/transactions/tx1/reverse", Json{{"reason", "Doppelt"}}},
      {"reconcile_finance_transaction",
       [](Client& c) { c.reconcile_finance_transaction("tx1", "2025-03-31"); }, "POST",
       "/v1/finance/transactions/tx1/reconcile",
       Json{{"statement_date", "2025-03-31"}, {"reference", ""}}},
      {"unreconcile_finance_transaction",
       [](Client& c) { c.unreconcile_finance_transaction("tx1", "falsch"); }, "POST",
       "/v1/finance/transactions/tx1/unreconcile", Json{{"reason", "falsch"}}},
      // donations, receipts, fees
      {"finance_donations", [](Client& c) { c.finance_donations(2025); }, "GET",
       "/v1/finance/donations?year=2025"},
      {"create_finance_donation", [](Client& c) { c.create_finance_donation(kRecord); }, "POST",
       "/v1/finance/donations", R},
      {"issue_finance_receipt", [](Client& c) { c.issue_finance_receipt("dn1"); }, "POST",
       "/v1/finance/donations/dn1/receipt"},
      {"finance_receipts", [](Client& c) { c.finance_receipts(); }, "GET", "/v1/finance/receipts"},
      {"finance_membership_fees", [](Client& c) { c.finance_membership_fees(2023); }, "GET",
       "/v1/finance/membership-fees?year=2023"},
      {"create_finance_membership_fee", [](Client& c) { c.create_finance_membership_fee(kRecord); },
       "POST", "/v1/finance/membership-fees", R},
      {"mark_finance_membership_fee_paid",
       [](Client& c) { c.mark_finance_membership_fee_paid("fee1", kRecord); }, "POST",
       "/v1/finance/membership-fees/fee1/paid", R},
      // imports
      {"import_finance_csv", [](Client& c) { c.import_finance_csv("a;b"); }, "POST",
       "/v1/finance/import", Json{{"content", "a;b"}}, 5.0, 120.0},
      {"preview_finance_bank_csv", [](Client& c) { c.preview_finance_bank_csv("a;b"); }, "POST",
       "/v1/finance/bank-import/preview", Json{{"content", "a;b"}, {"account_id", "bank"}}, 5.0,
       120.0},
      {"commit_finance_bank_csv", [](Client& c) { c.commit_finance_bank_csv("a;b", "paypal"); },
       "POST", "/v1/finance/bank-import/commit", Json{{"content", "a;b"}, {"account_id", "paypal"}},
       5.0, 120.0},
      // vouchers, reconciliation, close, audit, exports
      {"finance_attachments", [](Client& c) { c.finance_attachments("tx1"); }, "GET",
       "/v1/finance/transactions/tx1/attachments"},
      {"void_finance_attachment", [](Client& c) { c.void_finance_attachment("at1", "falsch"); },
       "POST", "/v1/finance/attachments/at1/void", Json{{"reason", "falsch"}}},
      {"reconcile_finance_account",
       [](Client& c) { c.reconcile_finance_account("bank", "2025-03-31", "1.234,56"); }, "POST",
       "/v1/finance/accounts/bank/reconcile",
       Json{
           {"statement_date", "2025-03-31"}, {"statement_balance", "1.234,56"}, {"reference", ""}}},
      {"preview_finance_period", [](Client& c) { c.preview_finance_period("2025-03"); }, "GET",
       "/v1/finance/periods/2025-03/preview"},
      {"lock_finance_period", [](Client& c) { c.lock_finance_period("2025-03"); }, "POST",
       "/v1/finance/periods/2025-03/lock", Json{{"note", ""}}},
      {"unlock_finance_period", [](Client& c) { c.unlock_finance_period("2025-03", "Nachtrag"); },
       "POST", "/v1/finance/periods/2025-03/unlock", Json{{"reason", "Nachtrag"}}},
      {"finance_audit", [](Client& c) { c.finance_audit(); }, "GET", "/v1/finance/audit?period="},
      {"finance_audit year", [](Client& c) { c.finance_audit(2025, "2025-03"); }, "GET",
       "/v1/finance/audit?year=2025&period=2025-03"},
      {"export_finance_year",
       [](Client& c) { c.export_finance_year(2025); },
       "GET",
       "/v1/finance/export/2025",
       {},
       5.0,
       120.0},
      {"export_finance_period",
       [](Client& c) { c.export_finance_period("2025-03"); },
       "GET",
       "/v1/finance/export-period/2025-03",
       {},
       5.0,
       120.0},
      // chat
      {"chat_members", [](Client& c) { c.chat_members(); }, "GET", "/v1/chat/members"},
      {"chat_conversations", [](Client& c) { c.chat_conversations(); }, "GET",
       "/v1/chat/conversations"},
      {"chat_search", [](Client& c) { c.chat_search("Futter"); }, "GET",
       "/v1/chat/search?q=Futter&conversation_id="},
      {"create_direct_chat", [](Client& c) { c.create_direct_chat("u2"); }, "POST",
       "/v1/chat/conversations/direct", Json{{"target_id", "u2"}}},
      {"create_group_chat",
       [](Client& c) {
         c.create_group_chat("Vorstand", {"u1", "u2"});
       },
       "POST", "/v1/chat/conversations/group",
       Json{{"name", "Vorstand"}, {"member_ids", {"u1", "u2"}}}},
      {"update_group_chat", [](Client& c) { c.update_group_chat("cv1", kRecord); }, "PATCH",
       "/v1/chat/conversations/cv1", R},
      {"archive_chat", [](Client& c) { c.archive_chat("cv1"); }, "DELETE",
       "/v1/chat/conversations/cv1"},
      {"chat_messages", [](Client& c) { c.chat_messages("cv1"); }, "GET",
       "/v1/chat/conversations/cv1/messages?after=&limit=200"},
      {"send_chat_message", [](Client& c) { c.send_chat_message("cv1", "Hallo"); }, "POST",
       "/v1/chat/conversations/cv1/messages",
       Json{{"text", "Hallo"}, {"reply_to_id", ""}, {"attachments", Json::array()}}, 5.0, 60.0},
      {"send_chat_message attachment",
       [](Client& c) {
         c.send_chat_message("cv1", "Bild", "ms0", std::vector<Json>{{{"name", "a.png"}}});
       },
       "POST", "/v1/chat/conversations/cv1/messages",
       Json{{"text", "Bild"},
            {"reply_to_id", "ms0"},
            {"attachments", Json::array({{{"name", "a.png"}}})}},
       5.0, 60.0},
      {"edit_chat_message", [](Client& c) { c.edit_chat_message("ms1", "neu"); }, "PATCH",
       "/v1/chat/messages/ms1", Json{{"text", "neu"}}},
      {"delete_chat_message", [](Client& c) { c.delete_chat_message("ms1"); }, "DELETE",
       "/v1/chat/messages/ms1"},
      {"mark_chat_read", [](Client& c) { c.mark_chat_read("cv1"); }, "POST",
       "/v1/chat/conversations/cv1/read"},
      {"react_chat_message", [](Client& c) { c.react_chat_message("ms1", "🐾"); }, "POST",
       "/v1/chat/messages/ms1/reaction", Json{{"emoji", "🐾"}}},
      {"pin_chat_message", [](Client& c) { c.pin_chat_message("ms1"); }, "POST",
       "/v1/chat/messages/ms1/pin"},
      {"download_chat_attachment", [](Client& c) { c.download_chat_attachment("ca1"); }, "GET",
       "/v1/chat/attachments/ca1"},
      // notifications
      {"notifications", [](Client& c) { c.notifications(); }, "GET",
       "/v1/notifications?category=&include_read=true"},
      {"notifications unread", [](Client& c) { c.notifications("chat", false); }, "GET",
       "/v1/notifications?category=chat&include_read=false"},
      {"mark_notifications_read all",
       [](Client& c) { c.mark_notifications_read(std::nullopt, true); }, "POST",
       "/v1/notifications/read", Json{{"ids", Json::array()}, {"all", true}}},
      {"mark_notifications_read ids",
       [](Client& c) { c.mark_notifications_read(std::vector<std::string>{"n1"}); }, "POST",
       "/v1/notifications/read", Json{{"ids", {"n1"}}, {"all", false}}},
      {"dismiss_notification", [](Client& c) { c.dismiss_notification("n1"); }, "DELETE",
       "/v1/notifications/n1"},
      // impact projects and operations centre
      {"impact_projects", [](Client& c) { c.impact_projects(); }, "GET", "/v1/impact-projects"},
      {"create_impact_project", [](Client& c) { c.create_impact_project(kRecord); }, "POST",
       "/v1/impact-projects", R},
      {"update_impact_project", [](Client& c) { c.update_impact_project("ip1", kRecord); }, "PATCH",
       "/v1/impact-projects/ip1", R},
      {"add_impact_metric", [](Client& c) { c.add_impact_metric("ip1", kRecord); }, "POST",
       "/v1/impact-projects/ip1/metrics", R},
      {"create_impact_report", [](Client& c) { c.create_impact_report("ip1"); }, "POST",
       "/v1/impact-projects/ip1/reports"},
      {"operations_center",
       [](Client& c) { c.operations_center(); },
       "GET",
       "/v1/operations-center",
       {},
       5.0,
       30.0},
      {"create_operations_alarm", [](Client& c) { c.create_operations_alarm(kRecord); }, "POST",
       "/v1/operations-center/alarms", R},
      {"update_operations_alarm", [](Client& c) { c.update_operations_alarm("al1", "resolve"); },
       "POST", "/v1/operations-center/alarms/al1/resolve"},
      {"create_operations_handoff", [](Client& c) { c.create_operations_handoff(kRecord); }, "POST",
       "/v1/operations-center/handoffs", R},
      {"accept_operations_handoff", [](Client& c) { c.accept_operations_handoff("ho1"); }, "POST",
       "/v1/operations-center/handoffs/ho1/accept"},
      {"create_operations_completion_report",
       [](Client& c) { c.create_operations_completion_report(kRecord); }, "POST",
       "/v1/operations-center/completion-reports", R},
      // mobile companion
      {"mobile_workspace", [](Client& c) { c.mobile_workspace(); }, "GET", "/v1/mobile/bootstrap"},
      {"remove_mobile_device", [](Client& c) { c.remove_mobile_device("dv1"); }, "DELETE",
       "/v1/mobile/devices/dv1"},
      // media factory
      {"media_factory_workspace",
       [](Client& c) { c.media_factory_workspace(); },
       "GET",
       "/v1/media-factory",
       {},
       5.0,
       30.0},
      {"save_media_factory_asset", [](Client& c) { c.save_media_factory_asset(kRecord); }, "POST",
       "/v1/media-factory/assets", R},
      {"approve_media_factory_asset",
       [](Client& c) { c.approve_media_factory_asset("as1", "approved"); }, "POST",
       "/v1/media-factory/assets/as1/approval", Json{{"status", "approved"}}},
      {"save_media_factory_template", [](Client& c) { c.save_media_factory_template(kRecord); },
       "POST", "/v1/media-factory/templates", R},
      {"save_media_factory_campaign", [](Client& c) { c.save_media_factory_campaign(kRecord); },
       "POST", "/v1/media-factory/campaigns", R},
      {"approve_media_factory_campaign", [](Client& c) { c.approve_media_factory_campaign("mc1"); },
       "POST", "/v1/media-factory/campaigns/mc1/approval"},
      {"export_media_factory_campaign",
       [](Client& c) { c.export_media_factory_campaign("mc1"); },
       "POST",
       "/v1/media-factory/campaigns/mc1/export",
       {},
       5.0,
       180.0},
      {"preview_media_factory_bulk",
       [](Client& c) {
         c.preview_media_factory_bulk({"as1", "as2"}, kOther);
       },
       "POST", "/v1/media-factory/assets/bulk-preview",
       Json{{"asset_ids", {"as1", "as2"}}, {"patch", kOther}}},
      {"apply_media_factory_bulk",
       [](Client& c) { c.apply_media_factory_bulk({"as1"}, kOther, "h1"); }, "POST",
       "/v1/media-factory/assets/bulk-apply",
       Json{{"asset_ids", {"as1"}}, {"patch", kOther}, {"preview_hash", "h1"}}},
      // communications
      {"communications_workspace",
       [](Client& c) { c.communications_workspace(); },
       "GET",
       "/v1/communications",
       {},
       5.0,
       30.0},
      {"create_communications_run", [](Client& c) { c.create_communications_run(kRecord); }, "POST",
       "/v1/communications/runs", R},
      {"execute_communications_run",
       [](Client& c) { c.execute_communications_run("ru1"); },
       "POST",
       "/v1/communications/runs/ru1/execute",
       {},
       5.0,
       180.0},
      {"retry_communications_run",
       [](Client& c) { c.retry_communications_run("ru1"); },
       "POST",
       "/v1/communications/runs/ru1/retry",
       {},
       5.0,
       180.0},
      // automation
      {"automation_workspace", [](Client& c) { c.automation_workspace(); }, "GET",
       "/v1/automation"},
      {"save_automation_workflow new", [](Client& c) { c.save_automation_workflow(kRecord); },
       "POST", "/v1/automation/workflows", R},
      {"save_automation_workflow existing",
       [](Client& c) { c.save_automation_workflow(kRecord, "wf1"); }, "PATCH",
       "/v1/automation/workflows/wf1", R},
      {"create_automation_from_template",
       [](Client& c) { c.create_automation_from_template("tpl1"); }, "POST",
       "/v1/automation/templates/tpl1"},
      {"simulate_automation", [](Client& c) { c.simulate_automation("wf1", kOther); }, "POST",
       "/v1/automation/workflows/wf1/simulate", Json{{"context", kOther}}},
      {"set_automation_state", [](Client& c) { c.set_automation_state("wf1", "activate"); }, "POST",
       "/v1/automation/workflows/wf1/activate"},
      {"decide_automation_run", [](Client& c) { c.decide_automation_run("ru1", true); }, "POST",
       "/v1/automation/runs/ru1/decision", Json{{"approved", true}}},
      // escalations
      {"escalation_workspace", [](Client& c) { c.escalation_workspace(); }, "GET",
       "/v1/escalations"},
      {"save_escalation_preferences", [](Client& c) { c.save_escalation_preferences(kRecord); },
       "PUT", "/v1/escalations/preferences", R},
      {"save_escalation_rule new", [](Client& c) { c.save_escalation_rule(kRecord); }, "POST",
       "/v1/escalations/rules", R},
      {"save_escalation_rule existing", [](Client& c) { c.save_escalation_rule(kRecord, "er1"); },
       "PATCH", "/v1/escalations/rules/er1", R},
      {"acknowledge_escalation", [](Client& c) { c.acknowledge_escalation("ev1"); }, "POST",
       "/v1/escalations/events/ev1/acknowledge"},
      // analytics
      {"analytics_workspace",
       [](Client& c) { c.analytics_workspace(); },
       "GET",
       "/v1/analytics",
       {},
       5.0,
       30.0},
      {"save_analytics_goal", [](Client& c) { c.save_analytics_goal("members.active", kRecord); },
       "PUT", "/v1/analytics/goals/members.active", R},
      {"create_analytics_export",
       [](Client& c) { c.create_analytics_export(); },
       "POST",
       "/v1/analytics/exports",
       {},
       5.0,
       60.0},
      // integrations
      {"integration_workspace", [](Client& c) { c.integration_workspace(); }, "GET",
       "/v1/integrations"},
      {"create_integration_account", [](Client& c) { c.create_integration_account(kRecord); },
       "POST", "/v1/integrations/accounts", R},
      {"revoke_integration_account", [](Client& c) { c.revoke_integration_account("ia1"); },
       "DELETE", "/v1/integrations/accounts/ia1"},
      {"save_integration_webhook new", [](Client& c) { c.save_integration_webhook(kRecord); },
       "POST", "/v1/integrations/webhooks", R},
      {"save_integration_webhook existing",
       [](Client& c) { c.save_integration_webhook(kRecord, "wh1"); }, "PATCH",
       "/v1/integrations/webhooks/wh1", R},
      {"test_integration_webhooks", [](Client& c) { c.test_integration_webhooks(); }, "POST",
       "/v1/integrations/webhooks/test",
       Json{{"event", "integration.test"}, {"body", {{"source", "studio"}}}}},
      // security centre
      {"security_workspace",
       [](Client& c) { c.security_workspace(); },
       "GET",
       "/v1/security-center",
       {},
       5.0,
       30.0},
      {"save_retention_policy", [](Client& c) { c.save_retention_policy("chat", kRecord); }, "PUT",
       "/v1/security-center/retention/chat", R},
      {"create_privacy_request", [](Client& c) { c.create_privacy_request(kRecord); }, "POST",
       "/v1/security-center/privacy-requests", R},
      {"decide_privacy_request", [](Client& c) { c.decide_privacy_request("pr1", kRecord); },
       "POST", "/v1/security-center/privacy-requests/pr1/status", R},
      {"create_recertification", [](Client& c) { c.create_recertification(kRecord); }, "POST",
       "/v1/security-center/recertifications", R},
      {"decide_recertification",
       [](Client& c) { c.decide_recertification("rc1", "max müller/2", "keep"); }, "POST",
       "/v1/security-center/recertifications/rc1/decisions/max%20m%C3%BCller%2F2",
       Json{{"decision", "keep"}}},
      {"attest_external_review", [](Client& c) { c.attest_external_review(kRecord); }, "POST",
       "/v1/security-center/external-review", R},
      // reliability
      {"reliability_workspace",
       [](Client& c) { c.reliability_workspace(); },
       "GET",
       "/v1/reliability",
       {},
       5.0,
       30.0},
      {"capture_reliability_metrics",
       [](Client& c) { c.capture_reliability_metrics(); },
       "POST",
       "/v1/reliability/metrics",
       {},
       5.0,
       30.0},
      {"record_backup_run", [](Client& c) { c.record_backup_run(kRecord); }, "POST",
       "/v1/reliability/backups", R},
      {"record_restore_drill", [](Client& c) { c.record_restore_drill(kRecord); }, "POST",
       "/v1/reliability/restore-drills", R},
      {"enqueue_reliability_job", [](Client& c) { c.enqueue_reliability_job(kRecord); }, "POST",
       "/v1/reliability/jobs", R},
      {"resolve_offline_conflict", [](Client& c) { c.resolve_offline_conflict("cf1", kRecord); },
       "POST", "/v1/reliability/conflicts/cf1/resolve", R},
      {"record_lts_check", [](Client& c) { c.record_lts_check(kRecord); }, "POST",
       "/v1/reliability/lts-checks", R},
      {"schedule_maintenance_window", [](Client& c) { c.schedule_maintenance_window(kRecord); },
       "POST", "/v1/reliability/maintenance-windows", R},
      // release centre and distribution
      {"release_workspace",
       [](Client& c) { c.release_workspace(); },
       "GET",
       "/v1/release-center",
       {},
       5.0,
       30.0},
      {"register_release_component", [](Client& c) { c.register_release_component(kRecord); },
       "POST", "/v1/release-center/components", R},
      {"create_release_rollout", [](Client& c) { c.create_release_rollout(kRecord); }, "POST",
       "/v1/release-center/rollouts", R},
      {"record_release_rollback", [](Client& c) { c.record_release_rollback(kRecord); }, "POST",
       "/v1/release-center/rollbacks", R},
      {"record_release_acceptance", [](Client& c) { c.record_release_acceptance(kRecord); }, "POST",
       "/v1/release-center/acceptances", R},
      {"record_release_review", [](Client& c) { c.record_release_review(kRecord); }, "POST",
       "/v1/release-center/reviews", R},
      {"save_release_blocker", [](Client& c) { c.save_release_blocker(kRecord); }, "POST",
       "/v1/release-center/blockers", R},
      {"decide_release_warning", [](Client& c) { c.decide_release_warning(kRecord); }, "POST",
       "/v1/release-center/warnings", R},
      {"register_distribution_package", [](Client& c) { c.register_distribution_package(kRecord); },
       "POST", "/v1/release-center/packages", R},
      {"publish_distribution_package", [](Client& c) { c.publish_distribution_package("pk1"); },
       "POST", "/v1/release-center/packages/pk1/publish"},
      {"report_distribution_device", [](Client& c) { c.report_distribution_device(kRecord); },
       "POST", "/v1/release-center/devices", R},
      {"start_distribution_rollout", [](Client& c) { c.start_distribution_rollout(kRecord); },
       "POST", "/v1/release-center/distribution-rollouts", R},
      {"update_distribution_config", [](Client& c) { c.update_distribution_config(kRecord); },
       "PUT", "/v1/release-center/distribution-config", R},
  };
}

TEST_F(CatalogueTest, EveryOperationSendsItsRow) {
  Client client(server_.url(), "tok-1");
  for (const Row& row : catalogue()) {
    SCOPED_TRACE(row.name);
    forget();
    ASSERT_NO_THROW(row.call(client));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, row.method);
    EXPECT_EQ(normal_target(request.target), row.target);
    EXPECT_EQ(request.bearer(), "tok-1");
    EXPECT_EQ(request.header("Accept"), row.accept);
    if (!row.body) {
      EXPECT_EQ(request.body, "");
      EXPECT_FALSE(request.header("Content-Type"));
    } else if (row.utf8) {
      EXPECT_EQ(request.body,
                kit::dump_python(*row.body, {.sort_keys = false, .ensure_ascii = false}));
      EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(request.body,
                kit::dump_python(*row.body, {.sort_keys = false, .ensure_ascii = true}));
      EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    const auto timeouts = sent();
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0].connect_ms, ms(row.connect));
    EXPECT_EQ(timeouts[0].read_ms, ms(row.read));
  }
}

// --- uploads ----------------------------------------------------------------------------------

struct UploadRow {
  std::string name;
  std::function<void(Client&, const fs::path&)> call;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded
  double read;
};

TEST_F(CatalogueTest, UploadsSendOnePartWithTheFilesBaseName) {
  const fs::path file = write_file("Foto ä.png", std::string("\x89PNG\0\x01", 6));
  const Json metadata = {{"title", "Igel ä"}, {"animal_id", "igel"}};
  const std::vector<UploadRow> rows = {
      {"upload_avatar",
       [](Client& c, const fs::path& p) { c.upload_avatar(p); },
       "/v1/profile/avatar",
       {},
       60.0},
      {"upload_media",
       [](Client& c, const fs::path& p) { c.upload_media(p); },
       "/v1/media",
       {{"purpose", "panel"}},
       60.0},
      {"upload_media ticket",
       [](Client& c, const fs::path& p) { c.upload_media(p, "ticket"); },
       "/v1/media",
       {{"purpose", "ticket"}},
       60.0},
      {"upload_social_media",
       [](Client& c, const fs::path& p) { c.upload_social_media(p); },
       "/v1/social/media",
       {},
       180.0},
      {"upload_encyclopedia_media",
       [&](Client& c, const fs::path& p) { c.upload_encyclopedia_media(p, metadata); },
       "/v1/encyclopedia/media",
       {{"metadata", R"({"title": "Igel ä", "animal_id": "igel"})"}},
       120.0},
      {"create_document",
       [&](Client& c, const fs::path& p) { c.create_document(p, metadata); },
       "/v1/documents",
       {{"metadata", R"({"title": "Igel ä", "animal_id": "igel"})"}},
       180.0},
      {"add_document_version",
       [](Client& c, const fs::path& p) { c.add_document_version("d 1", p); },
       "/v1/documents/d 1/versions",
       {},
       180.0},
      {"upload_portal_file",
       [](Client& c, const fs::path& p) { c.upload_portal_file(p); },
       "/v1/portal/me/files",
       {{"purpose", "member_upload"}},
       180.0},
      {"upload_finance_attachment",
       [](Client& c, const fs::path& p) { c.upload_finance_attachment("tx1", p); },
       "/v1/finance/transactions/tx1/attachments",
       {{"source_kind", "computer"}, {"source_id", ""}},
       120.0},
      {"upload_finance_attachment media",
       [](Client& c, const fs::path& p) {
         c.upload_finance_attachment("tx1", p, "studio_media", "asset-9");
       },
       "/v1/finance/transactions/tx1/attachments",
       {{"source_kind", "studio_media"}, {"source_id", "asset-9"}},
       120.0},
      {"upload_media_factory_media",
       [](Client& c, const fs::path& p) { c.upload_media_factory_media(p); },
       "/v1/media-factory/media",
       {},
       90.0},
  };
  Client client(server_.url(), "tok-1");
  for (const UploadRow& row : rows) {
    SCOPED_TRACE(row.name);
    forget();
    ASSERT_NO_THROW(row.call(client, file));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, row.path);
    EXPECT_EQ(requests[0].query, row.query);
    ASSERT_EQ(requests[0].parts.size(), 1u);
    EXPECT_EQ(requests[0].parts[0].name, "upload");
    EXPECT_EQ(requests[0].parts[0].filename, "Foto ä.png");
    EXPECT_EQ(requests[0].parts[0].content_type, "");
    EXPECT_EQ(requests[0].parts[0].content, std::string("\x89PNG\0\x01", 6));
    const auto timeouts = sent();
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0].connect_ms, 5000);
    EXPECT_EQ(timeouts[0].read_ms, ms(row.read));
  }
}

TEST_F(CatalogueTest, AnUploadWhoseFileCannotBeOpenedSendsNothing) {
  Client client(server_.url(), "tok-1");
  const fs::path missing = home() / "fehlt.png";
  EXPECT_THROW(client.upload_social_media(missing), fs::filesystem_error);
  EXPECT_THROW(client.upload_avatar(home()), fs::filesystem_error);

  EXPECT_EQ(error_text([&] { client.upload_finance_attachment("tx1", missing); }),
            "Belegdatei nicht gefunden: " + missing.string());
  EXPECT_EQ(error_text([&] { client.upload_finance_attachment("tx1", home()); }),
            "Belegdatei nicht gefunden: " + home().string());
  EXPECT_THROW(client.upload_finance_attachment("tx1", missing), RemoteControlError);
  EXPECT_TRUE(server_.requests().empty());
}

// --- checks made before sending -----------------------------------------------------------------

TEST_F(CatalogueTest, ARefusedVerbSendsNothing) {
  Client client(server_.url(), "tok-1");
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { client.action("reboot"); }, "Unbekannte Bot-Aktion: reboot"},
      {[&] { client.action("Start"); }, "Unbekannte Bot-Aktion: Start"},
      {[&] { client.social_post_action("sp1", "delete"); }, "Unbekannte Social-Aktion: delete"},
      {[&] { client.encyclopedia_action("igel", "archive", 3); },
       "Unbekannte Enzyklopädie-Aktion: archive"},
      {[&] { client.finance_transaction_action("tx1", "cancel", "x"); },
       "Unbekannte Buchungsaktion."},
      {[&] { client.finance_transaction_action("tx1", ""); }, "Unbekannte Buchungsaktion."},
  };
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(message);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const kit::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  EXPECT_TRUE(server_.requests().empty());
}

// --- bodies and time-outs in detail
// ---------------------------------------------------------------

TEST_F(CatalogueTest, BodiesAreEscapedExceptThePortals) {
  Client client(server_.url(), "tok-1");
  client.update_member("u1", {{"name", "Jürgen"}});
  client.create_portal_message("Grüße");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"name": "J\u00fcrgen"})");
  EXPECT_EQ(requests[1].body,
            "{\"text\": \"Gr\xC3\xBC\xC3\x9F"
            "e\"}");
  EXPECT_EQ(requests[1].json(), Json({{"text", "Grüße"}}));
}

TEST_F(CatalogueTest, ALongerClientTimeOutWinsOverTheRowsMinimum) {
  Client client(server_.url(), "tok-1", {}, std::nullopt, 300.0);
  client.execute_communications_run("ru1");
  client.meeting_pdf("g1");
  client.members();
  client.ping();
  const auto timeouts = sent();
  ASSERT_EQ(timeouts.size(), 4u);
  EXPECT_EQ(timeouts[0].read_ms, 300000);
  EXPECT_EQ(timeouts[1].read_ms, 300000);
  EXPECT_EQ(timeouts[2].read_ms, 300000);
  // The health check keeps its own short waits.
  EXPECT_EQ(timeouts[3].connect_ms, 3000);
  EXPECT_EQ(timeouts[3].read_ms, 8000);
}

// --- downloads ----------------------------------------------------------------------------------

// Answers one request with a header that promises more body than it sends, then hangs up.
class BrokenBodyServer {
 public:
  BrokenBodyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      (void)::recv(client, buffer, sizeof buffer, 0);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 100000\r\n\r\n"
          "%PDF-1.7 nur der Anfang";
      (void)::send(client, answer.data(), answer.size(), 0);
      ::close(client);
    });
  }
  ~BrokenBodyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string read_file(const fs::path& file) { return kit::read_text_file(file).value_or("(none)"); }

TEST_F(CatalogueTest, DownloadsWriteTheBodyAndReturnTheDestination) {
  server_.on("GET", "/v1/documents/d1/content", FakeResponse::text(200, "PDF", "application/pdf"));
  server_.on("GET", "/v1/encyclopedia/media/md 1", FakeResponse::text(200, "PNG", "image/png"));
  server_.on("GET", "/v1/finance/attachments/at1/content", FakeResponse::text(200, "BELEG"));
  Client client(server_.url(), "tok-1");

  struct Case {
    std::string name;
    std::function<fs::path(const fs::path&)> call;
    std::string target;
    std::string accept;
    Timeouts timeouts;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"document",
       [&](const fs::path& d) { return client.download_document("d1", d); },
       "/v1/documents/d1/content",
       "*/*",
       {120000, 120000},
       "PDF"},
      {"document version",
       [&](const fs::path& d) { return client.download_document("d1", d, 2); },
       "/v1/documents/d1/content?version=2",
       "*/*",
       {120000, 120000},
       "PDF"},
      {"encyclopedia image",
       [&](const fs::path& d) { return client.download_encyclopedia_media("md 1", d); },
       "/v1/encyclopedia/media/md%201",
       "image/*",
       {60000, 60000},
       "PNG"},
      {"voucher",
       [&](const fs::path& d) { return client.download_finance_attachment("at1", d); },
       "/v1/finance/attachments/at1/content",
       "*/*",
       {5000, 120000},
       "BELEG"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    forget();
    const fs::path destination = home() / "neu" / item.name / "datei.bin";
    EXPECT_EQ(item.call(destination), destination);
    EXPECT_EQ(read_file(destination), item.content);
    EXPECT_FALSE(fs::exists(destination.string() + ".tmp"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, item.target);
    EXPECT_EQ(requests[0].header("Accept"), item.accept);
    EXPECT_EQ(requests[0].bearer(), "tok-1");
    const auto timeouts = sent();
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0].connect_ms, item.timeouts.connect_ms);
    EXPECT_EQ(timeouts[0].read_ms, item.timeouts.read_ms);
  }
}

TEST_F(CatalogueTest, ADownloadThatBreaksOffLeavesTheEarlierFile) {
  const fs::path destination = home() / "satzung.pdf";
  std::ofstream(destination) << "alt";
  BrokenBodyServer broken;
  Client client(broken.url(), "tok-1");
  EXPECT_THAT(error_text([&] { client.download_document("d1", destination); }),
              ::testing::StartsWith("Dokument nicht erreichbar: "));
  EXPECT_EQ(read_file(destination), "alt");
  EXPECT_FALSE(fs::exists(home() / "satzung.pdf.tmp"));
}

TEST_F(CatalogueTest, DownloadFailuresKeepTheFileAndTheConnectionRecord) {
  const fs::path destination = home() / "bild.png";
  std::ofstream(destination) << "alt";
  server_.on("GET", "/v1/encyclopedia/media/m1",
             FakeResponse::json(404, {{"detail", "Bild nicht gefunden."}}));
  server_.on("GET", "/v1/finance/attachments/a1/content", FakeResponse::text(500, "kaputt"));
  Client client(server_.url(), "tok-1");
  EXPECT_EQ(error_text([&] { client.download_encyclopedia_media("m1", destination); }),
            "Bild nicht gefunden.");
  EXPECT_EQ(error_text([&] { client.download_finance_attachment("a1", destination); }), "HTTP 500");
  EXPECT_EQ(read_file(destination), "alt");

  Client dead(test::closed_loopback_url(), "tok-1");
  const std::vector<std::pair<std::function<void()>, std::string>> unreachable = {
      {[&] { dead.download_member_avatar("u1"); }, "Profilbild nicht erreichbar: "},
      {[&] { dead.download_encyclopedia_media("m1", destination); },
       "Enzyklopädie-Bild nicht erreichbar: "},
      {[&] { dead.download_document("d1", destination); }, "Dokument nicht erreichbar: "},
      {[&] { dead.download_finance_attachment("a1", destination); }, "Beleg nicht erreichbar: "},
  };
  for (const auto& [call, prefix] : unreachable) {
    EXPECT_THAT(error_text(call), ::testing::StartsWith(prefix));
  }
  EXPECT_EQ(read_file(destination), "alt");
  // One attempt each, and the monitor's record is not touched.
  EXPECT_EQ(sent().size(), 6u);
  EXPECT_FALSE(Client::connection_state().online.has_value());
}

// --- token refresh around downloads and the portal
// ------------------------------------------------

class CatalogueRefreshTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    config_ = connect(server_.url(), "old-access", "refresh-1");
    server_.on("POST", "/v1/auth/refresh", [](const RecordedRequest&) {
      return FakeResponse::json(200, {{"user", {{"username", "max"}}},
                                      {"access_token", "new-access"},
                                      {"refresh_token", "refresh-2"}});
    });
  }
  RemoteControlConfig config_;
};

TEST_F(CatalogueRefreshTest, AvatarDownloadRefreshesOnceAndReturnsTheRepeatedImage) {
  server_.enqueue("GET", "/v1/members/u1/avatar", FakeResponse::json(401, {{"detail", "alt"}}));
  server_.enqueue("GET", "/v1/members/u1/avatar", FakeResponse::text(200, "JPEG", "image/jpeg"));
  Client client = Client::from_saved_config();
  EXPECT_EQ(client.download_member_avatar("u1"), "JPEG");
  const auto avatars = server_.requests_to("GET", "/v1/members/u1/avatar");
  ASSERT_EQ(avatars.size(), 2u);
  EXPECT_EQ(avatars[0].bearer(), "old-access");
  EXPECT_EQ(avatars[1].bearer(), "new-access");
  EXPECT_EQ(avatars[1].header("Accept"), "image/*");
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/refresh").size(), 1u);
}

TEST_F(CatalogueRefreshTest, DocumentDownloadIsRepeatedOnceOnly) {
  server_.on("GET", "/v1/documents/d1/content",
             FakeResponse::json(401, {{"detail", "Abgelaufen."}}));
  Client client = Client::from_saved_config();
  EXPECT_EQ(error_text([&] { client.download_document("d1", home() / "d.pdf", 3); }),
            "Abgelaufen.");
  const auto downloads = server_.requests_to("GET", "/v1/documents/d1/content");
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[1].target, "/v1/documents/d1/content?version=3");
  EXPECT_FALSE(fs::exists(home() / "d.pdf"));
}

TEST_F(CatalogueRefreshTest, EncyclopediaImageAnswered401IsTheErrorAtOnce) {
  server_.on("GET", "/v1/encyclopedia/media/m1", FakeResponse::json(401, {}));
  Client client = Client::from_saved_config();
  EXPECT_EQ(error_text([&] { client.download_encyclopedia_media("m1", home() / "m.png"); }),
            "HTTP 401");
  EXPECT_EQ(server_.requests_to("GET", "/v1/encyclopedia/media/m1").size(), 1u);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/auth/refresh").empty());
  EXPECT_EQ(client.token(), "old-access");
}

TEST_F(CatalogueRefreshTest, PortalRepeatSendsTheSameUtf8Body) {
  server_.enqueue("POST", "/v1/portal/me/messages", FakeResponse::json(401, {}));
  Client client = Client::from_saved_config();
  client.create_portal_message("Tschüß");
  const auto sends = server_.requests_to("POST", "/v1/portal/me/messages");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].bearer(), "new-access");
  EXPECT_EQ(sends[0].body, sends[1].body);
  EXPECT_EQ(sends[1].body, "{\"text\": \"Tsch\xC3\xBC\xC3\x9F\"}");
  EXPECT_EQ(sends[1].header("Content-Type"), "application/json; charset=utf-8");
}

// --- sign-out of this device ---------------------------------------------------------------------

TEST_F(CatalogueRefreshTest, LogoutRevokesTheCurrentSessionAndClearsTheTokens) {
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions",
                                       {{{"id", "s-1"}, {"current", false}},
                                        {{"id", 17}, {"current", true}},
                                        {{"id", "s-3"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/17", FakeResponse::json(200, {}));
  Client client = Client::from_saved_config();
  client.logout_current();
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/auth/sessions/17").size(), 1u);
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/auth/sessions/s-3").size(), 0u);
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
}

TEST_F(CatalogueRefreshTest, LogoutWithoutCurrentSessionStillClearsTheTokens) {
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions", {{{"id", "s-1"}, {"current", false}}}}}));
  Client client = Client::from_saved_config();
  client.logout_current();
  for (const RecordedRequest& request : server_.requests()) EXPECT_NE(request.method, "DELETE");
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
}

TEST_F(CatalogueRefreshTest, LogoutClearsTheTokensWhenTheServerIsGone) {
  const RemoteControlConfig dead = connect(test::closed_loopback_url(), "old-access", "refresh-1");
  Client client = Client::from_saved_config();
  EXPECT_THROW(client.logout_current(), RemoteControlError);
  EXPECT_EQ(dead.session_tokens(), std::make_pair(std::string(), std::string()));

  connect(server_.url(), "old-access", "refresh-1");
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions", {{{"id", "s-1"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/s-1", FakeResponse::json(500, {{"detail", "Nein."}}));
  Client refused = Client::from_saved_config();
  EXPECT_EQ(error_text([&] { refused.logout_current(); }), "Nein.");
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
}

}  // namespace
}  // namespace kd::link
