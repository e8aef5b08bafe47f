// Records the outcome of a backup run or a restore drill in the reliability store of the control
// data root and prints the stored record as one JSON line. Exit status 2 on a usage error, in which
// case nothing is recorded.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/file_modes.hpp"
#include "kit/json.hpp"
#include "records/reliability/reliability_store.hpp"

namespace {

constexpr int kUsageError = 2;

std::filesystem::path control_data_root() {
  const char* configured = std::getenv("KAVODRELL_CONTROL_DATA");
  return configured != nullptr ? std::filesystem::path(configured)
                               : std::filesystem::path("/var/lib/kavodrell-core/control");
}

// A whole number that fits the record, checked on the text before it is converted: the
// conversion alone would take one beyond 64 bits as the largest number instead of refusing it.
const CLI::Validator kWholeNumber(
    [](const std::string& text) -> std::string {
      std::string_view digits = text;
      if (digits.starts_with('+')) digits.remove_prefix(1);
      std::int64_t value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return "Keine ganze Zahl im zulaessigen Bereich: " + text;
      }
      return {};
    },
    "INT");

struct BackupOptions {
  std::string status;
  std::int64_t bytes = 0;
  bool encrypted = false;
  bool external = false;
  bool verified = false;
  std::string evidence;
};

struct RestoreOptions {
  std::string status;
  std::string backup_id;
  std::int64_t rto_seconds = 0;
  std::int64_t records = 0;
  std::string evidence;
};

int run(int argc, char** argv) {
  CLI::App app{"KavoDrell Zuverlaessigkeitsnachweise"};
  app.failure_message(CLI::FailureMessage::help);
  app.require_subcommand(1, 1);
  const auto status_values = CLI::IsMember({"completed", "failed"});

  BackupOptions backup;
  CLI::App* backup_command = app.add_subcommand("backup", "Backuplauf dokumentieren");
  backup_command->add_option("--status", backup.status)->required()->check(status_values);
  backup_command->add_option("--bytes", backup.bytes)->check(kWholeNumber);
  backup_command->add_flag("--encrypted", backup.encrypted);
  backup_command->add_flag("--external", backup.external);
  backup_command->add_flag("--verified", backup.verified);
  backup_command->add_option("--evidence", backup.evidence)->required();

  RestoreOptions restore;
  CLI::App* restore_command = app.add_subcommand("restore", "Restore-Probe dokumentieren");
  restore_command->add_option("--status", restore.status)->required()->check(status_values);
  restore_command->add_option("--backup-id", restore.backup_id);
  restore_command->add_option("--rto-seconds", restore.rto_seconds)->check(kWholeNumber);
  restore_command->add_option("--records", restore.records)->check(kWholeNumber);
  restore_command->add_option("--evidence", restore.evidence)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    // Help asked for is no error; every real parse failure is a usage error.
    return code == 0 ? 0 : kUsageError;
  }

  kd::records::reliability::ReliabilityStore store(control_data_root() / "reliability");
  kd::kit::Json record;
  if (backup_command->parsed()) {
    record = store.record_backup({{"status", backup.status},
                                  {"bytes", backup.bytes},
                                  {"encrypted", backup.encrypted},
                                  {"external_copy", backup.external},
                                  {"verified", backup.verified},
                                  {"evidence", backup.evidence}},
                                 "system:backup");
  } else {
    record = store.record_restore_drill({{"status", restore.status},
                                         {"backup_id", restore.backup_id},
                                         {"isolated", true},
                                         {"rto_seconds", restore.rto_seconds},
                                         {"records_verified", restore.records},
                                         {"evidence", restore.evidence}},
                                        "system:restore-drill");
  }
  std::cout << kd::kit::dump_python(record) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Member data and secrets: everything this program creates is its owner's alone.
  kd::kit::use_owner_only_file_modes();
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "Fehler: " << error.what() << '\n';
    return 1;
  }
}
