// Runs the evidence recorder program as a backup job would and checks what it prints and stores.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/crypto.hpp"
#include "kit/json.hpp"
#include "support/temp_home.hpp"

#ifndef KD_EVIDENCE_RECORDER
#error "KD_EVIDENCE_RECORDER must name the recorder program"
#endif

namespace {

namespace fs = std::filesystem;
using kd::kit::Json;

struct Outcome {
  // Stays at -1 if the program could not be started or was ended by a signal, a value no regular
  // exit code can take.
  int status = -1;
  std::string out;
  std::string err;
};

class EvidenceRecorderTest : public kd::test::TempHomeTest {
 protected:
  Outcome run(const std::string& arguments) const {
    const fs::path err_file = home() / "stderr.txt";
    // The arguments go into the shell command unquoted, so a test can pass several and quote them
    // itself. popen delivers only the standard output, which is why the error output is sent to a
    // file.
    const std::string command = std::string("'") + KD_EVIDENCE_RECORDER + "' " + arguments +
                                " 2>'" + err_file.string() + "'";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "popen failed";
      return outcome;
    }
    char buffer[4096];
    // Appends by the count fread returns, as the buffer has no terminating zero, and stops at the
    // first read that gives nothing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      outcome.out.append(buffer, n);
    }
    // Waits for the program to end, so the error file is complete when it is read below.
    const int raw = ::pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err_file);
    outcome.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
  }

  fs::path store_file() const { return control_data() / "reliability" / "reliability.json"; }
};

TEST_F(EvidenceRecorderTest, BackupOnAFreshControlRootPrintsTheStoredRun) {
  const Outcome outcome =
      run("backup --status completed --bytes 4096 --encrypted --verified --evidence 'Lauf 12 "
          "\xc3\xa4'");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_FALSE(outcome.out.empty());
  // The first line break must also be the last character, which allows exactly one line and
  // requires it to be ended.
  EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one line";
  const Json printed = Json::parse(outcome.out);
  EXPECT_EQ(printed["status"], "completed");
  EXPECT_EQ(printed["bytes"], 4096);
  EXPECT_EQ(printed["encrypted"], true);
  EXPECT_EQ(printed["external_copy"], false);
  EXPECT_EQ(printed["verified"], true);
  EXPECT_EQ(printed["recorded_by"], "system:backup");
  // The fingerprint is taken over the UTF-8 bytes of the argument, so the two bytes of the umlaut
  // must arrive unchanged.
  EXPECT_EQ(printed["evidence_fingerprint"], kd::kit::sha256_hex("Lauf 12 \xc3\xa4"));

  std::ifstream in(store_file());
  const Json stored = Json::parse(in);
  // The printed line has to equal the record in the file, found under the printed ID.
  EXPECT_EQ(stored["backup_runs"][printed["id"].get<std::string>()], printed);
}

TEST_F(EvidenceRecorderTest, RestoreRecordsAnIsolatedDrill) {
  const Outcome outcome = run(
      "restore --status failed --backup-id b-7 --rto-seconds 900 --records 12 --evidence Probe");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Json printed = Json::parse(outcome.out);
  EXPECT_EQ(printed["status"], "failed");
  EXPECT_EQ(printed["backup_id"], "b-7");
  // The command line does not mention isolation, so the recorder sets it for a restore by itself.
  EXPECT_EQ(printed["isolated"], true);
  EXPECT_EQ(printed["rto_seconds"], 900);
  EXPECT_EQ(printed["records_verified"], 12);
  EXPECT_EQ(printed["recorded_by"], "system:restore-drill");
}

TEST_F(EvidenceRecorderTest, UsageErrorsExitWithTwoAndRecordNothing) {
  // Covers a missing command, an unknown one, unknown options, missing or wrong values and numbers
  // that do not fit. The negative value is one below the smallest signed 64-bit number, and the
  // last restore case ends before the value of its option.
  const char* cases[] = {
      "",
      "backup --status completed --evidence x --unknown",
      "backup --status ok --evidence x",
      "backup --evidence x",
      "backup --status completed",
      "backup --status completed --bytes viele --evidence x",
      // Beyond 64 bits: never recorded as the largest number that fits.
      "backup --status completed --bytes 99999999999999999999 --evidence x",
      "restore --status completed --rto-seconds=-9223372036854775809 --evidence x",
      "restore --status completed --records 1.5 --evidence x",
      "restore --status completed --evidence x --records",
      "audit --status completed --evidence x",
  };
  for (const char* arguments : cases) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2) << arguments;
    EXPECT_TRUE(outcome.out.empty()) << arguments;
    EXPECT_NE(outcome.err.find("Usage"), std::string::npos) << arguments;
    // Checked after each case, so the first call that wrote something is the one named in the
    // output.
    EXPECT_FALSE(fs::exists(store_file())) << arguments;
  }
}

}  // namespace
