/*
 * Checks the panel for animal and case records, and the dialogs it opens, against a scripted
 * server. The fixture sets a standing workspace answer but leaves signing in to the tests, since
 * the capabilities decide which buttons are on. A test refreshes a panel, settles its tasks,
 * selects rows, clicks, and then compares labels, message boxes and the recorded requests. Changes
 * are counted by their reloads: a successful one fetches the workspace again, a failed or
 * cancelled one does not. Tests that count reloads clear the recorded requests after the first
 * load.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "casework_test.hpp"
#include "link/remote_config.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/views/campaigns/animal_case_panel.hpp"
#include "studio/views/campaigns/animal_dialogs.hpp"
#include "studio/views/common/form_dialog.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::campaigns::AnimalCasePanel;
using views::campaigns::AnimalDialog;
using views::campaigns::CaseDialog;

// The same path serves the load (GET) and the creation of a case (POST), so requests are always
// counted together with their method.
const char* const kWorkspace = "/v1/animal-cases";

// Each record stands for a case of the display. The first two share name and species, so only
// their position or id tells them apart. The first has an empty list of medical records, the
// second is marked as redacted and the third has neither, which gives three different medical
// lines. The fourth carries markup that has to appear as plain characters.
Json animals() {
  return Json::array({
      {{"id", "a-1"},
       {"name", "Luna"},
       {"species", "Katze"},
       {"status", "in_care"},
       {"chip_number", "276098100001"},
       {"location", "Pflegestelle Nord"},
       {"description", "Scheu, frisst gut.\nBraucht Ruhe."},
       {"media_ids", {"m-1", "m-2"}},
       {"document_ids", Json::array()},
       {"medical_records", Json::array()}},
      {{"id", "a-2"},
       {"name", "Luna"},
       {"species", "Katze"},
       {"status", "new"},
       {"medical_data_redacted", true}},
      {{"id", "a-3"}, {"name", "Bruno"}, {"species", "Hund"}, {"status", "adopted"}},
      {{"id", "a-4"}, {"name", "<b>x</b>"}, {"species", "<i>Igel</i>"}, {"status", "new"}},
  });
}

// The history is stored oldest first, while the panel shows the newest first. The first time
// carries seconds and fractions so that cutting to the minute can be seen, and the empty location
// has to appear as a dash.
Json cases() {
  return Json::array({
      {{"id", "c-1"},
       {"case_number", "F-2026-0007"},
       {"title", "Katze am Bahnhof"},
       {"type", "found"},
       {"status", "closed"},
       {"urgency", "hoch"},
       {"location", ""},
       {"description", "Gemeldet von Frau K."},
       {"history", Json::array({{{"at", "2026-04-02T08:15:42.123456+00:00"},
                                 {"actor", "anna"},
                                 {"action", "case.created"},
                                 {"detail", ""}},
                                {{"at", "2026-04-03T17:05:00+00:00"},
                                 {"actor", "ben"},
                                 {"action", "case.event"},
                                 {"detail", "Tierarzt <informiert>"}}})}},
  });
}

// The summary is given separately from the lists. It reports one open case although the only case
// is closed, so the expected label shows that the panel prints the server's figures and does not
// count for itself.
Json workspace() {
  return Json{{"animals", animals()},
              {"cases", cases()},
              {"summary", {{"animals_total", 4}, {"open_cases", 1}}}};
}

class AnimalCasePanelTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The standing answer for every load. A test that wants one load to fail queues another
    // answer, which is used first and only once.
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  }

  // Counts the workspace loads since the requests were last cleared.
  std::size_t loads() const { return server_.requests_to("GET", kWorkspace).size(); }
};

// A panel whose display of an answer fails: the failure is shown and the panel stays usable.
class ThrowingPanel final : public views::campaigns::CampaignPanel {
 public:
  // The button is a child of the panel, which therefore owns it, and the plain pointer stays valid
  // as long as the panel lives. add_button hands it to the base class, which then switches it off
  // and on around a call.
  ThrowingPanel() : CampaignPanel(QStringLiteral("Probe")), button(new QPushButton(this)) {
    add_button(button);
  }
  QPushButton* button;

 private:
  // The returned work captures nothing of the panel; all it uses is the client it is given.
  views::campaigns::PanelWork load_work() const override {
    return [](link::RemoteControlClient& client) { return client.animal_case_workspace(); };
  }
  // Fails after the server has answered, so the error comes from the display and not from the
  // call.
  void show_loaded(const Json&) override { throw std::runtime_error("Anzeige fehlgeschlagen."); }
};

TEST_F(AnimalCasePanelTest, AHandlerThatThrowsLeavesTheButtonsOn) {
  sign_in_server({"*"});
  ThrowingPanel panel;
  panel.refresh();
  // The button goes off inside refresh() itself, before any answer is processed. Without this
  // check the later "enabled" would prove little, as the button might never have been off.
  EXPECT_FALSE(panel.button->isEnabled());
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_TRUE(panel.button->isEnabled());
  EXPECT_FALSE(panel.busy());
}

TEST_F(AnimalCasePanelTest, ACountPastAWholeNumberCountsAsNone) {
  Json answer = workspace();
  // Neither number fits a 64-bit integer, whose limit is about 9.2e18, and converting such a
  // double directly is undefined in C++. The panel has to show 0 for both.
  answer["summary"] = {{"animals_total", 1e29}, {"open_cases", -1e300}};
  server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
  sign_in_server({"*"});
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.summary_label()->text(), "0 Tiere · 0 offene Fälle");
}

TEST_F(AnimalCasePanelTest, LoadsSummaryListsAndShowsEachRecordEscaped) {
  sign_in_server({"*"});
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(panel.summary_label()->text(), "4 Tiere · 1 offene Fälle");
  ASSERT_EQ(panel.animal_list()->count(), 4);
  EXPECT_EQ(panel.animal_list()->item(0)->text(), "Luna · Katze · in_care");
  EXPECT_EQ(panel.animal_list()->item(3)->text(), "<b>x</b> · <i>Igel</i> · new");
  EXPECT_EQ(panel.case_list()->item(0)->text(), "F-2026-0007 · Katze am Bahnhof · closed");
  // Loading selects nothing, so the detail view stays empty until the user picks a row.
  EXPECT_EQ(panel.animal_list()->currentRow(), -1);
  EXPECT_TRUE(panel.animal_view()->toPlainText().isEmpty());

  // The medical line: an empty list counts 0, a redacted record shows the lock, else nothing.
  struct Case {
    // Texts the view must contain and texts it must not. The second list matters because a line
    // for redacted records would be just as wrong on a record without medical data.
    int row;
    std::vector<QString> shown;
    std::vector<QString> hidden;
  };
  for (const Case& c : std::vector<Case>{
           {0,
            {"Luna", "Tierart: Katze", "Chip/Kennung: 276098100001", "Ort: Pflegestelle Nord",
             "Scheu, frisst gut.\nBraucht Ruhe.", "Medien: 2 · Dokumente: 0",
             "Medizinische Einträge: 0"},
            {"geschützt"}},
           {1,
            {"Chip/Kennung: —", "Ort: —", "🔒 Medizinische Angaben sind rollenbedingt geschützt."},
            {"Medizinische Einträge"}},
           {2, {"Bruno", "Medien: 0 · Dokumente: 0"}, {"Medizinische", "🔒"}},
           {3, {"<b>x</b>", "Tierart: <i>Igel</i>"}, {}},
       }) {
    SCOPED_TRACE(c.row);
    panel.animal_list()->setCurrentRow(c.row);
    // The plain text is what remains after the view has rendered its HTML. An unescaped "<b>x</b>"
    // would come out as "x", so finding the tags here proves the escaping.
    const QString text = panel.animal_view()->toPlainText();
    for (const QString& part : c.shown) EXPECT_TRUE(text.contains(part)) << text.toStdString();
    for (const QString& part : c.hidden) EXPECT_FALSE(text.contains(part)) << text.toStdString();
  }

  // The chronicle newest first, its times cut to the minute.
  panel.case_list()->setCurrentRow(0);
  const QString record = panel.case_view()->toPlainText();
  EXPECT_TRUE(record.contains("F-2026-0007 · Katze am Bahnhof"));
  EXPECT_TRUE(record.contains("Art: found · Status: closed · Dringlichkeit: hoch\nOrt: —"));
  // Both entries are located by their position in the text. indexOf gives -1 for a missing text,
  // so the first check makes sure that the newer entry exists, and a larger position for the older
  // one then proves both its presence and the order.
  const qsizetype newest =
      record.indexOf("2026-04-03 17:05 · ben · case.event\nTierarzt <informiert>");
  const qsizetype oldest = record.indexOf("2026-04-02 08:15 · anna · case.created");
  EXPECT_GE(newest, 0) << record.toStdString();
  EXPECT_GT(oldest, newest);
  EXPECT_FALSE(record.contains("08:15:42"));
}

TEST_F(AnimalCasePanelTest, ButtonsFollowTheCapabilitiesAndStayOffWhileACallRuns) {
  struct Case {
    std::vector<std::string> capabilities;
    bool manage;
    bool medical;
  };
  // Managing and medical entries are separate rights: neither brings the other, reading brings
  // none of them, and the wildcard brings both.
  for (const Case& c : std::vector<Case>{{{"*"}, true, true},
                                         {{"animals.read", "animals.manage"}, true, false},
                                         {{"animals.medical"}, false, true},
                                         {{"animals.read"}, false, false}}) {
    SCOPED_TRACE(c.capabilities.empty() ? "" : c.capabilities.back());
    sign_in_server(c.capabilities);
    AnimalCasePanel panel;
    panel.refresh();
    // The first load is under way: nothing can be clicked into it.
    EXPECT_TRUE(panel.busy());
    EXPECT_FALSE(panel.refresh_button()->isEnabled());
    EXPECT_FALSE(panel.create_animal_button()->isEnabled());
    ASSERT_TRUE(settle(panel.tasks()));
    // Refreshing needs no particular right, so this button comes back in every round.
    EXPECT_TRUE(panel.refresh_button()->isEnabled());
    EXPECT_EQ(panel.create_animal_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.create_case_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.status_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.chronicle_button()->isEnabled(), c.manage);
    EXPECT_EQ(panel.medical_button()->isEnabled(), c.medical);
    // Ends the session so that the next round starts with its own capabilities alone.
    core::SessionManager::logout();
  }
}

TEST_F(AnimalCasePanelTest, AFailedLoadWarnsWithTheServersTextAndKeepsThePanel) {
  sign_in_server({"animals.read"});
  server_.enqueue("GET", kWorkspace, FakeResponse::json(403, {{"detail", "Kein Zugriff <hier>."}}));
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Tier- und Fallakten: Kein Zugriff <hier>."});
  // The label still shows the text from before the answer, since a failed load delivers no figures
  // to replace it.
  EXPECT_EQ(panel.summary_label()->text(), "Tier- und Fallakten werden geladen …");
  // A failed load leaves the buttons as they were: enabled, the server decides.
  EXPECT_TRUE(panel.create_animal_button()->isEnabled());
}

TEST_F(AnimalCasePanelTest, ThePanelKeepsTheClientItGotAndTriesAgainWhileItHadNone) {
  sign_in_server({"*"});
  // Removes the stored connection while the user stays signed in, so the panel can be built but
  // gets no client.
  link::RemoteControlConfig::load().clear_session();
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Tier- und Fallakten: Keine KavoDrell-Sitzung gespeichert. Bitte erneut "
                        "anmelden."});
  // The refusal happens before anything is sent.
  EXPECT_EQ(loads(), 0u);

  // The same panel is refreshed again once a connection is stored. It must not have remembered the
  // earlier failure.
  connect();
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(loads(), 1u);
  EXPECT_EQ(panel.summary_label()->text(), "4 Tiere · 1 offene Fälle");

  // The client obtained is the panel's for its lifetime.
  link::RemoteControlConfig::load().clear_session();
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(loads(), 2u);
  // The one box is still that of the first attempt: the last refresh went through although the
  // stored session was gone again.
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(AnimalCasePanelTest, TheDuplicatePreviewDecidesWhetherToAsk) {
  struct Case {
    const char* name;
    Json duplicates;
    bool answer;
    bool asked;
    bool created;
  };
  // Without a match nobody is asked and the profile is created at once. With a match the answer
  // decides: no ends it after the preview, yes creates the profile.
  for (const Case& c : {Case{"none", Json::array(), false, false, true},
                        Case{"flagged_no", Json::array({{{"id", "a-1"}}}), false, true, false},
                        Case{"flagged_yes", Json::array({{{"id", "a-1"}}}), true, true, true}}) {
    SCOPED_TRACE(c.name);
    sign_in_server({"*"});
    AnimalCasePanel panel;
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    // Removes the first load from the record, so that the single load expected later can only be
    // the reload after creating.
    server_.clear_requests();
    questions_.clear();
    server_.on("POST", "/v1/animals/duplicate-preview",
               FakeResponse::json(200, {{"duplicates", c.duplicates}}));
    server_.on("POST", "/v1/animals", FakeResponse::json(201, {{"id", "a-9"}}));
    question_answers_ = {c.answer};
    on_dialog_ = [](QDialog& dialog) {
      form_field<QLineEdit>(dialog, "Name *")->setText(" Mimi ");
      form_field<QLineEdit>(dialog, "Tierart *")->setText("Katze");
      form_field<QComboBox>(dialog, "Geschlecht")->setCurrentIndex(1);
      // The commas give "m-1", a blank, "m-2" and an empty end. Trimmed and without the blanks,
      // two ids remain, whereas the padded name is sent exactly as typed.
      form_field<QLineEdit>(dialog, "Medien")->setText(" m-1, ,m-2 ,");
      return int(QDialog::Accepted);
    };
    panel.create_animal_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));

    const auto previews = server_.requests_to("POST", "/v1/animals/duplicate-preview");
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].json()["name"], " Mimi ");
    EXPECT_EQ(previews[0].json()["sex"], "weiblich");
    EXPECT_EQ(previews[0].json()["media_ids"], Json::array({"m-1", "m-2"}));
    EXPECT_EQ(questions_.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions_[0],
                "Mögliche Dublette: Es wurden ähnliche Tierprofile gefunden. Trotzdem anlegen?");
    }
    const auto created = server_.requests_to("POST", "/v1/animals");
    ASSERT_EQ(created.size(), c.created ? 1u : 0u);
    // The panel reloads only when a profile was created. Declining leaves the lists as they are.
    EXPECT_EQ(loads(), c.created ? 1u : 0u);
    if (c.created) {
      // The confirmation is sent only after the user has said yes. In the round without duplicates
      // the key is absent altogether, not false.
      EXPECT_EQ(created[0].json().contains("duplicate_confirmed"), c.answer);
      if (c.answer) {
        EXPECT_EQ(created[0].json()["duplicate_confirmed"], true);
      }
    }
    EXPECT_EQ(boxes_, std::vector<QString>{});
    core::SessionManager::logout();
  }
}

TEST_F(AnimalCasePanelTest, TheCaseFormLinksTheAnimalByPosition) {
  sign_in_server({"*"});
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  server_.clear_requests();
  server_.on("POST", kWorkspace, FakeResponse::json(201, {{"id", "c-2"}}));
  QStringList offered;
  on_dialog_ = [&offered](QDialog& dialog) {
    auto* animal = form_field<QComboBox>(dialog, "Tierprofil");
    for (int index = 0; index < animal->count(); ++index) offered.append(animal->itemText(index));
    // Entry 0 is the one for no animal, so entry 2 is the second record, a-2. Looking the animal
    // up by its text would find a-1, which reads the same.
    animal->setCurrentIndex(2);  // the second "Luna · Katze"
    form_field<QLineEdit>(dialog, "Titel *")->setText("Fundkatze");
    form_field<QComboBox>(dialog, "Fallart")->setCurrentIndex(2);
    form_field<QComboBox>(dialog, "Dringlichkeit")->setCurrentIndex(2);
    form_field<QLineEdit>(dialog, "Kontakt")->setText("Frau K. / 0171");
    form_field<QPlainTextEdit>(dialog, "Sachverhalt")->setPlainText("Zeile 1\nZeile 2");
    return int(QDialog::Accepted);
  };
  panel.create_case_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Neue Fund-/Hilfsfallakte"});
  EXPECT_EQ(offered, QStringList({"Noch kein Tier verknüpft", "Luna · Katze", "Luna · Katze",
                                  "Bruno · Hund", "<b>x</b> · <i>Igel</i>"}));
  const auto sent = server_.requests_to("POST", kWorkspace);
  ASSERT_EQ(sent.size(), 1u);
  // The form shows German choices but sends the server's values: the third case type goes out as
  // "rescue", the third urgency as "akut". The contact line is wrapped in an object under
  // "summary", and the line break in the description is kept.
  EXPECT_EQ(sent[0].json(), (Json{{"title", "Fundkatze"},
                                  {"type", "rescue"},
                                  {"urgency", "akut"},
                                  {"location", ""},
                                  {"contact", {{"summary", "Frau K. / 0171"}}},
                                  {"animal_ids", {"a-2"}},
                                  {"description", "Zeile 1\nZeile 2"}}));
  EXPECT_EQ(loads(), 1u);
}

TEST_F(AnimalCasePanelTest, WithNoAnimalsLoadedTheCaseLinksNone) {
  sign_in_server({"*"});
  // The only load fails, so the panel has no animals to offer when the form opens.
  server_.enqueue("GET", kWorkspace, FakeResponse::json(503, {{"detail", "Wartung"}}));
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  QStringList offered;
  Json payload;
  on_dialog_ = [&](QDialog& dialog) {
    auto* animal = form_field<QComboBox>(dialog, "Tierprofil");
    for (int index = 0; index < animal->count(); ++index) offered.append(animal->itemText(index));
    // The payload is read while the dialog is still alive. The cast to a reference throws if
    // another kind of dialog was opened, so a mix-up cannot pass unnoticed.
    payload = dynamic_cast<CaseDialog&>(dialog).payload();
    return int(QDialog::Rejected);
  };
  // The results are checked right after the call without settling, because the dialog and its
  // callback run inside it.
  panel.create_case();
  EXPECT_EQ(offered, QStringList{"Noch kein Tier verknüpft"});
  EXPECT_EQ(payload["animal_ids"], Json::array());
  EXPECT_EQ(payload["type"], "found");
  EXPECT_EQ(payload["urgency"], "normal");
}

TEST_F(AnimalCasePanelTest, BlankTextsAreNotSentAndPaddedOnesAreSentAsEntered) {
  sign_in_server({"*"});
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  server_.on("POST", "/v1/animals/a-1/medical", FakeResponse::json(201));
  server_.on("POST", "/v1/animal-cases/c-1/events", FakeResponse::json(201));
  struct Case {
    const char* name;
    std::optional<QString> text;
    std::size_t sent;
  };
  // A cancelled prompt gives no text at all, a blank one gives text without content, and both must
  // send nothing. The padded text is sent unchanged, with its blanks and line break.
  for (const Case& c : {Case{"blank", QString(" \n\t "), 0}, Case{"cancelled", std::nullopt, 0},
                        Case{"padded", QString("  Impfung  \n"), 1}}) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    panel.animal_list()->setCurrentRow(0);
    panel.case_list()->setCurrentRow(0);
    // One answer for each of the two prompts in a round, used in the order of the clicks.
    text_answers_ = {c.text, c.text};
    panel.medical_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    // A medical entry that was sent has reloaded the lists and cleared their selection, so the
    // case has to be selected again before its chronicle button can act.
    panel.case_list()->setCurrentRow(0);
    panel.chronicle_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    const auto medical = server_.requests_to("POST", "/v1/animals/a-1/medical");
    const auto events = server_.requests_to("POST", "/v1/animal-cases/c-1/events");
    ASSERT_EQ(medical.size(), c.sent);
    ASSERT_EQ(events.size(), c.sent);
    // Each entry sent causes its own reload: two in the padded round, none in the others.
    EXPECT_EQ(loads(), 2 * c.sent);
    if (c.sent) {
      EXPECT_EQ(medical[0].json(), (Json{{"summary", "  Impfung  \n"}}));
      EXPECT_EQ(events[0].json(), (Json{{"detail", "  Impfung  \n"}}));
      // The reload leaves both lists without selection.
      EXPECT_EQ(panel.animal_list()->currentRow(), -1);
      EXPECT_TRUE(panel.case_view()->toPlainText().isEmpty());
    }
  }
  // The requests add up over all rounds, so the first two belong to the blank round: first the
  // medical prompt, then the chronicle.
  const std::vector<QString> titles = {text_requests_[0].title, text_requests_[1].title};
  EXPECT_EQ(titles, (std::vector<QString>{"Medizinischer Eintrag", "Chronologie"}));
  EXPECT_TRUE(text_requests_[0].multiline);
  EXPECT_EQ(text_requests_[0].label, "Befund / Maßnahme:");
}

TEST_F(AnimalCasePanelTest, TheStatusPromptStartsAtNewAndAFailedChangeDoesNotReload) {
  sign_in_server({"*"});
  std::vector<dialogs::Prompts::ItemRequest> asked;
  // Stands in for the user and picks entry 4 of the list, which the check below expects to go out
  // as "resolved".
  dialogs::Prompts::set_item_handler([&asked](const dialogs::Prompts::ItemRequest& request) {
    asked.push_back(request);
    return std::optional<int>(4);
  });
  AnimalCasePanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  server_.clear_requests();
  server_.enqueue("PATCH", "/v1/animal-cases/c-1",
                  FakeResponse::json(409, {{"detail", "Fall ist abgeschlossen."}}));
  panel.case_list()->setCurrentRow(0);  // a closed case
  panel.status_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Fallstatus");
  EXPECT_EQ(asked[0].label, "Neuer Status:");
  EXPECT_EQ(asked[0].items, AnimalCasePanel::CASE_STATUSES());
  // The prompt starts at the first status and not at the case's own one: the selected case is
  // closed, yet the preselected entry is 0.
  EXPECT_EQ(asked[0].current, 0);
  const auto sent = server_.requests_to("PATCH", "/v1/animal-cases/c-1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (Json{{"status", "resolved"}}));
  EXPECT_EQ(boxes_, std::vector<QString>{"Fallstatus: Fall ist abgeschlossen."});
  // The first load was cleared from the record, so 0 means that the refused change did not trigger
  // a reload.
  EXPECT_EQ(loads(), 0u);

  // Without a selection the button does nothing.
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.status_button()->click();
  EXPECT_EQ(asked.size(), 1u);
}

// The dialog is built on its own, without a panel, and its payload is read without being accepted.
TEST_F(AnimalCasePanelTest, TheAnimalFormSendsEveryFieldAsEntered) {
  AnimalDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Neues Tierprofil");
  EXPECT_GE(dialog.minimumWidth(), 520);
  form_field<QLineEdit>(dialog, "Geburtsdatum")->setText("circa 2021");
  form_field<QLineEdit>(dialog, "Dokumente")->setText("d-1,d-2");
  form_field<QPlainTextEdit>(dialog, "Beschreibung")->setPlainText(" a\nb ");
  // Fields left empty are sent as empty texts or empty lists rather than left out. The birth date
  // is free text, so "circa 2021" passes unchanged, and the description keeps its outer blanks and
  // its line break.
  EXPECT_EQ(dialog.payload(), (Json{{"name", ""},
                                    {"species", ""},
                                    {"breed", ""},
                                    {"sex", ""},
                                    {"birth_date", "circa 2021"},
                                    {"chip_number", ""},
                                    {"location", ""},
                                    {"description", " a\nb "},
                                    {"media_ids", Json::array()},
                                    {"document_ids", {"d-1", "d-2"}}}));
}

}  // namespace
}  // namespace kd::studio::test
