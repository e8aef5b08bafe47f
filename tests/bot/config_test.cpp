/*
 * Checks how settings reach the bot: the .env text parser, the loader that merges .env files into
 * the process environment, and the typed reading of that environment. The file tests put their
 * files below a temporary home, call load_env_files and then look at both the environment and the
 * files. The process environment is shared by the whole test program, so a name must be unset
 * before a load that should take it from a file, and what a load has set is unset again
 * afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "bot/config.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/temp_home.hpp"

namespace kd::bot {
namespace {

namespace fs = std::filesystem;

// The program, user and bundle folders are created by the first write into them, because the
// options ask for missing parent directories.
void write(const fs::path& file, const std::string& text) {
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  kit::atomic_write(file, text, options);
}

std::string read(const fs::path& file) { return kit::read_text_file_or_throw(file); }

TEST(Dotenv, ParsesTheUsualSyntax) {
  const auto pairs = parse_dotenv(
      "# comment\n"
      "PLAIN=value # trailing comment\n"
      "export EXPORTED=1\n"
      "SPACED =  padded  \n"
      "DOUBLE=\"two\\nlines # kept\"\n"
      "SINGLE='raw\\n'\n"
      "HASH=a#b\n"
      "EMPTY=\n"
      "not a pair\n"
      "1BAD=x\n"
      "MULTI=\"first\nsecond\"\n");
  // The order is part of the comparison, and the two malformed lines leave no entry: one has no
  // equals sign, the other has a name starting with a digit. A "#" opens a comment only after a
  // blank, so a#b stays whole. The escape \n becomes a line break in double quotes but stays two
  // characters in single quotes.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"PLAIN", "value"},   {"EXPORTED", "1"},
      {"SPACED", "padded"}, {"DOUBLE", "two\nlines # kept"},
      {"SINGLE", "raw\\n"}, {"HASH", "a#b"},
      {"EMPTY", ""},        {"MULTI", "first\nsecond"}};
  EXPECT_EQ(pairs, expected);
}

// An unclosed quote would take every later line into its value, the token among them: the reader
// stops and names the line where the quote opens.
TEST(Dotenv, AnUnclosedQuoteStopsWithItsLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"A=\"x\nB=2\nC=3\n",
       "Die .env-Datei ist fehlerhaft: Das Anführungszeichen in Zeile 1 wird nicht geschlossen."},
      {"# Bot\r\nOK=1\r\nA='x\r\nDISCORD_TOKEN=geheim\r\n",
       "Die .env-Datei ist fehlerhaft: Das Anführungszeichen in Zeile 3 wird nicht geschlossen."},
      {"M=\"eins\nzwei\"\nB=\"offen \\\"\n",
       "Die .env-Datei ist fehlerhaft: Das Anführungszeichen in Zeile 3 wird nicht geschlossen."},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { parse_dotenv(c.text); },
                ::testing::ThrowsMessage<kit::ValueError>(::testing::StrEq(c.error)))
        << c.text;
  }
}

class ConfigFilesTest : public kd::test::TempHomeTest {
 protected:
  ConfigFolders folders() const { return {home() / "program", home() / "user", home() / "bundle"}; }
};

TEST_F(ConfigFilesTest, ProcessEnvironmentWinsOverProgramFileOverUserFile) {
  env_.set("KD_TEST_ALL", "process");
  env_.unset("KD_TEST_FILES");
  env_.unset("KD_TEST_USER");
  // Each name is defined in one source fewer than the one before, so each of the three checks
  // below has a different winner.
  write(home() / "program" / ".env", "KD_TEST_ALL=program\nKD_TEST_FILES=program\n");
  write(home() / "user" / ".env", "KD_TEST_ALL=user\nKD_TEST_FILES=user\nKD_TEST_USER=user\n");
  load_env_files(folders());
  EXPECT_EQ(env("KD_TEST_ALL"), "process");
  EXPECT_EQ(env("KD_TEST_FILES"), "program");
  EXPECT_EQ(env("KD_TEST_USER"), "user");
  // These two came from the files and would otherwise stay in the process environment, where they
  // win over the files of a later load.
  env_.unset("KD_TEST_FILES");
  env_.unset("KD_TEST_USER");
}

TEST_F(ConfigFilesTest, ExampleSeedsTheUserFileOnceAndNeverReplacesIt) {
  env_.unset("KD_TEST_SEEDED");
  write(home() / "bundle" / ".env.example", "KD_TEST_SEEDED=example\n");
  load_env_files(folders());
  EXPECT_EQ(read(home() / "user" / ".env"), "KD_TEST_SEEDED=example\n");
  EXPECT_EQ(env("KD_TEST_SEEDED"), "example");

  // The variable still holds "example" from the first load, and the environment wins over files.
  // The second load is therefore judged by the text of the user file alone.
  write(home() / "user" / ".env", "KD_TEST_SEEDED=mine\n");
  write(home() / "bundle" / ".env.example", "KD_TEST_SEEDED=newer\n");
  load_env_files(folders());
  EXPECT_EQ(read(home() / "user" / ".env"), "KD_TEST_SEEDED=mine\n");
  env_.unset("KD_TEST_SEEDED");
}

TEST_F(ConfigFilesTest, AnUnreadableFileNamesItselfAndSetsNothing) {
  env_.unset("KD_TEST_BEFORE");
  env_.unset("KD_TEST_AFTER");
  const fs::path file = home() / "program" / ".env";
  // The valid first line stands before the open quote on purpose: it must not reach the
  // environment either, so the whole file has to be parsed before any value is set.
  write(file, "KD_TEST_BEFORE=1\nKD_TEST_QUOTE=\"offen\nKD_TEST_AFTER=2\n");
  EXPECT_THAT([&] { load_env_files(folders()); },
              ::testing::ThrowsMessage<kit::ValueError>(::testing::StrEq(
                  "Die Datei " + file.string() +
                  " ist fehlerhaft: Das Anführungszeichen in Zeile 2 wird nicht geschlossen.")));
  EXPECT_EQ(env("KD_TEST_BEFORE"), std::nullopt);
  EXPECT_EQ(env("KD_TEST_AFTER"), std::nullopt);
}

// The per-user file is where the bot's token goes: it is private from the start, and writable by
// its owner even when the example that seeds it is read-only.
TEST_F(ConfigFilesTest, TheSeededUserFileIsOwnerOnlyWhateverTheExamplesMode) {
  const fs::path example = home() / "bundle" / ".env.example";
  const fs::path user_env = home() / "user" / ".env";
  for (const fs::perms mode : {fs::perms(0644), fs::perms(0666), fs::perms(0400)}) {
    env_.unset("KD_TEST_SEEDED");
    // Seeding happens only while the user file is missing, so each round has to remove the one
    // from the round before.
    fs::remove(user_env);
    write(example, "KD_TEST_SEEDED=example\n");
    fs::permissions(example, mode);
    // A fixed time in the past tells a copied timestamp from the one a newly written file gets by
    // itself.
    fs::last_write_time(example, fs::file_time_type(std::chrono::seconds(1'700'000'000)));
    load_env_files(folders());
    EXPECT_EQ(fs::status(user_env).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << std::oct << static_cast<int>(mode);
    EXPECT_EQ(fs::last_write_time(user_env), fs::last_write_time(example));
    EXPECT_EQ(read(user_env), "KD_TEST_SEEDED=example\n");
    EXPECT_EQ(env("KD_TEST_SEEDED"), "example");
    // Gives the owner write permission back after the 0400 round.
    fs::permissions(example, fs::perms(0600));
  }
  env_.unset("KD_TEST_SEEDED");
}

// A .env that group or others may read holds the token all the same: it is closed to them at the
// start, with a console line; an owner-only one is left alone, silently.
TEST_F(ConfigFilesTest, AnEnvFileOpenToOthersIsNarrowedToTheOwner) {
  struct Case {
    fs::perms mode;
    bool narrowed;
  };
  // The modes open the file to group and others, to the group alone, to others alone, and to
  // nobody but the owner. Either kind of foreign read access must be enough to narrow it.
  for (const Case& c : {Case{fs::perms(0644), true}, Case{fs::perms(0640), true},
                        Case{fs::perms(0604), true}, Case{fs::perms(0600), false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    for (const fs::path& file : {home() / "program" / ".env", home() / "user" / ".env"}) {
      write(file, "KD_TEST_NARROWED=1\n");
      fs::permissions(file, c.mode);
    }
    testing::internal::CaptureStdout();
    load_env_files(folders());
    const std::string console = testing::internal::GetCapturedStdout();
    for (const fs::path& file : {home() / "program" / ".env", home() / "user" / ".env"}) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                c.narrowed ? fs::perms(0600) : c.mode);
      // Comparing the search result with the flag covers both directions: the line must be there
      // after narrowing and must be missing for 0600.
      EXPECT_EQ(
          console.find("Die Datei " + file.string() +
                       " war für andere zugänglich; sie ist jetzt nur noch für ihren Besitzer "
                       "lesbar (0600).") != std::string::npos,
          c.narrowed)
          << console;
    }
    EXPECT_EQ(env("KD_TEST_NARROWED"), "1");
    // Without this the next round would find the value already in the environment and pass even if
    // the files were no longer read.
    env_.unset("KD_TEST_NARROWED");
  }
}

TEST_F(ConfigFilesTest, IntegerValuesFollowTheRule) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t expected;
  };
  // Unset and empty both give the default of 300, and surrounding blanks are dropped. The last
  // value needs 64 bits and has more digits than a double can hold exactly, so a detour through
  // either a 32-bit integer or a double would change it.
  const std::vector<Case> cases = {{std::nullopt, 300},
                                   {"", 300},
                                   {" 42 ", 42},
                                   {"-7", -7},
                                   {"1234567890123456789", 1234567890123456789}};
  for (const auto& c : cases) {
    if (c.value) {
      env_.set("SOCIAL_CHECK_INTERVAL", *c.value);
    } else {
      env_.unset("SOCIAL_CHECK_INTERVAL");
    }
    EXPECT_EQ(read_config().SOCIAL_CHECK_INTERVAL, c.expected) << c.value.value_or("<unset>");
  }
  env_.unset("WELCOME_CHANNEL");
  EXPECT_EQ(read_config().WELCOME_CHANNEL, 0);
  // The whole text must be one decimal number: "12.5" is not cut to 12, "1 2" is not read as 1,
  // and the hexadecimal form is refused.
  for (const char* bad : {"abc", "12.5", "1 2", "0x10"}) {
    env_.set("WELCOME_CHANNEL", bad);
    EXPECT_THROW(read_config(), kit::ValueError) << bad;
  }
}

}  // namespace
}  // namespace kd::bot
