/*
 * Keeps projects, their impact metrics and generated reports in one JSON document, and builds a
 * sorted workspace view and a CSV text from them. Each operation on the document checks the
 * caller's role first. The writing ones then load, change and save under mutex_, so a refusal on
 * the way leaves the file unchanged. A metric refers to its project by id, while a report holds
 * full copies of the project and its metrics. The CSV step works from such a report alone and does
 * not open the file.
 */
#include "records/impact_projects/impact_project_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/csv.hpp"
#include "kit/money.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/fields.hpp"
#include "records/common/stored_records.hpp"
#include "records/common/values.hpp"

namespace kd::records::impact_projects {

namespace {

using common::find_record;
using common::holds_role;
using common::member;
using common::NulCharacters;
using common::stored_text;
using kit::Json;

constexpr std::string_view kReadDenied = "Projekt- und Wirkungsdaten sind nicht freigegeben.";
constexpr std::string_view kChangeDenied =
    "Projekt- und Wirkungsdaten dürfen nicht verändert werden.";
constexpr std::string_view kProjectRequired =
    "Titel, Projektziel und verantwortliche Person sind erforderlich.";
constexpr std::string_view kUnknownStatus = "Unbekannter Projektstatus.";
constexpr std::string_view kMetricRequired =
    "Jede Wirkungskennzahl benötigt Wert, Einheit, Quelle, Zeitraum und Verantwortlichen.";
constexpr std::string_view kLinkedProjectNotFound = "Das verknüpfte Projekt wurde nicht gefunden.";
constexpr std::string_view kProjectNotFound = "Das Projekt wurde nicht gefunden.";
constexpr std::string_view kIncompleteSources =
    "Der Bericht enthält Wirkungskennzahlen ohne vollständigen Herkunftsnachweis.";
constexpr std::string_view kDamaged = "Die Projekt- und Wirkungsakte ist beschädigt.";

constexpr std::size_t kActorLimit = 160;
constexpr std::size_t kIdLimit = 80;

// Marked as not returning, so code after a failed check, such as the use of a looked-up pointer,
// can rely on the check having passed.
[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

void require_reader(const RoleKeys& roles) {
  if (!holds_role(roles, READER_ROLES)) {
    throw ImpactProjectAccessError(std::string(kReadDenied));
  }
}

void require_manager(const RoleKeys& roles) {
  if (!holds_role(roles, MANAGER_ROLES)) {
    throw ImpactProjectAccessError(std::string(kChangeDenied));
  }
}

// Texts are kept as they came, only trimmed and cut; NUL characters included.
std::string text(const Json& values, std::string_view key, std::size_t limit) {
  return common::clean_text(member(values, key), limit, key, NulCharacters::kKept);
}

Json entries(const Json& values, std::string_view key, std::size_t limit) {
  return Json(common::clean_text_entries(member(values, key), limit, key, NulCharacters::kKept));
}

std::string actor_text(std::string_view actor) {
  return common::clean_text(actor, kActorLimit, NulCharacters::kKept);
}

// The given whole number of cents; a text holding one counts, a fraction is cut toward zero and a
// negative result is 0. Capped at the money limit, so that the workspace's sum stays exact.
std::int64_t budget_cents(const Json& value) {
  constexpr std::string_view kField = "budget_cents";
  std::int64_t cents = 0;
  // A JSON float is handled separately because it may carry a fraction or exceed the integer
  // range: 1250.9 becomes 1250 and -0.5 becomes 0.
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(number) || number >= 9.2233720368547758e18 ||
        number < -9.2233720368547758e18) {
      common::refuse_field(kField, "ist keine ganze Zahl");
    }
    // Converting a double outside the integer's range is undefined behaviour, so the range test
    // has to stay ahead of this cast.
    cents = static_cast<std::int64_t>(number);
  } else {
    // A budget that was not given counts as 0.
    cents = common::whole_number_field(value, kField).value_or(0);
  }
  if (cents > kit::kMaxMoneyCents) {
    common::refuse_field(kField, "ist zu groß");
  }
  // The upper limit refuses while the lower one corrects: too large a budget throws, but -500 is
  // stored as 0.
  return std::max<std::int64_t>(cents, 0);
}

// Always the seven lists: each id cut to 180, empties dropped, sorted by code point, unique.
Json links_of(const Json& value) {
  // Lists under keys outside LINK_KEYS are dropped, and a missing list becomes an empty one, so
  // stored projects all have the same link shape.
  const Json given = common::object_field(value, "links");
  Json links = Json::object();
  for (const char* key : LINK_KEYS) {
    std::vector<std::string> ids =
        common::clean_text_entries(member(given, key), 180, key, NulCharacters::kKept);
    // Byte order of UTF-8 is code point order.
    std::sort(ids.begin(), ids.end());
    // unique removes neighbouring duplicates only, so it depends on the sort before it: "b", "a",
    // "b" sorts to "a", "b", "b" and ends as "a", "b".
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    links[key] = std::move(ids);
  }
  return links;
}

void append_event(Json& project, const std::string& now, const std::string& actor,
                  std::string_view action, std::string_view detail) {
  // Changes the project in place and does not save; the caller has to write the document
  // afterwards. An empty actor is recorded as "system" here, though the record's own "created_by"
  // or "updated_by" keeps the empty text.
  common::list_member(project, "history", kDamaged)
      .push_back({{"at", now},
                  {"by", actor.empty() ? std::string("system") : actor},
                  {"action", action},
                  {"detail", common::clean_text(detail, 500, NulCharacters::kKept)}});
}

std::int64_t stored_budget(const Json& project) {
  const Json& value = member(project, "budget_cents");
  // Reading is more lenient than budget_cents: a stored value that is negative or not an integer
  // counts as 0, so one odd record does not block the whole workspace.
  return value.is_number_integer() ? std::max<std::int64_t>(value.get<std::int64_t>(), 0) : 0;
}

bool verified(const Json& metric) {
  const Json& value = member(metric, "verified");
  // Only a JSON true counts; a stored 1 or "true" is unverified. add_metric writes a real boolean,
  // so its own records meet this.
  return value.is_boolean() && value.get<bool>();
}

// A field of the report as CSV text: absent values are empty fields, and texts from members are
// written so that a spreadsheet shows them instead of running them.
std::string csv_text(const Json& value) {
  if (value.is_string()) {
    // Applied to strings alone; numbers and booleans are converted by text_of without this step.
    return kit::csv_inert_text(value.get_ref<const std::string&>());
  }
  return value.is_null() ? std::string() : common::text_of(value);
}

Json empty_document() {
  return {{"version", 1},
          {"projects", Json::object()},
          {"metrics", Json::object()},
          {"reports", Json::object()}};
}

}  // namespace

ImpactProjectStore::ImpactProjectStore(std::filesystem::path path, const kit::Clock& clock,
                                       kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system) {}

Json ImpactProjectStore::load_locked() const {
  // The caller has to hold mutex_ here and in save_locked, and a writer has to keep it from load
  // to save, or two changes could each start from the same document and one would be lost.
  return common::load_checked_document(file_system_, path_, empty_document(), kDamaged);
}

void ImpactProjectStore::save_locked(const Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

Json ImpactProjectStore::save_project(const Json& values, const RoleKeys& roles,
                                      std::string_view actor, std::string_view project_id) {
  // The role comes before the values, so a caller without the right gets the access error even
  // when the input is also incomplete.
  require_manager(roles);
  const Json& v = common::values_object(values);
  std::string title = text(v, "title", 240);
  std::string goal = text(v, "goal", 4000);
  std::string responsible = text(v, "responsible", 200);
  if (title.empty() || goal.empty() || responsible.empty()) {
    refuse(kProjectRequired);
  }
  std::string status = common::lower(text(v, "status", 40));
  // The default is filled in before the membership test, so a project saved without a status
  // becomes "planned". That applies to updates too: the stored status is not carried over.
  if (status.empty()) {
    status = "planned";
  }
  if (!common::contains(PROJECT_STATUSES, status)) {
    refuse(kUnknownStatus);
  }
  // The whole record from the values, checked before the file is read.
  Json measures = entries(v, "measures", 1000);
  std::string starts_on = text(v, "starts_on", 20);
  std::string ends_on = text(v, "ends_on", 20);
  const std::int64_t budget = budget_cents(member(v, "budget_cents"));
  Json evidence = entries(v, "evidence", 500);
  Json links = links_of(member(v, "links"));
  std::string id = common::clean_text(project_id, kIdLimit, NulCharacters::kKept);
  // The id argument wins over an "id" inside the values; the latter is used when the argument is
  // empty.
  if (id.empty()) {
    id = text(v, "id", kIdLimit);
  }

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // An id is generated only when neither place gave one. A given id that matches no project
  // creates a new project under that id.
  if (id.empty()) {
    id = kit::uuid4_hex();
  }
  Json& projects = document["projects"];
  // Points into the loaded document, so the old creation data and history have to be copied out
  // before the record is overwritten below.
  const Json* existing = find_record(projects, id);
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = actor_text(actor);
  // Takes a field from the stored project if it has one, otherwise the fallback. This is how the
  // creation data and history survive an update; the other fields are replaced, and one left out
  // of the values is stored empty.
  const auto kept = [&](const char* key, Json fallback) {
    return existing != nullptr && existing->contains(key) ? (*existing)[key] : std::move(fallback);
  };
  Json project = {{"id", id},
                  {"title", std::move(title)},
                  {"goal", std::move(goal)},
                  {"measures", std::move(measures)},
                  {"responsible", std::move(responsible)},
                  {"starts_on", std::move(starts_on)},
                  {"ends_on", std::move(ends_on)},
                  {"status", status},
                  {"budget_cents", budget},
                  {"evidence", std::move(evidence)},
                  {"links", std::move(links)},
                  {"created_at", kept("created_at", now)},
                  {"created_by", kept("created_by", by)},
                  {"updated_at", now},
                  {"updated_by", by},
                  {"history", kept("history", Json::array())}};
  // Appended after the old history has been copied in, so an update adds one entry to the earlier
  // ones. The status serves as the detail text.
  append_event(project, now, by, existing != nullptr ? "updated" : "created", status);
  // A changed project keeps its place in the document.
  projects[id] = project;
  save_locked(document);
  return project;
}

Json ImpactProjectStore::add_metric(std::string_view project_id, const Json& values,
                                    const RoleKeys& roles, std::string_view actor) {
  require_manager(roles);
  const Json& v = common::values_object(values);
  std::string name = text(v, "name", 240);
  std::string value = text(v, "value", 120);
  std::string unit = text(v, "unit", 80);
  std::string source = text(v, "source", 1000);
  std::string period = text(v, "period", 120);
  std::string responsible = text(v, "responsible", 200);
  // All six texts are needed, because create_report refuses a project's report when source, period
  // or responsible is empty in one of its metrics.
  if (name.empty() || value.empty() || unit.empty() || source.empty() || period.empty() ||
      responsible.empty()) {
    refuse(kMetricRequired);
  }
  Json evidence = entries(v, "evidence", 500);
  // Any truthy input counts as verified and is reduced to a plain boolean for storing.
  const bool is_verified = kit::truthy(member(v, "verified"));

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // The id as given, untrimmed: it names an existing project.
  Json* project = find_record(document["projects"], project_id);
  if (project == nullptr) {
    refuse(kLinkedProjectNotFound);
  }
  // One timestamp serves the metric's creation, its verification and the history entry, so the
  // three agree exactly.
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = actor_text(actor);
  const std::string id = kit::uuid4_hex();
  // The verification time and person are filled in only for a verified metric; otherwise both are
  // empty texts, so the fields exist in either case.
  Json metric = {{"id", id},
                 {"project_id", std::string(project_id)},
                 {"name", name},
                 {"value", std::move(value)},
                 {"unit", std::move(unit)},
                 {"source", std::move(source)},
                 {"period", std::move(period)},
                 {"responsible", std::move(responsible)},
                 {"evidence", std::move(evidence)},
                 {"verified", is_verified},
                 {"verified_at", is_verified ? now : std::string()},
                 {"verified_by", is_verified ? by : std::string()},
                 {"created_at", now},
                 {"created_by", by}};
  // Written through the pointer into the loaded document, so the project's history entry and the
  // new metric reach the file in the same save.
  append_event(*project, now, by, "metric-added", name);
  document["metrics"][id] = metric;
  save_locked(document);
  return metric;
}

Json ImpactProjectStore::workspace(const RoleKeys& roles) {
  require_reader(roles);
  Json document;
  {
    // The lock covers the load alone. Sorting and counting below work on this call's own copy, so
    // other callers are not held up by them.
    std::lock_guard lock(mutex_);
    document = load_locked();
  }

  // Sort keys are computed once per project instead of in each comparison. The record pointer
  // stays valid because the document is not changed after loading.
  struct ProjectEntry {
    std::string status;
    std::string folded_title;
    const Json* record;
  };
  std::vector<ProjectEntry> projects;
  std::int64_t active = 0;
  std::int64_t budget = 0;
  for (const Json& project : document["projects"]) {
    // Entries that are not objects are left out of the list and of the counts, so "projects_total"
    // matches the number of projects returned.
    if (!project.is_object()) {
      continue;
    }
    std::string status = stored_text(project, "status");
    if (status == "active") {
      ++active;
    }
    // A cancelled project is still listed and counted, but its budget is not. Planned 200000,
    // active 500000 and cancelled 100000 give a budget of 700000 and a total of 3.
    if (status != "cancelled") {
      // Saturates instead of overflowing on a file written by other hands.
      const std::int64_t term = stored_budget(project);
      // Neither budget nor term is negative, so the subtraction cannot overflow and shows
      // beforehand whether the addition would.
      budget = term > std::numeric_limits<std::int64_t>::max() - budget
                   ? std::numeric_limits<std::int64_t>::max()
                   : budget + term;
    }
    projects.push_back({std::move(status), kit::casefold(stored_text(project, "title")), &project});
  }
  // Byte order of UTF-8 is code point order.
  std::stable_sort(projects.begin(), projects.end(),
                   [](const ProjectEntry& a, const ProjectEntry& b) {
                     // Status is compared first and as text, so "active" projects come before
                     // "planned" ones; within a status the case-folded title decides, and full
                     // ties keep document order.
                     return std::tie(a.status, a.folded_title) < std::tie(b.status, b.folded_title);
                   });

  std::vector<const Json*> metrics;
  std::int64_t metrics_verified = 0;
  for (const Json& metric : document["metrics"]) {
    if (!metric.is_object()) {
      continue;
    }
    if (verified(metric)) {
      ++metrics_verified;
    }
    metrics.push_back(&metric);
  }
  // The reversed comparison puts the newest first. It compares timestamps as text, which works
  // while they share one format; metrics with equal times keep their document order.
  std::stable_sort(metrics.begin(), metrics.end(), [](const Json* a, const Json* b) {
    return stored_text(*a, "created_at") > stored_text(*b, "created_at");
  });

  Json project_list = Json::array();
  for (const ProjectEntry& entry : projects) {
    project_list.push_back(*entry.record);
  }
  Json metric_list = Json::array();
  for (const Json* metric : metrics) {
    metric_list.push_back(*metric);
  }
  // The sizes are read before the lists are moved into the result, since a moved-from list no
  // longer has its entries.
  const auto projects_total = static_cast<std::int64_t>(project_list.size());
  const auto metrics_total = static_cast<std::int64_t>(metric_list.size());
  return {{"projects", std::move(project_list)},
          {"metrics", std::move(metric_list)},
          {"summary",
           {{"projects_total", projects_total},
            {"projects_active", active},
            {"budget_cents", budget},
            {"metrics_total", metrics_total},
            {"metrics_verified", metrics_verified}}}};
}

Json ImpactProjectStore::create_report(std::string_view project_id, const RoleKeys& roles,
                                       std::string_view actor) {
  require_manager(roles);
  // Held until the report is saved, so the project and metrics copied into it belong to the same
  // state of the file.
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json* project = find_record(document["projects"], project_id);
  if (project == nullptr) {
    refuse(kProjectNotFound);
  }
  Json metrics = Json::array();
  for (const Json& metric : document["metrics"]) {
    if (stored_text(metric, "project_id") != project_id) {
      continue;
    }
    // add_metric always fills these; the check guards against records written otherwise.
    for (const char* key : {"source", "period", "responsible"}) {
      // One incomplete metric refuses the whole report, and nothing has been changed or saved at
      // that point. A project without metrics passes and gets a report with an empty list.
      if (common::is_empty_value(member(metric, key))) {
        refuse(kIncompleteSources);
      }
    }
    metrics.push_back(metric);
  }
  const std::string id = kit::uuid4_hex();
  // The project and metrics are copied by value, so later edits do not alter a report already
  // made. The project copy includes its history.
  Json report = {{"id", id},
                 {"project", *project},
                 {"metrics", std::move(metrics)},
                 {"generated_at", kit::now_iso_trimmed(clock_)},
                 {"generated_by", actor_text(actor)},
                 {"notice", REPORT_NOTICE}};
  document["reports"][id] = report;
  save_locked(document);
  return report;
}

std::string ImpactProjectStore::report_csv(const Json& report) {
  // Kept as a named local because project below refers into it and has to stay valid until the
  // last row is written.
  const Json given = common::object_field(report, "report");
  const Json& project = member(given, "project");
  kit::CsvWriter csv(
      {.delimiter = ';', .line_end = kit::CsvLineEnd::kCrlf, .byte_order_mark = true});
  csv.write_row(
      {"KavoDrell Projekt- und Wirkungsbericht", csv_text(member(given, "generated_at"))});
  csv.write_row({"Projekt", csv_text(member(project, "title"))});
  csv.write_row({"Ziel", csv_text(member(project, "goal"))});
  // A blank row separates the project's heading from the table of metrics.
  csv.write_row(std::span<const std::string>{});
  // The column order has to match the fields written in the loop, since the rows carry no names of
  // their own.
  csv.write_row({"Kennzahl", "Wert", "Einheit", "Zeitraum", "Quelle", "Verantwortlich", "Geprüft"});
  for (const Json& metric : common::list_field(member(given, "metrics"), "metrics")) {
    // Period before source, unlike the record.
    csv.write_row({csv_text(member(metric, "name")), csv_text(member(metric, "value")),
                   csv_text(member(metric, "unit")), csv_text(member(metric, "period")),
                   csv_text(member(metric, "source")), csv_text(member(metric, "responsible")),
                   verified(metric) ? "ja" : "nein"});
  }
  // A report without metrics still yields the heading and the column titles.
  return csv.take_text();
}

}  // namespace kd::records::impact_projects
