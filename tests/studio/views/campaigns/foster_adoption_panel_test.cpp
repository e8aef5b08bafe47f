/*
 * Drives the foster and adoption panel against a fake server and checks the labels, lists,
 * prompts, message boxes and requests that result. A test signs in, builds the panel, loads it and
 * then clicks a button or emits a double-click. Answers to prompts and forms have to be set in
 * item_answers_, text_answers_ and on_dialog_ before the click that needs them. The panel works
 * through tasks, so settle() stands between an action and the checks on what was sent or shown.
 * The applicant form is the exception: it is built alone, and its payload is read directly.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "casework_test.hpp"
#include "core/session/session_manager.hpp"
#include "kit/clock.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/views/campaigns/foster_adoption_dialogs.hpp"
#include "studio/views/campaigns/foster_adoption_panel.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::campaigns::FosterAdoptionPanel;
using views::campaigns::foster::ApplicantDialog;
using views::campaigns::foster::FosterHomeDialog;

// kExport lies below kWorkspace, yet the two are counted apart: the export test scripts the one
// and expects no read of the other, which tells a mere check from a reload.
const char* const kWorkspace = "/v1/foster-adoption";
const char* const kAnimals = "/v1/animal-cases";
const char* const kExport = "/v1/foster-adoption/public-export";
// boxes_ holds title, colon and message as one string, so the title is part of this text. Five of
// the six answers in the export test must end in exactly this box.
const QString kMarkerMissing =
    "Datensparsamer Export: Der Datenschutz-Prüfmarker fehlt; Export wurde abgebrochen.";

// The records are uneven, and the tests rely on it. Home h-1 has its user_id as text, h-2 as a
// number and without occupied or capacity; applicant ap-2 has no contact; placement pl-2 has a
// status outside the known list; the disclaimer contains angle brackets. Tests address the records
// by row, so a new record belongs at the end of its array, and the expected lists change with it.
Json workspace() {
  return Json{
      {"summary", {{"homes", 2}, {"free_capacity", 3}, {"open_applicants", 1}}},
      {"legal_disclaimer", "Vorlagen ersetzen keine <Rechtsberatung>."},
      {"foster_homes", Json::array({{{"id", "h-1"},
                                     {"user_id", "3"},
                                     {"display_name", "Familie Berger"},
                                     {"occupied", 1},
                                     {"capacity", 3}},
                                    {{"id", "h-2"}, {"user_id", 9}, {"display_name", "WG Süd"}}})},
      {"placements", Json::array({{{"id", "pl-1"},
                                   {"placement_number", "PS-001"},
                                   {"animal_id", "a-1"},
                                   {"status", "paused"}},
                                  {{"id", "pl-2"},
                                   {"placement_number", "PS-002"},
                                   {"animal_id", "a-2"},
                                   {"status", "unbekannt"}}})},
      {"applicants",
       Json::array({{{"id", "ap-1"},
                     {"applicant_number", "IN-001"},
                     {"contact", {{"name", "Jana Roth"}}},
                     {"status", "review"}},
                    {{"id", "ap-2"}, {"applicant_number", "IN-002"}, {"status", "new"}}})},
      {"adoptions", Json::array({{{"id", "ad-1"},
                                  {"adoption_number", "VM-001"},
                                  {"animal_id", "a-1"},
                                  {"status", "placed"}}})},
      {"templates", Json::array({{{"title", "Schutzvertrag Katze"}}})},
  };
}

// Two animals of one name and species.
Json animal_workspace() {
  // Only the ids differ, so a request that carries a-2 proves the choice was resolved by its
  // position and not by its text.
  return Json{{"animals", Json::array({{{"id", "a-1"}, {"name", "Mia"}, {"species", "Katze"}},
                                       {{"id", "a-2"}, {"name", "Mia"}, {"species", "Katze"}}})}};
}

// Adds to the casework fixture the two reads that make up a load and a recorder for choice
// prompts. A test that needs another answer replaces it with on() for good or with enqueue() for
// the next request.
class FosterAdoptionPanelTest : public CaseworkTest {
 protected:
  void SetUp() override {
    // The base goes first because it sets up the server and its fallback; the answers for the two
    // paths are then laid over that fallback.
    CaseworkTest::SetUp();
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
    server_.on("GET", kAnimals, FakeResponse::json(200, animal_workspace()));
    // The choice prompts as asked, answered from item_answers_.
    dialogs::Prompts::set_item_handler([this](const dialogs::Prompts::ItemRequest& request) {
      // The prompt is recorded before an answer is looked up, so a cancelled prompt still counts
      // in item_requests_.
      item_requests_.push_back(request);
      // An empty queue acts like Cancel. A test that queues too few answers therefore sees a
      // request that was not sent, not a hanging prompt.
      if (item_answers_.empty()) return std::optional<int>();
      // Answers are used in the order queued, one for each prompt: {1, 1} answers the first two
      // prompts with the second entry of each.
      const std::optional<int> answer = item_answers_.front();
      item_answers_.pop_front();
      return answer;
    });
  }

  // Grows over the whole test, so a test that checks sizes or indexes for several actions clears
  // it in between.
  std::vector<dialogs::Prompts::ItemRequest> item_requests_;
};

TEST_F(FosterAdoptionPanelTest, LoadsSummaryListsAndDisclaimer) {
  sign_in_server({"*"});
  FosterAdoptionPanel panel;
  // The text before the first load; the constructor alone does not read the workspace.
  EXPECT_EQ(panel.summary_label()->text(), "Pflegestellen und Vermittlungen werden geladen …");
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(panel.summary_label()->text(),
            "2 Pflegestellen · 3 freie Plätze · 1 offene Interessenten");
  // The angle brackets must survive. The text format is checked as well, because a label left to
  // detect rich text by itself could treat a server text as markup.
  EXPECT_EQ(panel.disclaimer_label()->text(), "Vorlagen ersetzen keine <Rechtsberatung>.");
  EXPECT_EQ(panel.disclaimer_label()->textFormat(), Qt::PlainText);
  const auto lines = [](QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) texts.append(list->item(row)->text());
    return texts;
  };
  // Occupied over capacity. The second home has neither figure, and each missing one counts as 0,
  // hence 0/0.
  EXPECT_EQ(lines(panel.home_list()), QStringList({"Familie Berger · 1/3", "WG Süd · 0/0"}));
  EXPECT_EQ(lines(panel.placement_list()),
            QStringList({"PS-001 · Tier a-1 · paused", "PS-002 · Tier a-2 · unbekannt"}));
  // An applicant without a contact name is listed as "geschützt" and does not leave a gap between
  // the separators.
  EXPECT_EQ(lines(panel.applicant_list()),
            QStringList({"IN-001 · Jana Roth · review", "IN-002 · geschützt · new"}));
  EXPECT_EQ(lines(panel.adoption_list()), QStringList({"VM-001 · Tier a-1 · placed"}));
  EXPECT_EQ(lines(panel.template_list()),
            QStringList({"Schutzvertrag Katze · manuelle Rechtsprüfung"}));
  EXPECT_EQ(panel.animals().size(), 2u);

  // A workspace without figures counts 0 everywhere.
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, Json::object()));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.summary_label()->text(),
            "0 Pflegestellen · 0 freie Plätze · 0 offene Interessenten");
  EXPECT_TRUE(panel.disclaimer_label()->text().isEmpty());
  // The list held two homes after the first load, so a count of 0 shows that a load replaces the
  // old rows even when the answer has none.
  EXPECT_EQ(panel.home_list()->count(), 0);
}

// The two reads of a load carry different weight: without the animals the panel still shows its
// figures and reports nothing, without the workspace the load has failed and a box says so.
TEST_F(FosterAdoptionPanelTest, AFailingAnimalCallOnlyEmptiesTheAnimalChoice) {
  sign_in_server({"*"});
  server_.on("GET", kAnimals, FakeResponse::json(500, {{"detail", "Tierakten gestört."}}));
  FosterAdoptionPanel panel;
  load(panel);
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(panel.summary_label()->text(),
            "2 Pflegestellen · 3 freie Plätze · 1 offene Interessenten");
  EXPECT_TRUE(panel.animals().empty());
  // Placement and adoption end at once, without a prompt or a message.
  item_answers_ = {0, 0};
  // Answers are queued although no prompt is expected. If one did appear it would be answered and
  // leave a trace in the checks below, where an empty queue would look like a cancel.
  text_answers_ = {QString()};
  panel.placement_button()->click();
  panel.adoption_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_TRUE(item_requests_.empty());
  EXPECT_TRUE(text_requests_.empty());
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(boxes_, std::vector<QString>{});

  // A failing foster workspace is the panel's failed load.
  server_.enqueue("GET", kWorkspace, FakeResponse::json(403, {{"detail", "Kein Zugriff."}}));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  // One box in all, made of the panel's title and the server's detail text.
  EXPECT_EQ(boxes_, std::vector<QString>{"Pflegestellen & Vermittlung: Kein Zugriff."});
}

// Which buttons a capability set opens, and what a double-click on each list then does; the
// double-click asks the session at the moment of the click.
TEST_F(FosterAdoptionPanelTest, CapabilitiesGateTheButtonsAndTheDoubleClicks) {
  // manage stands for the placement, adoption, template and export buttons and for the applicant
  // review; adoption stands for the double-click on an adoption alone.
  struct Case {
    std::vector<std::string> capabilities;
    bool manage;
    bool adoption;
  };
  // The third case separates the two rights: with adoption.manage alone the adoption button stays
  // closed, while the double-click on an existing adoption works. "*" counts as both.
  for (const Case& c : std::vector<Case>{{{}, false, false},
                                         {{"foster.manage"}, true, false},
                                         {{"adoption.manage"}, false, true},
                                         {{"foster.manage", "adoption.manage"}, true, true},
                                         {{"*"}, true, true}}) {
    std::string held = "none";
    for (const std::string& capability : c.capabilities) held += " " + capability;
    SCOPED_TRACE(held);
    sign_in_server(c.capabilities);
    FosterAdoptionPanel panel;
    load(panel);
    EXPECT_TRUE(panel.refresh_button()->isEnabled());
    // Offering a home and recording an applicant are open to everyone, even with no capability
    // held.
    EXPECT_TRUE(panel.home_button()->isEnabled());
    EXPECT_TRUE(panel.applicant_button()->isEnabled());
    EXPECT_EQ(panel.placement_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.adoption_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.template_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.export_button()->isEnabled(), c.manage);

    // Placement progress for everyone: the status preselected, then the note.
    item_requests_.clear();
    // Index 1 of the placement statuses is "active", which the request below must carry; the
    // current one, "paused", has index 2.
    item_answers_ = {1};
    text_answers_ = {QString("Frisst wieder.")};
    // The signal is emitted directly, so no mouse event or visible window is needed.
    Q_EMIT panel.placement_list()->itemDoubleClicked(panel.placement_list()->item(0));
    ASSERT_TRUE(settle(panel.tasks()));
    ASSERT_EQ(item_requests_.size(), 1u);
    EXPECT_EQ(item_requests_[0].title, "Pflegeverlauf");
    EXPECT_EQ(item_requests_[0].items, FosterAdoptionPanel::PLACEMENT_STATUSES());
    EXPECT_EQ(item_requests_[0].current, 2);  // paused
    const auto progress = server_.requests_to("PATCH", "/v1/foster-adoption/placements/pl-1");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].json(),
              (Json{{"status", "active"}, {"progress_note", "Frisst wieder."}}));

    // The applicant review needs foster.manage; a status outside the list preselects the first.
    server_.clear_requests();
    item_requests_.clear();
    // Index 3 is "approved". Row 1 is ap-2, whose status "new" is not among the choices, so the
    // prompt starts at index 0.
    item_answers_ = {3};
    text_answers_ = {QString("Unterlagen vollständig")};
    Q_EMIT panel.applicant_list()->itemDoubleClicked(panel.applicant_list()->item(1));
    ASSERT_TRUE(settle(panel.tasks()));
    const auto reviews = server_.requests_to("PATCH", "/v1/foster-adoption/applicants/ap-2/review");
    ASSERT_EQ(reviews.size(), c.manage ? 1u : 0u);
    // Without the right there is no prompt at all, so the user is not asked for a decision that
    // could not be sent. The queued answers then stay unused, and the next block overwrites them.
    EXPECT_EQ(item_requests_.size(), c.manage ? 1u : 0u);
    if (c.manage) {
      EXPECT_EQ(item_requests_[0].current, 0);
      EXPECT_EQ(reviews[0].json(),
                (Json{{"status", "approved"}, {"result", "Unterlagen vollständig"}}));
    }

    // The adoption status needs adoption.manage, whatever else is held.
    server_.clear_requests();
    item_requests_.clear();
    // Index 6 is "completed". The text queue is emptied because this change asks for no note: its
    // body is the status alone.
    item_answers_ = {6};
    text_answers_.clear();
    Q_EMIT panel.adoption_list()->itemDoubleClicked(panel.adoption_list()->item(0));
    ASSERT_TRUE(settle(panel.tasks()));
    const auto statuses = server_.requests_to("PATCH", "/v1/foster-adoption/adoptions/ad-1");
    ASSERT_EQ(statuses.size(), c.adoption ? 1u : 0u);
    if (c.adoption) {
      EXPECT_EQ(item_requests_[0].current, 4);  // placed
      EXPECT_EQ(statuses[0].json(), (Json{{"status", "completed"}}));
    }
    // boxes_ is not cleared in this loop, so the check also covers the earlier cases: a
    // double-click without the right is silently ignored.
    EXPECT_EQ(boxes_, std::vector<QString>{});

    // The gate is the session's at the click, not at the last load.
    sign_in_server({});
    server_.clear_requests();
    item_answers_ = {0};
    text_answers_ = {QString("x")};
    // The panel is still the one loaded under the case's capabilities, and the session now has
    // none. A gate that remembered the rights of the load would let these two clicks through in
    // the last two cases.
    Q_EMIT panel.applicant_list()->itemDoubleClicked(panel.applicant_list()->item(0));
    Q_EMIT panel.adoption_list()->itemDoubleClicked(panel.adoption_list()->item(0));
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_TRUE(changes().empty());
    // The refused clicks took no answers, so the queues are emptied here before the next case.
    item_answers_.clear();
    text_answers_.clear();
    core::SessionManager::logout();
  }
}

// The id at the end of the PUT path is what counts. Member 9 matches the user_id of h-2 and gets
// that home's id; member 7 owns no home in workspace(), so the member id itself is used; without
// an id a random one is made.
TEST_F(FosterAdoptionPanelTest, TheOwnHomeIsTheMembersHomeElseTheMembersIdElseARandomOne) {
  struct Case {
    const char* name;
    Json profile;
    std::optional<std::string> home;  // nothing: 32 hexadecimal digits
  };
  // An empty object keeps the member id that sign_in_server gives, which is 7. A null profile is
  // only a mark for the second login below.
  for (const Case& c : {Case{"home by user_id", Json{{"id", 9}}, "h-2"},
                        Case{"member id", Json::object(), "7"}, Case{"no member id", Json(), {}}}) {
    SCOPED_TRACE(c.name);
    sign_in_server({"member"}, {"member"}, c.profile.is_null() ? Json::object() : c.profile);
    if (c.profile.is_null()) {
      // A member record without an id (the saved connection stays).
      core::SessionManager::login(Json{{"username", "max"}}, {}, {"member"}, false, "remote");
    }
    FosterAdoptionPanel panel;
    load(panel);
    on_dialog_ = [](QDialog& dialog) {
      form_field<QLineEdit>(dialog, "Bezeichnung *")->setText("Meine Pflegestelle");
      return int(QDialog::Accepted);
    };
    panel.home_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    const auto sent = changes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    const std::string prefix = "/v1/foster-adoption/homes/";
    // rfind with position 0 matches at the start only, so this is a test for the prefix. It must
    // hold before substr() cuts the id out.
    ASSERT_EQ(sent[0].path.rfind(prefix, 0), 0u) << sent[0].path;
    const std::string id = sent[0].path.substr(prefix.size());
    if (c.home) {
      EXPECT_EQ(id, *c.home);
    } else {
      EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(id)).hasMatch())
          << id;
    }
    EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);  // reloaded
    core::SessionManager::logout();
  }
}

// Text that is no whole number stops the action with a message, while an empty field is accepted
// and sent as 0, not as the default of 1 that the form shows.
TEST_F(FosterAdoptionPanelTest, TheCapacityIsAWholeNumberOrNothingIsSent) {
  sign_in_server({"member"});
  FosterAdoptionPanel panel;
  load(panel);

  // The form opens empty, the capacity at "1".
  QString capacity_shown;
  on_dialog_ = [&capacity_shown](QDialog& dialog) {
    capacity_shown = form_field<QLineEdit>(dialog, "Kapazität")->text();
    form_field<QLineEdit>(dialog, "Kapazität")->setText("zwei");
    return int(QDialog::Accepted);
  };
  panel.home_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(capacity_shown, "1");
  EXPECT_EQ(boxes_, std::vector<QString>{"Pflegestelle: Die Kapazität muss eine ganze Zahl sein."});
  // The form was shown once: after the message the action is over and the form does not come back.
  EXPECT_EQ(dialogs_.size(), 1u);
  EXPECT_TRUE(server_.requests().empty());

  on_dialog_ = [](QDialog& dialog) {
    form_field<QLineEdit>(dialog, "Bezeichnung *")->setText("Zuhause");
    form_field<QLineEdit>(dialog, "Kapazität")->setText("");
    // The list is split at commas, and the blank entry in the middle is dropped, which leaves two
    // species.
    form_field<QLineEdit>(dialog, "Tierarten")->setText("Katze, ,Kaninchen");
    // Each line becomes one requirement, trimmed at both ends; the empty line and the one of
    // spaces disappear, so four lines give two entries.
    form_field<QPlainTextEdit>(dialog, "Anforderungen")
        ->setPlainText("  Gesicherter Balkon \n\n   \nKeine Kinder unter 6");
    form_field<QLineEdit>(dialog, "Kontakt (intern)")->setText("0171 234");
    return int(QDialog::Accepted);
  };
  panel.home_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto saved = server_.requests_to("PUT", "/v1/foster-adoption/homes/7");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].json(), (Json{{"display_name", "Zuhause"},
                                   {"capacity", 0},
                                   {"species", {"Katze", "Kaninchen"}},
                                   {"requirements", {"Gesicherter Balkon", "Keine Kinder unter 6"}},
                                   {"contact", {{"summary", "0171 234"}}},
                                   {"active", true}}));
}

TEST_F(FosterAdoptionPanelTest, RecordChoicesLeadToTheChosenRecordByPosition) {
  sign_in_server({"foster.manage"});
  FosterAdoptionPanel panel;
  load(panel);

  // Of two "Mia · Katze" the second, then the second home.
  item_answers_ = {1, 1};
  panel.placement_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // Two prompts in a fixed order, animal and then home, each using up one of the queued answers.
  ASSERT_EQ(item_requests_.size(), 2u);
  EXPECT_EQ(item_requests_[0].title, "Belegung");
  EXPECT_EQ(item_requests_[0].label, "Tier");
  EXPECT_EQ(item_requests_[0].items, QStringList({"Mia · Katze", "Mia · Katze"}));
  EXPECT_EQ(item_requests_[1].label, "Pflegestelle");
  EXPECT_EQ(item_requests_[1].items, QStringList({"Familie Berger · 1/3", "WG Süd · 0/0"}));
  const auto placements = server_.requests_to("POST", "/v1/foster-adoption/placements");
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].json(), (Json{{"animal_id", "a-2"}, {"foster_home_id", "h-2"}}));

  // An adoption record: animal, applicant, the optional handover and the manual checklist.
  item_requests_.clear();
  item_answers_ = {1, 1};
  // An empty text is an answer here and not a cancel: the adoption is still sent, with an empty
  // handover_at.
  text_answers_ = {QString()};
  panel.adoption_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(item_requests_.size(), 2u);
  // The choice shows number and name without the status that the panel's own list adds.
  EXPECT_EQ(item_requests_[1].items, QStringList({"IN-001 · Jana Roth", "IN-002 · geschützt"}));
  ASSERT_EQ(text_requests_.size(), 1u);
  EXPECT_EQ(text_requests_[0].label, "Geplante Übergabe (ISO-Zeit, optional)");
  const auto adoptions = server_.requests_to("POST", "/v1/foster-adoption/adoptions");
  ASSERT_EQ(adoptions.size(), 1u);
  EXPECT_EQ(adoptions[0].json(),
            (Json{{"animal_id", "a-2"},
                  {"applicant_id", "ap-2"},
                  {"handover_at", ""},
                  {"manual_checklist",
                   Json::array({{{"title", "Identität manuell prüfen"}, {"done", false}},
                                {{"title", "Vertrag fachlich prüfen"}, {"done", false}},
                                {{"title", "Übergabe dokumentieren"}, {"done", false}}})}}));

  // Cancel at any choice sends nothing; so does a blank template title.
  server_.clear_requests();
  item_answers_ = {0, std::nullopt};
  panel.placement_button()->click();
  // The placement above was cancelled at its second prompt, the home. This title consists of
  // spaces only and counts as blank.
  text_answers_ = {QString("   ")};
  panel.template_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_TRUE(changes().empty());
  text_answers_ = {QString(" Schutzvertrag Hund")};
  panel.template_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto templates = server_.requests_to("POST", "/v1/foster-adoption/templates");
  ASSERT_EQ(templates.size(), 1u);
  // Blankness is judged without the spaces, but the title goes out as typed, with its leading
  // space.
  EXPECT_EQ(templates[0].json(), (Json{{"title", " Schutzvertrag Hund"}, {"type", "adoption"}}));
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(FosterAdoptionPanelTest, TheApplicantsConsentIsTimedWhenTheFormIsSaved) {
  // A fixed clock makes the expected time exact: 1,775,000,000 seconds and 123,456 microseconds
  // after the epoch is 2026-03-31T23:33:20.123456 in UTC.
  kit::FixedClock clock(kit::TimePoint(std::chrono::microseconds(1'775'000'000'123'456)));
  ApplicantDialog dialog(clock);
  form_field<QLineEdit>(dialog, "Name *")->setText("Jana Roth");
  form_field<QLineEdit>(dialog, "Tier-IDs")->setText("a-1, a-2");
  // Without consent the time is an empty string and not left out, so the three keys are present
  // either way.
  EXPECT_EQ(dialog.payload()["consent"],
            (Json{{"accepted", false}, {"accepted_at", ""}, {"method", "studio_documented"}}));
  form_field<QCheckBox>(dialog, "Datenschutz")->setChecked(true);
  const Json payload = dialog.payload();
  EXPECT_EQ(payload["contact"], (Json{{"name", "Jana Roth"}, {"email", ""}, {"phone", ""}}));
  EXPECT_EQ(payload["animal_ids"], Json::array({"a-1", "a-2"}));
  EXPECT_EQ(payload["consent"], (Json{{"accepted", true},
                                      {"accepted_at", "2026-03-31T23:33:20.123456+00:00"},
                                      {"method", "studio_documented"}}));
}

TEST_F(FosterAdoptionPanelTest, TheExportCheckPassesOnlyOnTheBooleanFalse) {
  sign_in_server({"foster.manage"});
  FosterAdoptionPanel panel;
  load(panel);
  struct Case {
    const char* name;
    Json answer;
    QString box;
  };
  // Two records, which is the count that the successful message must name.
  const Json animals = Json::array({{{"id", "a-1"}}, {{"id", "a-2"}}});
  // The marker has to be present, of type Boolean and false. Zero, null and the text "false" would
  // pass a loose comparison but must abort like true does; the absent case shows that a list of
  // animals alone is not enough.
  for (const Case& c :
       {Case{"false", Json{{"personal_data_included", false}, {"animals", animals}},
             "Datensparsamer Export: 2 Tierdatensätze geprüft. Personen-, Kontakt-, Adress-, "
             "Einwilligungs- und interne Falldaten sind ausgeschlossen."},
        Case{"absent", Json{{"animals", animals}}, kMarkerMissing},
        Case{"null", Json{{"personal_data_included", nullptr}}, kMarkerMissing},
        Case{"zero", Json{{"personal_data_included", 0}}, kMarkerMissing},
        Case{"true", Json{{"personal_data_included", true}}, kMarkerMissing},
        Case{"text", Json{{"personal_data_included", "false"}}, kMarkerMissing}}) {
    SCOPED_TRACE(c.name);
    // Each case expects exactly one box, so those of the case before must go.
    boxes_.clear();
    server_.enqueue("GET", kExport, FakeResponse::json(200, c.answer));
    panel.export_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(boxes_, std::vector<QString>{c.box});
  }
  boxes_.clear();
  // A refused request shows the server's own detail, not the message about the marker.
  server_.enqueue("GET", kExport, FakeResponse::json(403, {{"detail", "Export nicht erlaubt."}}));
  panel.export_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Datensparsamer Export: Export nicht erlaubt."});
  // The check neither saves nor reloads.
  EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());
}

}  // namespace
}  // namespace kd::studio::test
