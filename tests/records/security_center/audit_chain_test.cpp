/*
 * Checks the audit log as a chain of hashed JSON lines: entries are written through the store, the
 * file is then damaged on disk, and verify_chain must name the first line that does not fit.
 * AuditChainTest runs each case with and without a key, since the key decides whether a recomputed
 * hash can be detected. AuditFormTest sets the key itself and pins down the exact bytes that are
 * hashed. The key comes from an environment variable and is read at each call, so a test can
 * change it between two calls on the same store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kit/crypto.hpp"
#include "records/security_center/security_center_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::security_center {
namespace {

namespace fs = std::filesystem;
using kit::Json;

// Also returns a last line that has no line feed, which the test of a cut append relies on.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Replaces the whole file and ends each line with a line feed, so a later append starts on a line
// of its own.
void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& line : lines) {
    out << line << '\n';
  }
}

// Runs each test once with the audit key set and once without it.
class AuditChainTest : public ::testing::TestWithParam<std::optional<std::string>> {
 protected:
  // The store is a member and already built when this runs, so the key takes effect only because
  // the store does not keep one from its construction. Unsetting it shields the unsealed run from
  // a key in the surrounding environment.
  void SetUp() override {
    if (GetParam()) {
      env.set(AUDIT_KEY_VARIABLE, *GetParam());
    } else {
      env.unset(AUDIT_KEY_VARIABLE);
    }
  }

  // The tampering cases depend on these entries and their order, for example on "ben" being the
  // actor of the second line.
  void write_three() {
    store.audit("anna", "consent.recorded", "c-1", {{"granted", true}});
    store.audit("ben", "retention.updated", "chat", {{"days", 30}});
    store.audit("carla", "privacy.request.created", "p-1", {{"type", "access"}});
  }

  // Members are built in this order, and the store's initializer uses dir and clock, so both must
  // stay above it.
  test::ScopedEnv env;
  test::TempDir dir;
  kit::FixedClock clock{kit::parse_iso_utc("2025-04-01T12:00:00+00:00").value()};
  SecurityCenterStore store{dir.path() / "security", clock};
};

TEST_P(AuditChainTest, EntriesLinkToTheirPredecessorStartingAtTheGenesis) {
  const Json first = store.audit("anna", "consent.recorded", "c-1");
  const Json second = store.audit("ben", "consent.recorded", "c-2");
  // The first entry has no predecessor and carries 64 zeros, as many characters as a SHA-256
  // digest in hex.
  EXPECT_EQ(first["previous_hash"], std::string(64, '0'));
  EXPECT_EQ(second["previous_hash"], first["hash"]);
  const Json report = store.verify_chain();
  EXPECT_EQ(
      report,
      Json({{"valid", true}, {"entries", 2}, {"sealed", GetParam().has_value()}, {"error", ""}}));
}

TEST_P(AuditChainTest, TamperingIsFoundWithTheNumberOfTheLine) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> tamper;
    const char* error;
    int entries;
  };
  const std::vector<Case> cases = {
      {"one character of an actor changed",
       [](auto& lines) { lines[1].replace(lines[1].find("\"ben\""), 5, "\"bem\""); },
       "Manipulation bei 2", 2},
      {"entry removed from the middle", [](auto& lines) { lines.erase(lines.begin() + 1); },
       "Kette unterbrochen bei 2", 2},
      {"line that is no JSON", [](auto& lines) { lines[2] = "{\"id\": \"abge"; },
       "Ungueltiger Eintrag 3", 3},
      {"entry without hash",
       [](auto& lines) {
         Json entry = Json::parse(lines[0]);
         entry.erase("hash");
         lines[0] = entry.dump();
       },
       "Ungueltiger Eintrag 1", 1},
      {"entries swapped", [](auto& lines) { std::swap(lines[0], lines[1]); },
       "Kette unterbrochen bei 1", 1},
      {"hash recomputed without the key",
       [](auto& lines) {
         // The last entry is chosen because no later entry refers to its hash; further up, the
         // successor would expose the change even without a key.
         Json entry = Json::parse(lines[2]);
         entry["actor"] = "mallory";
         Json unsealed = entry;
         unsealed.erase("hash");
         // This repeats the unsealed form: SHA-256 over the entry with sorted keys and without its
         // own hash. A sealed chain uses an HMAC instead, so this value does not match there.
         entry["hash"] = kit::sha256_hex(kit::dump_python(unsealed, {.sort_keys = true}));
         lines[2] = kit::dump_python(entry);
       },
       // Without a key the chain cannot tell; with one it can.
       nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so the directory is removed to let each start again at the
    // genesis.
    fs::remove_all(dir.path() / "security");
    write_three();
    auto lines = lines_of(store.audit_path());
    c.tamper(lines);
    write_lines(store.audit_path(), lines);
    const Json report = store.verify_chain();
    if (c.error == nullptr && !GetParam()) {
      EXPECT_TRUE(report["valid"]);
      continue;
    }
    const std::string error = c.error != nullptr ? c.error : "Manipulation bei 3";
    EXPECT_FALSE(report["valid"]);
    EXPECT_EQ(report["error"], error);
    EXPECT_EQ(report["entries"], c.entries);
  }
}

TEST_P(AuditChainTest, BlankLinesAreSkippedAndNotCounted) {
  write_three();
  auto lines = lines_of(store.audit_path());
  // The file then reads blank, anna, blank, ben, carla. Carla's entry stays last, so the new entry
  // must link to it.
  lines.insert(lines.begin() + 1, "   ");
  lines.insert(lines.begin(), "");
  write_lines(store.audit_path(), lines);
  EXPECT_EQ(store.verify_chain()["entries"], 3);
  EXPECT_TRUE(store.verify_chain()["valid"]);
  EXPECT_EQ(store.audit("dora", "x", "y")["previous_hash"], Json::parse(lines.back())["hash"]);
}

TEST_P(AuditChainTest, BrokenLastLinePointsTheNextEntryToInvalidAndStaysItsOwnLine) {
  write_three();
  {
    // A crash in the middle of an append: a cut line without its line feed.
    std::ofstream out(store.audit_path(), std::ios::binary | std::ios::app);
    out << "{\"id\": \"abc";
  }
  // The cut line has no line feed, so the store must add one before it appends. Otherwise the new
  // entry would be glued to the fragment and lost with it. Three entries, the fragment and the new
  // entry make five lines.
  const Json next = store.audit("dora", "consent.recorded", "c-9");
  EXPECT_EQ(next["previous_hash"], "INVALID");
  const auto lines = lines_of(store.audit_path());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Json::parse(lines[4])["id"], next["id"]);
  EXPECT_EQ(store.verify_chain()["error"], "Ungueltiger Eintrag 4");
}

TEST_P(AuditChainTest, ALostEntryOfTheRecordsIsReportedAndStaysReported) {
  store.record_consent("Jana", "Newsletter", true, "web", "anna");
  store.record_consent("Tom", "Newsletter", true, "web", "anna");
  // What a power cut between the save of the records and the append leaves.
  auto lines = lines_of(store.audit_path());
  // Keeps the hash of Tom's entry, which is about to vanish from the audit file although his
  // consent stays in the records.
  const Json lost = Json::parse(lines.back());
  lines.pop_back();
  write_lines(store.audit_path(), lines);
  // Only one line is left and it is intact, so the gap is reported at the place of the missing
  // second entry.
  EXPECT_EQ(store.verify_chain()["error"], "Kette unterbrochen bei 2");

  store.audit("ben", "privacy.export.created", "u1");
  EXPECT_EQ(store.verify_chain()["error"], "Kette unterbrochen bei 3");
  store.record_consent("Ida", "Spenden", true, "web", "anna");
  EXPECT_EQ(Json::parse(lines_of(store.audit_path()).back())["previous_hash"], lost["hash"]);
  EXPECT_EQ(store.verify_chain()["error"], "Kette unterbrochen bei 3");
}

TEST_P(AuditChainTest, ChainFileIsPrivate) {
  store.audit("anna", "consent.recorded", "c-1");
  // Opens the file to everyone, so the second append must narrow the rights again; setting them
  // only on creation would not be enough.
  fs::permissions(store.audit_path(), fs::perms::all);
  store.audit("anna", "consent.recorded", "c-2");
  // The keyword struct is needed because a function of the same name hides the type. The mask
  // below drops the file type bits from the mode.
  struct stat info {};
  ASSERT_EQ(::stat(store.audit_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(KeyAndNoKey, AuditChainTest,
                         ::testing::Values(std::optional<std::string>("geheimer-schl\xc3\xbcssel"),
                                           std::nullopt),
                         [](const auto& param_info) {
                           // Gives the two runs readable names instead of indexes; an optional
                           // counts as true when it holds a key.
                           return param_info.param ? "Sealed" : "Unsealed";
                         });

class AuditFormTest : public ::testing::Test {
 protected:
  test::ScopedEnv env;
  test::TempDir dir;
  kit::FixedClock clock{kit::parse_iso_utc("2025-04-01T12:00:00+00:00").value()};
  SecurityCenterStore store{dir.path(), clock};
};

// The bytes that are hashed are fixed: sorted keys, ", " and ": ", non-ASCII kept; the detail
// fingerprint escapes non-ASCII.
TEST_F(AuditFormTest, HashesTheFixedTextForms) {
  const std::string key = "k\xc3\xa4y";
  // The unsealed entry is written first and the sealed one is appended to the same chain, which
  // the checks after the loop depend on.
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed);
    if (sealed) {
      env.set(AUDIT_KEY_VARIABLE, key);
    } else {
      env.set(AUDIT_KEY_VARIABLE, "");  // empty counts as no key
    }
    const Json entry = store.audit("J\xc3\xbcrgen", "consent.recorded", "c-1",
                                   {{"purpose", "Newsletter \xc3\x84"}, {"granted", true}});
    EXPECT_EQ(entry["detail_fingerprint"],
              kit::sha256_hex(R"({"granted": true, "purpose": "Newsletter \u00c4"})"));
    // Rebuilds the hashed text by hand, so a change of separators, key order or escaping shows up.
    // Id, time and hashes are taken from the entry itself. The two bytes of the umlaut stand
    // outside the raw strings, which would not interpret them.
    const std::string canonical = R"({"action": "consent.recorded", "actor": "J)"
                                  "\xc3\xbc"
                                  R"(rgen", "at": ")" +
                                  entry["at"].get<std::string>() + R"(", "detail_fingerprint": ")" +
                                  entry["detail_fingerprint"].get<std::string>() +
                                  R"(", "entity_id": "c-1", "id": ")" +
                                  entry["id"].get<std::string>() + R"(", "previous_hash": ")" +
                                  entry["previous_hash"].get<std::string>() + R"("})";
    EXPECT_EQ(entry["hash"],
              sealed ? kit::hmac_sha256_hex(key, canonical) : kit::sha256_hex(canonical));
    // The fraction keeps six digits even when it is zero; a shorter form would change the hashed
    // text.
    EXPECT_EQ(entry["at"], "2025-04-01T12:00:00.000000+00:00");

    const std::string line = lines_of(store.audit_path()).back();
    // The file starts with "id" while the hashed text starts with "action", so a line cannot be
    // hashed as it stands and its keys must be sorted first.
    EXPECT_EQ(line.rfind(R"({"id": ")", 0), 0u) << "written in entry order";
    EXPECT_NE(line.find("J\xc3\xbcrgen"), std::string::npos) << "non-ASCII kept in the file";
    EXPECT_NE(line.find(R"(", "hash": ")"), std::string::npos);
  }
  EXPECT_FALSE(store.verify_chain()["valid"]) << "first entry was written without the key";
  EXPECT_EQ(store.verify_chain()["error"], "Manipulation bei 1");
}

TEST_F(AuditFormTest, NoDetailIsFingerprintedAsAnEmptyObject) {
  EXPECT_EQ(store.audit("a", "b", "c")["detail_fingerprint"], kit::sha256_hex("{}"));
}

TEST_F(AuditFormTest, MissingChainIsValidAndEmpty) {
  // A key would turn "sealed" to true even without a file, so it is removed here.
  env.unset(AUDIT_KEY_VARIABLE);
  EXPECT_EQ(store.verify_chain(),
            Json({{"valid", true}, {"entries", 0}, {"sealed", false}, {"error", ""}}));
}

}  // namespace
}  // namespace kd::records::security_center
