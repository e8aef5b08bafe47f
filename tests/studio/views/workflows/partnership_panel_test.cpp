/*
 * Drives the partnership panel against a scripted HTTP server and checks what its tables, label
 * and badge show, which dialogs and message boxes its actions raise, and which request bodies it
 * sends. A test scripts the server's answers, loads the workspace through the panel, installs a
 * callback that fills in dialogs where needed, calls an action and waits for the panel's tasks to
 * settle. The checks then read three shared records: the boxes shown, the dialogs opened and the
 * requests received. These records belong to the fixture and not to the panel, so steps that
 * compare them exactly clear them first or start from an empty state.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "studio/lock/lock_screen.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/workflows/partnership_dialogs.hpp"
#include "studio/views/workflows/partnership_panel.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::workflows::partnerships::DetailDialog;
using views::workflows::partnerships::PartnershipPanel;

const char* const kWorkspace = "/v1/partnerships/workspace";
const char* const kOrganizations = "/v1/partnerships/organizations";
const char* const kDuplicates = "/v1/partnerships/organizations/duplicates";

// The records grow sparser on purpose: o-1 is complete, o-2 has redacted contact data and a status
// shown raw, and o-3 has neither status nor contact data. Request q-1 names organisation o-9,
// which is not in the list, while q-2 points at o-1. Row order matters, because tests that select
// nothing act on the first row, o-1 or q-1.
Json workspace(bool can_manage) {
  return Json{{"organizations",
               Json::array({{{"id", "o-1"},
                             {"name", "Tierarztpraxis Lind"},
                             {"type", "Tierarzt"},
                             {"status", "active"},
                             {"responsible_name", "Anna"},
                             {"follow_up_at", "2026-09-01"},
                             {"email", "praxis@lind.example"},
                             {"tags", {"Notdienst", "Katzen"}},
                             {"project_ids", {"p-1"}}},
                            {{"id", "o-2"},
                             {"name", "Futterhaus Süd"},
                             {"type", "Sponsor"},
                             {"status", "dormant"},
                             {"contact_data_redacted", true}},
                            {{"id", "o-3"}, {"name", "Schule am Park"}, {"type", "Schule"}}})},
              {"requests", Json::array({{{"id", "q-1"},
                                         {"created_at", "2026-08-14T08:15:00+00:00"},
                                         {"organization", "Kita Sonnenschein"},
                                         {"subject", "Besuch im Tierheim"},
                                         {"source", "email"},
                                         {"status", "new"},
                                         {"organization_id", "o-9"},
                                         {"responsible_name", ""}},
                                        {{"id", "q-2"},
                                         {"created_at", "2026-08-13T11:00:00+00:00"},
                                         {"organization", "Tierarztpraxis Lind"},
                                         {"subject", "Impfaktion"},
                                         {"source", "studio_form"},
                                         {"status", "waiting"},
                                         {"organization_id", "o-1"},
                                         {"task_ids", {"t-1", "t-2"}}}})},
              {"summary", {{"active_cooperations", 1}, {"open_requests", 2}, {"follow_ups", 1}}},
              {"can_manage", can_manage}};
}

// Signs in the same way for all tests, so a difference in what the panel allows comes from
// can_manage in the workspace answer and not from the session.
class PartnershipPanelTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    sign_in_server({"*"});
  }

  // The answer has to be scripted before refresh() asks for it. Clearing the recorded requests
  // afterwards removes the initial GET, so later counts and list positions start at the test's own
  // first action.
  void load(PartnershipPanel& panel, bool can_manage) {
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace(can_manage)));
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    server_.clear_requests();
  }
};

TEST_F(PartnershipPanelTest, LoadsBothTablesSummaryAndBadge) {
  PartnershipPanel panel;
  // The spy must exist before the load, since the one badge signal expected here is emitted while
  // the workspace comes in.
  QSignalSpy badges(&panel, &PartnershipPanel::badge_changed);
  load(panel, true);
  // The label matches the summary's 1, 2 and 1, and the badge carries the middle number, the 2
  // open requests.
  EXPECT_EQ(panel.summary_label()->text(), "1 aktiv · 2 offene Anfragen · 1 Wiedervorlagen");
  ASSERT_EQ(badges.count(), 1);
  EXPECT_EQ(badges[0][0].toInt(), 2);
  // "active" has a display text, whereas "dormant" has none and appears as stored. A missing
  // status leaves its cell empty, but other missing values show a dash. The redaction flag turns
  // the contact cell of o-2 into "geschützt", which keeps hidden data apart from the absent data
  // of o-3.
  const std::vector<std::vector<QString>> organizations = {
      {"Tierarztpraxis Lind", "Tierarzt", "Aktive Kooperation", "Anna", "2026-09-01",
       "praxis@lind.example"},
      {"Futterhaus Süd", "Sponsor", "dormant", "—", "—", "geschützt"},
      {"Schule am Park", "Schule", "", "—", "—", "—"}};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 6; ++col) {
      EXPECT_EQ(panel.organization_table()->item(row, col)->text(), organizations[row][col]);
    }
  }
  // Timestamps lose their seconds and offset, with the hour unchanged: 2026-08-14T08:15:00+00:00
  // becomes 2026-08-14 08:15. Sources are capitalised word by word, also after an underscore, so
  // studio_form reads Studio_Form. The status "new" is translated, and "waiting" falls back to the
  // stored text.
  const std::vector<std::vector<QString>> requests = {
      {"2026-08-14 08:15", "Kita Sonnenschein", "Besuch im Tierheim", "Email", "Neu", "—"},
      {"2026-08-13 11:00", "Tierarztpraxis Lind", "Impfaktion", "Studio_Form", "waiting", "—"}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 6; ++col) {
      EXPECT_EQ(panel.request_table()->item(row, col)->text(), requests[row][col]);
    }
  }
  // This answer is given no body, so there is no summary to read. Label and badge must drop to 0
  // rather than keep the numbers of the previous load.
  server_.on("GET", kWorkspace, FakeResponse::json(200));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.summary_label()->text(), "0 aktiv · 0 offene Anfragen · 0 Wiedervorlagen");
  EXPECT_EQ(badges.last()[0].toInt(), 0);
}

TEST_F(PartnershipPanelTest, TheRightsAndSelectionGateOfEveryButton) {
  const QString rights =
      "Kontaktdaten geschützt: Du kannst den Kooperationsstand sehen. Bearbeitung und "
      "Kontaktdaten sind Vorstand, Administration und Schriftführung vorbehalten.";
  // An empty outcome means that the click does nothing visible. Otherwise it is the text of one
  // box, or "dialog " followed by the title of one dialog.
  struct Case {
    const char* button;
    bool manage;
    bool selected;
    QString outcome;
  };
  // The rows fix the order of the two gates. For the contact and agreement buttons the selection
  // comes first: without a row a click stays silent even when the rights are missing, and the
  // rights box appears once a row is selected. Creating an organisation or a request needs no
  // selection, so there the rights alone decide.
  const std::vector<Case> cases = {
      {"＋ Organisation", true, false, "dialog Neue Organisation"},
      {"＋ Organisation", false, false, rights},
      {"Bearbeiten", true, true, "dialog Organisation bearbeiten"},
      {"Bearbeiten", false, true, rights},
      {"Bearbeiten", true, false, ""},
      {"＋ Ansprechpartner", true, true, "dialog Ansprechpartner"},
      {"＋ Ansprechpartner", false, true, rights},
      {"＋ Ansprechpartner", false, false, ""},
      {"＋ Kontaktverlauf", true, true, "dialog Kontaktverlauf"},
      {"＋ Kontaktverlauf", true, false, ""},
      {"＋ Vereinbarung", true, true, "dialog Vereinbarung"},
      {"＋ Vereinbarung", false, false, ""},
      {"＋ Anfrage erfassen", true, false, "dialog Kooperationsanfrage erfassen"},
      {"＋ Anfrage erfassen", false, false, rights},
      {"Anfrage bearbeiten / verknüpfen", true, true, "dialog Kooperationsanfrage bearbeiten"},
      {"Anfrage bearbeiten / verknüpfen", false, true, rights},
      {"Anfrage bearbeiten / verknüpfen", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.manage ? " manage" : "") +
                 (c.selected ? " selected" : ""));
    // A new panel for each case keeps the selection and rights of the previous one from carrying
    // over.
    PartnershipPanel panel;
    load(panel, c.manage);
    // Selected cases rely on the row that the panel selects itself after loading. For the others
    // both steps are needed, because in Qt clearSelection() leaves the current cell in place, and
    // a panel that reads the current row would still find one.
    if (!c.selected) {
      for (auto* table : {panel.organization_table(), panel.request_table()}) {
        table->clearSelection();
        table->setCurrentCell(-1, -1);
      }
    }
    boxes_.clear();
    dialogs_.clear();
    panel.button(QString::fromUtf8(c.button))->click();
    ASSERT_TRUE(settle(panel.tasks()));
    // Boxes and dialogs are merged into one list, so a click that raised a box and also opened a
    // dialog would fail the comparison with a single outcome.
    std::vector<QString> outcomes = boxes_;
    for (const QString& dialog : dialogs_) outcomes.push_back("dialog " + dialog);
    EXPECT_EQ(outcomes,
              c.outcome.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.outcome});
    // Opening a form must not write anything by itself. changes() lists the writing requests and
    // leaves out workspace reloads.
    EXPECT_TRUE(changes().empty());
  }
}

// Hits with the box unticked create nothing and bring the form back with what was typed; ticked,
// the check runs first and then the creation.
TEST_F(PartnershipPanelTest, TheDuplicateCheckComesBeforeEveryCreation) {
  PartnershipPanel panel;
  load(panel, true);
  server_.on(
      "POST", kDuplicates,
      FakeResponse::json(200, {{"duplicates", Json::array({{{"name", "Tierheim Nord"}},
                                                           {{"name", "Tierheim Nord e.V."}}})}}));
  server_.on("POST", kOrganizations, FakeResponse::json(201));
  std::vector<QString> seen;
  // Stands in for the user each time the form opens, and records the name and the tick found on
  // opening. The first pass types, the second only ticks the box, and a third would be rejected,
  // so an unexpected reopening ends the test with a wrong list instead of looping.
  on_dialog_ = [&seen](QDialog& dialog) {
    auto* name = form_field<QLineEdit>(dialog, "Name*");
    auto* allow = form_field<QCheckBox>(dialog, "Duplikatprüfung");
    seen.push_back(name->text() + (allow->isChecked() ? " ✓" : ""));
    if (seen.size() == 1) {
      EXPECT_EQ(form_field<QLineEdit>(dialog, "Art")->text(), "Kooperationspartner");
      // The spaces around the name and the line break after the tags are there to be trimmed. The
      // reopened form must still show the name with its spaces, while the body sent carries
      // "Tierheim Nord" and two separate tags.
      name->setText(" Tierheim Nord ");
      form_field<QLineEdit>(dialog, "Tags")->setText("Tierheim, Partner\n");
      return press_save(dialog);
    }
    if (seen.size() == 2) {
      allow->setChecked(true);
      return press_save(dialog);
    }
    return int(QDialog::Rejected);
  };
  panel.create_organization();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(seen, (std::vector<QString>{"", " Tierheim Nord "}));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Mögliches Duplikat: Es wurden ähnliche Organisationen gefunden: "
                        "Tierheim Nord, Tierheim Nord e.V..\n\nPrüfe den Bestand oder aktiviere "
                        "im Dialog das bewusste Speichern."}));
  // The first save stops after its check because of the hits. The second is checked again, gets
  // the same hits, and goes on to create because the box is ticked.
  EXPECT_EQ(changes(), (std::vector<std::string>{"POST /v1/partnerships/organizations/duplicates",
                                                 "POST /v1/partnerships/organizations/duplicates",
                                                 "POST /v1/partnerships/organizations"}));
  const auto created = server_.requests_to("POST", kOrganizations);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json().dump(), Json::parse(R"({
      "name": "Tierheim Nord", "type": "Kooperationspartner", "status": "new", "website": "",
      "email": "", "phone": "", "address": "", "description": "", "tags": ["Tierheim", "Partner"],
      "follow_up_at": "", "responsible_name": "", "project_ids": [], "document_ids": [],
      "task_ids": [], "allow_duplicate": true})")
                                          .dump());
  // The check receives the very body that the creation then sends, including allow_duplicate, so
  // both judge the same data.
  EXPECT_EQ(server_.requests_to("POST", kDuplicates)[1].json(), created[0].json());
  // load() has already dropped its own GET, so this single one is the reload after the creation.
  // The attempt stopped by the hits reloads nothing.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);

  // A failed check is the form's failure too: the box, and the form back.
  boxes_.clear();
  seen.clear();
  // From here the check itself is refused, replacing the answer with hits. The ticked box does not
  // skip it: the refusal still stops the save, and the form comes back with its tick kept.
  server_.on("POST", kDuplicates, refusal("Name fehlt"));
  on_dialog_ = [&seen](QDialog& dialog) {
    auto* allow = form_field<QCheckBox>(dialog, "Duplikatprüfung");
    seen.push_back(allow->isChecked() ? "✓" : "");
    if (seen.size() > 1) return int(QDialog::Rejected);
    allow->setChecked(true);
    return press_save(dialog);
  };
  panel.create_organization();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Organisation: Name fehlt"});
  EXPECT_EQ(seen, (std::vector<QString>{"", "✓"}));
}

// A save that fails while the studio is locked keeps its box for the unlock, and the form that
// opens again with what was typed follows that box: nothing modal stands over the lock screen
// (where it would take the unlock's keys), and the PIN unlocks.
TEST_F(PartnershipPanelTest, AFormWhoseSaveFailedWhileLockedOpensAgainAfterTheUnlock) {
  // The PIN is needed for the unlock below and is stored outside the window, which is why the test
  // clears it again at the end.
  services::LocalPin::set("123456");
  // The whole main window may ask for paths that this test does not care about. The fallback
  // answers those with a plain 200, and the specific scripts take precedence for the partnership
  // paths.
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace(true)));
  views::main_window::MainWindow window(views::page_factories());
  window.resize(1200, 700);
  window.show();
  window.change_module(QStringLiteral("workflows"));
  auto* panel = window.findChild<PartnershipPanel*>();
  ASSERT_NE(panel, nullptr);
  panel->refresh();
  ASSERT_TRUE(settle(panel->tasks()));
  server_.on("POST", kDuplicates, refusal("Name fehlt"));
  // Holding the answer opens the gap that the test needs: the save is under way, its result is not
  // yet known, and the studio can be locked in between.
  server_.hold("POST", kDuplicates);
  std::vector<std::string> seen;
  on_dialog_ = [&](QDialog& dialog) {
    auto* name = form_field<QLineEdit>(dialog, "Name*");
    // The suffix records the lock state at the moment the form opens. A form that came back too
    // early would show up as "Tierheim Nord (gesperrt)".
    seen.push_back(name->text().toStdString() + (window.locked() ? " (gesperrt)" : ""));
    if (seen.size() > 1) return int(QDialog::Rejected);
    name->setText("Tierheim Nord");
    return press_save(dialog);
  };
  panel->create_organization();
  // The request must have reached the server before the lock. Otherwise the failure would not be
  // one that arrives while the studio is locked.
  ASSERT_TRUE(server_.wait_for_held(1));
  window.lock_studio();
  ASSERT_TRUE(window.locked());
  server_.release(0);
  ASSERT_TRUE(settle(panel->tasks()));
  // The refusal has arrived and the tasks have settled, yet there is no box and no second form, so
  // both are waiting for the unlock.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(seen, std::vector<std::string>{""});

  QTest::keyClicks(window.lock_screen()->field(), "123456");
  QTest::keyClick(window.lock_screen()->field(), Qt::Key_Return);
  // Unlocking does not have to finish within the key event, so the test polls for up to ten
  // seconds before it looks at the box and the form.
  ASSERT_TRUE(eventually([&] { return !window.locked(); }, std::chrono::seconds(10)));
  EXPECT_EQ(boxes_, std::vector<QString>{"Organisation: Name fehlt"});
  EXPECT_EQ(seen, (std::vector<std::string>{"", "Tierheim Nord"}));
  services::LocalPin::clear();
}

TEST_F(PartnershipPanelTest, ARequestKeepsAnOrganisationAndAStatusThatTheListsLack) {
  PartnershipPanel panel;
  load(panel, true);
  server_.on("PATCH", "/v1/partnerships/requests/q-1", FakeResponse::json(200));
  server_.on("PATCH", "/v1/partnerships/requests/q-2", FakeResponse::json(200));
  // The form of q-1 is saved untouched. Its organisation o-9 has no loaded entry to choose, so the
  // id must survive from the stored request instead of turning into "not assigned".
  on_dialog_ = [](QDialog& dialog) { return press_save(dialog); };
  panel.edit_request();  // q-1: its organisation is not loaded
  ASSERT_TRUE(settle(panel.tasks()));
  panel.request_table()->selectRow(1);
  on_dialog_ = [](QDialog& dialog) {
    auto* organization = form_field<QComboBox>(dialog, "Organisation");
    EXPECT_EQ(organization->currentText(), "Tierarztpraxis Lind");
    EXPECT_EQ(organization->itemText(0), "Noch nicht zugeordnet");
    EXPECT_EQ(form_field<QLineEdit>(dialog, "Aufgaben-IDs")->text(), "t-1, t-2");
    // Index 0 is the entry for no organisation and is sent as an empty id. This shows that the
    // stored o-1 gives way when the user really changes the choice.
    organization->setCurrentIndex(0);
    return press_save(dialog);
  };
  panel.edit_request();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(server_.requests_to("PATCH", "/v1/partnerships/requests/q-1")[0].json().dump(),
            Json::parse(R"({"status": "new", "organization_id": "o-9", "responsible_name": "",
                           "follow_up_at": "", "project_ids": [], "document_ids": [],
                           "task_ids": []})")
                .dump());
  const Json second = server_.requests_to("PATCH", "/v1/partnerships/requests/q-2")[0].json();
  EXPECT_EQ(second["organization_id"], "");
  // "waiting" has no display text in the table, but it must come back unchanged and not fall to
  // the first status on offer. The task ids, shown as the text "t-1, t-2", return as two entries.
  EXPECT_EQ(second["status"], "waiting");
  EXPECT_EQ(second["task_ids"], Json::array({"t-1", "t-2"}));
}

// Stored organisations and requests with what the forms' tables and lists lack: an untouched edit
// sends back what was stored for every key it sends. By rule the forms write only these: texts
// trimmed (a missing one empty), an empty type as "Kooperationspartner", a missing status as new,
// no organisation as the empty id, a missing list as an empty one, and the unticked duplicate box.
TEST_F(PartnershipPanelTest, AnUntouchedEditOfEveryFormSendsBackWhatWasStored) {
  // One of the two records is null, and the loop picks the form by that. The last member holds the
  // keys whose sent value differs from the stored one or was missing, so an empty object demands
  // that everything goes back exactly as stored.
  struct Case {
    const char* what;
    Json organization;  // or null
    Json request;       // when there is no organisation
    Json normalised;
  };
  // The values are ones that a round trip through a text field would damage. "Hunde, Katzen" is
  // one tag and would split into two, 5 and 12 would turn into strings, and "bald" and month 13
  // are no dates. An untouched field must therefore send its stored value and not its displayed
  // text.
  const std::vector<Case> cases = {
      {"a status outside the pipeline, list entries that hold commas, ids stored as numbers",
       Json::parse(R"({"id": "o-9", "name": "Futterhaus Süd", "type": "Sponsor",
           "status": "dormant", "website": " https://futterhaus.example ", "email": "",
           "phone": "", "address": "", "description": "", "tags": ["Hunde, Katzen", 5],
           "follow_up_at": "bald", "responsible_name": "Anna", "project_ids": [12, "p-1"],
           "document_ids": [], "task_ids": ["t-1"]})"),
       nullptr,
       {{"website", "https://futterhaus.example"}, {"allow_duplicate", false}}},
      {"an empty type and missing keys",
       Json::parse(R"({"id": "o-9", "name": "Schule am Park", "type": ""})"), nullptr,
       Json::parse(R"({"type": "Kooperationspartner", "status": "new", "website": "",
           "email": "", "phone": "", "address": "", "description": "", "tags": [],
           "follow_up_at": "", "responsible_name": "", "project_ids": [], "document_ids": [],
           "task_ids": [], "allow_duplicate": false})")},
      {"an organisation that is not loaded, a status outside the pipeline, ids stored as numbers "
       "and holding commas",
       nullptr, Json::parse(R"({"id": "q-9", "created_at": "2026-08-14T08:15:00+00:00",
           "organization": "Kita", "subject": "Besuch", "source": "fax", "status": "waiting",
           "organization_id": "o-gone", "responsible_name": "", "follow_up_at": "2026-13-01",
           "project_ids": [3, 4], "document_ids": ["d-1, d-2"], "task_ids": []})"),
       Json::object()},
      {"missing keys", nullptr, Json::parse(R"({"id": "q-9"})"),
       Json::parse(R"({"status": "new", "organization_id": "", "responsible_name": "",
           "follow_up_at": "", "project_ids": [], "document_ids": [], "task_ids": []})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the list under test is replaced, which makes its record the first row and the one that
    // the edit acts on. In the request cases the three usual organisations stay loaded, so
    // "o-gone" is truly absent from the choices.
    Json stored = workspace(true);
    if (!c.organization.is_null()) stored["organizations"] = Json::array({c.organization});
    if (!c.request.is_null()) stored["requests"] = Json::array({c.request});
    server_.on("GET", kWorkspace, FakeResponse::json(200, stored));
    PartnershipPanel panel;
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    if (!c.organization.is_null()) {
      server_.on("PATCH", "/v1/partnerships/organizations/o-9", FakeResponse::json(200));
      const Json sent = untouched_edit([&] { panel.edit_organization(); }, "PATCH",
                                       "/v1/partnerships/organizations/o-9");
      // The key list is the full body of the edit form. The id travels in the path instead, and
      // the duplicate box is sent although this is an edit.
      EXPECT_EQ(sent, stored_body(c.organization,
                                  {"name", "type", "status", "website", "email", "phone", "address",
                                   "description", "tags", "follow_up_at", "responsible_name",
                                   "project_ids", "document_ids", "task_ids", "allow_duplicate"},
                                  c.normalised));
    } else {
      server_.on("PATCH", "/v1/partnerships/requests/q-9", FakeResponse::json(200));
      const Json sent =
          untouched_edit([&] { panel.edit_request(); }, "PATCH", "/v1/partnerships/requests/q-9");
      // Sender, subject and source are not among these keys: editing a request changes its
      // handling, not what was received.
      EXPECT_EQ(sent, stored_body(c.request,
                                  {"status", "organization_id", "responsible_name", "follow_up_at",
                                   "project_ids", "document_ids", "task_ids"},
                                  c.normalised));
    }
    // The work that follows the save has to finish while the panel still exists, and a late
    // failure would show as a box here.
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

TEST_F(PartnershipPanelTest, DetailsAndRequestsSendTheirForms) {
  PartnershipPanel panel;
  load(panel, true);
  for (const char* kind : {"contacts", "interactions", "agreements"}) {
    server_.on("POST", std::string("/v1/partnerships/organizations/o-1/") + kind,
               FakeResponse::json(201));
  }
  server_.on("POST", "/v1/partnerships/requests", FakeResponse::json(201));
  // One callback serves four different forms and tells them apart by the first label found, since
  // form_field() gives null for a field that the form lacks. "Kanal" marks the interaction,
  // "Name*" the contact and a "Status" text field the agreement; what remains is the request.
  on_dialog_ = [](QDialog& dialog) {
    if (auto* channel = form_field<QComboBox>(dialog, "Kanal")) {
      EXPECT_EQ(channel->currentText(), "E-Mail");
      form_field<QLineEdit>(dialog, "Betreff")->setText(" Rückruf ");
    } else if (auto* name = form_field<QLineEdit>(dialog, "Name*")) {
      name->setText("Dr. Lind");
      form_field<QPlainTextEdit>(dialog, "Einwilligung / Herkunft")->setPlainText("Visitenkarte");
    } else if (auto* status = form_field<QLineEdit>(dialog, "Status")) {
      EXPECT_EQ(status->text(), "draft");
      form_field<QLineEdit>(dialog, "Titel*")->setText("Rahmenvertrag");
    } else {
      form_field<QComboBox>(dialog, "Quelle")->setCurrentIndex(1);
      form_field<QLineEdit>(dialog, "Organisation*")->setText("Kita");
      form_field<QPlainTextEdit>(dialog, "Nachricht*")->setPlainText(" Hallo ");
    }
    return press_save(dialog);
  };
  // Nothing is selected here, so the three details go to o-1, the first row. A single settle
  // covers all four saves, and the checks look each up by its own path, so their order of arrival
  // does not matter.
  panel.add_detail(DetailDialog::Mode::Contact);
  panel.add_detail(DetailDialog::Mode::Interaction);
  panel.add_detail(DetailDialog::Mode::Agreement);
  panel.create_request();
  ASSERT_TRUE(settle(panel.tasks()));
  // Fields left blank are sent as empty strings and not omitted, here and in the three bodies
  // below.
  EXPECT_EQ(
      server_.requests_to("POST", "/v1/partnerships/organizations/o-1/contacts")[0].json().dump(),
      Json::parse(R"({"name": "Dr. Lind", "role": "", "email": "", "phone": "",
                           "consent_note": "Visitenkarte"})")
          .dump());
  // The channel is sent in lower case, so the displayed "E-Mail" becomes "e-mail", and the subject
  // loses its surrounding spaces.
  EXPECT_EQ(server_.requests_to("POST", "/v1/partnerships/organizations/o-1/interactions")[0]
                .json()
                .dump(),
            Json::parse(R"({"subject": "Rückruf", "channel": "e-mail", "summary": ""})").dump());
  EXPECT_EQ(
      server_.requests_to("POST", "/v1/partnerships/organizations/o-1/agreements")[0].json().dump(),
      Json::parse(R"({"title": "Rahmenvertrag", "status": "draft", "document_id": "",
                     "summary": ""})")
          .dump());
  // The source follows a different spelling from the channel: entry 1 of its list is sent as
  // "email", without a hyphen.
  EXPECT_EQ(server_.requests_to("POST", "/v1/partnerships/requests")[0].json().dump(),
            Json::parse(R"({"source": "email", "organization": "Kita", "contact_name": "",
                           "email": "", "phone": "", "subject": "", "message": "Hallo"})")
                .dump());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace kd::studio::test
