/*
 * Keeps workflows, simulations, runs and an audit trail in one JSON document that is read from
 * disk for each operation. A changing operation holds the mutex from load to save, edits its own
 * copy of the document, adds an audit entry for what it changed and writes the whole copy back, so
 * a refusal thrown on the way leaves the file untouched. A workflow passes through save_workflow,
 * simulate and activate before execute_event considers it, and decide_run settles the runs that
 * wait for approval. The rules for definitions, conditions and value comparison come from
 * workflow_rules; this code adds versions, states and persistence.
 */
#include "records/automation/automation_store.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::automation {

namespace {

// The German texts carried by the exceptions below. kWorkflowMissing also answers for a workflow
// that has no version to simulate.
constexpr const char* kDamaged = "Die Automatisierungsdatei ist beschädigt.";
constexpr const char* kTemplateMissing = "Vorlage nicht gefunden.";
constexpr const char* kWorkflowMissing = "Workflow nicht gefunden.";
constexpr const char* kNotSimulated =
    "Die aktuelle Version muss vor der Aktivierung erfolgreich simuliert werden.";
constexpr const char* kRunMissing = "Workflow-Lauf nicht gefunden.";
constexpr const char* kNotWaiting = "Dieser Workflow-Lauf wartet nicht auf eine Freigabe.";
constexpr const char* kNoApprovalRole = "Keine passende Freigaberolle.";

// The stored audit is cut to kAuditLimit entries on each append. The two workspace limits only
// shorten what workspace() returns and remove nothing from the file.
constexpr std::size_t kAuditLimit = 2000;
constexpr std::size_t kWorkspaceAudit = 200;
constexpr std::size_t kWorkspaceRuns = 100;

// Has the members clean_definition reads, apart from the description, so from_template can hand
// them on for the usual check. The templates differ only in id, name and event; the rest is the
// same for each: no conditions, one notify action, two approval roles and 48 hours. The extra pair
// of braces around the action makes a list holding one object, not the object itself.
kit::Json template_record(const WorkflowTemplate& entry) {
  return {
      {"id", entry.id},
      {"name", entry.name},
      {"trigger", {{"event", entry.event}}},
      {"conditions", kit::Json::array()},
      {"actions",
       {{{"type", "notify"}, {"target", "responsible"}, {"payload", kit::Json::object()}}}},
      {"approval_roles", {"admin", "board"}},
      {"deadline_hours", 48},
  };
}

// Keyed by template id, because from_template looks an entry up by that id.
kit::Json default_templates() {
  kit::Json templates = kit::Json::object();
  for (const WorkflowTemplate& entry : TEMPLATES) {
    templates[std::string(entry.id)] = template_record(entry);
  }
  return templates;
}

// The returned reference points into the document passed in, so a change made through it reaches
// the file only if the caller then saves that same document. An entry that is not an object is
// refused like an absent one.
kit::Json& workflow_or_refuse(kit::Json& document, std::string_view workflow_id) {
  kit::Json& workflows = document["workflows"];
  const auto found = workflows.find(workflow_id);
  if (found == workflows.end() || !found->is_object()) {
    throw WorkflowValidationError(kWorkflowMissing);
  }
  return *found;
}

// The definition's conditions, each judged on the context in order.
struct Evaluation {
  // Starts true and is only ever lowered, so a definition without conditions matches each context.
  bool matched = true;
  kit::Json trace = kit::Json::array();
};

// Judges each condition even after one has failed. With results true, false, true, matched ends as
// false, yet the trace still has three entries that show the actual value beside each condition.
Evaluation evaluate(const kit::Json& definition, const kit::Json& context) {
  Evaluation evaluation;
  const kit::Json& conditions = common::member(definition, "conditions");
  if (!conditions.is_array()) return evaluation;
  for (const kit::Json& condition : conditions) {
    // Must run before the push_back below, which moves the actual value out of the result.
    ConditionResult result = evaluate_condition(condition, context);
    evaluation.matched = evaluation.matched && result.matched;
    evaluation.trace.push_back({{"node", "condition"},
                                {"definition", condition},
                                {"actual", std::move(result.actual)},
                                {"matched", result.matched}});
  }
  return evaluation;
}

// Lets callers loop over a member without testing its type: a value that is not a list reads as an
// empty one. The fallback is static because a reference is returned; otherwise the reference
// points into the object, which has to outlive it.
const kit::Json& list_member(const kit::Json& object, std::string_view key) {
  static const kit::Json kEmpty = kit::Json::array();
  const kit::Json& value = common::member(object, key);
  return value.is_array() ? value : kEmpty;
}

}  // namespace

AutomationStore::AutomationStore(std::filesystem::path path, const kit::Clock& clock,
                                 kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system) {}

// Serves load_locked twice: as the document to start from and as the pattern of collections a
// loaded document is held against. A new top-level collection therefore belongs here as well as in
// the code that uses it.
kit::Json AutomationStore::empty() {
  return {{"version", 1},
          {"templates", default_templates()},
          {"workflows", kit::Json::object()},
          {"simulations", kit::Json::object()},
          {"runs", kit::Json::object()},
          {"audit", kit::Json::array()}};
}

// The caller must hold mutex_ and keep it until save_locked if it means to write. Releasing it in
// between would let another call save first and then be overwritten by this older copy.
kit::Json AutomationStore::load_locked() const {
  kit::Json document = common::load_document(file_system_, path_, empty(), kDamaged);
  // The built-in templates come back as they were; no operation changes them.
  if (!document["templates"].is_object()) document["templates"] = default_templates();
  // The association's records and the audit: what is of another type here is damage, never an
  // empty start that the next save would make final.
  common::require_collections(document, empty(), kDamaged);
  return document;
}

// Writes the whole document, not a difference, so it has to be given the copy that came from
// load_locked under the same lock.
void AutomationStore::save_locked(const kit::Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

std::string AutomationStore::now() const { return kit::iso_utc_trimmed(clock_.now()); }

// Only appends to the document in memory. Callers invoke it before save_locked, which puts the
// change and its audit entry into the same write.
void AutomationStore::audit_locked(kit::Json& document, std::string_view actor,
                                   std::string_view action, std::string_view entity_id,
                                   kit::Json detail) const {
  kit::Json& audit = document["audit"];
  audit.push_back({{"id", kit::uuid4_hex()},
                   {"actor", actor},
                   {"action", action},
                   {"entity_id", entity_id},
                   {"detail", std::move(detail)},
                   {"at", now()}});
  // Drops the oldest entries from the front, as new ones are added at the back. With 2001 entries
  // one is erased; a longer list, say 2500, loses 500 at once and is back at 2000.
  if (audit.size() > kAuditLimit) {
    audit.erase(audit.begin(),
                audit.begin() + static_cast<std::ptrdiff_t>(audit.size() - kAuditLimit));
  }
}

// Builds a view for display and saves nothing. Entries among the workflows and runs that are not
// objects are left out.
kit::Json AutomationStore::workspace() {
  kit::Json document;
  {
    // The lock covers only the load. What follows works on a local copy that no other thread can
    // reach, so sorting does not hold up other calls.
    std::lock_guard lock(mutex_);
    document = load_locked();
  }
  kit::Json templates = kit::Json::array();
  for (const kit::Json& entry : document["templates"]) templates.push_back(entry);

  // Holds pointers into the local document to avoid copying each workflow while sorting. They stay
  // valid because the document is not changed before the rows are copied out. The casefolded name
  // is worked out once per workflow instead of in each comparison.
  std::vector<std::pair<std::string, const kit::Json*>> workflows;
  for (const kit::Json& workflow : document["workflows"]) {
    if (!workflow.is_object()) continue;
    workflows.emplace_back(kit::casefold(common::text_of(common::member(workflow, "name"))),
                           &workflow);
  }
  // Stable, so workflows whose names differ only in case keep their document order.
  std::stable_sort(workflows.begin(), workflows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  kit::Json sorted_workflows = kit::Json::array();
  for (const auto& row : workflows) sorted_workflows.push_back(*row.second);

  // Newest first; runs of the same moment keep their file order.
  std::vector<std::pair<kit::TimePoint, const kit::Json*>> runs;
  for (const kit::Json& run : document["runs"]) {
    if (!run.is_object()) continue;
    const std::optional<kit::TimePoint> at =
        kit::parse_iso_utc(common::text_of(common::member(run, "created_at")));
    // A run whose created_at cannot be read gets the earliest possible time. It sorts behind the
    // dated runs instead of being dropped or failing the whole view.
    runs.emplace_back(at.value_or(kit::TimePoint::min()), &run);
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  kit::Json recent_runs = kit::Json::array();
  for (std::size_t i = 0; i < runs.size() && i < kWorkspaceRuns; ++i) {
    recent_runs.push_back(*runs[i].second);
  }

  const kit::Json& audit = document["audit"];
  // The size is compared first because the subtraction is unsigned and would wrap for a short
  // audit. With 500 entries 300 are skipped and the last 200 shown, oldest first; with 150 none is
  // skipped.
  const std::size_t skipped = audit.size() > kWorkspaceAudit ? audit.size() - kWorkspaceAudit : 0;
  kit::Json recent_audit = kit::Json::array();
  for (std::size_t i = skipped; i < audit.size(); ++i) recent_audit.push_back(audit[i]);

  return {{"templates", std::move(templates)},
          {"workflows", std::move(sorted_workflows)},
          {"recent_runs", std::move(recent_runs)},
          {"audit", std::move(recent_audit)}};
}

kit::Json AutomationStore::save_workflow(const kit::Json& value, std::string_view actor,
                                         std::string_view workflow_id) {
  // Checked before the lock is taken and the file read, so an invalid definition throws without
  // touching either.
  kit::Json definition = clean_definition(value);

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  // An empty id asks for a new workflow under a random id. A given id is kept as it is, whether or
  // not a workflow already has it.
  const std::string id = workflow_id.empty() ? kit::uuid4_hex() : std::string(workflow_id);
  const std::string at = now();

  // The values for a new workflow. For an existing one the block below replaces them, so its
  // history, its creator and its creation time survive the save.
  kit::Json versions = kit::Json::array();
  kit::Json active_version = nullptr;
  kit::Json created_at = at;
  kit::Json created_by = actor;
  if (const kit::Json& existing = common::member(document["workflows"], id); existing.is_object()) {
    versions = list_member(existing, "versions");
    // The earlier active version stays on record, but the status set below is what counts:
    // execute_event skips a workflow whose status is not "active".
    active_version = common::member(existing, "active_version");
    created_at = common::member(existing, "created_at");
    created_by = common::member(existing, "created_by");
  }
  // Numbers start at 1 and follow the list position: with three versions stored the new one gets 4
  // and sits at index 3. execute_event relies on this when it looks a version up by number minus
  // one, so versions must not be removed or reordered.
  const auto number = static_cast<std::int64_t>(versions.size()) + 1;
  // Name, description and checksum are taken here because the definition is moved into the version
  // just below and must not be read after that.
  kit::Json name = definition["name"];
  kit::Json description = definition["description"];
  const std::string checksum = fingerprint(definition);
  versions.push_back({{"number", number},
                      {"definition", std::move(definition)},
                      {"checksum", checksum},
                      {"created_by", actor},
                      {"created_at", at}});

  kit::Json record = {
      {"id", id},
      {"name", std::move(name)},
      {"description", std::move(description)},
      // A changed workflow reacts to no event until its new version is simulated and activated.
      {"status", "draft"},
      {"active_version", std::move(active_version)},
      {"latest_version", number},
      {"versions", std::move(versions)},
      {"created_at", std::move(created_at)},
      {"created_by", std::move(created_by)},
      {"updated_at", at},
      {"updated_by", actor},
  };
  // Replaces the whole record. Members not listed above, such as any added by hand, do not survive
  // a save.
  document["workflows"][id] = record;
  audit_locked(document, actor, "workflow.version.saved", id, {{"version", number}});
  save_locked(document);
  return record;
}

// Copies the template out under the lock and creates a new workflow from it through save_workflow,
// so it is checked, numbered and audited like any other.
kit::Json AutomationStore::from_template(std::string_view template_id, std::string_view actor) {
  kit::Json source;
  {
    // The block ends the lock before save_workflow takes the same mutex. std::mutex is not
    // recursive, so calling it with the lock still held would be undefined behaviour, typically a
    // deadlock.
    std::lock_guard lock(mutex_);
    const kit::Json document = load_locked();
    const kit::Json& found = common::member(document.at("templates"), template_id);
    if (!found.is_object()) throw WorkflowValidationError(kTemplateMissing);
    source = found;
  }
  kit::Json value = {
      {"name", common::member(source, "name")},
      {"description", ""},
      {"trigger", common::member(source, "trigger")},
      {"conditions", common::member(source, "conditions")},
      {"actions", common::member(source, "actions")},
      {"approval_roles", common::member(source, "approval_roles")},
      {"deadline_hours", common::member(source, "deadline_hours")},
  };
  return save_workflow(value, actor);
}

// Stores its result, because activate later searches the stored simulations for one of the newest
// version.
kit::Json AutomationStore::simulate(std::string_view workflow_id, const kit::Json& context,
                                    std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  const kit::Json& workflow = workflow_or_refuse(document, workflow_id);
  const kit::Json& versions = list_member(workflow, "versions");
  if (versions.empty()) throw WorkflowValidationError(kWorkflowMissing);
  // The newest version is the last one, since save_workflow appends. It need not be the active
  // one.
  const kit::Json& version = versions.back();
  const kit::Json& definition = common::member(version, "definition");

  Evaluation evaluation = evaluate(definition, context);
  kit::Json actions = kit::Json::array();
  // The actions are previewed only when the conditions hold; otherwise the simulation lists none
  // and the trace ends with the conditions.
  if (evaluation.matched) actions = list_member(definition, "actions");
  for (const kit::Json& action : actions) {
    evaluation.trace.push_back(
        {{"node", "action"}, {"definition", action}, {"mode", "preview"}, {"executed", false}});
  }

  const std::string id = kit::uuid4_hex();
  // "success" states that the dry run got this far, "matched" whether the conditions held.
  // activate asks for success alone, so a context that does not match still counts as a
  // simulation. The context itself is not stored, only its fingerprint.
  kit::Json simulation = {
      {"id", id},
      {"workflow_id", workflow_id},
      {"version", common::member(version, "number")},
      {"success", true},
      {"matched", evaluation.matched},
      {"context_fingerprint", fingerprint(context)},
      {"actions", std::move(actions)},
      {"trace", std::move(evaluation.trace)},
      {"created_by", actor},
      {"created_at", now()},
  };
  document["simulations"][id] = simulation;
  audit_locked(document, actor, "workflow.simulated", workflow_id,
               {{"simulation_id", id}, {"matched", simulation["matched"]}});
  save_locked(document);
  return simulation;
}

kit::Json AutomationStore::activate(std::string_view workflow_id, std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& workflow = workflow_or_refuse(document, workflow_id);
  // A copy, since the record it comes from is written to below.
  const kit::Json latest = common::member(workflow, "latest_version");
  const kit::Json& simulations = document["simulations"];
  // One successful simulation is enough, however old, as long as its version equals the latest.
  // Saving raises latest_version, say from 2 to 3, and simulations of version 2 then no longer
  // count.
  const bool simulated =
      std::any_of(simulations.begin(), simulations.end(), [&](const kit::Json& simulation) {
        return simulation.is_object() && common::member(simulation, "workflow_id") == workflow_id &&
               json_equal(common::member(simulation, "version"), latest) &&
               common::member(simulation, "success") == true;
      });
  // The null test matters because two null versions compare as equal: a workflow without
  // latest_version could otherwise be matched by a simulation without a version.
  if (latest.is_null() || !simulated) throw WorkflowValidationError(kNotSimulated);

  workflow["status"] = "active";
  workflow["active_version"] = latest;
  workflow["updated_by"] = actor;
  workflow["updated_at"] = now();
  // Copied after the last change, so the caller gets the record as it is saved.
  const kit::Json record = workflow;
  audit_locked(document, actor, "workflow.activated", workflow_id, {{"version", latest}});
  save_locked(document);
  return record;
}

// Only the status changes. The active version stays recorded, and the status alone keeps
// execute_event from using it. Activating again goes through the same simulation check.
kit::Json AutomationStore::deactivate(std::string_view workflow_id, std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& workflow = workflow_or_refuse(document, workflow_id);
  workflow["status"] = "inactive";
  const kit::Json record = workflow;
  audit_locked(document, actor, "workflow.deactivated", workflow_id, kit::Json::object());
  save_locked(document);
  return record;
}

kit::Json AutomationStore::execute_event(std::string_view event, const kit::Json& context,
                                         std::string_view actor) {
  const std::string created_by = actor.empty() ? std::string("system") : std::string(actor);
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  const std::string context_fingerprint = fingerprint(context);

  // Runs are collected first and entered into the document after the loop, so the document is not
  // changed while references into it are in use.
  std::vector<std::pair<std::string, kit::Json>> runs;  // workflow id, run
  for (const auto& [workflow_id, workflow] : document["workflows"].items()) {
    if (!workflow.is_object() || common::member(workflow, "status") != "active") continue;
    const kit::Json& active = common::member(workflow, "active_version");
    const kit::Json& versions = list_member(workflow, "versions");
    // The number comes from the file and is used as an index below, so it must lie between 1 and
    // the count of versions. With three versions, 2 selects index 1, while 0 or 4 skips the
    // workflow without failing the event for the others.
    if (!active.is_number_integer() || active.get<std::int64_t>() < 1 ||
        active.get<std::int64_t>() > static_cast<std::int64_t>(versions.size())) {
      continue;
    }
    const kit::Json& version = versions[static_cast<std::size_t>(active.get<std::int64_t>() - 1)];
    const kit::Json& definition = common::member(version, "definition");
    // The event name must be equal to the trigger, with no patterns and no case folding.
    if (common::member(common::member(definition, "trigger"), "event") != event) continue;
    if (!evaluate(definition, context).matched) continue;

    const kit::Json& roles = list_member(definition, "approval_roles");
    // Approval roles decide the run's start: with at least one it waits and its receipts are
    // pending; with none it is completed and its receipts are accepted at once.
    const bool waiting = !roles.empty();
    kit::Json receipts = kit::Json::array();
    for (const kit::Json& action : list_member(definition, "actions")) {
      receipts.push_back({{"type", common::member(action, "type")},
                          {"target", common::member(action, "target")},
                          {"status", waiting ? "pending" : "accepted"}});
    }
    // Version and roles are copied into the run. A later save of the workflow therefore does not
    // change who may decide a run that is already waiting.
    runs.emplace_back(workflow_id, kit::Json{
                                       {"id", kit::uuid4_hex()},
                                       {"workflow_id", workflow_id},
                                       {"version", common::member(version, "number")},
                                       {"event", event},
                                       {"context_fingerprint", context_fingerprint},
                                       {"status", waiting ? "waiting_approval" : "completed"},
                                       {"approval_roles", roles},
                                       {"action_receipts", std::move(receipts)},
                                       {"created_by", created_by},
                                       {"created_at", now()},
                                   });
  }

  kit::Json created = kit::Json::array();
  for (auto& [workflow_id, run] : runs) {
    const std::string run_id = run["id"].get<std::string>();
    // The document gets a copy first; the run itself is moved into the result afterwards, once its
    // id has been read.
    document["runs"][run_id] = run;
    audit_locked(document, created_by, "workflow.event.matched", workflow_id, {{"run_id", run_id}});
    created.push_back(std::move(run));
  }
  save_locked(document);
  return created;
}

// Checks in a fixed order: the run must exist, it must still be waiting, and only then are the
// roles looked at. Nothing is changed before the three have passed.
kit::Json AutomationStore::decide_run(std::string_view run_id, bool approved,
                                      std::string_view actor,
                                      const std::vector<std::string>& roles) {
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& runs = document["runs"];
  const auto found = runs.find(run_id);
  if (found == runs.end() || !found->is_object()) throw WorkflowValidationError(kRunMissing);
  kit::Json& run = *found;
  // Either decision replaces this status, so a run can be decided only once.
  if (common::member(run, "status") != "waiting_approval") {
    throw WorkflowValidationError(kNotWaiting);
  }
  const kit::Json& approval_roles = list_member(run, "approval_roles");
  // One shared role is enough. "admin" is accepted even when the run does not list it.
  const bool allowed = std::any_of(roles.begin(), roles.end(), [&](const std::string& role) {
    return role == "admin" ||
           std::any_of(approval_roles.begin(), approval_roles.end(),
                       [&](const kit::Json& approval) { return approval == role; });
  });
  if (!allowed) throw kit::PermissionError(kNoApprovalRole);

  run["status"] = approved ? "completed" : "rejected";
  run["decided_by"] = actor;
  run["decided_at"] = now();
  // The receipts follow the decision, from pending to accepted or cancelled. Entries of an
  // unexpected type are left as they are and do not block the decision.
  if (run["action_receipts"].is_array()) {
    for (kit::Json& receipt : run["action_receipts"]) {
      if (receipt.is_object()) receipt["status"] = approved ? "accepted" : "cancelled";
    }
  }
  const kit::Json decided = run;
  // Filed under the workflow's id with the run in the detail, as execute_event does, so both
  // entries of a run name the same entity.
  audit_locked(document, actor, approved ? "workflow.run.approved" : "workflow.run.rejected",
               common::text_of(common::member(decided, "workflow_id")), {{"run_id", run_id}});
  save_locked(document);
  return decided;
}

}  // namespace kd::records::automation
