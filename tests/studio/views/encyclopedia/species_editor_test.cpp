/*
 * Follows a species record from its JSON through the form pages and back, either into AnimalData
 * or into the payload of the editor's signals. The page tests work without an editor: load() comes
 * first, since save_to() compares the fields with what was loaded to keep untouched entries as
 * stored. The editor tests combine rights, connection and a loaded record, then check which
 * buttons work and what is sent. Questions to the user are answered from text_answers_ and
 * recorded in text_requests_.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "records/encyclopedia/animal_loader.hpp"
#include "studio/views/encyclopedia/animal_editor.hpp"
#include "studio/views/encyclopedia/pages/form_pages.hpp"
#include "studio/views/encyclopedia/pages/helpers.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"
#include "studio/widgets/properties/property_checkbox_group.hpp"
#include "studio/widgets/properties/property_long_text.hpp"
#include "studio/widgets/properties/property_text.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using records::encyclopedia::AnimalData;
using records::encyclopedia::AnimalLoader;
using views::encyclopedia::AnimalEditor;
namespace pages = views::encyclopedia::pages;

// Every field of the record filled: texts with their path, lists with two entries, the habitat
// choices with valid keys in option order, the sources as the sources page writes them.
AnimalData full_animal() {
  // The keys come from to_dict() of an empty animal, so whatever the loader writes is filled
  // without a list of field names to maintain here.
  Json data = AnimalLoader::to_dict(AnimalData("orca"));
  // The function calls itself for nested objects, which is why it is a std::function captured by
  // reference. The path grows with the depth: the key "german" inside "names" gets "names.german".
  const std::function<void(Json&, const std::string&)> fill = [&](Json& node,
                                                                  const std::string& path) {
    if (node.is_object()) {
      for (auto& [key, value] : node.items()) fill(value, path.empty() ? key : path + "." + key);
    } else if (node.is_string() && path != "id" && path != "schema_version") {
      // Each text holds its own path, so two fields swapped by a page differ in the comparison
      // instead of passing with equal values.
      node = "Wert von " + path;
    } else if (node.is_array()) {
      // Arrays are replaced as a whole, not descended into, because an empty one would offer
      // nothing to fill. The entries hold no comma or line break, which would split them when a
      // page reads them as typed.
      node = Json::array({path + " eins", path + " zwei"});
    }
  };
  fill(data, "");
  // These assignments have to follow fill(), which has put plain texts into the lists by now and
  // would overwrite anything set earlier.
  data["habitat"]["oceans"] = {"atlantic", "arctic"};
  data["habitat"]["continents"] = {"europe", "north_america"};
  data["habitat"]["climates"] = {"polar", "temperate"};
  data["habitat"]["biomes"] = {"ocean", "coast", "mountain"};
  data["sources"] = Json::array({{{"title", "Walatlas"},
                                  {"url", "https://example.org/wale"},
                                  {"publisher", "Meeresinstitut"},
                                  {"published_at", "2024"},
                                  {"verified", true}},
                                 {{"title", "Feldnotiz"},
                                  {"url", ""},
                                  {"publisher", ""},
                                  {"published_at", ""},
                                  {"verified", false}}});
  return AnimalLoader::from_dict(data);
}

TEST(FormPagesTest, EveryFieldOfTheSevenPagesComesBackAsItWasLoaded) {
  const AnimalData full = full_animal();
  // What no form page shows stays as it was; everything else comes from the pages alone.
  AnimalData saved("orca");
  saved.media = full.media;
  std::vector<std::unique_ptr<pages::FormPage>> forms;
  forms.push_back(std::make_unique<pages::GeneralPage>());
  forms.push_back(std::make_unique<pages::HabitatPage>());
  forms.push_back(std::make_unique<pages::BehaviourPage>());
  forms.push_back(std::make_unique<pages::ReproductionPage>());
  forms.push_back(std::make_unique<pages::ConservationPage>());
  forms.push_back(std::make_unique<pages::KavoDrellPage>());
  forms.push_back(std::make_unique<pages::SourcesPage>());
  // All pages write into one result that starts empty. A field that no page saves, or that one
  // page overwrites with something else, therefore makes the comparison fail.
  for (const auto& form : forms) {
    form->load(full);
    form->save_to(saved);
  }
  EXPECT_EQ(AnimalLoader::to_dict(saved), AnimalLoader::to_dict(full));
}

// Pieces are trimmed and empty ones dropped, so a text of separators alone gives an empty list.
// With "\r\n" the carriage return must not stay at the end of "Lärm".
TEST(FormPagesTest, ListFieldsSplitAtCommasAndLineBreaks) {
  struct Case {
    QString text;
    std::vector<std::string> values;
  };
  for (const Case& c : {
           Case{"Atlantik, Nordsee\nOstsee", {"Atlantik", "Nordsee", "Ostsee"}},
           Case{"  , ,,\n , ", {}},
           Case{"", {}},
           Case{"Beifang,Lärm\r\nKlimawandel", {"Beifang", "Lärm", "Klimawandel"}},
       }) {
    EXPECT_EQ(pages::split_values(c.text), c.values) << c.text.toStdString();
  }
  EXPECT_EQ(pages::join_values({"Orca", "Schwertwal"}), "Orca, Schwertwal");

  // A stored fact with a comma stays one, while its field is left alone and while its line shows
  // it as loaded; a line typed with a comma gives two.
  pages::SourcesPage page;
  AnimalData animal;
  animal.facts = {"Orcas jagen im Verband, oft mit Strategie"};
  page.load(animal);
  // Nothing was edited before this save. Had the fact been read from its text again, the comma
  // would have cut it into two entries.
  page.save_to(animal);
  EXPECT_EQ(animal.facts, (std::vector<std::string>{"Orcas jagen im Verband, oft mit Strategie"}));
  auto* facts = page.text_field("Fakten");
  // The first line still equals the loaded fact and is matched as a whole; only the added line
  // goes through the splitting at commas, which gives "Schnell" and "klug".
  facts->setText(facts->text() + "\nSchnell, klug");
  page.save_to(animal);
  EXPECT_EQ(animal.facts, (std::vector<std::string>{"Orcas jagen im Verband, oft mit Strategie",
                                                    "Schnell", "klug"}));
  // A text field of blanks saves empty text.
  page.line_field("Geprüft von")->setText("   ");
  page.save_to(animal);
  EXPECT_EQ(animal.review.verified_by, "");
}

// Each direction is checked by itself, because they are not exact opposites: writing accepts
// several stored shapes, while reading without stored entries gives one shape with five keys.
TEST(FormPagesTest, SourcesReadAndWriteOneLineEach) {
  const std::vector<Json> stored = {
      "Eigene Beobachtung 2023",
      Json{{"title", "Walatlas"},
           {"url", " https://example.org "},
           {"author", "B. Meer"},
           {"year", 2019}},
      Json{{"title", "Rote Liste"},
           {"publisher", "IUCN"},
           {"published_at", "2022-05"},
           {"verified", true}},
      7,
      "",
      // A check stored as a text or a number shows as the text it is.
      Json{{"title", "Feldbuch"}, {"verified", "Ja"}},
      Json{{"title", "Sichtung"}, {"verified", 1}},
      Json{{"title", "Entwurf"}, {"verified", "offen"}},
  };
  // Eight entries give six lines: the number 7 and the empty text show nothing. An entry that is
  // plain text stands without bars. Where publisher and published_at are missing, author and year
  // take their places, so the second line shows "B. Meer" and "2019". The check is "ja" for true,
  // "Ja" and 1, but "nein" for "offen" or when it is missing.
  EXPECT_EQ(pages::sources_to_text(stored),
            "Eigene Beobachtung 2023\n"
            "Walatlas | https://example.org | B. Meer | 2019 | nein\n"
            "Rote Liste |  | IUCN | 2022-05 | ja\n"
            "Feldbuch |  |  |  | ja\n"
            "Sichtung |  |  |  | ja\n"
            "Entwurf |  |  |  | nein");

  struct Case {
    QString line;
    Json source;
  };
  // Builds the shape that each typed line is read into: all five keys are present, with empty text
  // for the parts the line leaves out.
  const auto source = [](const char* title, const char* url, const char* publisher,
                         const char* date, bool verified) {
    return Json{{"title", title},
                {"url", url},
                {"publisher", publisher},
                {"published_at", date},
                {"verified", verified}};
  };
  // The fifth part counts as a yes in any letter case, as "ja", "geprüft" or "geprueft", with or
  // without blanks around the bars. A sixth part makes the check false: "ja | Nachtrag" is no yes.
  for (const Case& c : {
           Case{"Eigene Beobachtung 2023", source("Eigene Beobachtung 2023", "", "", "", false)},
           Case{"Walatlas | https://example.org",
                source("Walatlas", "https://example.org", "", "", false)},
           Case{"A | u | V | 2020 | GEPRÜFT", source("A", "u", "V", "2020", true)},
           Case{"A | u | V | 2020 | Ja", source("A", "u", "V", "2020", true)},
           Case{"A|u|V|2020|geprueft", source("A", "u", "V", "2020", true)},
           Case{"A | u | V | 2020 | nein", source("A", "u", "V", "2020", false)},
           Case{"A | u | V | 2020 | ja | Nachtrag", source("A", "u", "V", "2020", false)},
       }) {
    EXPECT_EQ(pages::text_to_sources(c.line), std::vector<Json>{c.source}) << c.line.toStdString();
  }
  // Blank lines are skipped and give no untitled source, so only "A" counts here.
  EXPECT_EQ(pages::text_to_sources("\n  \nA\n").size(), 1u);
}

// In an edited field, the lines that still show a stored entry keep it as stored; the others are
// read as typed.
TEST(FormPagesTest, AnEditedFieldKeepsTheStoredEntriesItsLinesStillShow) {
  // The text "ja" and the key doi cannot come out of a typed line, which gives a bool and five
  // fixed keys. They show whether an entry was kept as stored or read anew.
  const Json atlas = {{"title", "Walatlas"},
                      {"url", "https://example.org"},
                      {"publisher", "Meeresinstitut"},
                      {"published_at", "2024"},
                      {"verified", "ja"},
                      {"doi", "10.1000/wal"}};
  const Json note = {{"title", "Notiz"}, {"verified", false}, {"seite", 3}};
  // Each stored entry serves one line only. The two equal notes can therefore serve two equal
  // lines, while a second line "Eigene Beobachtung" finds no entry left and is read as typed.
  const std::vector<Json> stored = {atlas, "Eigene Beobachtung", note, note};
  const auto typed = [](const char* title, bool verified) {
    return Json{{"title", title},
                {"url", ""},
                {"publisher", ""},
                {"published_at", ""},
                {"verified", verified}};
  };
  struct Case {
    QString text;
    std::vector<Json> sources;
  };
  for (const Case& c : {
           // A new line between the stored ones.
           Case{"Walatlas | https://example.org | Meeresinstitut | 2024 | ja\nNeu | | | | ja\n"
                "Eigene Beobachtung",
                {atlas, typed("Neu", true), "Eigene Beobachtung"}},
           // A changed line is read as typed; a line shown twice keeps both of its sources.
           Case{"Walatlas | https://example.org | Meeresinstitut | 2024 | nein\n"
                "Notiz |  |  |  | nein\nNotiz |  |  |  | nein",
                {Json{{"title", "Walatlas"},
                      {"url", "https://example.org"},
                      {"publisher", "Meeresinstitut"},
                      {"published_at", "2024"},
                      {"verified", false}},
                 note, note}},
           // A stored line typed once more: the second is a new source.
           Case{"Eigene Beobachtung\nEigene Beobachtung",
                {"Eigene Beobachtung", typed("Eigene Beobachtung", false)}},
       }) {
    // Stored entries that no line shows are dropped: the first case has no line for the notes, and
    // its result holds neither of them. The order follows the lines, not the stored list.
    EXPECT_EQ(pages::text_to_sources(c.text, stored), c.sources) << c.text.toStdString();
  }
  // On the page: a source added below the stored ones leaves them as stored.
  pages::SourcesPage page;
  AnimalData animal;
  animal.sources = stored;
  page.load(animal);
  auto* sources =
      page.text_field("Eine Quelle pro Zeile (die Fachprüfung wird revisionsgenau protokolliert)");
  // The text is taken from the field and only extended, so its earlier lines are exactly those the
  // page made from the stored sources.
  sources->setText(sources->text() + "\nNeu");
  page.save_to(animal);
  std::vector<Json> added = stored;
  added.push_back(typed("Neu", false));
  EXPECT_EQ(animal.sources, added);

  // A line is matched whole against the stored values. "Groß, schnell" is found and keeps its
  // comma; "klug, alt" is not, although "alt" alone is stored, and is split in two.
  EXPECT_EQ(pages::lines_to_values("Groß, schnell\nklug, alt\n\n", {"Groß, schnell", "alt"}),
            (std::vector<std::string>{"Groß, schnell", "klug", "alt"}));
}

TEST(FormPagesTest, HabitatChoicesShowKeysOutsideTheOptionsAndKeepThem) {
  pages::HabitatPage page;
  AnimalData animal;
  // The stored order differs from the order of the boxes, so the saves below show whether the list
  // was kept or rebuilt from the ticks.
  animal.habitat.oceans = {"pacific", "mars", "atlantic"};
  page.load(animal);
  auto* oceans = page.choice_field("Ozeane");
  ASSERT_NE(oceans, nullptr);
  // The key outside the options: a ticked box of its own after them, labelled with the key.
  ASSERT_NE(oceans->checkbox("mars"), nullptr);
  EXPECT_TRUE(oceans->checkbox("mars")->isChecked());
  EXPECT_EQ(oceans->checkbox("mars")->text(), "mars");
  EXPECT_EQ(oceans->options().back().first, "mars");
  EXPECT_TRUE(oceans->checkbox("pacific")->isChecked());
  EXPECT_EQ(oceans->checkbox("atlantic")->text(), "Atlantic Ocean");
  // Left alone: as stored. Ticked anew: the ticked boxes in their order, until one is unticked.
  page.save_to(animal);
  EXPECT_EQ(animal.habitat.oceans, (std::vector<std::string>{"pacific", "mars", "atlantic"}));
  oceans->checkbox("indian")->setChecked(true);
  page.save_to(animal);
  // The rebuilt list follows the boxes and not the time of ticking: "indian" was ticked last but
  // comes before "mars", whose box stands behind the options.
  EXPECT_EQ(animal.habitat.oceans,
            (std::vector<std::string>{"atlantic", "pacific", "indian", "mars"}));
  oceans->checkbox("mars")->setChecked(false);
  page.save_to(animal);
  EXPECT_EQ(animal.habitat.oceans, (std::vector<std::string>{"atlantic", "pacific", "indian"}));
  // A species without such a key shows the options alone.
  page.load(AnimalData("hai"));
  // The field is looked up again after the second load, so the checks do not rest on a pointer
  // fetched before it.
  oceans = page.choice_field("Ozeane");
  EXPECT_EQ(oceans->checkbox("mars"), nullptr);
  // The box added for "mars" belonged to the earlier record; a second load must not leave it among
  // the five options.
  EXPECT_EQ(oceans->options().size(), 5u);
}

class AnimalEditorTest : public EncyclopediaTest {
 protected:
  // A record at revision 3 in review. Its gallery positions are 7, 0 and missing, so they neither
  // match the list order nor are complete, and a save that only passed them on would be noticed.
  static Json stored_record() {
    Json stored = record("orca", "Schwertwal", 3, "review");
    stored["gallery"] = Json::array({{{"media_id", "g1"}, {"position", 7}},
                                     {{"media_id", "g2"}, {"position", 0}},
                                     {{"media_id", "g3"}}});
    stored["title_image"] = {{"media_id", "t1"}, {"filename", "orca.jpg"}};
    return stored;
  }

  AnimalEditor editor_;
};

TEST_F(AnimalEditorTest, ANewDraftCanBeSavedButNotSentThroughTheWorkflow) {
  QSignalSpy actions(&editor_, &AnimalEditor::actionRequested);
  editor_.set_permissions(true, true, false);
  // Revision 0 marks a record that has not been saved yet. Both rights are granted and the editor
  // is online, so the revision alone keeps the workflow buttons off.
  editor_.load_record(record("hai", "Hai", 0));
  EXPECT_TRUE(editor_.save_button()->isEnabled());
  EXPECT_FALSE(editor_.submit_button()->isEnabled());
  EXPECT_FALSE(editor_.publish_button()->isEnabled());
  EXPECT_FALSE(editor_.reject_button()->isEnabled());
  // The direct call goes past the disabled buttons: the editor checks again before it emits
  // anything.
  editor_.request_action("submit");
  EXPECT_EQ(actions.count(), 0);
}

TEST_F(AnimalEditorTest, ButtonsAndStatusFollowRightsAndConnection) {
  struct Case {
    bool edit, publish, offline;
    bool save, submit, release;
    QString status;
  };
  editor_.load_record(stored_record());
  // The record is loaded once, before the loop, so a change of rights alone has to refresh the
  // buttons and the status. In the last case both rights are granted, yet being offline outweighs
  // them and turns everything off.
  for (const Case& c : {
           Case{false, true, false, false, false, true,
                "Admin • Bearbeiten und veröffentlichen • Revision 3 • review"},
           Case{true, false, false, true, true, false,
                "Redaktion • Bearbeiten • Revision 3 • review"},
           Case{false, false, false, false, false, false, "Nur lesen • Revision 3 • review"},
           Case{true, true, true, false, false, false,
                "Offline-Cache • nur lesen • Revision 3 • review"},
       }) {
    editor_.set_permissions(c.edit, c.publish, c.offline);
    EXPECT_EQ(editor_.save_button()->isEnabled(), c.save) << c.status.toStdString();
    EXPECT_EQ(editor_.submit_button()->isEnabled(), c.submit) << c.status.toStdString();
    EXPECT_EQ(editor_.publish_button()->isEnabled(), c.release) << c.status.toStdString();
    EXPECT_EQ(editor_.reject_button()->isEnabled(), c.release) << c.status.toStdString();
    // The media page has buttons of its own, which must follow the editor's right to save.
    EXPECT_EQ(editor_.media_page()->button(pages::MediaButton::TitleUpload)->isEnabled(), c.save);
    EXPECT_EQ(editor_.status_line()->text(), c.status);
  }
  editor_.clear_record();
  EXPECT_EQ(editor_.title_label()->text(), "Keine Tierart ausgewählt.");
  // Without a record the revision and the workflow state leave the line. The offline part stays,
  // because it comes from the permissions set in the last case.
  EXPECT_EQ(editor_.status_line()->text(), "Offline-Cache • nur lesen");
}

TEST_F(AnimalEditorTest, ARejectionAsksForItsReason) {
  QSignalSpy actions(&editor_, &AnimalEditor::actionRequested);
  editor_.set_permissions(true, true, false);
  editor_.load_record(stored_record());
  // The first rejection is answered with an empty text, the second is cancelled. An empty reason
  // still goes out; std::nullopt stops the action.
  text_answers_ = {QString(), std::nullopt};
  editor_.reject_button()->click();
  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actions[0], (QVariantList{"orca", "reject", qint64(3), ""}));
  ASSERT_EQ(text_requests_.size(), 1u);
  EXPECT_EQ(text_requests_[0].title, "Zur Überarbeitung");
  EXPECT_EQ(text_requests_[0].label, "Begründung:");
  editor_.reject_button()->click();
  EXPECT_EQ(actions.count(), 1);
  // Publishing goes out directly with an empty reason as its fourth argument; both prepared
  // answers are used up by now.
  editor_.publish_button()->click();
  ASSERT_EQ(actions.count(), 2);
  EXPECT_EQ(actions[1], (QVariantList{"orca", "publish", qint64(3), ""}));
}

TEST_F(AnimalEditorTest, TheSavePayloadCarriesBaseRevisionAnimalAndNumberedGallery) {
  std::vector<Json> saves;
  QObject::connect(&editor_, &AnimalEditor::saveRequested,
                   [&saves](const Json& payload) { saves.push_back(payload); });
  editor_.set_permissions(true, false, false);
  editor_.load_record(stored_record());
  EXPECT_EQ(editor_.title_label()->text(), "Schwertwal");
  // A name of blanks counts as none. The title then shows a substitute, which is for display only:
  // the payload below carries the empty name.
  editor_.general_page()->german_name()->setText("  ");
  EXPECT_EQ(editor_.title_label()->text(), "Unnamed Species");
  editor_.general_page()->german_name()->setText("Orca");
  EXPECT_EQ(editor_.title_label()->text(), "Orca");
  editor_.general_page()->german_name()->setText("");
  editor_.save_button()->click();
  ASSERT_EQ(saves.size(), 1u);
  const Json& payload = saves[0];
  EXPECT_EQ(payload["id"], "orca");
  // This is the revision the record was loaded with, unchanged by the edits made since.
  EXPECT_EQ(payload["base_revision"], 3);
  EXPECT_EQ(payload["animal"]["schema_version"], "2.0");
  EXPECT_EQ(payload["animal"]["names"]["german"], "");
  // The ids inside the animal are taken from the record's own title_image and gallery, so both
  // places in the payload name the same media.
  EXPECT_EQ(payload["animal"]["media"]["hero_asset_id"], "t1");
  EXPECT_EQ(payload["animal"]["media"]["gallery_asset_ids"], (Json{"g1", "g2", "g3"}));
  EXPECT_EQ(payload["title_image"]["media_id"], "t1");
  ASSERT_EQ(payload["gallery"].size(), 3u);
  // The positions 7, 0 and missing become 0, 1 and 2 in list order. The entries are renumbered,
  // not sorted: g1 stays first although its stored position was the highest.
  for (int position = 0; position < 3; ++position) {
    EXPECT_EQ(payload["gallery"][position]["position"], position);
  }
  EXPECT_EQ(editor_.title_label()->text(), "Unnamed Species");
}

TEST_F(AnimalEditorTest, ARecordWhoseAnimalTheLoaderRefusesLeavesTheEditorAsItWas) {
  editor_.load_record(stored_record());
  Json broken = record("hai", "Hai", 2);
  // An array in place of a text makes the loader throw, while the record around it is well formed.
  broken["animal"]["names"]["german"] = Json::array({"Hai"});
  EXPECT_ANY_THROW(editor_.load_record(broken));
  // The animal has to be read before the editor changes anything. If the id were set first, "hai"
  // would stand over the fields of the orca, and a later save would write them to the wrong
  // species.
  EXPECT_EQ(editor_.animal_id(), "orca");
  EXPECT_EQ(editor_.general_page()->german_name()->text(), "Schwertwal");
}

TEST_F(AnimalEditorTest, TheEightPagesFollowTheNavigationAndNothingGoesOutWithoutARecord) {
  int requests = 0;
  QObject::connect(&editor_, &AnimalEditor::saveRequested, [&requests] { ++requests; });
  QObject::connect(&editor_, &AnimalEditor::actionRequested, [&requests] { ++requests; });
  // An assertion, because item(5) below returns null when the list is shorter.
  ASSERT_EQ(editor_.navigation()->count(), AnimalEditor::PAGE_COUNT);
  EXPECT_EQ(editor_.navigation()->item(5)->text(), "🖼 Media");
  EXPECT_EQ(editor_.stack()->currentIndex(), 0);
  // A row of the navigation and the page at the same index of the stack belong together, so both
  // have to be kept in the same order.
  editor_.navigation()->setCurrentRow(5);
  EXPECT_EQ(editor_.stack()->currentWidget(), editor_.media_page());
  EXPECT_EQ(editor_.title_label()->text(), "No species selected.");
  // Both calls go past the buttons. With no record loaded there is no id or revision to send, so
  // neither signal may be emitted.
  editor_.save();
  editor_.request_action("submit");
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace kd::studio::test
