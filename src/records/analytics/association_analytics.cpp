/*
 * Turns a snapshot into key figures and keeps goals, earlier figures and export manifests in one
 * JSON document. report() computes the figures and the fingerprint without the lock, copies goals
 * and comparison values under it, builds the metrics, then locks and loads again to append. Each
 * method that changes the document loads, changes and saves it under one hold of mutex_, so calls
 * on the same service object cannot overwrite each other's changes. The fingerprint links a report
 * to its stored figures and to the manifest of its export.
 */
#include "records/analytics/association_analytics.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "kit/uuid.hpp"
#include "records/analytics/exact_decimal.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::analytics {

namespace {

using common::collection;
using common::member;
using common::text_of;
using kit::Json;

constexpr std::string_view kDamaged = "Die Vereinsanalyse-Datei ist beschädigt.";
constexpr std::string_view kUnknownFigure = "Unbekannte Kennzahl.";
constexpr std::string_view kBadGoal = "Der Zielwert ist keine gültige Zahl.";
constexpr std::string_view kSnapshotNoObject = "Die Datengrundlage muss ein JSON-Objekt sein.";
constexpr std::string_view kIncompleteReport = "Der Bericht ist unvollständig.";

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

// The records of one of the snapshot's collections; what is no list holds none, and entries that
// are no objects are passed over by every figure.
const Json& records_of(const Json& snapshot, std::string_view name) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Json kNone = Json::array();
  const Json& records = member(snapshot, name);
  return records.is_array() ? records : kNone;
}

bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// A status that is not text matches no list, so the figures defined by a negated call count such a
// record.
bool status_in(const Json& record, std::initializer_list<std::string_view> statuses) {
  const Json& status = member(record, "status");
  return status.is_string() && std::find(statuses.begin(), statuses.end(),
                                         status.get_ref<const std::string&>()) != statuses.end();
}

double count(const Json& snapshot, std::string_view name, const auto& counts) {
  std::size_t number = 0;
  for (const auto& record : records_of(snapshot, name)) {
    if (record.is_object() && counts(record)) {
      ++number;
    }
  }
  return static_cast<double>(number);
}

// Adds in decimal digits, so amounts of 0.1 and 0.2 give exactly 0.3. Reversed records count along
// with booked ones, and an amount that cannot be read as a number adds nothing.
ExactDecimal booked_sum(const Json& snapshot, std::string_view kind) {
  ExactDecimal sum;
  for (const auto& record : records_of(snapshot, "finance")) {
    if (record.is_object() && status_in(record, {"booked", "reversed"}) &&
        is_text(member(record, "kind"), kind)) {
      sum += ExactDecimal::of(member(record, "amount"));
    }
  }
  return sum;
}

const CatalogEntry* catalog_entry(std::string_view key) {
  for (const auto& entry : CATALOG) {
    if (entry.key == key) {
      return &entry;
    }
  }
  return nullptr;
}

// An empty result instead of zero lets report() tell a goal or earlier value that is absent from
// one that is really 0.
std::optional<double> number_of(const Json& value) {
  if (value.is_number()) {
    return value.get<double>();
  }
  return std::nullopt;
}

// A text cell of the board report, written so that a spreadsheet shows it instead of running it.
std::string report_text(const Json& value) {
  return value.is_string() ? kit::csv_inert_text(value.get_ref<const std::string&>())
                           : text_of(value);
}

// How the board report writes a number: Python's float text, so 12 is 12.0.
std::string report_number(const Json& value) {
  return value.is_number() ? kit::python_float_repr(value.get<double>()) : report_text(value);
}

// The report's fields the export needs; anything missing refuses the export before a file is
// written.
void check_exportable(const Json& report) {
  // board_report_csv reads these keys with operator[] on a const Json, which cannot cope with a
  // missing key, so this check has to run before it. Only the presence of the four metric keys is
  // tested, not their types. A goal is not demanded, since its cell may stay empty.
  if (!report.is_object() || member(report, "source_fingerprint").is_null() ||
      !member(report, "metrics").is_array()) {
    refuse(kIncompleteReport);
  }
  for (const auto& metric : report["metrics"]) {
    for (const char* key : {"label", "value", "source", "formula"}) {
      if (!metric.is_object() || !metric.contains(key)) {
        refuse(kIncompleteReport);
      }
    }
  }
}

std::string board_report_csv(const Json& report) {
  kit::CsvWriter csv(
      {.delimiter = ';', .line_end = kit::CsvLineEnd::kCrlf, .byte_order_mark = true});
  csv.write_row({"Kennzahl", "Wert", "Datenquelle", "Formel", "Ziel"});
  for (const auto& metric : report["metrics"]) {
    const Json& goal = member(metric, "goal");
    const std::string fields[] = {report_text(metric["label"]), report_number(metric["value"]),
                                  report_text(metric["source"]), report_text(metric["formula"]),
                                  goal.is_object() ? report_number(member(goal, "value")) : ""};
    csv.write_row(fields);
  }
  return csv.take_text();
}

// Compares created_at as text, in descending order. The stable sort leaves manifests with equal
// times in the order in which the object yields them. The sorted pairs hold pointers into
// `manifests`, so each manifest is copied once, into the result.
Json newest_first(const Json& manifests) {
  std::vector<std::pair<std::string, const Json*>> sorted;
  for (const auto& [id, manifest] : manifests.items()) {
    sorted.emplace_back(text_of(member(manifest, "created_at")), &manifest);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  Json list = Json::array();
  for (const auto& [created_at, manifest] : sorted) {
    list.push_back(*manifest);
  }
  return list;
}

// A list whenever the document was loaded: anything else there is damage.
Json& snapshot_list(Json& document) { return document["snapshots"]; }

}  // namespace

Json compute_figures(const Json& snapshot) {
  const ExactDecimal income = booked_sum(snapshot, "income");
  const ExactDecimal expense = booked_sum(snapshot, "expense");
  // Subtracts before anything becomes a double: 0.3 minus 0.1 is 0.2 here, while doubles would
  // give 0.19999999999999998.
  ExactDecimal balance = income;
  balance -= expense;

  ExactDecimal views;
  for (const auto& post : records_of(snapshot, "social")) {
    if (!post.is_object()) {
      continue;
    }
    const Json& results = member(post, "results");
    const Json& direct = member(results, "views");
    // A post contributes one of the two counts, never their sum: the direct one when it is truthy,
    // otherwise the one under insights.
    views += ExactDecimal::of(
        common::truthy(direct) ? direct : member(member(results, "insights"), "views"));
  }

  return {
      {"members.active", count(snapshot, "members",
                               [](const Json& r) {
                                 return status_in(r, {"active", "approved"});
                               })},
      {"members.pending", count(snapshot, "members",
                                [](const Json& r) {
                                  return status_in(r, {"pending", "requested"});
                                })},
      {"finance.income", income.to_double()},
      {"finance.expense", expense.to_double()},
      {"finance.balance", balance.to_double()},
      {"social.published",
       count(snapshot, "social", [](const Json& r) { return status_in(r, {"published"}); })},
      {"social.views", views.to_double()},
      {"operations.open", count(snapshot, "operations",
                                [](const Json& r) {
                                  return !status_in(r, {"closed", "cancelled", "completed"});
                                })},
      {"projects.active", count(snapshot, "impact_projects",
                                [](const Json& r) {
                                  return status_in(r, {"active", "in_progress"});
                                })},
      {"todos.open", count(snapshot, "todos",
                           [](const Json& r) {
                             return !status_in(r, {"done", "cancelled", "completed"});
                           })},
  };
}

std::string snapshot_fingerprint(const Json& snapshot) {
  // Sorting the keys makes the hash independent of the order in which an object's fields were
  // filled. The order of entries within a list still matters, so the same records gathered in
  // another order count as different data.
  return kit::sha256_hex(kit::dump_python(snapshot, {.sort_keys = true, .ensure_ascii = false}));
}

// The clock and the file system are kept as references, so objects passed in must outlive the
// service.
AssociationAnalyticsService::AssociationAnalyticsService(std::filesystem::path root,
                                                         const kit::Clock& clock,
                                                         kit::FileSystem& file_system)
    : root_(std::move(root)), clock_(clock), file_system_(file_system) {}

Json AssociationAnalyticsService::empty() {
  return {{"version", 1},
          {"goals", Json::object()},
          {"reports", Json::object()},
          {"snapshots", Json::array()}};
}

// Takes no lock itself: the callers already hold mutex_, and one thread must not lock a std::mutex
// twice. The same holds for save_locked.
Json AssociationAnalyticsService::load_locked() const {
  return common::load_checked_document(file_system_, path(), empty(), kDamaged);
}

void AssociationAnalyticsService::save_locked(const Json& document) const {
  common::save_document(file_system_, path(), document, kit::TempName::ReplaceExtension);
}

Json AssociationAnalyticsService::report(const Json& snapshot,
                                         const std::set<std::string, std::less<>>& capabilities,
                                         std::string_view period) {
  // Null stands for no data and is treated as an empty object; a list, text or number is refused
  // before the document is touched.
  if (!snapshot.is_null() && !snapshot.is_object()) {
    refuse(kSnapshotNoObject);
  }
  static const Json kNoData = Json::object();
  const Json& data = snapshot.is_null() ? kNoData : snapshot;
  // Computes the whole catalog, whatever the caller may see, because the stored values serve as
  // the comparison for later callers with other capabilities.
  const Json figures = compute_figures(data);
  const std::string fingerprint = snapshot_fingerprint(data);

  Json goals;
  Json previous;  // the values of the last different data of this period
  {
    // This lock covers reading only. `goals` and `previous` are copies, so they outlast the
    // document and the metrics can be built without holding up other calls.
    std::lock_guard lock(mutex_);
    Json document = load_locked();
    goals = collection(document, "goals");
    const Json& snapshots = snapshot_list(document);
    // Walks from the newest entry back and skips those with the current fingerprint, so repeating
    // a report on unchanged data keeps its comparison. With A and then B stored for a period, a
    // report on B is compared with A. If nothing matches, `previous` stays null.
    for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
      if (is_text(member(*it, "period"), period) &&
          !is_text(member(*it, "source_fingerprint"), fingerprint)) {
        previous = member(*it, "values");
        break;
      }
    }
  }

  const bool sees_all = capabilities.count("*") > 0;
  Json metrics = Json::array();
  for (const auto& entry : CATALOG) {
    if (!sees_all && capabilities.count(entry.required_capability) == 0) {
      continue;
    }
    const double value = figures[std::string(entry.key)].get<double>();
    const Json& goal = member(goals, entry.key);
    Json goal_progress = nullptr;
    // A goal of 0 yields no percentage, as it would mean dividing by zero; the goal itself is
    // still returned. A value of 30 against a goal of 40 gives 75.0.
    if (const auto target = number_of(member(goal, "value")); target && *target != 0.0) {
      goal_progress = common::round_to(value / *target * 100.0, 2);
    }
    Json previous_value = nullptr;
    Json delta = nullptr;
    std::string trend = "new";
    // Without a numeric earlier value the trend stays "new", and both the earlier value and the
    // delta stay null.
    if (const auto before = number_of(member(previous, entry.key))) {
      previous_value = *before;
      // The trend is taken from the rounded difference, so that binary residue does not count as a
      // change: 0.30000000000000004 against 0.3 rounds to 0 and is "stable".
      const double difference = common::round_to(value - *before, 4);
      delta = difference;
      trend = difference > 0 ? "up" : difference < 0 ? "down" : "stable";
    }
    // The drilldown carries the complete source collection, not just the records that were
    // counted: members.active also brings the pending members along.
    const Json& collection_of_figure = member(data, entry.source);
    metrics.push_back({{"key", entry.key},
                       {"label", entry.label},
                       {"source", entry.source},
                       {"formula", entry.formula},
                       {"required_capability", entry.required_capability},
                       {"value", value},
                       {"goal", goal.is_object() ? goal : Json()},
                       {"goal_progress", std::move(goal_progress)},
                       {"previous_value", std::move(previous_value)},
                       {"delta", std::move(delta)},
                       {"trend", trend},
                       {"drilldown", common::truthy(collection_of_figure) ? collection_of_figure
                                                                          : Json::array()}});
  }

  const std::string generated_at = kit::now_iso_trimmed(clock_);
  Json answer{{"period", period},
              {"generated_at", generated_at},
              {"source_fingerprint", fingerprint},
              {"metrics", std::move(metrics)},
              {"catalog_version", kCatalogVersion}};

  std::lock_guard lock(mutex_);
  // Loaded afresh because the mutex was free in between: writing back the first copy would undo a
  // goal or an export saved meanwhile.
  Json document = load_locked();
  Json& snapshots = snapshot_list(document);
  // Looks at the newest entry alone. Reports on data A, A, B, A therefore store three entries, as
  // only the immediate repetition is left out.
  if (snapshots.empty() || !is_text(member(snapshots.back(), "source_fingerprint"), fingerprint)) {
    snapshots.push_back({{"period", period},
                         {"generated_at", generated_at},
                         {"source_fingerprint", fingerprint},
                         {"values", figures}});
    if (snapshots.size() > kMaxSnapshots) {
      // New entries go to the back, so the oldest are at the front. With 121 entries one is
      // dropped, and a longer list from the file is cut to the limit in one go.
      snapshots.erase(snapshots.begin(), snapshots.begin() + static_cast<std::ptrdiff_t>(
                                                                 snapshots.size() - kMaxSnapshots));
    }
    save_locked(document);
  }
  return answer;
}

Json AssociationAnalyticsService::save_goal(std::string_view key, const Json& value,
                                            std::string_view due_date, std::string_view actor) {
  if (catalog_entry(key) == nullptr) {
    refuse(kUnknownFigure);
  }
  double target = 0.0;
  try {
    // Null becomes NaN, so the finiteness check below refuses it together with infinite values,
    // and a goal cannot be set by leaving its value out.
    target = value.is_null() ? NAN : common::real_number(value, 0.0);
  } catch (const kit::ValueError&) {
    // Replaces the helper's own message, so every unusable target is reported with the same text.
    refuse(kBadGoal);
  }
  if (!std::isfinite(target)) {
    refuse(kBadGoal);
  }
  Json goal{{"key", key},
            {"value", target},
            {"due_date", due_date},
            {"updated_by", actor},
            {"updated_at", kit::now_iso_trimmed(clock_)}};
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // The key is known to be in the catalog by now. The index operator adds a first goal or
  // overwrites the earlier one, so no history of goals is kept.
  collection(document, "goals")[std::string(key)] = goal;
  save_locked(document);
  return goal;
}

// Both files are written before the manifest is recorded, so an exception while writing leaves no
// manifest that points to an absent file. If saving the document fails instead, the files remain
// without an entry. Each export has its own random id in the file names, which is why the writing
// needs no lock.
Json AssociationAnalyticsService::export_board_report(const Json& report, std::string_view actor) {
  check_exportable(report);
  const std::string id = kit::uuid4_hex();
  const std::filesystem::path folder = root_ / "exports";
  const std::filesystem::path csv_file = folder / ("vorstandsbericht-" + id + ".csv");
  const std::filesystem::path json_file = folder / ("vorstandsbericht-" + id + ".json");
  file_system_.create_directories(folder);
  // The report carries whole source collections, member records among them: owner-only.
  kit::write_in_place(file_system_, csv_file, board_report_csv(report), 0600);
  kit::write_in_place(file_system_, json_file, kit::dump_pretty(report, 2, true), 0600);

  Json manifest{{"id", id},
                {"created_by", actor},
                {"created_at", kit::now_iso_trimmed(clock_)},
                {"source_fingerprint", report["source_fingerprint"]},
                {"csv", csv_file.string()},
                {"json", json_file.string()}};
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  collection(document, "reports")[id] = manifest;
  save_locked(document);
  return manifest;
}

Json AssociationAnalyticsService::list_reports() {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // The result holds copies of the manifests, so it does not depend on the local document, which
  // ends with this call.
  return newest_first(collection(document, "reports"));
}

}  // namespace kd::records::analytics
