// Runs the encyclopedia migration once over the default store and reports whether every species
// and image came over.

#include <CLI/CLI.hpp>

#include <iostream>

#include "kit/file_modes.hpp"
#include "records/encyclopedia/migrate_cli.hpp"

int main(int argc, char** argv) {
  // Member data and secrets: everything this program creates is its owner's alone.
  kd::kit::use_owner_only_file_modes();
  CLI::App app{"KavoDrell Enzyklopaedie-Migration"};
  CLI11_PARSE(app, argc, argv);
  return kd::records::encyclopedia::migrate_cli(std::cout, std::cerr);
}
