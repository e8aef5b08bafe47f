// Health check, dashboard, global search, member accounts and membership records.

#include "kit/text.hpp"
#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// Only this request, the workspace and the global search set their own pair of waits in this
// table; the other entries stay with the defaults. The health check has the smallest pair, so a
// server that does not answer shows up sooner than with those two.
const Endpoint kPing = get("/health").waits(3.0, 8.0);
const Endpoint kDashboard = get("/v1/dashboard");
const Endpoint kDashboardWorkspace = get("/v1/dashboard/workspace").waits(5.0, 24.0);
const Endpoint kDashboardPreferences = get("/v1/dashboard/preferences");
const Endpoint kSaveDashboardPreferences = patch("/v1/dashboard/preferences").record();
// The module name is part of the path and there is no body, so the value has to be a name the
// server knows as a path segment.
const Endpoint kRecordRecentModule = post("/v1/dashboard/recent/{module}");
// categories is one query value, not a repeated one: global_search joins the list to a single text
// before it gets here.
const Endpoint kGlobalSearch =
    get("/v1/search").query({"q", "categories", "limit"}).waits(5.0, 24.0);

const Endpoint kMembers = get("/v1/members");
const Endpoint kApproveMember = post("/v1/members/{user_id}/approve");
const Endpoint kRejectMember = post("/v1/members/{user_id}/reject");
// This changes the membership of an account and is keyed by user_id. The status of a membership
// record has its own entry below with the same two body fields, but it is a POST and is keyed by
// member_id.
const Endpoint kUpdateMembership =
    patch("/v1/members/{user_id}/membership").object({"status", "note"});
const Endpoint kUpdateMember = patch("/v1/members/{user_id}").record();
const Endpoint kDeleteMember = del("/v1/members/{user_id}");

// The search text is called query here but q in the global search; the names belong to the
// server's interface and cannot be unified on this side alone.
const Endpoint kMembershipRecords = get("/v1/membership-records").query({"query"});
const Endpoint kApplyForMembership = post("/v1/membership-records/apply").record();
const Endpoint kCreateMembershipRecord = post("/v1/membership-records").record();
const Endpoint kUpdateMembershipRecord = patch("/v1/membership-records/{member_id}").record();
const Endpoint kUpdateMembershipRecordStatus =
    post("/v1/membership-records/{member_id}/status").object({"status", "note"});
// The registry asks for an explicit confirmation of every number change.
const Endpoint kUpdateMembershipNumber =
    patch("/v1/membership-records/{member_id}/number")
        .object({"membership_number", {"confirmed", Json(true)}, "reason"});
const Endpoint kMembershipHistory = get("/v1/membership-records/{member_id}/history");
// The first of two steps. It names the members, the action and its data, while the commit below
// repeats none of them.
const Endpoint kPreviewMembershipBulk =
    post("/v1/membership-records/bulk/preview").object({"member_ids", "action", "payload"});
// Only the operation id and the token are sent, so the caller must already hold both, and the
// selection of members cannot be changed at this step.
const Endpoint kCommitMembershipBulk =
    post("/v1/membership-records/bulk/commit").object({"operation_id", "confirmation_token"});

// Joins the texts with commas and no spaces: {"members", "tickets"} becomes "members,tickets", and
// an empty list becomes an empty text. Commas inside a text are not escaped, so the entries
// themselves must not contain one.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    // The test looks at the output, not at the position. Empty texts at the front leave no comma
    // behind, so {"", "a"} gives "a", while {"a", "", "b"} gives "a,,b".
    if (!out.empty()) out += ',';
    out += text;
  }
  return out;
}

}  // namespace

Json RemoteControlClient::ping() { return endpoint::json(*this, kPing); }

Json RemoteControlClient::dashboard() { return endpoint::json(*this, kDashboard); }

Json RemoteControlClient::dashboard_workspace() {
  return endpoint::json(*this, kDashboardWorkspace);
}

Json RemoteControlClient::dashboard_preferences() {
  return endpoint::json(*this, kDashboardPreferences);
}

// The endpoint is a PATCH, which in HTTP describes a change to what is stored; the payload is
// passed on as it is, without merging in the current preferences first.
Json RemoteControlClient::save_dashboard_preferences(const Json& payload) {
  return endpoint::json(*this, kSaveDashboardPreferences, {payload});
}

Json RemoteControlClient::record_recent_module(std::string_view module) {
  return endpoint::json(*this, kRecordRecentModule, {module});
}

// The joined text is a temporary, but it lives until the end of the full expression and so
// outlasts the call that reads it.
Json RemoteControlClient::global_search(std::string_view query,
                                        const std::vector<std::string>& categories,
                                        std::int64_t limit) {
  return endpoint::json(*this, kGlobalSearch, {query, joined(categories), limit});
}

Json RemoteControlClient::members() { return endpoint::json(*this, kMembers); }

Json RemoteControlClient::approve_member(std::string_view user_id) {
  return endpoint::json(*this, kApproveMember, {user_id});
}

Json RemoteControlClient::reject_member(std::string_view user_id) {
  return endpoint::json(*this, kRejectMember, {user_id});
}

Json RemoteControlClient::update_membership(std::string_view user_id, std::string_view status,
                                            std::string_view note) {
  return endpoint::json(*this, kUpdateMembership, {user_id, status, note});
}

// Takes whatever fields the caller puts into the payload, whereas update_membership is limited to
// status and note.
Json RemoteControlClient::update_member(std::string_view user_id, const Json& payload) {
  return endpoint::json(*this, kUpdateMember, {user_id, payload});
}

Json RemoteControlClient::delete_member(std::string_view user_id) {
  return endpoint::json(*this, kDeleteMember, {user_id});
}

Json RemoteControlClient::membership_records(std::string_view query) {
  return endpoint::json(*this, kMembershipRecords, {query});
}

// Applying and creating are separate routes although both take a whole record: this one posts to
// the apply path, create_membership_record to the collection itself.
Json RemoteControlClient::apply_for_membership(const Json& payload) {
  return endpoint::json(*this, kApplyForMembership, {payload});
}

Json RemoteControlClient::create_membership_record(const Json& payload) {
  return endpoint::json(*this, kCreateMembershipRecord, {payload});
}

Json RemoteControlClient::update_membership_record(std::string_view member_id,
                                                   const Json& payload) {
  return endpoint::json(*this, kUpdateMembershipRecord, {member_id, payload});
}

Json RemoteControlClient::update_membership_record_status(std::string_view member_id,
                                                          std::string_view status,
                                                          std::string_view note) {
  return endpoint::json(*this, kUpdateMembershipRecordStatus, {member_id, status, note});
}

// Three values serve four places, because confirmed has its fixed value true in the description
// and takes none from the list. With ("m1", "1042", "typo"), "m1" fills the path, "1042" becomes
// membership_number and "typo" becomes reason. Adding a value for confirmed here would shift the
// reason out of its place.
Json RemoteControlClient::update_membership_number(std::string_view member_id,
                                                   std::string_view membership_number,
                                                   std::string_view reason) {
  return endpoint::json(*this, kUpdateMembershipNumber, {member_id, membership_number, reason});
}

Json RemoteControlClient::membership_history(std::string_view member_id) {
  return endpoint::json(*this, kMembershipHistory, {member_id});
}

// The payload becomes one field of the body next to member_ids and action, not the body itself as
// in the record() requests above.
Json RemoteControlClient::preview_membership_bulk(const std::vector<std::string>& member_ids,
                                                  std::string_view action, const Json& payload) {
  return endpoint::json(*this, kPreviewMembershipBulk, {member_ids, action, payload});
}

Json RemoteControlClient::commit_membership_bulk(std::string_view operation_id,
                                                 std::string_view confirmation_token) {
  return endpoint::json(*this, kCommitMembershipBulk, {operation_id, confirmation_token});
}

}  // namespace kd::link
