/*
 * Checks the file primitives that stores build on: names for temporaries and damaged files, atomic
 * replacement, whole-file reads, line appends, renames that spare an existing target, and writes
 * in place. The tests work on real files in a fresh folder, many of them through FaultyFileSystem,
 * which records the calls, fails a chosen one, or drops what was not flushed when the power is
 * cut. Afterwards they compare content, modes and the full list of names in the folder, so a
 * forgotten temporary shows up under whatever name it has.
 */
#include "kit/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::FaultyFileSystem;
using test::FsOp;

// The umask is process-wide; the expected modes below are only meaningful with a known one.
class ScopedUmask final {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  // Guards nest: a test can set its own mask while the fixture holds 022, and leaving the inner
  // scope brings 022 back.
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Read with the standard library, so the checks do not rely on the code under test.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An EXPECT, because ASSERT cannot be used in a function that returns a value. An unreadable
  // file fails the test and then reads as empty.
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mode is set after the file exists, so the umask does not change it and a test can start from
// modes such as 0666.
void spit(const fs::path& path, std::string_view content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// A directory iterator has no fixed order; sorting makes the result comparable with a written-out
// list. Subfolders are listed by name but not entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the permission bits without the file type; a failed stat fails the test and gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(FsTempSibling, FollowsTheNamingRule) {
  struct Case {
    fs::path target;
    TempName rule;
    fs::path temp;
  };
  const std::vector<Case> cases = {
      {"daten/tiere.json", TempName::AppendTmp, "daten/tiere.json.tmp"},
      {"daten/tiere.json", TempName::ReplaceExtension, "daten/tiere.tmp"},
      {"daten/tiere", TempName::ReplaceExtension, "daten/tiere.tmp"},
      {"archiv.tar.gz", TempName::ReplaceExtension, "archiv.tar.tmp"},
      {"daten/.geheim", TempName::ReplaceExtension, "daten/.geheim.tmp"},
      {"daten/tiere.tmp", TempName::AppendTmp, "daten/tiere.tmp.tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temp_sibling(c.target, c.rule), c.temp) << c.target;
  }
}

// The fraction is cut, not rounded: 02.75 seconds is stamped as 02.
TEST(FsCorruptSibling, AppendsTheCompactUtcStamp) {
  const TimePoint instant = parse_iso_utc("2025-03-31T08:15:02.750000+00:00").value();
  EXPECT_EQ(corrupt_sibling("daten/prefs.json", instant),
            fs::path("daten/prefs.json.corrupt-20250331T081502Z"));
}

// Replacing the extension of tiere.tmp gives tiere.tmp again, so the write would go straight into
// its own target. The other two paths end in no file name that a temporary could be derived from.
TEST(FsTempSibling, RefusesTargetsWithoutOwnTempName) {
  EXPECT_THROW(temp_sibling("daten/tiere.tmp", TempName::ReplaceExtension), ValueError);
  EXPECT_THROW(temp_sibling("daten/", TempName::AppendTmp), ValueError);
  EXPECT_THROW(temp_sibling("daten/..", TempName::AppendTmp), ValueError);
}

// One failing step of an atomic write and the state it must leave. The name becomes part of the
// generated test name, so it has to be unique and made of letters, digits or underscores.
struct FaultCase {
  const char* name;
  Fault fault;
  // Only the folder fsync comes after the rename.
  bool new_content_in_place;
};

// The rows follow the order of the steps. Up to and including the rename a failure must leave the
// old state; a failed folder fsync is still reported as an error, although the new content is
// already visible under the target's name.
const FaultCase kFaultCases[] = {
    {"CreateDirectories", {.at = FsOp::CreateDirectories, .error = EACCES}, false},
    {"Open", {.at = FsOp::Open, .error = EACCES}, false},
    {"Write", {.at = FsOp::Write, .error = EIO}, false},
    {"PartialWrite", {.at = FsOp::Write, .error = ENOSPC, .partial_bytes = 3}, false},
    {"Fsync", {.at = FsOp::Fsync, .error = EIO}, false},
    {"Close", {.at = FsOp::Close, .error = EIO}, false},
    {"Rename", {.at = FsOp::Rename, .error = EIO}, false},
    {"FsyncDirectory", {.at = FsOp::FsyncDirectory, .error = EIO}, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FaultCase& fault_case, std::ostream* out) { *out << fault_case.name; }

// Parameters: the fault, and whether the target existed before.
class AtomicWriteFaultTest : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {
 protected:
  test::TempDir dir_;
  FaultyFileSystem file_system_;
};

TEST_P(AtomicWriteFaultTest, FailureLeavesOldStateAndNoTemp) {
  const auto& [fault_case, target_existed] = GetParam();
  const fs::path target = dir_.path() / "daten.json";
  if (target_existed) {
    spit(target, "alter Inhalt");
  }
  file_system_.arm(fault_case.fault);

  // The last option asks for missing parent folders. The folder exists here, but without the
  // option the CreateDirectories step would not run and its fault would never fire.
  const AtomicWriteOptions options{TempName::AppendTmp, 0600, true};
  try {
    atomic_write(file_system_, target, "neuer, längerer Inhalt", options);
    FAIL() << "atomic_write meldete Erfolg";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), fault_case.fault.error) << error.what();
  }
  // Ties the error to the armed fault rather than to a real failure of the disk.
  EXPECT_TRUE(file_system_.fired());

  if (fault_case.new_content_in_place) {
    EXPECT_EQ(slurp(target), "neuer, längerer Inhalt");
  } else if (target_existed) {
    EXPECT_EQ(slurp(target), "alter Inhalt");
  } else {
    EXPECT_FALSE(fs::exists(target));
  }
  // After a failed creation the folder must be empty; otherwise it holds the target alone, with no
  // temporary beside it.
  const bool target_there = target_existed || fault_case.new_content_in_place;
  EXPECT_EQ(names_in(dir_.path()),
            target_there ? std::vector<std::string>{"daten.json"} : std::vector<std::string>{});
}

// Eight faults, each with and without an existing target, make sixteen tests with names such as
// Rename_Replacing.
INSTANTIATE_TEST_SUITE_P(AtomicWrite, AtomicWriteFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultCases), ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  (std::get<1>(param_info.param) ? "_Replacing" : "_Creating");
                         });

class AtomicWriteTest : public ::testing::Test {
 protected:
  fs::path target() const { return dir_.path() / "daten.json"; }

  // A fixed mask for the whole fixture, so default modes do not depend on the shell that starts
  // the tests.
  ScopedUmask umask_{022};
  test::TempDir dir_;
  FaultyFileSystem file_system_;
};

// The fsync must come before the rename, or after a crash the target's name could point to content
// that never reached the disk. The folder fsync must come after it, as it is what makes the new
// name last. The exact list also shows that by default no folders are created.
TEST_F(AtomicWriteTest, SyncsTheTempBeforeTheRenameAndTheFolderAfterIt) {
  spit(target(), "alt");
  atomic_write(file_system_, target(), "neu");

  EXPECT_EQ(slurp(target()), "neu");
  EXPECT_EQ(file_system_.operations(),
            (std::vector<FsOp>{FsOp::Open, FsOp::Write, FsOp::Fsync, FsOp::Close, FsOp::Rename,
                               FsOp::FsyncDirectory}));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"daten.json"});
}

// The result is the requested mode, or 0666 when none is given, minus the umask: 0644 under 077
// gives 0600, and the default under 022 gives 0644. The old target's mode plays no part, because
// the rename puts a new file in its place.
TEST_F(AtomicWriteTest, ModeComesFromTheOptionsOnly) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing_target;
    std::optional<mode_t> stale_temp;
    std::optional<mode_t> requested;
    mode_t umask;
    mode_t expected;
  };
  const std::vector<Case> cases = {
      {"new file, private", std::nullopt, std::nullopt, 0600, 022, 0600},
      {"new file, default", std::nullopt, std::nullopt, std::nullopt, 022, 0644},
      {"private target is not kept", 0600, std::nullopt, std::nullopt, 022, 0644},
      {"open target becomes private", 0644, std::nullopt, 0600, 022, 0600},
      {"stale open temp", 0600, 0666, 0600, 022, 0600},
      {"umask still applies", std::nullopt, std::nullopt, 0644, 077, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedUmask mask(c.umask);
    // The previous case leaves its target behind; in the first round there is none, which remove
    // accepts.
    fs::remove(target());
    if (c.existing_target) {
      spit(target(), "alt", *c.existing_target);
    }
    // This leftover has the fixed name of temp_sibling. The write must neither fail on it nor take
    // over its open mode.
    if (c.stale_temp) {
      spit(dir_.path() / "daten.json.tmp", "Rest eines Absturzes, länger als der neue Inhalt",
           *c.stale_temp);
    }
    atomic_write(target(), "neu", AtomicWriteOptions{TempName::AppendTmp, c.requested, false});
    EXPECT_EQ(slurp(target()), "neu");
    EXPECT_EQ(mode_of(target()), c.expected);
    if (c.stale_temp) {
      // Another writer's temp, for all this call knows: left as it is.
      EXPECT_EQ(slurp(dir_.path() / "daten.json.tmp"),
                "Rest eines Absturzes, länger als der neue Inhalt");
      fs::remove(dir_.path() / "daten.json.tmp");
    }
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"daten.json"});
  }
}

// Without the option the call fails on the missing folder and creates no part of the path, not
// even the top level.
TEST_F(AtomicWriteTest, CreatesMissingParentOnlyWhenAsked) {
  const fs::path nested = dir_.path() / "a" / "b" / "daten.json";
  try {
    atomic_write(nested, "{}");
    FAIL() << "atomic_write meldete Erfolg";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "a"));

  atomic_write(nested, "{}", AtomicWriteOptions{TempName::AppendTmp, std::nullopt, true});
  EXPECT_EQ(slurp(nested), "{}");
}

TEST_F(AtomicWriteTest, EachCallWritesThroughATempOfItsOwnNamedByTheRule) {
  struct Case {
    fs::path target;
    TempName rule;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"daten/tiere.json", TempName::AppendTmp, "tiere.json."},
      {"daten/tiere.json", TempName::ReplaceExtension, "tiere."},
  };
  for (const Case& c : cases) {
    const fs::path first = unique_temp_sibling(c.target, c.rule);
    const fs::path second = unique_temp_sibling(c.target, c.rule);
    EXPECT_NE(first, second);
    for (const fs::path& temp : {first, second}) {
      // The temporary must sit in the target's own folder, since a rename cannot move a file to
      // another file system.
      EXPECT_EQ(temp.parent_path(), c.target.parent_path());
      const std::string name = temp.filename().string();
      EXPECT_TRUE(name.starts_with(c.prefix) && name.ends_with(".tmp")) << name;
      // The 4 is the length of ".tmp". A name longer than prefix and ending together has something
      // of its own in between, which keeps two calls apart.
      EXPECT_GT(name.size(), c.prefix.size() + 4) << name;
    }
  }
}

// Every name the file system takes can be written: the temp of a long name is cut to fit (never
// inside a character), and it still comes out under the target's name.
TEST_F(AtomicWriteTest, ANameThatFitsIsWrittenHoweverLong) {
  const std::string umlauts(120, 'x');
  // The names have 255, 244, 254 and 255 bytes, so a unique part and ".tmp" have little or no room
  // without a cut. The last two contain a two-byte character, which a cut by bytes alone could
  // split.
  for (const std::string& name : {std::string(255, 'a'), std::string(239, 'b') + ".json",
                                  umlauts + "ä" + std::string(132, 'y'),
                                  std::string(237, 'c') + "ö" + std::string(16, 'z')}) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), MAX_FILE_NAME_BYTES);
    for (const TempName rule : {TempName::AppendTmp, TempName::ReplaceExtension}) {
      const fs::path temp = unique_temp_sibling(dir_.path() / name, rule);
      EXPECT_LE(temp.filename().string().size(), MAX_FILE_NAME_BYTES);
      EXPECT_TRUE(kit::is_valid_utf8(temp.filename().string()));
      atomic_write(dir_.path() / name, "Inhalt", AtomicWriteOptions{rule, std::nullopt, false});
      EXPECT_EQ(slurp(dir_.path() / name), "Inhalt");
    }
  }
  // Both rules write to the same target, so four names leave four files and no temporary.
  EXPECT_EQ(names_in(dir_.path()).size(), 4u);
}

// For 255 bytes, 238 kept letters, a dash and ".pdf" make 243 and leave 12 for the part that tells
// shortened names apart. The name without a suffix adds up the same way: 242 and the dash. In the
// umlaut row a 238th byte would be the first half of an "ä", so the cut falls back to 237. Names
// that already fit, including one of exactly 255 bytes, come back unchanged.
TEST(FsFitFileName, ShortensKeepingTheSuffixAndStaysApart) {
  const std::string long_pdf = std::string(300, 'p') + ".pdf";
  struct Case {
    std::string name;
    std::size_t max;
    std::string start;   // what the result begins with
    std::string suffix;  // and ends with
  };
  const std::vector<Case> cases = {
      {"kurz.pdf", 255, "kurz.pdf", "kurz.pdf"},
      {std::string(255, 'a'), 255, std::string(255, 'a'), ""},
      {long_pdf, 255, std::string(238, 'p') + "-", ".pdf"},
      {std::string(300, 'k'), 255, std::string(242, 'k') + "-", ""},
      // A "suffix" longer than a suffix is part of the name.
      {"a." + std::string(300, 'l'), 100, "a." + std::string(85, 'l') + "-", ""},
      // Never inside a character: "ä" is two bytes.
      {std::string(237, 'u') + "ääääääääää" + ".txt", 255, std::string(237, 'u') + "-", ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fitted = fit_file_name(c.name, c.max);
    EXPECT_LE(fitted.size(), c.max);
    EXPECT_TRUE(fitted.starts_with(c.start)) << fitted;
    EXPECT_TRUE(fitted.ends_with(c.suffix)) << fitted;
    EXPECT_TRUE(kit::is_valid_utf8(fitted));
  }
  // Two long names that differ only past the cut get two names.
  EXPECT_NE(fit_file_name(long_pdf), fit_file_name(std::string(300, 'p') + "x.pdf"));
  // The same long name must give the same short one on each call, or a file stored under it could
  // not be found again.
  EXPECT_EQ(fit_file_name(long_pdf), fit_file_name(long_pdf));
}

// What writes cut off by a crash leave behind is exactly what unique_temp_sibling names after the
// target and has not changed for LEFTOVER_TEMP_AGE: those go, every other name stays (the target,
// other files' temporaries, look-alikes), and so does a young temporary, which may be a running
// write's of another process.
TEST_F(AtomicWriteTest, OldLeftoverTempsOfTheTargetAreRemovedAndNothingElse) {
  // Moves the modification time into the past, so the test needs no waiting.
  const auto age = [](const fs::path& path, std::chrono::minutes by) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
  };
  // One minute past the limit here and one minute short of it for the running write below test
  // both sides of the age check.
  const std::chrono::minutes old = LEFTOVER_TEMP_AGE + std::chrono::minutes(1);
  for (const TempName rule : {TempName::AppendTmp, TempName::ReplaceExtension}) {
    const test::TempDir dir;
    const fs::path target = dir.path() / "tiere.json";
    spit(target, "{}");
    // These are made just as old as the real leftovers, so nothing but the name can save them.
    // Among them are a target's name with an empty middle part, one with a middle part of another
    // form, and temporaries that belong to andere.json.
    std::vector<std::string> kept = {"tiere.json",     "tiere.json.tmp.bak", "tiere.json.XYZ.tmp",
                                     "tiere.tmp.json", "andere.json.1f.tmp", "andere.1f.tmp",
                                     "tiere.json..tmp"};
    for (const std::string& name : kept) {
      spit(dir.path() / name, "x");
      age(dir.path() / name, old);
    }
    for (int i = 0; i < 3; ++i) {
      const fs::path leftover = unique_temp_sibling(target, rule);
      spit(leftover, "abgebrochen");
      age(leftover, old);
    }
    const fs::path running = unique_temp_sibling(target, rule);
    spit(running, "läuft noch");
    age(running, LEFTOVER_TEMP_AGE - std::chrono::minutes(1));
    kept.push_back(running.filename().string());
    // Makes sure the three leftovers and the running temporary got names of their own; with a
    // clash the removal below would prove less.
    EXPECT_EQ(names_in(dir.path()).size(), kept.size() + 3);
    FaultyFileSystem files;
    remove_leftover_temps(files, target, rule);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
    // One unlink per leftover: the names that stay were not even tried.
    EXPECT_EQ(files.calls(FsOp::Unlink), 3u);
  }
  // A missing folder, or a name without a temporary sibling, has nothing to remove.
  FaultyFileSystem files;
  remove_leftover_temps(files, dir_.path() / "fehlt" / "tiere.json", TempName::AppendTmp);
  // temp_sibling throws for x.tmp under this rule, but cleaning up must treat it as nothing to do.
  remove_leftover_temps(files, dir_.path() / "x.tmp", TempName::ReplaceExtension);
  EXPECT_EQ(files.calls(FsOp::Unlink), 0u);
}

// With one shared temporary, a writer could rename the file away while the other still writes it.
// Temporaries of their own let both succeed, and the last rename decides the content.
TEST_F(AtomicWriteTest, TwoThreadsWritingOneFileNeverFail) {
  std::atomic<int> failures{0};
  const auto writer = [&](char mark) {
    const std::string content(64, mark);
    for (int i = 0; i < 300; ++i) {
      try {
        atomic_write(target(), content);
      } catch (const std::exception&) {
        // Failures are counted here because an exception that leaves a thread's function ends the
        // whole process.
        ++failures;
      }
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string last = slurp(target());
  // The target holds the 64 bytes of one writer, never a mixture or a part.
  EXPECT_TRUE(last == std::string(64, 'a') || last == std::string(64, 'b'));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"daten.json"});
}

// The write fails first and then the removal of the temporary. The caller must see ENOSPC, the
// cause, and not the EACCES of the clean-up, which is tried once and not repeated.
TEST_F(AtomicWriteTest, ReportsTheFirstErrorWhenCleanUpFailsToo) {
  file_system_.arm({.at = FsOp::Write, .error = ENOSPC});
  file_system_.arm({.at = FsOp::Unlink, .error = EACCES});
  try {
    atomic_write(file_system_, target(), "neu");
    FAIL() << "atomic_write meldete Erfolg";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOSPC);
  }
  EXPECT_EQ(file_system_.calls(FsOp::Unlink), 1U);
}

// A bare file name has an empty parent path, so the folder to open for the temporary and the fsync
// has to be the current one.
TEST_F(AtomicWriteTest, RelativeTargetSyncsTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  // Catching here matters: the current folder is process-wide and must be put back even when the
  // write fails, before later tests run and the temporary folder is removed.
  EXPECT_NO_THROW(atomic_write("relativ.json", "x"));
  fs::current_path(previous);
  EXPECT_EQ(slurp(dir_.path() / "relativ.json"), "x");
}

class FsReadTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// The NUL byte in the middle would end the content early if it were handled as a C string. An
// empty file reads as an empty string, which is different from a missing one.
TEST_F(FsReadTest, ReadsWholeFilesOfAnySize) {
  std::string big(200'001, 'x');
  big[100'000] = '\0';
  const std::vector<std::string> contents = {"", "eine Zeile\n", big};
  for (const std::string& content : contents) {
    spit(dir_.path() / "f", content);
    EXPECT_EQ(read_text_file(dir_.path() / "f"), content);
    EXPECT_EQ(read_text_file_or_throw(dir_.path() / "f"), content);
  }
}

// Files under /proc report a size of 0, so a reader that trusted the size would return nothing; it
// has to read until the end.
TEST_F(FsReadTest, ReadsFilesThatReportNoSize) {
  const std::optional<std::string> status = read_text_file("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

// Only a missing file counts as an ordinary answer. Reading a folder is an error even for the
// variant that returns an optional.
TEST_F(FsReadTest, MissingIsNulloptOtherFailuresThrow) {
  const fs::path missing = dir_.path() / "fehlt.json";
  EXPECT_EQ(read_text_file(missing), std::nullopt);
  try {
    read_text_file_or_throw(missing);
    FAIL() << "kein Fehler";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1(), missing);
  }
  EXPECT_THROW(read_text_file(dir_.path()), fs::filesystem_error);
}

// write_in_place creates no parent folders; the error names the path of the file and not the
// missing folder.
TEST_F(FsReadTest, ErrorsNameThePathAndErrno) {
  const fs::path path = dir_.path() / "fehlt" / "f.txt";
  try {
    write_in_place(path, "x");
    FAIL() << "kein Fehler";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1(), path);
  }
}

// The caller passes the line without its line feed. Two lines cost two writes, so the feed is not
// written on its own, and the second call's 0644 does not loosen the mode of the existing file.
TEST(FsAppendLine, AppendsEachLineInOneWrite) {
  const ScopedUmask mask(022);
  const test::TempDir dir;
  const fs::path log = dir.path() / "protokoll.jsonl";
  FaultyFileSystem file_system;
  append_line(file_system, log, R"({"n":1})", 0600);
  append_line(file_system, log, R"({"n":2})", 0644);

  EXPECT_EQ(slurp(log), "{\"n\":1}\n{\"n\":2}\n");
  EXPECT_EQ(mode_of(log), 0600U) << "der Modus gilt nur beim Anlegen";
  EXPECT_EQ(file_system.calls(FsOp::Write), 2U);
}

// After a crash the last line may be cut off. The feed then goes in front of the new entry: the
// broken rest stays alone on its line and the new one can still be parsed. An empty file gets no
// such feed, or it would start with a blank line.
TEST(FsAppendLine, StartsANewLineAfterALastLineWithoutLineFeed) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "{\"n\":3}\n"},
      {"empty file", "", "{\"n\":3}\n"},
      {"whole last line", "{\"n\":1}\n", "{\"n\":1}\n{\"n\":3}\n"},
      {"cut-off last line", "{\"n\":1}\n{\"n\":", "{\"n\":1}\n{\"n\":\n{\"n\":3}\n"},
      {"one byte", "{", "{\n{\"n\":3}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path log = dir.path() / "protokoll.jsonl";
    if (c.before) {
      spit(log, *c.before);
    }
    FaultyFileSystem file_system;
    append_line(file_system, log, R"({"n":3})");
    EXPECT_EQ(slurp(log), c.after);
    EXPECT_EQ(file_system.calls(FsOp::Write), 1U) << "Zeilenumbruch und Eintrag in einem Schreiben";
  }
}

// Without the last byte it is unknown whether a feed is needed, and guessing could glue two
// entries together. The call therefore fails before it writes, and the file keeps its content.
TEST(FsAppendLine, AFailedLookAtTheEndWritesNothing) {
  const test::TempDir dir;
  const fs::path log = dir.path() / "protokoll.jsonl";
  spit(log, "{\"n\":1}");
  FaultyFileSystem file_system;
  file_system.arm(Fault{FsOp::LastByte, EIO});
  EXPECT_THROW(append_line(file_system, log, R"({"n":2})"), fs::filesystem_error);
  EXPECT_EQ(slurp(log), "{\"n\":1}");
}

TEST(FsAppendLine, IsOnTheDiskBeforeItReturnsAndANewFileInItsFolderToo) {
  // The steps shared by both cases. The flush has to precede the close because it needs the open
  // file.
  const std::vector<FsOp> tail = {FsOp::LastByte, FsOp::Write, FsOp::Fdatasync, FsOp::Close};
  struct Case {
    const char* name;
    bool exists;
    std::vector<FsOp> expected;
  };
  // A new file takes a second open and, at the end, a folder fsync: flushing the file secures its
  // data, but not its entry in the folder. An existing file already has that entry, so the append
  // does without.
  std::vector<FsOp> creating = {FsOp::Open, FsOp::Open};
  creating.insert(creating.end(), tail.begin(), tail.end());
  creating.push_back(FsOp::FsyncDirectory);
  std::vector<FsOp> appending = {FsOp::Open};
  appending.insert(appending.end(), tail.begin(), tail.end());
  const std::vector<Case> cases = {{"new file", false, creating}, {"existing", true, appending}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path log = dir.path() / "protokoll.jsonl";
    if (c.exists) {
      spit(log, "{\"n\":1}\n");
    }
    FaultyFileSystem file_system;
    append_line(file_system, log, R"({"n":2})");
    EXPECT_EQ(file_system.operations(), c.expected);
  }
}

// Whoever can plant an entry in a store's folder must not make its journal append elsewhere: a
// link, dangling or not, and anything but a plain file are refused, and nothing is written.
TEST(FsAppendLine, ALinkOrSomethingElseThanAFileInItsPlaceIsRefused) {
  // plant puts the unwanted entry in the journal's place; outside is the file a followed link
  // would reach.
  struct Case {
    const char* name;
    std::function<void(const fs::path& log, const fs::path& outside)> plant;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"link to a file",
       [](const fs::path& log, const fs::path& outside) {
         spit(outside, "fremd\n");
         fs::create_symlink(outside, log);
       },
       " ist ein symbolischer Verweis und wird nicht beschrieben."},
      {"dangling link",
       [](const fs::path& log, const fs::path& outside) { fs::create_symlink(outside, log); },
       " ist ein symbolischer Verweis und wird nicht beschrieben."},
      {"fifo",
       [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
       " ist keine gewöhnliche Datei und wird nicht beschrieben."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path log = dir.path() / "protokoll.jsonl";
    const fs::path outside = dir.path() / "woanders" / "fremd.txt";
    fs::create_directories(outside.parent_path());
    c.plant(log, outside);
    // True for the first case alone; the others must not bring the file into being.
    const bool existed = fs::exists(outside);
    FaultyFileSystem file_system;
    try {
      append_line(file_system, log, R"({"n":1})");
      // Records the failure without leaving the test, so the checks on the outside file still run.
      ADD_FAILURE() << "angehängt";
    } catch (const PermissionError& error) {
      EXPECT_EQ(error.what(), "Die Datei " + log.string() + c.refusal);
    }
    EXPECT_EQ(fs::exists(outside), existed);
    if (existed) {
      EXPECT_EQ(slurp(outside), "fremd\n");
    }
    EXPECT_EQ(file_system.calls(FsOp::Write), 0u);
  }
}

// The line may already be in the file by then, but the caller must not take it as saved. What the
// file holds is left open here.
TEST(FsAppendLine, AFailedFlushFailsTheCall) {
  const test::TempDir dir;
  FaultyFileSystem file_system;
  file_system.arm(Fault{FsOp::Fdatasync, EIO});
  EXPECT_THROW(append_line(file_system, dir.path() / "protokoll.jsonl", "{}"),
               fs::filesystem_error);
}

// The power-cut mode of the test file system, which the stores' crash tests rely on.
class PowerCutTest : public ::testing::Test {
 protected:
  fs::path file(const char* name) const { return dir_.path() / name; }

  // Appends without any flush, as a log written without care would.
  void append_unflushed(const fs::path& path, std::string_view data) {
    // Neither the data nor the folder entry of a new file is flushed, so a power cut may take
    // both.
    FileHandle handle = file_system_.open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    file_system_.write_all(handle, data, path);
    file_system_.close(handle, path);
  }

  // Flushes the content but not the folder, so a newly created file still loses its name in a cut.
  void write_flushed(const fs::path& path, std::string_view data) {
    FileHandle handle = file_system_.open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    file_system_.write_all(handle, data, path);
    file_system_.fsync(handle, path);
    file_system_.close(handle, path);
  }

  test::TempDir dir_;
  FaultyFileSystem file_system_;
};

TEST_F(PowerCutTest, DropsWhatNoFlushCovers) {
  spit(file("alt.log"), "a\n");
  // What is on the disk before tracking starts counts as durable, hence "a" survives although spit
  // flushes nothing.
  file_system_.track_flushes();
  append_line(file_system_, file("alt.log"), "b");
  append_unflushed(file("alt.log"), "c\n");
  append_unflushed(file("neu.log"), "x\n");
  write_flushed(file("ohne-ordner.txt"), "synchron, aber der Ordner nicht");
  // append_line had flushed "b", so it stays while "c" goes. Both new files vanish, the second
  // despite its fsync, because their folder was never flushed.
  file_system_.cut_power();

  EXPECT_EQ(slurp(file("alt.log")), "a\nb\n");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"alt.log"});
}

// The content is flushed in both rounds, so the folder flush alone decides whether "neu" or "alt"
// is found after the cut. The temporary's name must be gone either way.
TEST_F(PowerCutTest, UndoesARenameUntilItsFolderIsFlushed) {
  for (const bool folder_flushed : {false, true}) {
    SCOPED_TRACE(folder_flushed ? "folder flushed" : "folder not flushed");
    spit(file("d.json"), "alt");
    // The open below uses O_EXCL and would fail on a temporary left by the round before.
    fs::remove(file("d.json.tmp"));
    FaultyFileSystem file_system;
    file_system.track_flushes();
    FileHandle handle = file_system.open(file("d.json.tmp"), O_WRONLY | O_CREAT | O_EXCL, 0600);
    file_system.write_all(handle, "neu", file("d.json.tmp"));
    file_system.fsync(handle, file("d.json.tmp"));
    file_system.close(handle, file("d.json.tmp"));
    file_system.rename(file("d.json.tmp"), file("d.json"));
    if (folder_flushed) {
      file_system.fsync_directory(dir_.path());
    }
    file_system.cut_power();
    EXPECT_EQ(slurp(file("d.json")), folder_flushed ? "neu" : "alt");
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"d.json"});
  }
}

TEST_F(PowerCutTest, AfterTheCutEveryCallFailsAndChangesNothing) {
  spit(file("d.txt"), "bleibt");
  file_system_.track_flushes();
  // The read below still gets through; the two writes after it meet the cut. Trying twice shows
  // that the failure lasts and is not a fault that fires once.
  file_system_.cut_power_after(1);
  EXPECT_EQ(read_text_file(file_system_, file("d.txt")), "bleibt");
  for (int i = 0; i < 2; ++i) {
    try {
      // The open of write_in_place truncates, so a single call let through would already empty the
      // file.
      write_in_place(file_system_, file("d.txt"), "weg");
      FAIL() << "kein Fehler nach dem Stromausfall";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code().value(), EIO);
    }
  }
  EXPECT_TRUE(file_system_.power_cut());
  EXPECT_EQ(slurp(file("d.txt")), "bleibt");
}

// Counts the calls of an undisturbed write and then repeats it with a cut after 0, 1, 2 and so on
// up to all of them. Replacing a file takes six calls, which gives seven rounds. A step added to
// atomic_write is covered without a change here.
TEST_F(PowerCutTest, AnAtomicWriteCutAnywhereLeavesTheOldOrTheNewFile) {
  FaultyFileSystem counting;
  spit(file("d.json"), "alt");
  atomic_write(counting, file("d.json"), "neu");
  const std::size_t calls = counting.operations().size();
  for (std::size_t cut = 0; cut <= calls; ++cut) {
    SCOPED_TRACE("cut after call " + std::to_string(cut));
    spit(file("d.json"), "alt");
    FaultyFileSystem file_system;
    file_system.track_flushes();
    file_system.cut_power_after(cut);
    // Stays true when the call returns normally, which is its promise that the new content will
    // last.
    bool acknowledged = true;
    try {
      atomic_write(file_system, file("d.json"), "neu");
    } catch (const fs::filesystem_error&) {
      acknowledged = false;
    }
    // In the last round the planned cut comes after the final call and stops nothing, so the loss
    // of unflushed data is forced here.
    file_system.cut_power();
    const std::string after = slurp(file("d.json"));
    // An unacknowledged write may leave either content whole, but after success the old one is no
    // longer allowed.
    EXPECT_TRUE(after == "neu" || (!acknowledged && after == "alt")) << after;
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"d.json"});
  }
}

// A taken target is an ordinary answer, false, and both files keep their content. A missing source
// is an error and throws.
TEST(FsRenameNoReplace, MovesOnlyWhenTheTargetIsFree) {
  const test::TempDir dir;
  const fs::path from = dir.path() / "neu.tmp";
  const fs::path to = dir.path() / "ziel.json";
  spit(from, "neu");
  EXPECT_TRUE(real_file_system().rename_no_replace(from, to));
  EXPECT_EQ(slurp(to), "neu");
  EXPECT_FALSE(fs::exists(from));

  spit(from, "zweiter");
  EXPECT_FALSE(real_file_system().rename_no_replace(from, to));
  EXPECT_EQ(slurp(to), "neu") << "ein vorhandenes Ziel bleibt";
  EXPECT_EQ(slurp(from), "zweiter");

  try {
    real_file_system().rename_no_replace(dir.path() / "fehlt", dir.path() / "x");
    FAIL() << "kein Fehler";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
}

// The same inode means the file is overwritten and not replaced, so its mode, hard links and open
// handles stay attached to it. The shorter content also shows that no tail of the old text is
// left.
TEST(FsWriteInPlace, TruncatesSyncsAndKeepsTheInode) {
  const test::TempDir dir;
  const fs::path path = dir.path() / "stand.txt";
  spit(path, "ein viel längerer alter Inhalt");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  FaultyFileSystem file_system;
  write_in_place(file_system, path, "kurz");

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(slurp(path), "kurz");
  EXPECT_EQ(before.st_ino, after.st_ino);
  // No rename and no folder fsync, since the folder entry does not change.
  EXPECT_EQ(file_system.operations(),
            (std::vector<FsOp>{FsOp::Open, FsOp::Write, FsOp::Fsync, FsOp::Close}));
}

}  // namespace
}  // namespace kd::kit
