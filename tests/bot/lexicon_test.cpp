/*
 * Checks the species encyclopedia from the inside out: page text built from plain JSON, then the
 * chat dialog, then the reading service with its message builder. The dialog cases publish or
 * draft species through the fixture, run the command, and press buttons or choose options on the
 * message they got back. A press returns the message as it stands afterwards, so a case carries
 * the newest one forward and reads it through small helpers that flatten fields, controls and
 * attachments to text. Media files are deleted after publishing to show how a record behaves once
 * its images are gone. The count of stores made is checked too, because paging and section presses
 * must not open the data again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot.hpp"
#include "bot/cogs/lexicon.hpp"
#include "bot/encyclopedia/base_page.hpp"
#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot/encyclopedia/message_builder.hpp"
#include "bot/encyclopedia/renderer.hpp"
#include "bot/ui/embed.hpp"
#include "control_root_fixture.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/encyclopedia/animal_loader.hpp"

namespace kd::bot::test {
namespace {

namespace fs = std::filesystem;
using encyclopedia::EncyclopediaMessageBuilder;
using encyclopedia::EncyclopediaPage;
using encyclopedia::EncyclopediaRenderer;
using encyclopedia::EncyclopediaService;
using records::encyclopedia::AnimalLoader;

// Footer of a page that shows no title image; the text of a shown image takes its place.
constexpr const char* kKindness = "KavoDrell Encyclopedia • Kindness Carries Far";

// "name|value|i" per field, i for inline.
std::vector<std::string> fields_of(const discord::Embed& embed) {
  // Tests compare the whole vector, so an extra, missing or reordered field fails as surely as a
  // wrong value. A typical entry reads "🟢 IUCN|LC|i".
  std::vector<std::string> out;
  for (const auto& field : embed.fields) {
    out.push_back(field.name + "|" + field.value + (field.inline_ ? "|i" : ""));
  }
  return out;
}

// Labels of the controls, row by row ("/" between rows), "(aus)" after disabled ones.
std::string controls_of(const discord::Message& message) {
  std::string out;
  for (const auto& row : message.components) {
    // The slash is written before a row, not after it, so a single row has none. A full list page
    // reads "select(25) / ⬅️ Zurück (aus), Weiter ➡️".
    if (!out.empty()) out += " / ";
    std::string line;
    for (const auto& component : row["components"]) {
      if (!line.empty()) line += ", ";
      // A select menu is recognised by its options and shown by their number, which is what the
      // paging tests need. A component with neither options nor a label leaves an empty entry
      // between the commas.
      line += component.contains("options")
                  ? "select(" + std::to_string(component["options"].size()) + ")"
                  : component.value("label", "");
      // A component that does not carry the key counts as enabled.
      if (component.value("disabled", false)) line += " (aus)";
    }
    out += line;
  }
  return out;
}

// Gives names in order and leaves out content; the gallery test checks a file's size separately.
std::vector<std::string> attachments_of(const discord::Message& message) {
  std::vector<std::string> out;
  for (const auto& attachment : message.attachments) out.push_back(attachment.filename);
  return out;
}

TEST(EncyclopediaPage, EmptyValuesAndListsShowTheFallback) {
  struct Case {
    kit::Json value;
    std::string expected;
  };
  // Blank text, null, zero and false all mean "not recorded", so a stored 0 cannot be told from a
  // missing value. Other numbers become text, and strings lose the blanks around them.
  const std::vector<Case> cases = {
      {"   ", "Nicht hinterlegt"},
      {nullptr, "Nicht hinterlegt"},
      {0, "Nicht hinterlegt"},
      {false, "Nicht hinterlegt"},
      {5, "5"},
      {" Nordsee ", "Nordsee"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncyclopediaPage::value(c.value), c.expected) << c.value;
  // A caller can replace the default fallback with its own text as the second argument.
  EXPECT_EQ(EncyclopediaPage::value(std::string(), "Leer"), "Leer");

  // Blank entries are dropped before the bullets are set, so three entries give two lines here. A
  // list holding nothing but blanks therefore ends up like an empty list and shows the fallback.
  EXPECT_EQ(EncyclopediaPage::entries({"Beifang", "  ", " Lärm "}), "• Beifang\n• Lärm");
  EXPECT_EQ(EncyclopediaPage::entries({}), "Nicht hinterlegt");
  EXPECT_EQ(EncyclopediaPage::entries({" "}, "-"), "-");
}

// One animal, one section page at a time: what the page adds to the common head.
TEST(EncyclopediaRenderer, EverySectionFollowsItsRules) {
  // Holds just enough for the head and the IUCN field to be the same in all cases. Both class and
  // order are given, and the category in the head takes the class.
  const kit::Json base = {
      {"names", {{"german", "Schweinswal"}, {"scientific", "Phocoena phocoena"}}},
      {"classification", {{"class", "Mammalia"}, {"order", "Cetacea"}}},
      {"conservation", {{"iucn", "LC"}}}};
  // Ends with a blank line because the text of the page follows directly in the same embed
  // description.
  const std::string head =
      "📚 **KavoDrell Encyclopedia**\n**Kategorie:** Mammalia\n\n*Phocoena phocoena*\n\n";
  const std::string nh = "Nicht hinterlegt";
  struct Case {
    std::string page;
    // Merged over the base, so it names just the differences: adding threats under "conservation"
    // keeps the IUCN value "LC". Empty braces give a null value, which means the base as it is.
    kit::Json patch;
    std::string title;
    std::string text;
    // Expected in the form of fields_of; an empty list, as for the gallery page, asserts that
    // there are no fields.
    std::vector<std::string> fields;
  };
  // The cases pin which source wins. The fact under "kavodrell" beats the one in "profile", a
  // written distribution beats the joined oceans and continents ("atlantic, europe"), and the diet
  // in "profile" beats the food in "behaviour". Optional fields appear once one of their values is
  // known, with the fallback for the other: a depth alone still yields a temperature line. A
  // source is labelled by title, then name, then "Quelle", and becomes a link if its url is not
  // empty; a plain string is shown as it is.
  const std::vector<Case> cases = {
      {"overview",
       {},
       "🐋 Schweinswal",
       "Für dieses Tier folgt noch eine ausführliche Beschreibung.",
       {"🌍 Lebensraum|" + nh + "|i", "🟢 IUCN|LC|i", "🇬🇧 Englischer Name|" + nh + "|i",
        "📏 Größe|" + nh + "|i", "⚖ Gewicht|" + nh + "|i", "⏳ Lebenserwartung|" + nh + "|i"}},
      {"overview",
       {{"names", {{"english", "Harbour porpoise"}}},
        {"profile", {{"description", " Ein kleiner Wal. "}, {"length", "1,5 m"}, {"fact", "P"}}},
        {"habitat", {{"distribution", "Nordsee"}}}},
       "🐋 Schweinswal",
       "Ein kleiner Wal.",
       {"🌍 Lebensraum|Nordsee|i", "🟢 IUCN|LC|i", "🇬🇧 Englischer Name|Harbour porpoise|i",
        "📏 Größe|1,5 m|i", "⚖ Gewicht|" + nh + "|i", "⏳ Lebenserwartung|" + nh + "|i",
        "💙 KavoDrell Fact|P"}},
      {"overview",
       {{"profile", {{"fact", "P"}}}, {"kavodrell", {{"fact", "K"}}}},
       "🐋 Schweinswal",
       "Für dieses Tier folgt noch eine ausführliche Beschreibung.",
       {"🌍 Lebensraum|" + nh + "|i", "🟢 IUCN|LC|i", "🇬🇧 Englischer Name|" + nh + "|i",
        "📏 Größe|" + nh + "|i", "⚖ Gewicht|" + nh + "|i", "⏳ Lebenserwartung|" + nh + "|i",
        "💙 KavoDrell Fact|K"}},
      {"habitat",
       {{"habitat",
         {{"oceans", {"atlantic"}},
          {"continents", {"europe"}},
          {"biomes", {"ocean", "coast"}},
          {"climates", {"temperate"}},
          {"depth", "0-200 m"}}}},
       "🌍 Schweinswal • Habitat",
       "🌍 **Habitat & Verbreitung**\n\nDer **Schweinswal** lebt hauptsächlich in:\n\n"
       "**atlantic, europe**",
       {"🌍 Lebensraum|ocean, coast, temperate", "🗺️ Verbreitung|atlantic, europe",
        "🌊 Bedingungen|Tiefe: 0-200 m\nTemperatur: " + nh}},
      {"habitat",
       {{"habitat", {{"distribution", "Nordsee"}, {"oceans", {"atlantic"}}}}},
       "🌍 Schweinswal • Habitat",
       "🌍 **Habitat & Verbreitung**\n\nDer **Schweinswal** lebt hauptsächlich in:\n\n**Nordsee**",
       {"🌍 Lebensraum|" + nh, "🗺️ Verbreitung|Nordsee"}},
      {"habitat",
       {},
       "🌍 Schweinswal • Habitat",
       "🌍 **Habitat & Verbreitung**\n\nDer **Schweinswal** lebt hauptsächlich in:\n\n**" + nh +
           "**",
       {"🌍 Lebensraum|" + nh, "🗺️ Verbreitung|" + nh}},
      {"diet",
       {{"behaviour", {{"food", "Fische"}}}, {"classification", {{"family", "Phocoenidae"}}}},
       "🍽 Schweinswal • Nahrung",
       "🍽 **Ernährung**\n\nDer **Schweinswal** ernährt sich hauptsächlich von:\n\n**Fische**",
       {"🍽 Nahrung|Fische", "🧬 Familie|Phocoenidae|i", "🟢 IUCN|LC|i"}},
      {"diet",
       {{"profile", {{"diet", "Hering"}}}, {"behaviour", {{"food", "Fische"}}}},
       "🍽 Schweinswal • Nahrung",
       "🍽 **Ernährung**\n\nDer **Schweinswal** ernährt sich hauptsächlich von:\n\n**Hering**",
       {"🍽 Nahrung|Hering", "🧬 Familie|" + nh + "|i", "🟢 IUCN|LC|i"}},
      {"threats",
       {},
       "⚠ Schweinswal • Bedrohungen",
       "⚠ **Bedrohungen**\n\nDie größten Gefahren für den **Schweinswal** sind:",
       {"⚠ Aktuelle Bedrohungen|" + nh, "🟢 IUCN|LC|i"}},
      {"threats",
       {{"conservation", {{"threats", {"Beifang", " ", "Lärm"}}}}},
       "⚠ Schweinswal • Bedrohungen",
       "⚠ **Bedrohungen**\n\nDie größten Gefahren für den **Schweinswal** sind:",
       {"⚠ Aktuelle Bedrohungen|• Beifang\n• Lärm", "🟢 IUCN|LC|i"}},
      {"protection",
       {},
       "🛡 Schweinswal • Schutz",
       "🛡 **Schutzmaßnahmen**\n\nZum Schutz des **Schweinswal** werden folgende Maßnahmen "
       "eingesetzt:",
       {"🛡 Schutzmaßnahmen|" + nh, "🟢 IUCN|LC|i"}},
      {"protection",
       {{"conservation", {{"protection", {"Schutzgebiete"}}, {"cms", "Anhang II"}}}},
       "🛡 Schweinswal • Schutz",
       "🛡 **Schutzmaßnahmen**\n\nZum Schutz des **Schweinswal** werden folgende Maßnahmen "
       "eingesetzt:",
       {"🛡 Schutzmaßnahmen|• Schutzgebiete", "🟢 IUCN|LC|i",
        "📜 Abkommen|CITES: " + nh + "\nCMS: Anhang II"}},
      {"gallery",
       {},
       "📸 Schweinswal • Galerie",
       "Für dieses Tier sind derzeit keine Bilder verfügbar.",
       {}},
      {"range_map",
       {{"habitat", {{"distribution", "Ostsee"}}}},
       "🗺️ Schweinswal • Verbreitung",
       "🗺️ **Verbreitung**\n\nFür dieses Tier steht künftig eine interaktive "
       "Verbreitungskarte zur "
       "Verfügung.",
       {"🌍 Verbreitungsgebiet|Ostsee"}},
      {"audio",
       {},
       "🎵 Schweinswal • Audio",
       "🎵 **Audio**\n\nHier werden künftig Tierstimmen, Walgesänge oder andere Aufnahmen "
       "bereitgestellt.",
       {"🎧 Status|Noch keine Audiodateien vorhanden."}},
      {"sources",
       {},
       "📚 Schweinswal • Quellen",
       "📚 **Quellen**\n\nDie folgenden Quellen wurden für dieses Tierprofil verwendet.",
       {"📚 Quellen|Keine Quellen hinterlegt."}},
      {"sources",
       {{"sources",
         {{{"title", "Rote Liste"}, {"url", "https://iucnredlist.org"}, {"author", "IUCN"}},
          {{"url", "https://example.org/wal"}},
          {{"name", "Walbuch"}, {"url", ""}},
          "Eigene Beobachtung"}}},
       "📚 Schweinswal • Quellen",
       "📚 **Quellen**\n\nDie folgenden Quellen wurden für dieses Tierprofil verwendet.",
       {"📚 Quellen|• [Rote Liste](https://iucnredlist.org) — IUCN\n• "
        "[Quelle](https://example.org/wal)\n• Walbuch\n• Eigene Beobachtung"}},
  };
  const EncyclopediaRenderer renderer;
  for (const auto& c : cases) {
    // A fresh copy per case keeps one patch from leaking into the next.
    kit::Json animal = base;
    // Under JSON Merge Patch a patch that is no object replaces the whole target, so merging the
    // null of an empty case would wipe the base.
    if (c.patch.is_object()) animal.merge_patch(c.patch);
    const discord::Embed embed =
        renderer.render(AnimalLoader::from_dict(animal, "schweinswal"), c.page);
    // Several cases share a page name, so the patch is added to tell them apart in a failure
    // message.
    const std::string label = c.page + " " + c.patch.dump();
    EXPECT_EQ(embed.title, c.title) << label;
    EXPECT_EQ(embed.description, head + c.text) << label;
    EXPECT_EQ(fields_of(embed), c.fields) << label;
    EXPECT_EQ(embed.footer_text, kKindness) << label;
    EXPECT_EQ(embed.color, 0x3498DBu) << label;
  }
}

// Covers records with too little and too much data, then the two inputs the renderer refuses with
// an exception.
TEST(EncyclopediaRenderer, HeadFallbacksSourcesCutAndItsTwoErrors) {
  const EncyclopediaRenderer renderer;
  // Without names the id stands in; without class and order the category is "Tier".
  const discord::Embed bare =
      renderer.render(AnimalLoader::from_dict(kit::Json::object(), "art_7"));
  EXPECT_EQ(bare.title, "🐋 art_7");
  EXPECT_TRUE(bare.description->starts_with(
      "📚 **KavoDrell Encyclopedia**\n**Kategorie:** Tier\n\n*Wissenschaftlicher Name nicht "
      "hinterlegt*\n\n"));

  // Forty entries are well over one field: the first ten take 60 characters and the other thirty
  // 62, which with 39 line breaks makes 2499 against a limit of 1024.
  kit::Json sources = kit::Json::array();
  for (int i = 0; i < 40; ++i) {
    sources.push_back({{"title", "Quelle Nummer " + std::to_string(i) + " über Schweinswale"},
                       {"url", "https://example.org/" + std::to_string(i)}});
  }
  const discord::Embed long_sources =
      renderer.render(AnimalLoader::from_dict(kit::Json{{"sources", sources}}, "wal"), "sources");
  ASSERT_EQ(long_sources.fields.size(), 1u);
  // Counted in code points, since the bullet and the "ü" take several bytes each and size() would
  // give more. The first sixteen entries with their line breaks fill 988 and the next one would
  // reach 1051, so the cut falls inside the seventeenth entry rather than at a line end.
  EXPECT_EQ(kit::code_point_length(long_sources.fields[0].value), 1024u);
  EXPECT_TRUE(long_sources.fields[0].value.starts_with(
      "• [Quelle Nummer 0 über Schweinswale](https://example.org/0)\n"));

  // A profile text longer than Discord takes still shows, cut to fit one message.
  const discord::Embed long_text = renderer.render(AnimalLoader::from_dict(
      kit::Json{
          {"profile", {{"description", std::string(5000, 'w')}, {"fact", std::string(1500, 'f')}}},
          {"habitat", {{"distribution", std::string(1200, 'd')}}}},
      "wal"));
  // Cutting each part to its own limit is not enough: a description of 4096 and two fields of 1024
  // make 6144, above Discord's total of 6000 for an embed. The description has to give way
  // further, while both long fields keep their 1024.
  EXPECT_NO_THROW(long_text.validate());
  EXPECT_EQ(long_text.fields[0].value, std::string(1024, 'd'));
  EXPECT_EQ(long_text.fields.back().value, std::string(1024, 'f'));
  // The text stops at the cut with no ellipsis or other mark after it.
  EXPECT_TRUE(long_text.description->ends_with("www"));

  // Turns the outcome into text, so a call that does not throw fails with a readable mismatch.
  // Exceptions of another type are not caught here and fail the test by themselves.
  auto message = [](auto call) {
    try {
      call();
    } catch (const kit::ValueError& error) {
      return std::string(error.what());
    }
    return std::string("kein Fehler");
  };
  EXPECT_EQ(message([&] { renderer.render(std::nullopt); }), "Tierprofil wurde nicht gefunden.");
  // An empty record is accepted, so the page name is what fails here; the map page goes by
  // "range_map".
  EXPECT_EQ(message([&] { renderer.render(AnimalLoader::from_dict({}, "wal"), "map"); }),
            "Unknown page: map");
}

// Runs the cog on the fixture's own stores, so stores_made shows how often the dialog opened the
// data.
class LexiconTest : public ControlRootTest {
 protected:
  // GoogleTest calls just the most derived SetUp, so the base version has to be called by hand,
  // and before the cog is given the client and stores of the fixture.
  void SetUp() override {
    ControlRootTest::SetUp();
    cogs::setup_lexicon(*client, stores());
  }

  // /lexikon panel, then "🐋 Tiere": the species list in the public message.
  discord::Message open_list() {
    // The command's answer is fetched as a message because the button to press sits on it.
    discord::Interaction command = run("lexikon panel");
    const discord::Message panel = command.original_response();
    return press(panel, "🐋 Tiere");
  }
};

// Starts from an encyclopedia with nothing published, where the list has to say so instead of
// offering an empty menu.
TEST_F(LexiconTest, ThePanelIsPublicAndAnEmptyEncyclopediaShowsNoControls) {
  draft("dachs", named("Dachs"));  // a draft is never listed
  discord::Interaction command = run("lexikon panel");
  const discord::Message panel = command.original_response();
  // The flag is read from the recorded answer to the command, since the message itself is not
  // asked whether it is public.
  EXPECT_FALSE(backend->answers(command.id).at(0).detail["ephemeral"].get<bool>());
  ASSERT_EQ(panel.embeds.size(), 1u);
  EXPECT_EQ(panel.embeds[0].title, "🌍 KavoDrell Encyclopedia");
  EXPECT_EQ(panel.embeds[0].description,
            "📚 Willkommen in der KavoDrell Encyclopedia.\n\nWissen schützt Leben.");
  EXPECT_EQ(panel.embeds[0].footer_text, "KavoDrell Core");
  EXPECT_EQ(controls_of(panel), "🐋 Tiere");

  const discord::Message list = press(panel, "🐋 Tiere");
  EXPECT_EQ(list.embeds[0].title, "🐾 Tier-Enzyklopädie");
  EXPECT_EQ(list.embeds[0].description, "Derzeit sind noch keine Tierprofile veröffentlicht.");
  // Discord requires at least one option in a select menu, so with no species the menu has to be
  // left out altogether.
  EXPECT_EQ(controls_of(list), "");
  // Panel and list together cost one store.
  EXPECT_EQ(stores_made, 1);
}

// Discord allows 25 options in a select menu, which sets the page size: 25 species fill one page,
// and 26 need two. The draft added beside them must not raise the count.
TEST_F(LexiconTest, TwentyFiveSpeciesFitOnePageAndTheTwentySixthOpensASecond) {
  for (int i = 0; i < 25; ++i)
    publish("art_" + std::to_string(10 + i), named("Art " + std::to_string(10 + i)));
  draft("dachs", named("Dachs"));

  discord::Message list = open_list();
  EXPECT_EQ(list.embeds[0].description,
            "Wähle ein veröffentlichtes Tierprofil.\n\nSeite 1 von 1 • 25 Tiere");
  // With a single page the row of arrows is missing, not merely disabled.
  EXPECT_EQ(controls_of(list), "select(25)");

  // The name sorts behind the "Art" names, so this species is the one that lands alone on page
  // two.
  publish("art_99", named("Zwergwal"));
  list = open_list();
  EXPECT_EQ(list.embeds[0].description,
            "Wähle ein veröffentlichtes Tierprofil.\n\nSeite 1 von 2 • 26 Tiere");
  // The list stops at its ends by disabling the arrow, unlike the gallery, which wraps around.
  EXPECT_EQ(controls_of(list), "select(25) / ⬅️ Zurück (aus), Weiter ➡️");

  list = press(list, "Weiter ➡️");
  EXPECT_EQ(list.embeds[0].description,
            "Wähle ein veröffentlichtes Tierprofil.\n\nSeite 2 von 2 • 26 Tiere");
  EXPECT_EQ(controls_of(list), "select(1) / ⬅️ Zurück, Weiter ➡️ (aus)");
  const kit::Json option = select_of(list)["options"][0];
  EXPECT_EQ(option["label"], "Zwergwal");
  EXPECT_EQ(option["value"], "art_99");
  // Stands in for the scientific name, which this species does not have.
  EXPECT_EQ(option["description"], "KavoDrell Encyclopedia");
  EXPECT_EQ(option["emoji"]["name"], "🐾");

  list = press(list, "⬅️ Zurück");
  EXPECT_EQ(controls_of(list), "select(25) / ⬅️ Zurück (aus), Weiter ➡️");
  // Paging reads nothing again: one store for each of the two lists opened.
  EXPECT_EQ(stores_made, 2);
}

// A scientific name alone does not serve as a title: menu label and page title both fall back to
// the id, while the scientific name fills the description of the option.
TEST_F(LexiconTest, ASpeciesWithoutNamesIsListedAndTitledByItsId) {
  publish("art_ohne_namen", kit::Json{{"names", {{"scientific", "Incognita"}}}});
  publish("fuchs", named("Rotfuchs", "Vulpes vulpes"));
  const discord::Message list = open_list();
  const kit::Json options = select_of(list)["options"];
  ASSERT_EQ(options.size(), 2u);
  // Sorted by German name: the empty one first.
  EXPECT_EQ(options[0]["label"], "art_ohne_namen");
  EXPECT_EQ(options[0]["description"], "Incognita");
  EXPECT_EQ(options[1]["label"], "Rotfuchs");

  // Options are chosen by their value, the species id, not by the label on show.
  const discord::Message species = choose(list, "art_ohne_namen");
  EXPECT_EQ(species.embeds[0].title, "🐋 art_ohne_namen");
  // Discord puts at most five buttons in a row, so the nine sections split into five and four.
  EXPECT_EQ(
      controls_of(species),
      "📖 Übersicht, 🌍 Habitat, 🍽 Nahrung, ⚠ Bedrohungen, 🛡 Schutz / 📸 Galerie, "
      "🗺️ "
      "Verbreitung, 🎵 Audio, 📚 Quellen");
}

// Follows one dialog from the species page through a section and the gallery and back. The order
// of presses matters, because the home button depends on the section shown before the gallery was
// opened.
TEST_F(LexiconTest, TheTitleImageGoesWithEveryPageAndTheGalleryWalksItsFiles) {
  const kit::Json title = image("titel", "Ein Schweinswal springt");
  const kit::Json first = image("eins", "Erstes Bild", "Kim Berger");
  const kit::Json second = image("zwei", "Zweites Bild");
  const kit::Json third = image("drei", "", "Ole");
  publish("schweinswal", named("Schweinswal", "Phocoena phocoena"), title,
          kit::Json::array({first, second, third}));
  // The record still lists three gallery images; with this file gone the gallery has to count two
  // and step straight from the first to the third.
  fs::remove(file_of(second));

  discord::Message message = choose(open_list(), "schweinswal");
  EXPECT_EQ(message.embeds[0].title, "🐋 Schweinswal");
  EXPECT_EQ(message.embeds[0].image_url, "attachment://title.png");
  EXPECT_EQ(message.embeds[0].footer_text,
            "KavoDrell Encyclopedia • Bild: Ein Schweinswal springt");
  EXPECT_EQ(attachments_of(message), std::vector<std::string>{"title.png"});

  message = press(message, "🌍 Habitat");
  EXPECT_EQ(message.embeds[0].title, "🌍 Schweinswal • Habitat");
  EXPECT_EQ(attachments_of(message), std::vector<std::string>{"title.png"});
  // The title image was uploaded again with the section press.
  const auto edit = backend->answers(last.id).at(0).detail;
  // The attachments of the message alone could not tell a new upload from one left standing, so
  // the files sent with this answer are checked.
  EXPECT_EQ(edit["files"], kit::Json::array({"title.png"}));

  message = press(message, "📸 Galerie");
  EXPECT_EQ(message.embeds[0].title, "📸 Schweinswal • Galerie");
  EXPECT_EQ(message.embeds[0].description, "Bild 1 von 2");
  EXPECT_EQ(message.embeds[0].image_url, "attachment://gallery.png");
  EXPECT_EQ(message.embeds[0].footer_text, "KavoDrell Encyclopedia • Bild 1/2");
  EXPECT_EQ(fields_of(message.embeds[0]),
            std::vector<std::string>{"ℹ️ Bildinformationen|**Erstes Bild**\n📷 Kim Berger"});
  // The gallery image replaces the title image instead of joining it.
  EXPECT_EQ(attachments_of(message), std::vector<std::string>{"gallery.png"});
  EXPECT_EQ(controls_of(message), "⬅️, 🏠, ➡️");
  // Eight bytes of PNG signature and the four letters of "eins" make 12. The length is passed
  // explicitly to match.
  EXPECT_EQ(message.attachments[0].size, std::string("\x89PNG\r\n\x1a\neins", 12).size());

  message = press(message, "➡️");
  EXPECT_EQ(message.embeds[0].description, "Bild 2 von 2");
  // An image without a text loses the bold line and keeps its credit.
  EXPECT_EQ(fields_of(message.embeds[0]),
            std::vector<std::string>{"ℹ️ Bildinformationen|📷 Ole"});
  // Going forward from the last image wraps to the first, and the step back afterwards wraps to
  // the last.
  message = press(message, "➡️");
  EXPECT_EQ(message.embeds[0].description, "Bild 1 von 2");
  message = press(message, "⬅️");
  EXPECT_EQ(message.embeds[0].description, "Bild 2 von 2");

  // Home is the section shown before the gallery, with its title image again.
  message = press(message, "🏠");
  EXPECT_EQ(message.embeds[0].title, "🌍 Schweinswal • Habitat");
  EXPECT_EQ(attachments_of(message), std::vector<std::string>{"title.png"});
  EXPECT_EQ(stores_made, 2);  // the list and the species view
}

// The renderer sets a short footer, which the image text then replaces with one of 31 + 1500 =
// 1531 characters. The embed total has to be met with the long footer in place, so the description
// shrinks again while the footer stays whole.
TEST_F(LexiconTest, ALongProfileWithALongImageTextStillOpens) {
  kit::Json animal = named("Schweinswal", "Phocoena phocoena");
  animal["profile"] = {{"description", std::string(5000, 'w')}, {"fact", std::string(1500, 'f')}};
  const std::string alt(1500, 'a');
  publish("schweinswal", animal, image("titel", alt));

  const discord::Message message = choose(open_list(), "schweinswal");
  ASSERT_EQ(message.embeds.size(), 1u);
  const discord::Embed& embed = message.embeds[0];
  EXPECT_EQ(embed.footer_text, "KavoDrell Encyclopedia • Bild: " + alt);
  EXPECT_LE(embed.total_length(), discord::limits::kEmbedTotal);
  EXPECT_TRUE(embed.description->ends_with("www"));
  EXPECT_NO_THROW(embed.validate());
}

// Both records stay published while their files are deleted, so a missing file has to look like an
// image that was never set.
TEST_F(LexiconTest, AGalleryWithoutFilesAndATitleImageWhoseFileIsGone) {
  const kit::Json title = image("titel");
  const kit::Json lost = image("weg");
  publish("fuchs", named("Rotfuchs", "Vulpes vulpes"), title, kit::Json::array({lost}));
  fs::remove(file_of(title));
  fs::remove(file_of(lost));

  discord::Message message = choose(open_list(), "fuchs");
  EXPECT_FALSE(message.embeds[0].image_url);
  EXPECT_EQ(message.embeds[0].footer_text, kKindness);
  EXPECT_TRUE(message.attachments.empty());
  // The key is absent from the answer, not present with an empty list.
  EXPECT_FALSE(backend->answers(last.id).at(0).detail.contains("files"));

  message = press(message, "📸 Galerie");
  // The dialog's own notice ends in "vorhanden"; the renderer's gallery page says "verfügbar", so
  // the two texts are not interchangeable.
  EXPECT_EQ(message.embeds[0].description, "Für dieses Tier sind derzeit keine Bilder vorhanden.");
  // The counter shows 1/1 and not 1/0 when there is nothing to show.
  EXPECT_EQ(message.embeds[0].footer_text, "KavoDrell Encyclopedia • Bild 1/1");
  EXPECT_TRUE(message.embeds[0].fields.empty());
  // Wrapping by a count of zero would divide by zero, so an arrow has to leave the notice as it
  // is.
  message = press(message, "➡️");
  EXPECT_EQ(message.embeds[0].description, "Für dieses Tier sind derzeit keine Bilder vorhanden.");
}

// The list message still offers a species that was removed after it was drawn, so choosing it
// meets a missing record.
TEST_F(LexiconTest, ASpeciesGoneBeforeItIsChosenShowsTheErrorOnEveryButton) {
  publish("fuchs", named("Rotfuchs"));
  publish("dachs", named("Dachs"));
  const discord::Message list = open_list();
  editor_->remove("fuchs", "redaktion");

  discord::Message message = choose(list, "fuchs");
  EXPECT_EQ(message.embeds[0].title, "Tier nicht gefunden");
  EXPECT_EQ(message.embeds[0].description, "Dieses Tier existiert nicht.");
  // Both rows of section buttons stay in place, which lets the loop below go on pressing them.
  EXPECT_EQ(message.components.size(), 2u);
  for (const char* label : {"🌍 Habitat", "📸 Galerie", "📚 Quellen"}) {
    message = press(message, label);
    EXPECT_EQ(message.embeds[0].title, "Tier nicht gefunden") << label;
    // The gallery button has to show the error as well, not the gallery; its home button would
    // give that away.
    EXPECT_EQ(controls_of(message).find("🏠"), std::string::npos) << label;
  }
}

// The module as the bot loads it reads the default store of the control data root.
class LexiconModuleTest : public ControlRootTest {};

// The fixture derives straight from ControlRootTest because LexiconTest would already have set up
// the cog with the test's stores, and this case is about the store the module picks itself.
TEST_F(LexiconModuleTest, TheLoadedModuleReadsTheControlDataRoot) {
  publish("fuchs_vom_verein", named("Vereinsfuchs"));
  EXTENSIONS();  // registers the modules
  client->load_extension("cogs.lexicon");
  const discord::Message panel = run("lexikon panel").original_response();
  const discord::Message list = press(panel, "🐋 Tiere");
  const kit::Json options = select_of(list)["options"];
  std::vector<std::string> ids;
  for (const auto& option : options) ids.push_back(option["value"]);
  // Looks for the one id instead of comparing the whole list, so further species in that store
  // would not matter.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "fuchs_vom_verein"), ids.end());
}

// The reading service and the message builder on their own.
class EncyclopediaServiceTest : public ControlRootTest {};

// Works without client or interaction: the service reads the published record, and the builder
// turns it into a message edit with files.
TEST_F(EncyclopediaServiceTest, ReadsOnlyPublishedViewsAndResolvesTheirFiles) {
  draft("dachs", named("Dachs"));
  const kit::Json title = image("titel", "Fuchs im Schnee");
  const kit::Json a = image("a"), b = image("b"), c = image("c");
  publish("fuchs", named("Rotfuchs"), title, kit::Json::array({a, b, c}));
  fs::remove(file_of(b));

  // Shared, because the builders below are handed the same service.
  auto service = std::make_shared<EncyclopediaService>(make_store());
  ASSERT_EQ(service->list_animals().size(), 1u);
  // A draft gives an empty result from both lookups, with no exception.
  EXPECT_FALSE(service->get_record("dachs"));
  EXPECT_FALSE(service->get_animal("dachs"));
  EXPECT_EQ(service->get_animal("fuchs")->common_name(), "Rotfuchs");
  // An unknown media reference gives an empty result too.
  EXPECT_FALSE(service->media_path(kit::Json("media:" + std::string(32, 'a'))));
  // A malformed id is an error of the caller and throws, unlike a well-formed id that is simply
  // not published.
  EXPECT_THROW(service->get_record("Fuchs/../x"), kit::ValueError);

  // The optional is gone at the end of the statement, so the record is taken by value for the
  // builder and stays in scope with it.
  const kit::Json record = *service->get_record("fuchs");
  const EncyclopediaMessageBuilder builder(service->get_animal("fuchs"), record,
                                           ui::KavoDrellEmbed::info("x"), nullptr, service);
  const auto gallery = builder.get_gallery();
  // The image whose file was deleted is dropped, and the other two keep their order. Each entry
  // carries its resolved path beside the reference.
  ASSERT_EQ(gallery.size(), 2u);
  EXPECT_EQ(gallery[0]["reference"], a["reference"]);
  EXPECT_EQ(gallery[1]["reference"], c["reference"]);
  EXPECT_EQ(fs::path(gallery[1]["path"].get<std::string>()), file_of(c));

  const discord::MessageEdit edit = builder.build();
  ASSERT_TRUE(edit.files);
  // Just the title image is attached here; gallery images are sent one at a time by
  // build_gallery_message.
  ASSERT_EQ(edit.files->size(), 1u);
  EXPECT_EQ(edit.files->at(0).filename, "title.png");
  EXPECT_EQ(edit.embeds->at(0).image_url, "attachment://title.png");
  EXPECT_EQ(edit.embeds->at(0).footer_text, "KavoDrell Encyclopedia • Bild: Fuchs im Schnee");

  const discord::MessageEdit shown =
      builder.build_gallery_message(gallery[1], nullptr, ui::KavoDrellEmbed::info("g"));
  ASSERT_EQ(shown.files->size(), 1u);
  EXPECT_EQ(shown.files->at(0).filename, "gallery.png");
  EXPECT_EQ(shown.embeds->at(0).image_url, "attachment://gallery.png");

  // A record that is no object counts as empty: no banner, no gallery, no attachment list.
  const EncyclopediaMessageBuilder empty(std::nullopt, kit::Json("kaputt"),
                                         ui::KavoDrellEmbed::info("x"), nullptr, service);
  // The second part of the pair tells whether there is a title image to show.
  EXPECT_FALSE(empty.get_banner().second);
  EXPECT_TRUE(empty.get_gallery().empty());
  EXPECT_FALSE(empty.build().files);
}

}  // namespace
}  // namespace kd::bot::test
