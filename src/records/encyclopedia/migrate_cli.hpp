#pragma once

// The operator's view of the encyclopedia migration: one run over the default store, the summary
// as JSON and one German line that says whether everything came over.

#include <iosfwd>
#include <string>

#include "kit/json.hpp"

namespace kd::records::encyclopedia {

struct MigrationOutcome {
  std::string line;
  int exit_status = 0;
};

// Failed sources first, then images that did not come over, else success.
MigrationOutcome migration_outcome(const kit::Json& summary);

// Builds the default store, runs the migration once, prints the summary (two-space JSON) and the
// outcome line to `out`, and answers the exit status. A run that fails as a whole prints its
// error to `err` and answers 1.
int migrate_cli(std::ostream& out, std::ostream& err);

}  // namespace kd::records::encyclopedia
