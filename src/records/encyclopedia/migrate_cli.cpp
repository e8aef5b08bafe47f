/*
 * Runs the encyclopedia import over the default store and turns its report into printed text and
 * an exit status. migration_outcome maps two counts of the summary to a line and a status, and a
 * standard exception from any step ends as status 1.
 */
#include "records/encyclopedia/migrate_cli.hpp"

#include <exception>
#include <ostream>

#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/encyclopedia/store_values.hpp"

namespace kd::records::encyclopedia {

namespace {

std::int64_t count_of(const kit::Json& summary, std::string_view key) {
  // A missing count is read as null with 0 as its fallback; one that is no whole number throws,
  // which migrate_cli answers with 1.
  return detail::whole_number(detail::member(summary, key), 0, "Die Zusammenfassung ist ungültig.");
}

}  // namespace

MigrationOutcome migration_outcome(const kit::Json& summary) {
  if (count_of(summary, "failed") > 0) {
    return {"Die Enzyklopädie-Migration enthält fehlgeschlagene Datensätze.", 1};
  }
  if (count_of(summary, "media_missing_or_failed") > 0) {
    return {
        "Mindestens ein referenziertes Enzyklopädie-Medium konnte nicht verlustfrei übernommen "
        "werden.",
        1};
  }
  return {"Die gemeinsame Tier-Enzyklopädie wurde erfolgreich validiert.", 0};
}

int migrate_cli(std::ostream& out, std::ostream& err) {
  try {
    const auto store = default_encyclopedia_store();
    const kit::Json report = store->migrate();
    // Refers into `report`, which must therefore outlive the printing below.
    const kit::Json& summary = detail::member(report, "summary");
    const MigrationOutcome outcome = migration_outcome(summary);
    out << kit::dump_pretty(summary, 2, true) << outcome.line << '\n';
    out.flush();
    return outcome.exit_status;
  } catch (const std::exception& error) {
    err << "Die Enzyklopädie-Migration ist fehlgeschlagen: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace kd::records::encyclopedia
