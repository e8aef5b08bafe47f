/*
 * Runs the finance migration in two ways: in process with string streams for its output, and as
 * the built tool started through the shell. A successful run prints one line of JSON and ends with
 * 0; a failure prints its message to the error stream and ends with 1. The tests then look into
 * the finance folder below a temporary root to see what was written and that a repeat changes
 * nothing.
 */
#include "records/finance/finance_migration.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "support/temp_home.hpp"

#ifndef KD_FINANCE_MIGRATE_TOOL
#error "KD_FINANCE_MIGRATE_TOOL must name the finance migration tool"
#endif

namespace kd::records::finance {
namespace {

// status is the return value of the migration itself, not a wait status as in run_tool.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun migrate_under(const std::filesystem::path& control_root) {
  std::ostringstream out;
  std::ostringstream err;
  // The run has to finish before the streams are copied into the result.
  const int status = run_finance_migration(control_root, out, err);
  return {status, out.str(), err.str()};
}

std::size_t journal_line_count(const std::filesystem::path& finance) {
  const auto text = kit::read_text_file(finance / "journal.jsonl");
  // Counts line feeds, so a last line without one would not be counted. A missing journal gives 0.
  return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
}

class FinanceMigrationToolTest : public kd::test::TempHomeTest {};

TEST_F(FinanceMigrationToolTest, TwoRunsOnAFreshRootMigrateOnce) {
  const ToolRun first = migrate_under(control_data());
  EXPECT_EQ(first.status, 0);
  // from_version 0 stands for a root without finance.json, where there is nothing to back up.
  EXPECT_EQ(first.out,
            "{\"from_version\": 0, \"to_version\": 2, \"changed\": true, \"backup\": \"\"}\n");
  EXPECT_EQ(first.err, "");
  const std::filesystem::path finance = control_data() / "finance";
  EXPECT_TRUE(std::filesystem::is_regular_file(finance / "finance.json"));
  EXPECT_TRUE(std::filesystem::is_directory(finance / "attachments"));
  EXPECT_EQ(journal_line_count(finance), 1u);

  const ToolRun second = migrate_under(control_data());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out,
            "{\"from_version\": 2, \"to_version\": 2, \"changed\": false, \"backup\": \"\"}\n");
  // The repeat finds version 2 and appends no second entry.
  EXPECT_EQ(journal_line_count(finance), 1u);
}

TEST_F(FinanceMigrationToolTest, AnOlderFileIsReportedWithItsBackup) {
  const std::filesystem::path finance = control_data() / "finance";
  std::filesystem::create_directories(finance);
  // A file without a version counts as version 1, which also gives the backup its name.
  kit::atomic_write(finance / "finance.json", "{\"accounts\": []}");
  const ToolRun run = migrate_under(control_data());
  EXPECT_EQ(run.status, 0);
  const kit::Json result = kit::Json::parse(run.out);
  EXPECT_EQ(result["from_version"], 1);
  EXPECT_EQ(result["changed"], true);
  EXPECT_EQ(result["backup"], (finance / "finance.v1.backup.json").string());
}

TEST_F(FinanceMigrationToolTest, AFailurePrintsOnlyTheErrorAndExitsWithOne) {
  const std::filesystem::path finance = control_data() / "finance";
  std::filesystem::create_directories(finance);
  // Valid JSON, but a list where the document must be an object.
  kit::atomic_write(finance / "finance.json", "[]");
  const ToolRun run = migrate_under(control_data());
  EXPECT_EQ(run.status, 1);
  // A caller that parses the output never gets a half result along with an error.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Der Finanzdatenbestand ist beschädigt.\n");
}

TEST_F(FinanceMigrationToolTest, TheRootComesFromTheEnvironment) {
  EXPECT_EQ(control_data_root(), control_data());
  env_.set("KAVODRELL_CONTROL_DATA", " mit Leerzeichen ");
  // The value is taken as it stands; the spaces at both ends are not trimmed.
  EXPECT_EQ(control_data_root(), std::filesystem::path(" mit Leerzeichen "));
  env_.set("KAVODRELL_CONTROL_DATA", "");
  EXPECT_EQ(control_data_root() / "finance", std::filesystem::path("finance"));
  env_.unset("KAVODRELL_CONTROL_DATA");
  // With the variable removed, the built-in path applies.
  EXPECT_EQ(control_data_root(), std::filesystem::path("/var/lib/kavodrell-core/control"));
}

std::string run_tool(const std::string& arguments, int& status) {
  // The quotes keep a tool path with spaces in one piece. The arguments stay unquoted so the shell
  // can act on a redirection in them.
  const std::string command = std::string("'") + KD_FINANCE_MIGRATE_TOOL + "' " + arguments;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  // pclose waits for the tool and returns a wait status, which needs the W macros to read; -1
  // means the tool could not be started or waited for.
  status = pipe != nullptr ? ::pclose(pipe) : -1;
  return out;
}

TEST_F(FinanceMigrationToolTest, TheToolIgnoresItsCommandLine) {
  int status = -1;
  // Neither option has an effect: no help text appears, and the root still comes from the
  // environment the tool inherits, not from /nicht/hier.
  EXPECT_EQ(run_tool("--help --root /nicht/hier", status),
            "{\"from_version\": 0, \"to_version\": 2, \"changed\": true, \"backup\": \"\"}\n");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(control_data() / "finance" / "finance.json"));
  EXPECT_EQ(run_tool("", status),
            "{\"from_version\": 2, \"to_version\": 2, \"changed\": false, \"backup\": \"\"}\n");

  kit::atomic_write(control_data() / "finance" / "finance.json", "{kaputt");
  // The pipe carries standard output alone; the redirection keeps the expected error message out
  // of the test's own output.
  EXPECT_EQ(run_tool("2>/dev/null", status), "");
  // The exit code has a meaning only if the tool ended by itself and not by a signal.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace kd::records::finance
