/*
 * Tests button panels at two levels: PanelStorage, which reads and writes panels.json as a whole,
 * and PanelManager, which changes panels in memory and saves them through a storage. Both work on
 * one file in a temporary folder, so a test can put raw JSON there, read it through either level
 * and compare the bytes left on disk. Disk failures come from handing the storage another file
 * system. A second manager built over the same file plays a restart, because it can know nothing
 * but what was saved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "bot/panels/manager.hpp"
#include "bot/panels/storage.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/uuid.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::test {
namespace {

using panels::ButtonChanges;
using panels::Panel;
using panels::PanelButton;
using panels::PanelManager;
using panels::PanelStorage;

// Two panels as the bot writes them: umlauts and emoji as they are, the largest Discord id, nulls,
// an unknown style, a disabled button, empty texts and a media reference.
constexpr std::string_view kFixture = R"({
    "33c86d7c-9484-46da-a41d-9eee6ee685f8": {
        "id": "33c86d7c-9484-46da-a41d-9eee6ee685f8",
        "name": "Interessen 🐾",
        "description": "Wähle, wofür du dich einsetzt – Tierschutz, Naturschutz, Ozeane.",
        "color": 5793266,
        "image": "https://kavodrell.example/banner.png",
        "thumbnail": null,
        "footer": "KavoDrell Core • Kindness Carries Far",
        "published_message": 18446744073709551615,
        "published_channel": 1234567890123456789,
        "enabled": true,
        "buttons": [
            {
                "id": "08359559-2c44-4bf3-a6ea-d64c71dca583",
                "label": "Tierschutz",
                "role_id": 18446744073709551615,
                "emoji": "🐾",
                "style": "success",
                "enabled": true,
                "order": 2
            },
            {
                "id": "187d2bcd-d1c8-4695-8e94-65c60670dd14",
                "label": "Meeresschützer",
                "role_id": 1111111111111111111,
                "emoji": null,
                "style": "blurple",
                "enabled": false,
                "order": 1
            }
        ]
    },
    "b7ecc3b3-ec27-4f65-943f-7bbd81f31da2": {
        "id": "b7ecc3b3-ec27-4f65-943f-7bbd81f31da2",
        "name": "Größe & Übersicht",
        "description": "",
        "color": 0,
        "image": "media:eea69312",
        "thumbnail": "",
        "footer": "",
        "published_message": null,
        "published_channel": null,
        "enabled": false,
        "buttons": []
    }
})";

// 2^64 - 1, the value 18446744073709551615 from the fixture. A double has 53 bits of precision and
// would turn it into 18446744073709551616, so comparing with this number shows whether an id went
// through a floating-point value on its way in or out.
constexpr discord::Snowflake kLargest = std::numeric_limits<std::uint64_t>::max();

// GoogleTest builds a new fixture object for each test, so each one starts with a temporary folder
// of its own and without the data subfolder. State outlives a call in two places: the file, and
// whichever manager a test keeps for itself.
class PanelFileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "data" / "panels.json"; }
  // The extension is replaced, not appended: panels.tmp, not panels.json.tmp. Tests look for this
  // name after saves that succeed and saves that fail. The check has meaning as long as the
  // storage uses this very name for its temporary file; if one changes, the other has to follow.
  std::filesystem::path temp() const { return dir_.path() / "data" / "panels.tmp"; }
  // Gives a new storage over the same path on each call, so a load after a save has to go through
  // the file. The file system is taken by reference; a test that passes its own declares it before
  // the storage or manager using it, so that it lives longer than both.
  PanelStorage storage(kit::FileSystem& fs = kit::real_file_system()) const {
    return PanelStorage(file(), fs);
  }
  // Goes around PanelStorage and writes the text as it is, which is how malformed files get in
  // place. The parent folder has to be created on the way, because a fresh temporary folder has no
  // data subfolder.
  void write(std::string_view text) const {
    kit::AtomicWriteOptions options;
    options.create_parent_directories = true;
    kit::atomic_write(file(), text, options);
  }
  std::string bytes() const { return kit::read_text_file_or_throw(file()); }

  // A panel with buttons "A", "B", "C" (orders 1, 2, 3) in a manager over the file.
  Panel panel_with_three(PanelManager& manager) const {
    const Panel panel = manager.create_panel("Interessen", "Wähle aus");
    for (const char* label : {"A", "B", "C"}) manager.add_button(panel.id, label, 7);
    // Fetched again, because the panel returned by create_panel was copied before the buttons were
    // added and would still have none.
    return *manager.get_panel(panel.id);
  }

  // Labels and orders come out in the sequence in which the panel holds the buttons, without
  // sorting. That lets a test check the position and the number of a button separately.
  static std::vector<std::string> labels(const Panel& panel) {
    std::vector<std::string> out;
    for (const auto& button : panel.buttons) out.push_back(button.label);
    return out;
  }
  static std::vector<std::int64_t> orders(const Panel& panel) {
    std::vector<std::int64_t> out;
    for (const auto& button : panel.buttons) out.push_back(button.order);
    return out;
  }

  kd::test::TempDir dir_;
};

// Loads the fixture, checks the values that are easiest to damage, then saves what was loaded and
// expects the identical text. Any normalising on load, such as mapping the unknown style to a
// known one, would show in the bytes.
TEST_F(PanelFileTest, AFileRoundTripsByteForByteWithEveryIdWhole) {
  write(kFixture);
  const panels::PanelMap loaded = storage().load();
  ASSERT_EQ(loaded.size(), 2u);
  const Panel& first = loaded[0].second;
  EXPECT_EQ(loaded[0].first, "33c86d7c-9484-46da-a41d-9eee6ee685f8");
  EXPECT_EQ(first.name, "Interessen 🐾");
  EXPECT_EQ(first.published_message, kLargest);
  EXPECT_EQ(first.published_channel, 1234567890123456789ULL);
  EXPECT_FALSE(first.thumbnail);
  ASSERT_EQ(first.buttons.size(), 2u);
  EXPECT_EQ(first.buttons[0].role_id, kLargest);
  EXPECT_EQ(first.buttons[0].emoji, "🐾");
  EXPECT_FALSE(first.buttons[1].emoji);
  EXPECT_EQ(first.buttons[1].style, "blurple");
  EXPECT_EQ(loaded[1].second.image, "media:eea69312");
  // An empty text and null are two different states: null is read as no value, \"\" as a value of
  // length zero. Merging them would break the byte comparison further down.
  EXPECT_EQ(loaded[1].second.thumbnail, "");

  // With the old file gone, the comparison can see nothing but what save has written.
  std::filesystem::remove(file());
  storage().save(loaded);
  // This also pins the layout: four spaces of indentation, the key order, UTF-8 left unescaped, no
  // line break at the end. Buttons keep the sequence of the file too: the one with order 2 stays
  // in front of the one with order 1.
  EXPECT_EQ(bytes(), kFixture);
  EXPECT_FALSE(std::filesystem::exists(temp()));
  EXPECT_EQ(storage().load(), loaded);
}

TEST_F(PanelFileTest, MissingOptionalKeysTakeTheirDefaultsAndAreWrittenBackWhole) {
  write(R"({"p": {"id": "p", "name": "Rollen", "description": "Text",
                   "buttons": [{"id": "b", "label": "Vegan", "role_id": 42}]}})");
  const panels::PanelMap loaded = storage().load();
  ASSERT_EQ(loaded.size(), 1u);
  // The expected records set nothing but what the JSON names, so the comparison ties the defaults
  // of the loader to those of the structs.
  Panel expected;
  expected.id = "p";
  expected.name = "Rollen";
  expected.description = "Text";
  PanelButton button;
  button.id = "b";
  button.label = "Vegan";
  button.role_id = 42;
  expected.buttons = {button};
  EXPECT_EQ(loaded[0].second, expected);
  // Pins the default values themselves. The comparison above would still pass if the loader and
  // the structs changed together.
  EXPECT_EQ(expected.color, 5793266u);
  EXPECT_EQ(expected.footer, "KavoDrell Core • Kindness Carries Far");
  EXPECT_EQ(button.style, "primary");
  EXPECT_EQ(button.order, 0);
  EXPECT_TRUE(button.enabled && expected.enabled);

  // A save spells out the keys that the input left out, with null for pictures, emoji and
  // published ids that have no value.
  storage().save(loaded);
  EXPECT_EQ(bytes(), R"({
    "p": {
        "id": "p",
        "name": "Rollen",
        "description": "Text",
        "color": 5793266,
        "image": null,
        "thumbnail": null,
        "footer": "KavoDrell Core • Kindness Carries Far",
        "published_message": null,
        "published_channel": null,
        "enabled": true,
        "buttons": [
            {
                "id": "b",
                "label": "Vegan",
                "role_id": 42,
                "emoji": null,
                "style": "primary",
                "enabled": true,
                "order": 0
            }
        ]
    }
})");
}

TEST_F(PanelFileTest, AFileThatDoesNotFitTheRecordsIsRefusedAndLeftAlone) {
  // Both texts stop inside an open object, so that a case can append one more key and close the
  // rest. After head and button, the ending }]}} closes the button, the list, the panel and the
  // outer map, in that order.
  const std::string head = R"({"p": {"id": "p", "name": "Rollen", "description": "Text")";
  const std::string button = R"("buttons": [{"id": "b", "label": "Vegan", "role_id": 42)";
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case breaks one rule and pins the full message, which names the place and the key;
  // buttons are counted from 1. A role id is refused both as text and as a negative number, and
  // the color 16777216 is 0xFFFFFF + 1, the first value past the range.
  const std::vector<Case> cases = {
      {"{\"p\": ", "Die Datei panels.json ist kein gültiges JSON."},
      {"[]", "Die Datei panels.json enthält kein JSON-Objekt."},
      {R"({"p": [1]})", "Der Eintrag „p“ in panels.json ist kein JSON-Objekt."},
      {head + R"(, "farbe": 1}})",
       "Im Panel „p“ in panels.json steht der unbekannte Schlüssel „farbe“."},
      {head + ", " + button + R"(, "row": 1}]}})",
       "Im 1. Button des Panels „p“ in panels.json steht der unbekannte Schlüssel „row“."},
      {R"({"p": {"id": "p", "description": "Text"}})",
       "Im Panel „p“ in panels.json fehlt der Schlüssel „name“."},
      {head + R"(, "buttons": [{"id": "b", "role_id": 1}]}})",
       "Im 1. Button des Panels „p“ in panels.json fehlt der Schlüssel „label“."},
      {head + R"(, "buttons": [{"id": "b", "label": "Vegan", "role_id": "42"}]}})",
       "Im 1. Button des Panels „p“ in panels.json ist „role_id“ keine Discord-Id."},
      {head + R"(, "buttons": [{"id": "b", "label": "Vegan", "role_id": -1}]}})",
       "Im 1. Button des Panels „p“ in panels.json ist „role_id“ keine Discord-Id."},
      {head + ", " + button + R"(, "order": 1.5}]}})",
       "Im 1. Button des Panels „p“ in panels.json ist „order“ keine ganze Zahl."},
      {head + ", " + button + R"(, "enabled": 1}]}})",
       "Im 1. Button des Panels „p“ in panels.json ist „enabled“ kein Wahrheitswert."},
      {head + R"(, "buttons": null}})", "Im Panel „p“ in panels.json ist „buttons“ keine Liste."},
      {head + R"(, "buttons": [7]}})",
       "Der 1. Button des Panels „p“ in panels.json ist kein JSON-Objekt."},
      {head + R"(, "color": 16777216}})",
       "Im Panel „p“ in panels.json ist „color“ keine Farbe von 0 bis 16777215."},
      {head + R"(, "image": 5}})", "Im Panel „p“ in panels.json ist „image“ weder Text noch null."},
      {head + R"(, "footer": null}})", "Im Panel „p“ in panels.json ist „footer“ kein Text."},
      {head + R"(, "published_message": "1"}})",
       "Im Panel „p“ in panels.json ist „published_message“ keine Discord-Id."},
  };
  // ADD_FAILURE is reached when load returns instead of throwing. An exception of another type is
  // not caught here and fails the test as well.
  for (const Case& c : cases) {
    write(c.text);
    try {
      storage().load();
      ADD_FAILURE() << c.text;
    } catch (const kit::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.text;
    }
    // A refused file must stay as it was, so that whoever edited it by hand can still repair it.
    EXPECT_EQ(bytes(), c.text);
  }
}

TEST_F(PanelFileTest, NoFileIsNoPanelAndAnEmptyMapIsTwoBracesInANewFolder) {
  EXPECT_TRUE(storage().load().empty());
  // Has to be checked before the save: loading leaves the disk untouched, and it is the save that
  // creates the folder.
  EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
  storage().save({});
  EXPECT_EQ(bytes(), "{}");
  EXPECT_FALSE(std::filesystem::exists(temp()));
}

TEST_F(PanelFileTest, ASaveFailingAtWriteFsyncOrRenameKeepsTheOldFile) {
  write(kFixture);
  for (const kd::test::FsOp at :
       {kd::test::FsOp::Write, kd::test::FsOp::Fsync, kd::test::FsOp::Rename}) {
    kd::test::FaultyFileSystem faulty;
    faulty.arm({.at = at, .error = ENOSPC, .partial_bytes = 3});
    // Saves an empty map, so that a save getting through by mistake would visibly replace the
    // fixture with two braces. The three steps all come before the old file gives way, so a
    // failure at any of them must leave its bytes whole and no temporary file behind.
    EXPECT_THROW(storage(faulty).save({}), std::filesystem::filesystem_error)
        << kd::test::to_string(at);
    EXPECT_EQ(bytes(), kFixture) << kd::test::to_string(at);
    EXPECT_FALSE(std::filesystem::exists(temp())) << kd::test::to_string(at);
  }
}

TEST_F(PanelFileTest, AFailedSaveKeepsTheChangeInMemoryForTheNextSave) {
  kd::test::FaultyFileSystem faulty;
  PanelManager manager(storage(faulty));
  const Panel panel = manager.create_panel("Interessen", "Wähle aus");
  // Taken after create_panel has saved and before the fault is armed, so it holds the last good
  // state of the file.
  const std::string before = bytes();
  faulty.arm({.at = kd::test::FsOp::Rename});
  // The footer is changed in memory first and saved second. The exception reports the failed save,
  // but the change is not rolled back, so memory is ahead of the file from here on.
  EXPECT_THROW(manager.set_footer(panel.id, "Danke"), std::filesystem::filesystem_error);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(manager.get_panel(panel.id)->footer, "Danke");

  // The fault has been used up, so this save goes through. It writes the whole map and not just
  // the color, which is how the footer from the failed save reaches the file.
  manager.set_color(panel.id, 0xFF0000);
  const panels::PanelMap stored = storage().load();
  EXPECT_EQ(stored[0].second.footer, "Danke");
  EXPECT_EQ(stored[0].second.color, 0xFF0000u);
}

TEST_F(PanelFileTest, ManagerNumbersNewButtonsAndRenumbersAfterARemoval) {
  PanelManager manager(storage());
  const Panel panel = panel_with_three(manager);
  EXPECT_EQ(orders(panel), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(manager.add_button(panel.id, "D", 7)->order, 4);
  // Removing B leaves the orders 1, 3 and 4, which are closed up to 1, 2 and 3.
  EXPECT_TRUE(manager.remove_button(panel.id, panel.buttons[1].id));
  const Panel after = *manager.get_panel(panel.id);
  EXPECT_EQ(labels(after), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(orders(after), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(PanelManager(storage()).get_panel(panel.id), after);  // as saved

  // An order set by hand moves the button in the display order, which the next removal adopts.
  manager.update_button(panel.id, after.buttons[0].id, {.order = 9});
  // Now A has order 9, C has 2 and D has 3. Removing C leaves D before A by order, so the list
  // itself is rearranged to D, A and numbered 1, 2.
  manager.remove_button(panel.id, after.buttons[1].id);
  EXPECT_EQ(labels(*manager.get_panel(panel.id)), (std::vector<std::string>{"D", "A"}));
  EXPECT_EQ(orders(*manager.get_panel(panel.id)), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(PanelFileTest, ButtonsReadWithoutOrderAreNumberedAtTheFirstRemoval) {
  write(R"({"p": {"id": "p", "name": "Rollen", "description": "",
                   "buttons": [{"id": "a", "label": "A", "role_id": 1},
                               {"id": "b", "label": "B", "role_id": 2},
                               {"id": "c", "label": "C", "role_id": 3}]}})");
  PanelManager manager(storage());
  // A missing order is read as 0, so several buttons can share one number until something
  // renumbers them.
  EXPECT_EQ(orders(*manager.get_panel("p")), (std::vector<std::int64_t>{0, 0, 0}));
  // A new button gets the number of existing buttons plus one: 3 + 1 = 4. The highest order plus
  // one would have given 1 here.
  EXPECT_EQ(manager.add_button("p", "D", 4)->order, 4);
  // The remaining orders are 0, 0 and 4. A and C tie and keep the sequence in which they were
  // stored, which gives 1, 2, 3.
  EXPECT_TRUE(manager.remove_button("p", "b"));
  const Panel after = *manager.get_panel("p");
  EXPECT_EQ(labels(after), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(orders(after), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(PanelFileTest, UpdateButtonTrimsClearsAndSavesEvenWithoutAChange) {
  PanelManager manager(storage());
  const Panel panel = panel_with_three(manager);
  const std::string id = panel.buttons[0].id;
  // Fields left out of the changes stay as they are. Label and emoji lose the blanks around them.
  manager.update_button(panel.id, id, {.label = " Tierschutz ", .emoji = " 🐾 "});
  EXPECT_EQ(manager.get_button(panel.id, id)->label, "Tierschutz");
  EXPECT_EQ(manager.get_button(panel.id, id)->emoji, "🐾");
  // An emoji of blanks counts as none. This is the way to clear it, since leaving the field out
  // means no change.
  manager.update_button(panel.id, id, {.emoji = "   "});
  EXPECT_FALSE(manager.get_button(panel.id, id)->emoji);
  manager.update_button(panel.id, id, {.role_id = kLargest, .style = "blurple", .enabled = false});
  const PanelButton changed = *manager.get_button(panel.id, id);
  EXPECT_EQ(changed.role_id, kLargest);
  EXPECT_EQ(changed.style, "blurple");
  EXPECT_FALSE(changed.enabled);
  EXPECT_EQ(changed.order, 1);

  // Deleting the file makes the save visible: an update without changes still returns true and
  // writes the file again, and the new manager could not find the button otherwise.
  std::filesystem::remove(file());
  EXPECT_TRUE(manager.update_button(panel.id, id));
  EXPECT_EQ(PanelManager(storage()).get_button(panel.id, id), changed);
}

TEST_F(PanelFileTest, UnknownIdsChangeAndSaveNothing) {
  PanelManager manager(storage());
  EXPECT_FALSE(manager.get_panel("fehlt"));
  EXPECT_FALSE(manager.delete_panel("fehlt"));
  EXPECT_FALSE(manager.update_general("fehlt", "a", "b"));
  EXPECT_FALSE(manager.set_color("fehlt", 1));
  EXPECT_FALSE(manager.set_image("fehlt", "x"));
  EXPECT_FALSE(manager.set_thumbnail("fehlt", std::nullopt));
  EXPECT_FALSE(manager.set_footer("fehlt", ""));
  EXPECT_FALSE(manager.add_button("fehlt", "A", 1));
  EXPECT_FALSE(manager.update_button("fehlt", "b"));
  EXPECT_FALSE(manager.remove_button("fehlt", "b"));
  EXPECT_FALSE(manager.set_published("fehlt", 1, 2));
  EXPECT_FALSE(manager.get_button_by_id("b"));
  // No file has appeared, so neither building the manager nor any of the calls above has saved.
  EXPECT_FALSE(std::filesystem::exists(file()));

  const Panel panel = manager.create_panel("Interessen", "");
  const std::string saved = bytes();
  EXPECT_FALSE(manager.get_button(panel.id, "b"));
  EXPECT_FALSE(manager.update_button(panel.id, "b", {.label = "x"}));
  EXPECT_FALSE(manager.remove_button(panel.id, "b"));
  // A color above 0xFFFFFF throws instead of returning false, and it does so before anything is
  // changed or saved.
  EXPECT_THROW(manager.set_color(panel.id, 0x1000000), kit::ValueError);
  EXPECT_EQ(bytes(), saved);
}

TEST_F(PanelFileTest, PanelsAreCreatedNamedAndDeletedAsTheEditorsNeed) {
  PanelManager manager(storage());
  // create_panel keeps its texts exactly as given, blanks included, whereas update_general further
  // down trims both. Two panels may share a name; their ids tell them apart.
  const Panel first = manager.create_panel("Neues Panel", "Beschreibung bearbeiten...");
  const Panel second = manager.create_panel("Neues Panel", " roh ");
  EXPECT_EQ(second.description, " roh ");  // exactly as given
  EXPECT_NE(first.id, second.id);
  for (const Panel& panel : {first, second}) {
    EXPECT_EQ(panel.id.size(), 36u);
    // Parsing and formatting again gives the same text, so the id is a UUID in the form that
    // format_uuid writes.
    EXPECT_EQ(kit::format_uuid(*kit::parse_uuid(panel.id)), panel.id);
  }
  // The name is compared without surrounding blanks and without regard to case, but as a whole: a
  // mere beginning such as \"Neues\" does not match.
  EXPECT_TRUE(manager.panel_exists("  nEUES pANEL "));
  EXPECT_FALSE(manager.panel_exists("Neues"));

  EXPECT_TRUE(manager.update_general(second.id, "  Größe ", " Text "));
  // Ignoring case has to cover letters beyond ASCII as well: Ö matches ö, while ß is the same in
  // both texts.
  EXPECT_TRUE(manager.panel_exists(" GRÖßE "));
  EXPECT_EQ(manager.get_panel(second.id)->description, "Text");
  EXPECT_TRUE(manager.set_image(second.id, "https://kavodrell.example/a.png"));
  EXPECT_TRUE(manager.set_image(second.id, std::nullopt));
  EXPECT_FALSE(manager.get_panel(second.id)->image);
  // The channel comes first and the message second, as the last two checks of this test show. Both
  // are plain integers, so the compiler would not notice a swap.
  EXPECT_TRUE(manager.set_published(second.id, kLargest, 5));

  EXPECT_TRUE(manager.delete_panel(first.id));
  const std::vector<Panel> left = PanelManager(storage()).get_panels();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "Größe");
  EXPECT_EQ(left[0].published_channel, kLargest);
  EXPECT_EQ(left[0].published_message, 5u);
}

TEST_F(PanelFileTest, AButtonIdIsFoundInTheFirstPanelThatHoldsIt) {
  write(R"({"eins": {"id": "eins", "name": "Eins", "description": "",
                      "buttons": [{"id": "x", "label": "A", "role_id": 1},
                                  {"id": "doppelt", "label": "B", "role_id": 2}]},
            "zwei": {"id": "zwei", "name": "Zwei", "description": "",
                     "buttons": [{"id": "doppelt", "label": "C", "role_id": 3}]}})");
  PanelManager manager(storage());
  // Panels are searched in the order of the file, so \"eins\" wins. Naming the panel, as in the
  // next line, reaches the button in \"zwei\".
  EXPECT_EQ(manager.get_button_by_id("doppelt")->label, "B");
  EXPECT_EQ(manager.get_button("zwei", "doppelt")->label, "C");
  manager.remove_button("eins", "doppelt");
  EXPECT_EQ(manager.get_button_by_id("doppelt")->label, "C");
}

}  // namespace
}  // namespace kd::bot::test
