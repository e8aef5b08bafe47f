// Brings the finance store under the control data root to the current document version.
// Takes no arguments or options: whatever is given is ignored, so a cron line or a wrapper
// script that passes something cannot change what it does.

#include <CLI/CLI.hpp>

#include <iostream>

#include "kit/file_modes.hpp"
#include "records/finance/finance_migration.hpp"

int main(int argc, char** argv) {
  // Member data and secrets: everything this program creates is its owner's alone.
  kd::kit::use_owner_only_file_modes();
  CLI::App app{"Finance schema migration"};
  app.set_help_flag();
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError&) {
    // Nothing on the command line has a meaning, so nothing there can be wrong.
  }
  return kd::records::finance::run_finance_migration(kd::records::finance::control_data_root(),
                                                     std::cout, std::cerr);
}
