/*
 * Checks how a set of named texts is written to disk as an export package: which name each file
 * gets, in which folder it lands and which bytes it holds. Each writing test takes its own
 * temporary folder, calls write_package on it and then reads the result back from disk instead of
 * trusting the return value alone. The helpers compare raw bytes and a sorted listing, so a stray
 * file, a doubled mark or a changed line ending shows up. Failures are checked through the text of
 * the thrown error and through the files left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "kit/json.hpp"
#include "studio/views/finance/export_writer.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::finance::package_name;
using views::finance::PackageRule;
using views::finance::write_package;

// The UTF-8 byte order mark, three bytes at the start of a file.
const std::string kMark = "\xEF\xBB\xBF";

// Binary mode keeps \r\n as it is on disk. A file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  // Directory iteration has no defined order. The sort is by byte, so "X.CSV" comes before
  // "b.json".
  std::sort(names.begin(), names.end());
  return names;
}

// A name that ends in a separator or consists of dots leaves no component to keep and gives an
// empty string.
TEST(PackageName, KeepsOnlyTheLastNameComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"journal.csv", "journal.csv"},
                                                                  {"../x.csv", "x.csv"},
                                                                  {"a/b.json", "b.json"},
                                                                  {"/etc/passwd", "passwd"},
                                                                  {"..", ""},
                                                                  {".", ""},
                                                                  {"", ""},
                                                                  {"a/", ""},
                                                                  {"../2025", "2025"}};
  for (const auto& [name, base] : cases) EXPECT_EQ(package_name(name), base) << name;
}

// Every file lands inside the package's folder under its base name, with one mark at most, and
// the bytes otherwise as the server sent them.
TEST(WritePackage, WritesEachFileWholeInsideTheFolder) {
  kd::test::TempDir chosen;
  const Json files = {{"../x.csv", "a;b\r\n1;2\r\n"},
                      {"a/b.json", "{\n  \"year\": 2025\n}\n"},
                      {"marked.csv", kMark + "c;d\n"},
                      {"X.CSV", "e;f\n"}};
  const fs::path folder =
      write_package(chosen.path(), files,
                    PackageRule{.subfolder = "KavoDrell-Finanzexport-" + package_name("../2025")});
  EXPECT_EQ(folder, chosen.path() / "KavoDrell-Finanzexport-2025");
  // Lists the chosen folder, not the package's, so a "../x.csv" that climbed out of the package
  // would appear here.
  EXPECT_EQ(entries(chosen.path()),
            (std::vector<std::string>{
                "KavoDrell-Finanzexport-2025", "KavoDrell-Finanzexport-2025/X.CSV",
                "KavoDrell-Finanzexport-2025/b.json", "KavoDrell-Finanzexport-2025/marked.csv",
                "KavoDrell-Finanzexport-2025/x.csv"}));
  // A lower-case .csv gets the mark if it lacks one, while .json and the upper-case .CSV stay as
  // sent.
  EXPECT_EQ(read_bytes(folder / "x.csv"), kMark + "a;b\r\n1;2\r\n");
  EXPECT_EQ(read_bytes(folder / "b.json"), "{\n  \"year\": 2025\n}\n");
  EXPECT_EQ(read_bytes(folder / "marked.csv"), kMark + "c;d\n");
  EXPECT_EQ(read_bytes(folder / "X.CSV"), "e;f\n");

  // Saved again: the same files, replaced.
  write_package(chosen.path(), Json{{"x.csv", "neu\n"}},
                PackageRule{.subfolder = "KavoDrell-Finanzexport-2025"});
  EXPECT_EQ(read_bytes(folder / "x.csv"), kMark + "neu\n");

  // The fundraising package: into the chosen folder, every file marked once.
  write_package(chosen.path(),
                Json{{"hinweis.txt", "Bitte prüfen.\r\n"}, {"spender.csv", kMark + "n\r\n"}},
                PackageRule{.subfolder = "", .mark_every_file = true});
  // With mark_every_file the .txt is marked too, and the .csv that already had its mark gets no
  // second one.
  EXPECT_EQ(read_bytes(chosen.path() / "hinweis.txt"), kMark + "Bitte prüfen.\r\n");
  EXPECT_EQ(read_bytes(chosen.path() / "spender.csv"), kMark + "n\r\n");
}

TEST(WritePackage, EmptyFilesStillCreateTheFolder) {
  kd::test::TempDir chosen;
  const fs::path folder = write_package(chosen.path(), Json::object(),
                                        PackageRule{.subfolder = "KavoDrell-Finanzexport-2025-03"});
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

// A name that is no file name, a file that cannot be written and a folder that cannot be made
// each stop the saving with a sentence naming them; what was written before stays.
TEST(WritePackage, AFailureNamesItsFileAndKeepsTheEarlierOnes) {
  kd::test::TempDir chosen;
  // Returns the error's text, or "kein Fehler" if nothing was thrown, which holds none of the
  // names searched for below. Another exception type escapes and fails the test.
  const auto failure = [&](const Json& files, const std::string& subfolder) {
    try {
      write_package(chosen.path(), files, PackageRule{.subfolder = subfolder});
    } catch (const kit::ValueError& error) {
      return std::string(error.what());
    }
    return std::string("kein Fehler");
  };
  // The bad name stands between two good ones, so this depends on the entries being written in the
  // order given: eins.csv is there, drei.csv is never reached.
  const std::string dots = failure(Json{{"eins.csv", "1"}, {"..", "2"}, {"drei.csv", "3"}}, "p");
  EXPECT_NE(dots.find("\"..\""), std::string::npos) << dots;
  EXPECT_TRUE(fs::exists(chosen.path() / "p" / "eins.csv"));
  EXPECT_FALSE(fs::exists(chosen.path() / "p" / "drei.csv"));

  // A folder stands where the file goes (write protection does not hold for every user).
  fs::create_directories(chosen.path() / "q" / "belegt.json" / "inhalt");
  const std::string taken = failure(Json{{"vorher.csv", "1"}, {"belegt.json", "2"}}, "q");
  EXPECT_NE(taken.find((chosen.path() / "q" / "belegt.json").string()), std::string::npos) << taken;
  EXPECT_TRUE(fs::exists(chosen.path() / "q" / "vorher.csv"));

  // The temporary stream closes at the end of this statement, so the file "r" already blocks the
  // folder of that name when the writing starts.
  std::ofstream(chosen.path() / "r") << "eine Datei";
  const std::string folder = failure(Json{{"a.csv", "1"}}, "r");
  EXPECT_NE(folder.find((chosen.path() / "r").string()), std::string::npos) << folder;
}

}  // namespace
}  // namespace kd::studio::test
