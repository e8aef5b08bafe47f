/*
 * Checks how the ticket configuration is put together from class defaults, environment variables
 * and a JSON file, and how updates reach that file. While no file exists, the environment overlays
 * the defaults; from the first update on, the file alone counts. The tests write and read the file
 * directly, past the store, to see what is really on disk. The later ones bring in failing writes,
 * damaged content and two threads updating at once.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <array>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bot/tickets/config_store.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::tickets {
namespace {

using testing::ElementsAre;

// The variables cleared before each test, so that values set on the machine cannot leak into the
// expected defaults.
constexpr std::array<const char*, 8> kVariables = {
    "TICKET_CATEGORY_ID",       "MODERATOR_ROLE_ID",     "TICKET_LOG_CHANNEL_ID",
    "ARCHIV_MITGLIEDSCHAFT_ID", "ARCHIV_KOOPERATION_ID", "ARCHIV_PRESSE_ID",
    "ARCHIV_TIERLEID_ID",       "ARCHIV_ALLGEMEIN_ID"};

class TicketConfigTest : public kd::test::TempHomeTest {
 protected:
  // The base class prepares the home directory first; the variables are cleared on top of that.
  void SetUp() override {
    TempHomeTest::SetUp();
    for (const char* name : kVariables) env_.unset(name);
  }

  std::filesystem::path file() const { return home() / "data" / "ticket_config.json"; }
  // The placeholder for a missing file lets a comparison tell it apart from an empty one.
  std::string bytes() const { return kit::read_text_file(file()).value_or("<keine Datei>"); }
  kit::Json stored() const { return kit::parse_json_or_throw(bytes()); }
  // Goes past the store, so a test can put down content that an update would refuse, such as
  // broken JSON.
  void write(const std::string& text) const {
    kit::AtomicWriteOptions options;
    options.create_parent_directories = true;
    kit::atomic_write(file(), text, options);
  }

  // file() runs here while the fixture is being constructed, before SetUp, so home() has to be
  // valid by then.
  TicketConfigStore store{file()};
};

TEST_F(TicketConfigTest, WithoutFileOrEnvironmentEverythingIsDefault) {
  const TicketConfiguration config = store.get();
  EXPECT_EQ(config, TicketConfiguration{});
  EXPECT_EQ(config.ticket_category_id, 0);
  EXPECT_EQ(config.panel_color, 39423);
  EXPECT_EQ(config.panel_title, "🎫 KavoDrell Support");
  EXPECT_EQ(config.panel_footer, "KavoDrell Tierschutz • TicketSystem");
  EXPECT_FALSE(config.panel_image.has_value());
  EXPECT_THAT(config.missing_required(),
              ElementsAre("Ticket-Kategorie", "Moderator-Rolle", "Ticket-Logkanal"));
  EXPECT_EQ(config.archive_channel_id("Sonstiges"), 0);
  // Reading alone must not create the file, or the environment would stop counting after the first
  // get().
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(TicketConfigTest, TheEnvironmentCountsOnlyWhileNoFileExists) {
  env_.set("TICKET_CATEGORY_ID", " 123 ");
  env_.set("ARCHIV_PRESSE_ID", "55");
  // The blanks around the number are cut before it is read.
  EXPECT_EQ(store.get().ticket_category_id, 123);
  EXPECT_EQ(store.get().archive_channel_id("Presse"), 55);
  EXPECT_THAT(store.get().missing_required(), ElementsAre("Moderator-Rolle", "Ticket-Logkanal"));

  env_.set("MODERATOR_ROLE_ID", "kein-wert");
  // A set variable that is no number fails the whole read instead of counting as 0, so a typing
  // error does not pass for a missing setting.
  EXPECT_THROW(store.get(), kit::ValueError);
  env_.set("MODERATOR_ROLE_ID", "   ");  // blanks count as unset
  EXPECT_EQ(store.get().moderator_role_id, 0);

  // The first update writes the environment's values into the file, which then holds alone.
  store.update({{"panel_title", "Hilfe"}});
  // The update named the title alone, so this value can only have come from the environment.
  EXPECT_EQ(stored()["ticket_category_id"], 123);
  env_.set("TICKET_CATEGORY_ID", "999");
  EXPECT_EQ(store.get().ticket_category_id, 123);

  // A key the file lacks takes the class default, not the environment's value.
  write(R"({"ticket_category_id": 5})");
  env_.set("MODERATOR_ROLE_ID", "77");
  const TicketConfiguration config = store.get();
  EXPECT_EQ(config.ticket_category_id, 5);
  EXPECT_EQ(config.moderator_role_id, 0);
  EXPECT_EQ(config.panel_title, "🎫 KavoDrell Support");
  EXPECT_THAT(config.missing_required(), ElementsAre("Moderator-Rolle", "Ticket-Logkanal"));
}

TEST_F(TicketConfigTest, UpdateNormalisesEveryValueAndRefusalsLeaveTheFile) {
  // An empty update creates the file with its defaults, so the refused cases have real content to
  // be compared with.
  store.update(kit::Json::object());
  // A case with an error text expects a refusal and an unchanged file; field and stored are used
  // for accepted cases alone.
  struct Case {
    const char* name;
    kit::Json values;
    const char* error;  // empty: accepted
    const char* field;
    kit::Json stored;
  };
  // The cases run in order on one store, so accepted values stay for the next. The colour limit is
  // 2^24 - 1 = 16777215: that value is stored, and 16777216 is refused. For ids, text is trimmed
  // and parsed, 12.9 becomes 12 and null becomes 0.
  const std::vector<Case> cases = {
      {"the largest colour", {{"panel_color", 16777215}}, "", "panel_color", 16777215},
      {"a colour beyond 24 bits",
       {{"panel_color", 16777216}},
       "Die Ticketpanel-Farbe ist ungueltig.",
       "",
       nullptr},
      {"-1 as number",
       {{"archive_press_id", -1}},
       "Wert fuer 'archive_press_id' darf nicht negativ sein.",
       "",
       nullptr},
      {"-1 as text",
       {{"archive_press_id", "-1"}},
       "Wert fuer 'archive_press_id' darf nicht negativ sein.",
       "",
       nullptr},
      {"letters for an id",
       {{"ticket_category_id", "abc"}},
       "Ungueltiger Zahlenwert fuer 'ticket_category_id'.",
       "",
       nullptr},
      {"an id as text with blanks", {{"ticket_category_id", " 42 "}}, "", "ticket_category_id", 42},
      {"a fraction is cut", {{"ticket_log_channel_id", 12.9}}, "", "ticket_log_channel_id", 12},
      {"null for an id", {{"ticket_log_channel_id", nullptr}}, "", "ticket_log_channel_id", 0},
      {"an image of blanks", {{"panel_image", "   "}}, "", "panel_image", nullptr},
      {"an image address is trimmed",
       {{"panel_thumbnail", " https://x.org/a.png "}},
       "",
       "panel_thumbnail",
       "https://x.org/a.png"},
      {"an empty title", {{"panel_title", ""}}, "", "panel_title", ""},
      {"an unknown key", {{"farbe", "rot"}, {"moderator_role_id", 5}}, "", "moderator_role_id", 5},
  };
  for (const Case& c : cases) {
    const std::string before = bytes();
    // Looks at the first character: an empty text means that the values have to be accepted.
    if (*c.error != '\0') {
      try {
        store.update(c.values);
        ADD_FAILURE() << c.name << ": accepted";
      } catch (const kit::ValueError& error) {
        EXPECT_STREQ(error.what(), c.error) << c.name;
      }
      // A refusal has to come before the write, so not a single byte may differ.
      EXPECT_EQ(bytes(), before) << c.name;
      continue;
    }
    store.update(c.values);
    EXPECT_EQ(stored()[c.field], c.stored) << c.name;
  }
  // The unknown key was dropped, while moderator_role_id from the same update was stored.
  EXPECT_FALSE(stored().contains("farbe"));
}

TEST_F(TicketConfigTest, TheFileHoldsSixteenKeysInOrderWrittenThroughItsTempName) {
  test::FaultyFileSystem fs;
  // A second store on the same path whose file operations can be watched and made to fail.
  TicketConfigStore watched(file(), fs);
  bool temp_seen = false;
  // Just before the rename the new content still lies under its temporary name, so this is the
  // moment to look for it.
  fs.before(test::FsOp::Rename,
            [&] { temp_seen = kd::test::has_temp_sibling(home() / "data", "ticket_config"); });
  const TicketConfiguration config = watched.update({{"panel_image", "media:abc"}});
  EXPECT_TRUE(temp_seen);
  EXPECT_EQ(bytes(), kit::dump_pretty(config.public_(), 2, true));
  std::vector<std::string> keys;
  // Kept in a named object because items() refers to it; calling it on the temporary would leave
  // the loop with a dangling reference.
  const kit::Json document = stored();
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_THAT(keys,
              ElementsAre("ticket_category_id", "moderator_role_id", "ticket_log_channel_id",
                          "archive_membership_id", "archive_cooperation_id", "archive_press_id",
                          "archive_animal_welfare_id", "archive_general_id", "panel_title",
                          "panel_description", "panel_color", "panel_footer", "panel_image",
                          "panel_thumbnail", "panel_published_channel", "panel_published_message"));
  EXPECT_EQ(stored()["panel_image"], "media:abc");
  // An unset image is written as an explicit null, so the key stays in the file.
  EXPECT_TRUE(stored()["panel_thumbnail"].is_null());

  // A failed write keeps the previous file.
  const std::string before = bytes();
  // The write fails as if the disk were full, before the rename can replace the old file.
  fs.arm({.at = test::FsOp::Write, .error = ENOSPC});
  EXPECT_THROW(watched.update({{"panel_title", "Neu"}}), std::filesystem::filesystem_error);
  EXPECT_EQ(bytes(), before);
}

TEST_F(TicketConfigTest, AFileThatIsNoObjectOrNoJsonFails) {
  write("[1, 2]");
  try {
    store.get();
    ADD_FAILURE() << "a list was read";
  } catch (const kit::ValueError& error) {
    // Valid JSON of the wrong shape gets its own message, unlike text that does not parse.
    EXPECT_STREQ(error.what(), "Ticket-Konfiguration muss ein JSON-Objekt sein.");
  }
  write("{kaputt");
  EXPECT_THROW(store.get(), kit::ValueError);
  // An update reads the file before it writes, so a broken one stops it and stays there for
  // repair.
  EXPECT_THROW(store.update({{"panel_title", "x"}}), kit::ValueError);
  EXPECT_EQ(bytes(), "{kaputt");
}

TEST_F(TicketConfigTest, TwoThreadsUpdatingDifferentFieldsKeepBoth) {
  constexpr int kRounds = 60;
  // Each thread alone changes its field, so it must find there what it wrote last.
  std::latch start(2);  // both begin together, so their updates interleave
  // Takes the field twice, as a member pointer for reading and as a JSON key for writing. Each
  // thread has its own counter, so neither counter needs to be atomic.
  auto run = [&](std::int64_t TicketConfiguration::*member, const char* field, int& lost) {
    start.arrive_and_wait();
    for (int i = 1; i <= kRounds; ++i) {
      store.update({{field, i}});
      // An update works on the whole configuration. If the other thread wrote back a copy read
      // before this update, this would show i - 1 again.
      if (store.get().*member != i) ++lost;
    }
  };
  int lost_bot = 0;
  int lost_server = 0;
  // std::thread copies its arguments, so the counter has to go through std::ref to reach the int&
  // parameter.
  std::thread bot(run, &TicketConfiguration::ticket_category_id, "ticket_category_id",
                  std::ref(lost_bot));
  std::thread server(run, &TicketConfiguration::ticket_log_channel_id, "ticket_log_channel_id",
                     std::ref(lost_server));
  bot.join();
  server.join();
  EXPECT_EQ(lost_bot + lost_server, 0);
  const TicketConfiguration config = store.get();
  EXPECT_EQ(config.ticket_category_id, kRounds);
  EXPECT_EQ(config.ticket_log_channel_id, kRounds);
}

}  // namespace
}  // namespace kd::bot::tickets
