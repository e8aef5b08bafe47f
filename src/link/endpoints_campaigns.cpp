// Impact projects, the operations centre, the mobile companion, the media factory,
// communications runs, automation, escalations and analytics.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

const Endpoint kImpactProjects = get("/v1/impact-projects");
const Endpoint kCreateImpactProject = post("/v1/impact-projects").record();
// Two values: the project id for the path, then the changes as a record. The id is not copied into
// that record.
const Endpoint kUpdateImpactProject = patch("/v1/impact-projects/{project_id}").record();
const Endpoint kAddImpactMetric = post("/v1/impact-projects/{project_id}/metrics").record();
// Unlike the metric endpoint above, this one has no body, so the project id is its only value.
const Endpoint kCreateImpactReport = post("/v1/impact-projects/{project_id}/reports");

const Endpoint kOperationsCenter = get("/v1/operations-center").read_at_least(30.0);
const Endpoint kCreateOperationsAlarm = post("/v1/operations-center/alarms").record();
// No verbs() list is set, so check_verb() returns at once and the action goes into the path as
// given, percent-encoded. The alarm id must be bound first because its placeholder stands first.
const Endpoint kUpdateOperationsAlarm = post("/v1/operations-center/alarms/{alarm_id}/{action}");
const Endpoint kCreateOperationsHandoff = post("/v1/operations-center/handoffs").record();
const Endpoint kAcceptOperationsHandoff =
    post("/v1/operations-center/handoffs/{handoff_id}/accept");
const Endpoint kCreateOperationsCompletionReport =
    post("/v1/operations-center/completion-reports").record();

const Endpoint kMobileWorkspace = get("/v1/mobile/bootstrap");
const Endpoint kRemoveMobileDevice = del("/v1/mobile/devices/{device_id}");

const Endpoint kMediaFactoryWorkspace = get("/v1/media-factory").read_at_least(30.0);
const Endpoint kSaveMediaFactoryAsset = post("/v1/media-factory/assets").record();
// Sends the file as a multipart part and waits at least 90 s for the answer. The two builder calls
// set different fields, so their order makes no difference.
const Endpoint kUploadMediaFactoryMedia =
    post("/v1/media-factory/media").upload().read_at_least(90.0);
// The body is built from one key, so the caller passes a plain text: "approved" becomes {"status":
// "approved"}.
const Endpoint kApproveMediaFactoryAsset =
    post("/v1/media-factory/assets/{asset_id}/approval").object({"status"});
const Endpoint kSaveMediaFactoryTemplate = post("/v1/media-factory/templates").record();
const Endpoint kSaveMediaFactoryCampaign = post("/v1/media-factory/campaigns").record();
// In contrast to the approval of an asset, this takes no status. The campaign id in the path is
// all it binds.
const Endpoint kApproveMediaFactoryCampaign =
    post("/v1/media-factory/campaigns/{campaign_id}/approval");
// The 180 s are a lower bound for reading. A client time-out of 300 s would win, one of 20 s would
// be raised to 180.
const Endpoint kExportMediaFactoryCampaign =
    post("/v1/media-factory/campaigns/{campaign_id}/export").read_at_least(180.0);
// Preview and apply build the same two keys in the same order; apply adds "preview_hash" as a
// third. A change to the shared keys has to be made in both, and in the value lists of both
// operations.
const Endpoint kPreviewMediaFactoryBulk =
    post("/v1/media-factory/assets/bulk-preview").object({"asset_ids", "patch"});
const Endpoint kApplyMediaFactoryBulk =
    post("/v1/media-factory/assets/bulk-apply").object({"asset_ids", "patch", "preview_hash"});

const Endpoint kCommunicationsWorkspace = get("/v1/communications").read_at_least(30.0);
const Endpoint kCreateCommunicationsRun = post("/v1/communications/runs").record();
// Execute and retry share the 180 s lower bound and send no body; they differ only in the last
// path segment.
const Endpoint kExecuteCommunicationsRun =
    post("/v1/communications/runs/{run_id}/execute").read_at_least(180.0);
const Endpoint kRetryCommunicationsRun =
    post("/v1/communications/runs/{run_id}/retry").read_at_least(180.0);

const Endpoint kAutomationWorkspace = get("/v1/automation");
// The PATCH and POST of a workflow are used together by save_automation_workflow(). Their value
// counts, two and one, are fixed by by_id().
const Endpoint kPatchAutomationWorkflow = patch("/v1/automation/workflows/{workflow_id}").record();
const Endpoint kPostAutomationWorkflow = post("/v1/automation/workflows").record();
const Endpoint kCreateAutomationFromTemplate = post("/v1/automation/templates/{template_id}");
// The context is wrapped under its own key and not sent as the body itself: {"x": 1} goes out as
// {"context": {"x": 1}}. Using record() here would drop that outer level.
const Endpoint kSimulateAutomation =
    post("/v1/automation/workflows/{workflow_id}/simulate").object({"context"});
// As with the alarm action there is no local list of verbs, so the text is placed in the path
// without being compared with anything.
const Endpoint kSetAutomationState = post("/v1/automation/workflows/{workflow_id}/{action}");
// The flag goes into a JSON body, so it is written as true or false. The "True" and "False"
// spelling exists for query parameters only.
const Endpoint kDecideAutomationRun =
    post("/v1/automation/runs/{run_id}/decision").object({"approved"});

const Endpoint kEscalationWorkspace = get("/v1/escalations");
const Endpoint kSaveEscalationPreferences = put("/v1/escalations/preferences").record();
// Pairs with the POST below in save_escalation_rule(), in the same way as the workflow endpoints.
const Endpoint kPatchEscalationRule = patch("/v1/escalations/rules/{rule_id}").record();
const Endpoint kPostEscalationRule = post("/v1/escalations/rules").record();
const Endpoint kAcknowledgeEscalation = post("/v1/escalations/events/{event_id}/acknowledge");

const Endpoint kAnalyticsWorkspace = get("/v1/analytics").read_at_least(30.0);
// The metric key is the address of the goal. It takes the first value, ahead of the record with
// the goal's contents.
const Endpoint kSaveAnalyticsGoal = put("/v1/analytics/goals/{metric_key}").record();
// A POST without body or parameters, so the caller has no say in what is exported. Only the read
// time-out differs from the default, with a lower bound of 60 s.
const Endpoint kCreateAnalyticsExport = post("/v1/analytics/exports").read_at_least(60.0);

}  // namespace

Json RemoteControlClient::impact_projects() { return endpoint::json(*this, kImpactProjects); }

Json RemoteControlClient::create_impact_project(const Json& payload) {
  return endpoint::json(*this, kCreateImpactProject, {payload});
}

Json RemoteControlClient::update_impact_project(std::string_view project_id, const Json& payload) {
  return endpoint::json(*this, kUpdateImpactProject, {project_id, payload});
}

Json RemoteControlClient::add_impact_metric(std::string_view project_id, const Json& payload) {
  return endpoint::json(*this, kAddImpactMetric, {project_id, payload});
}

Json RemoteControlClient::create_impact_report(std::string_view project_id) {
  return endpoint::json(*this, kCreateImpactReport, {project_id});
}

Json RemoteControlClient::operations_center() { return endpoint::json(*this, kOperationsCenter); }

Json RemoteControlClient::create_operations_alarm(const Json& payload) {
  return endpoint::json(*this, kCreateOperationsAlarm, {payload});
}

// Both arguments are texts and the Cursor checks only their number. A swap would build a
// valid-looking path with the action where the id belongs.
Json RemoteControlClient::update_operations_alarm(std::string_view alarm_id,
                                                  std::string_view action) {
  return endpoint::json(*this, kUpdateOperationsAlarm, {alarm_id, action});
}

Json RemoteControlClient::create_operations_handoff(const Json& payload) {
  return endpoint::json(*this, kCreateOperationsHandoff, {payload});
}

Json RemoteControlClient::accept_operations_handoff(std::string_view handoff_id) {
  return endpoint::json(*this, kAcceptOperationsHandoff, {handoff_id});
}

Json RemoteControlClient::create_operations_completion_report(const Json& payload) {
  return endpoint::json(*this, kCreateOperationsCompletionReport, {payload});
}

Json RemoteControlClient::mobile_workspace() { return endpoint::json(*this, kMobileWorkspace); }

Json RemoteControlClient::remove_mobile_device(std::string_view device_id) {
  return endpoint::json(*this, kRemoveMobileDevice, {device_id});
}

Json RemoteControlClient::media_factory_workspace() {
  return endpoint::json(*this, kMediaFactoryWorkspace);
}

Json RemoteControlClient::save_media_factory_asset(const Json& payload) {
  return endpoint::json(*this, kSaveMediaFactoryAsset, {payload});
}

// The argument has to stay a filesystem path: bound as a string it would count as text, and
// prepare() would throw that an upload needs a file path. A file that cannot be opened or is a
// directory also fails before the request is sent.
Json RemoteControlClient::upload_media_factory_media(const std::filesystem::path& path) {
  return endpoint::json(*this, kUploadMediaFactoryMedia, {path});
}

// The id fills the path and the status the single body key, in that order.
Json RemoteControlClient::approve_media_factory_asset(std::string_view asset_id,
                                                      std::string_view status) {
  return endpoint::json(*this, kApproveMediaFactoryAsset, {asset_id, status});
}

Json RemoteControlClient::save_media_factory_template(const Json& payload) {
  return endpoint::json(*this, kSaveMediaFactoryTemplate, {payload});
}

Json RemoteControlClient::save_media_factory_campaign(const Json& payload) {
  return endpoint::json(*this, kSaveMediaFactoryCampaign, {payload});
}

Json RemoteControlClient::approve_media_factory_campaign(std::string_view campaign_id) {
  return endpoint::json(*this, kApproveMediaFactoryCampaign, {campaign_id});
}

Json RemoteControlClient::export_media_factory_campaign(std::string_view campaign_id) {
  return endpoint::json(*this, kExportMediaFactoryCampaign, {campaign_id});
}

// The ids become one value, a JSON array, and not one value per id. For "a" and "b" the body is
// {"asset_ids": ["a", "b"], "patch": ...}; with no ids the array is sent empty.
Json RemoteControlClient::preview_media_factory_bulk(const std::vector<std::string>& asset_ids,
                                                     const Json& patch) {
  return endpoint::json(*this, kPreviewMediaFactoryBulk, {asset_ids, patch});
}

// Three values for three keys, in the order of the table. The hash is passed on as received; it is
// neither computed nor compared with the ids and the patch here.
Json RemoteControlClient::apply_media_factory_bulk(const std::vector<std::string>& asset_ids,
                                                   const Json& patch,
                                                   std::string_view preview_hash) {
  return endpoint::json(*this, kApplyMediaFactoryBulk, {asset_ids, patch, preview_hash});
}

Json RemoteControlClient::communications_workspace() {
  return endpoint::json(*this, kCommunicationsWorkspace);
}

Json RemoteControlClient::create_communications_run(const Json& payload) {
  return endpoint::json(*this, kCreateCommunicationsRun, {payload});
}

// Blocks the calling thread until the client has the answer, which the long read time-out allows
// to take minutes.
Json RemoteControlClient::execute_communications_run(std::string_view run_id) {
  return endpoint::json(*this, kExecuteCommunicationsRun, {run_id});
}

Json RemoteControlClient::retry_communications_run(std::string_view run_id) {
  return endpoint::json(*this, kRetryCommunicationsRun, {run_id});
}

Json RemoteControlClient::automation_workspace() {
  return endpoint::json(*this, kAutomationWorkspace);
}

Json RemoteControlClient::create_automation_from_template(std::string_view template_id) {
  return endpoint::json(*this, kCreateAutomationFromTemplate, {template_id});
}

// An empty context object is still sent under its key, so the body always has the key "context".
Json RemoteControlClient::simulate_automation(std::string_view workflow_id, const Json& context) {
  return endpoint::json(*this, kSimulateAutomation, {workflow_id, context});
}

// The workflow id comes before the action, as in the path. The action becomes the last path
// segment, so the text chosen here decides which route is called.
Json RemoteControlClient::set_automation_state(std::string_view workflow_id,
                                               std::string_view action) {
  return endpoint::json(*this, kSetAutomationState, {workflow_id, action});
}

// The bool selects the flag constructor of Value and not the integer one, so the decision is sent
// as true or false rather than 1 or 0.
Json RemoteControlClient::decide_automation_run(std::string_view run_id, bool approved) {
  return endpoint::json(*this, kDecideAutomationRun, {run_id, approved});
}

Json RemoteControlClient::escalation_workspace() {
  return endpoint::json(*this, kEscalationWorkspace);
}

Json RemoteControlClient::save_escalation_preferences(const Json& payload) {
  return endpoint::json(*this, kSaveEscalationPreferences, {payload});
}

// The event id alone identifies what is acknowledged; no record accompanies it.
Json RemoteControlClient::acknowledge_escalation(std::string_view event_id) {
  return endpoint::json(*this, kAcknowledgeEscalation, {event_id});
}

Json RemoteControlClient::analytics_workspace() {
  return endpoint::json(*this, kAnalyticsWorkspace);
}

Json RemoteControlClient::save_analytics_goal(std::string_view metric_key, const Json& payload) {
  return endpoint::json(*this, kSaveAnalyticsGoal, {metric_key, payload});
}

Json RemoteControlClient::create_analytics_export() {
  return endpoint::json(*this, kCreateAnalyticsExport);
}

// With an id this patches that workflow, with an empty one it posts a new one. The id is taken
// from the argument only: an "id" inside the payload does not influence the choice.
Json RemoteControlClient::save_automation_workflow(const Json& payload,
                                                   std::string_view workflow_id) {
  return endpoint::by_id(*this, kPatchAutomationWorkflow, kPostAutomationWorkflow, workflow_id,
                         payload);
}

// The same choice as for workflows. A caller holding a stored rule can get the id from id_text(),
// whose empty result for a record without an id leads to the POST.
Json RemoteControlClient::save_escalation_rule(const Json& payload, std::string_view rule_id) {
  return endpoint::by_id(*this, kPatchEscalationRule, kPostEscalationRule, rule_id, payload);
}

}  // namespace kd::link
