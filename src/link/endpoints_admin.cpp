// Technical integrations, the security centre, reliability and the release centre with its
// distribution.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// The constants in this table keep views of their method and path texts, so a path must be a
// string literal or something else that lives as long as the program. The operations below read
// the table without changing it.
const Endpoint kIntegrationWorkspace = get("/v1/integrations");
// The answer carries the account's token, shown to the user once.
const Endpoint kCreateIntegrationAccount = post("/v1/integrations/accounts").record();
// Takes one value and no body; binding a payload as well would make the Cursor throw for too many
// values.
const Endpoint kRevokeIntegrationAccount = del("/v1/integrations/accounts/{account_id}");
// Forms a pair with the POST below for save_integration_webhook(). Both must keep the record body,
// because by_id() binds an id and a payload here and the payload alone there.
const Endpoint kPatchIntegrationWebhook = patch("/v1/integrations/webhooks/{webhook_id}").record();
const Endpoint kPostIntegrationWebhook = post("/v1/integrations/webhooks").record();
// Only "event" takes an argument, while "body" is a literal sent with each call. The event "ping"
// gives {"event": "ping", "body": {"source": "studio"}}.
const Endpoint kTestIntegrationWebhooks =
    post("/v1/integrations/webhooks/test").object({"event", {"body", Json{{"source", "studio"}}}});

// Waits at least 30 s for the answer, or as long as the client's own time-out if that is longer.
// The connect time-out is not raised by this.
const Endpoint kSecurityWorkspace = get("/v1/security-center").read_at_least(30.0);
// The category is part of the path, so it is bound ahead of the record and is not added to the
// payload.
const Endpoint kSaveRetentionPolicy = put("/v1/security-center/retention/{category}").record();
const Endpoint kCreatePrivacyRequest = post("/v1/security-center/privacy-requests").record();
const Endpoint kDecidePrivacyRequest =
    post("/v1/security-center/privacy-requests/{request_id}/status").record();
const Endpoint kCreateRecertification = post("/v1/security-center/recertifications").record();
// Needs three values: two for the path, then one for the body. With "c1", "u2" and "keep" the path
// ends in /c1/decisions/u2 and the body is {"decision": "keep"}.
const Endpoint kDecideRecertification =
    post("/v1/security-center/recertifications/{campaign_id}/decisions/{username}")
        .object({"decision"});
const Endpoint kAttestExternalReview = post("/v1/security-center/external-review").record();

const Endpoint kReliabilityWorkspace = get("/v1/reliability").read_at_least(30.0);
// A POST with no body: the request consists of the method and path alone, yet it gets the same 30
// s lower bound as the workspace query above.
const Endpoint kCaptureReliabilityMetrics = post("/v1/reliability/metrics").read_at_least(30.0);
const Endpoint kRecordBackupRun = post("/v1/reliability/backups").record();
const Endpoint kRecordRestoreDrill = post("/v1/reliability/restore-drills").record();
const Endpoint kEnqueueReliabilityJob = post("/v1/reliability/jobs").record();
// The conflict is named by the path and the resolution travels as the caller's record, so the id
// comes first in the value list.
const Endpoint kResolveOfflineConflict =
    post("/v1/reliability/conflicts/{conflict_id}/resolve").record();
const Endpoint kRecordLtsCheck = post("/v1/reliability/lts-checks").record();
const Endpoint kScheduleMaintenanceWindow = post("/v1/reliability/maintenance-windows").record();

const Endpoint kReleaseWorkspace = get("/v1/release-center").read_at_least(30.0);
const Endpoint kRegisterReleaseComponent = post("/v1/release-center/components").record();
const Endpoint kCreateReleaseRollout = post("/v1/release-center/rollouts").record();
const Endpoint kRecordReleaseRollback = post("/v1/release-center/rollbacks").record();
const Endpoint kRecordReleaseAcceptance = post("/v1/release-center/acceptances").record();
const Endpoint kRecordReleaseReview = post("/v1/release-center/reviews").record();
const Endpoint kSaveReleaseBlocker = post("/v1/release-center/blockers").record();
const Endpoint kDecideReleaseWarning = post("/v1/release-center/warnings").record();
const Endpoint kRegisterDistributionPackage = post("/v1/release-center/packages").record();
// Publishing sends no record, unlike the registration above. The package id in the path is the
// sole value.
const Endpoint kPublishDistributionPackage =
    post("/v1/release-center/packages/{package_id}/publish");
const Endpoint kReportDistributionDevice = post("/v1/release-center/devices").record();
const Endpoint kStartDistributionRollout =
    post("/v1/release-center/distribution-rollouts").record();
// Replaced as a whole: the bot's installation commands read it as one record.
const Endpoint kUpdateDistributionConfig = put("/v1/release-center/distribution-config").record();

}  // namespace

// Binds no values, which suits a template without placeholders, parameters or body. Adding one of
// these to the endpoint without a value here would throw at the first call.
Json RemoteControlClient::integration_workspace() {
  return endpoint::json(*this, kIntegrationWorkspace);
}

// The payload is passed on unchanged and its keys are not checked here, which holds for the other
// record operations in this group too.
Json RemoteControlClient::create_integration_account(const Json& payload) {
  return endpoint::json(*this, kCreateIntegrationAccount, {payload});
}

Json RemoteControlClient::revoke_integration_account(std::string_view account_id) {
  return endpoint::json(*this, kRevokeIntegrationAccount, {account_id});
}

// The caller chooses the event only; the rest of the body comes from the literal in the table.
Json RemoteControlClient::test_integration_webhooks(std::string_view event) {
  return endpoint::json(*this, kTestIntegrationWebhooks, {event});
}

Json RemoteControlClient::security_workspace() { return endpoint::json(*this, kSecurityWorkspace); }

// Category before payload follows the binding order, path first and body last. Swapped, the record
// would reach segment(), which throws for anything but a text or whole number.
Json RemoteControlClient::save_retention_policy(std::string_view category, const Json& payload) {
  return endpoint::json(*this, kSaveRetentionPolicy, {category, payload});
}

Json RemoteControlClient::create_privacy_request(const Json& payload) {
  return endpoint::json(*this, kCreatePrivacyRequest, {payload});
}

Json RemoteControlClient::decide_privacy_request(std::string_view request_id, const Json& payload) {
  return endpoint::json(*this, kDecidePrivacyRequest, {request_id, payload});
}

Json RemoteControlClient::create_recertification(const Json& payload) {
  return endpoint::json(*this, kCreateRecertification, {payload});
}

// All three arguments are texts, so neither the compiler nor the Cursor notices a swap. Their
// order here must match the two placeholders and then the body key.
Json RemoteControlClient::decide_recertification(std::string_view campaign_id,
                                                 std::string_view username,
                                                 std::string_view decision) {
  return endpoint::json(*this, kDecideRecertification, {campaign_id, username, decision});
}

Json RemoteControlClient::attest_external_review(const Json& payload) {
  return endpoint::json(*this, kAttestExternalReview, {payload});
}

Json RemoteControlClient::reliability_workspace() {
  return endpoint::json(*this, kReliabilityWorkspace);
}

// Takes no figures from the caller: the empty value list matches an endpoint without a body.
Json RemoteControlClient::capture_reliability_metrics() {
  return endpoint::json(*this, kCaptureReliabilityMetrics);
}

Json RemoteControlClient::record_backup_run(const Json& payload) {
  return endpoint::json(*this, kRecordBackupRun, {payload});
}

Json RemoteControlClient::record_restore_drill(const Json& payload) {
  return endpoint::json(*this, kRecordRestoreDrill, {payload});
}

Json RemoteControlClient::enqueue_reliability_job(const Json& payload) {
  return endpoint::json(*this, kEnqueueReliabilityJob, {payload});
}

// The id is percent-encoded into the path and is not written into the payload, so the record
// reaches the client as the caller built it.
Json RemoteControlClient::resolve_offline_conflict(std::string_view conflict_id,
                                                   const Json& payload) {
  return endpoint::json(*this, kResolveOfflineConflict, {conflict_id, payload});
}

Json RemoteControlClient::record_lts_check(const Json& payload) {
  return endpoint::json(*this, kRecordLtsCheck, {payload});
}

Json RemoteControlClient::schedule_maintenance_window(const Json& payload) {
  return endpoint::json(*this, kScheduleMaintenanceWindow, {payload});
}

Json RemoteControlClient::release_workspace() { return endpoint::json(*this, kReleaseWorkspace); }

Json RemoteControlClient::register_release_component(const Json& payload) {
  return endpoint::json(*this, kRegisterReleaseComponent, {payload});
}

Json RemoteControlClient::create_release_rollout(const Json& payload) {
  return endpoint::json(*this, kCreateReleaseRollout, {payload});
}

Json RemoteControlClient::record_release_rollback(const Json& payload) {
  return endpoint::json(*this, kRecordReleaseRollback, {payload});
}

Json RemoteControlClient::record_release_acceptance(const Json& payload) {
  return endpoint::json(*this, kRecordReleaseAcceptance, {payload});
}

Json RemoteControlClient::record_release_review(const Json& payload) {
  return endpoint::json(*this, kRecordReleaseReview, {payload});
}

Json RemoteControlClient::save_release_blocker(const Json& payload) {
  return endpoint::json(*this, kSaveReleaseBlocker, {payload});
}

Json RemoteControlClient::decide_release_warning(const Json& payload) {
  return endpoint::json(*this, kDecideReleaseWarning, {payload});
}

Json RemoteControlClient::register_distribution_package(const Json& payload) {
  return endpoint::json(*this, kRegisterDistributionPackage, {payload});
}

// The id is the only input; other details of the package cannot be passed along with this call.
Json RemoteControlClient::publish_distribution_package(std::string_view package_id) {
  return endpoint::json(*this, kPublishDistributionPackage, {package_id});
}

Json RemoteControlClient::report_distribution_device(const Json& payload) {
  return endpoint::json(*this, kReportDistributionDevice, {payload});
}

Json RemoteControlClient::start_distribution_rollout(const Json& payload) {
  return endpoint::json(*this, kStartDistributionRollout, {payload});
}

// The request is a PUT of the caller's record alone. Nothing is merged with an earlier
// configuration here, so keys left out of the payload are simply not sent.
Json RemoteControlClient::update_distribution_config(const Json& payload) {
  return endpoint::json(*this, kUpdateDistributionConfig, {payload});
}

// The payload comes first in this signature but the id first in by_id(), so the two change places.
// An empty webhook_id posts a new record to the collection path, any other text patches the path
// ending in that id.
Json RemoteControlClient::save_integration_webhook(const Json& payload,
                                                   std::string_view webhook_id) {
  return endpoint::by_id(*this, kPatchIntegrationWebhook, kPostIntegrationWebhook, webhook_id,
                         payload);
}

}  // namespace kd::link
