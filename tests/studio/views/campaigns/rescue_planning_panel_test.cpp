/*
 * Runs the rescue planning panel online, offline and through the change between the two, against a
 * fake server that the fixture can stop and restart. The missions live in workspace_, not in the
 * server, so they outlast a restart; the cache and the queue of offline changes live on disk under
 * the OfflineCache root. The usual path is sign_in(), refresh(), settle, then a click with its
 * prompt answers already prepared. The tests then compare the mutations sent, the boxes shown and
 * the stored missions. loads() and syncs() read the running server's request record, so they must
 * not be called while it is stopped.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "casework_test.hpp"
#include "kit/fs.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_config.hpp"
#include "link/rescue_sync.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/views/campaigns/rescue_mission_dialog.hpp"
#include "studio/views/campaigns/rescue_planning_panel.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "support/scripted_rescue_workspace.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::campaigns::RescueMissionDialog;
using views::campaigns::RescuePlanningPanel;

// Shares the street with the meeting point of m-1 but adds the house number. The disk check relies
// on that: it searches for "Lindenstraße 12", which the meeting point does not contain.
const char* const kLocation = "Hinterhof Lindenstraße 12, Kellerfenster";
const char* const kSync = "/v1/rescue-planning/sync";
const char* const kWorkspace = "/v1/rescue-planning";
const QString kQueuedBox =
    "Offline gespeichert: Die Änderung wurde im benutzergetrennten lokalen Cache vorgemerkt und "
    "beim nächsten Onlinekontakt synchronisiert. Exakte Fundorte werden nicht lokal gespeichert.";
const QString kConflictBox =
    "Synchronisierungskonflikt: Mindestens eine Offline-Änderung kollidiert mit einem neueren "
    "Serverstand. Der Serverstand wurde geladen; bitte die Änderung fachlich erneut prüfen.";

// m-1 has two checklist points with the same title but different ids and states, a timeline stored
// oldest first, and one entry with an empty detail. m-2 is completed and lacks summary, meeting
// point and location, so it covers the placeholders and does not count as active.
Json missions() {
  return Json::array({
      {{"id", "m-1"},
       {"rescue_number", "R-2026-003"},
       {"title", "Katzen im Hinterhof"},
       {"status", "alerted"},
       {"urgency", "akut"},
       {"summary", "Mutterkatze mit drei Jungen."},
       {"revision", 3},
       {"meeting_point", {{"summary", "Parkplatz Lindenstraße"}}},
       {"sensitive_location", {{"summary", kLocation}}},
       {"checklist", Json::array({{{"id", "p-1"}, {"title", "Transportbox"}, {"done", false}},
                                  {{"id", "p-2"}, {"title", "Transportbox"}, {"done", true}},
                                  {{"id", "p-3"}, {"title", "Handschuhe"}, {"done", false}}})},
       {"timeline", Json::array({{{"at", "2026-05-01T08:00:00+00:00"},
                                  {"actor", "anna"},
                                  {"action", "rescue.created"},
                                  {"detail", ""}},
                                 {{"at", "2026-05-01T08:30:00+00:00"},
                                  {"actor", "ben"},
                                  {"action", "rescue.note"},
                                  {"detail", "Futterstelle <gefunden>"}}})}},
      {{"id", "m-2"},
       {"rescue_number", "R-2026-001"},
       {"title", "Hund an der Autobahn"},
       {"status", "completed"},
       {"urgency", "normal"},
       {"revision", 1},
       {"checklist", Json::array()},
       {"timeline", Json::array()}},
  });
}

class RescuePlanningPanelTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Cached missions and queued mutations sit on disk and could otherwise carry over from the
    // test before. remove_all accepts a missing directory.
    fs::remove_all(link::OfflineCache::root());
    start_server();
  }
  void TearDown() override {
    rescue_.reset();
    PageTest::TearDown();
  }

  // The rescue server, again on its port after a stop.
  void start_server() {
    kd::test::FakeServerOptions options;
    // port_ is 0 on the first start, which asks for a free port; the real one is then stored, so a
    // restart reuses it and saved configurations with url_ stay valid. Reset rescue_ before
    // calling this again: make_unique builds the new server before the assignment destroys the old
    // one, and both would want the same port.
    options.port = port_;
    rescue_ = std::make_unique<kd::test::FakeServer>(options);
    workspace_.serve(*rescue_);
    port_ = rescue_->port();
    url_ = rescue_->url();
  }
  // Nothing listens any more: every request fails without an answer.
  void stop_server() { rescue_.reset(); }

  void sign_in(const std::vector<std::string>& capabilities) {
    sign_in_server(capabilities, {"board"});
    // The client finds the server through this saved configuration. url_ keeps its value after
    // stop_server(), so signing in also works while nothing listens, as the offline cases need.
    link::RemoteControlConfig config(url_, "max", "device-1", "Vereinslaptop");
    config.save();
    config.save_session("access-1", "refresh-1");
  }

  std::size_t loads() const { return rescue_->requests_to("GET", kWorkspace).size(); }
  std::vector<kd::test::RecordedRequest> syncs() const {
    return rescue_->requests_to("POST", kSync);
  }

  // No cache file may hold a location, neither its key nor its text.
  static void expect_no_location_on_disk() {
    // Looks at the direct entries of the cache root. The directory must exist, or
    // directory_iterator throws, so call this after something was cached.
    for (const auto& entry : fs::directory_iterator(link::OfflineCache::root())) {
      const std::string text = kit::read_text_file(entry.path()).value_or("");
      EXPECT_EQ(text.find("\"sensitive_location\""), std::string::npos) << entry.path();
      EXPECT_EQ(text.find("Lindenstraße 12"), std::string::npos) << entry.path();
    }
  }

  // Declared before rescue_ and therefore destroyed after it: the server gets its replies from
  // this object.
  kd::test::ScriptedRescueWorkspace workspace_{missions()};
  std::unique_ptr<kd::test::FakeServer> rescue_;
  int port_ = 0;
  std::string url_;
};

TEST_F(RescuePlanningPanelTest, LoadsOnlineAndShowsTheFirstMission) {
  sign_in({"*"});
  RescuePlanningPanel panel;
  panel.refresh();
  // refresh() returns before the reply is in, so the loading text can still be read here.
  EXPECT_EQ(panel.state_label()->text(), "Einsatzplanung wird geladen …");
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(panel.state_label()->text(), "🟢 1 aktive Einsätze · synchronisiert");
  EXPECT_TRUE(panel.state_label()->styleSheet().contains("#27ae60"));
  ASSERT_EQ(panel.mission_list()->count(), 2);
  EXPECT_EQ(panel.mission_list()->item(0)->text(), "R-2026-003 · Katzen im Hinterhof · alerted");
  EXPECT_EQ(panel.mission_list()->currentRow(), 0);

  // The last two parts below show the timeline rule: an entry shows its detail and falls back to
  // its action when the detail is empty. "<gefunden>" must survive as text, so the view may not
  // read it as a tag.
  const QString detail = panel.mission_view()->toPlainText();
  for (const QString& part :
       {QString("Katzen im Hinterhof"), QString("R-2026-003 · alerted · akut"),
        QString("Mutterkatze mit drei Jungen."), QString("Treffpunkt: Parkplatz Lindenstraße"),
        QString("Vertraulicher Fundort: ") + kLocation, QString("⬜ Transportbox"),
        QString("✅ Transportbox"),
        QString("2026-05-01T08:30:00+00:00 · ben: Futterstelle <gefunden>"),
        QString("2026-05-01T08:00:00+00:00 · anna: rescue.created")}) {
    EXPECT_TRUE(detail.contains(part)) << part.toStdString() << "\n" << detail.toStdString();
  }
  // Newest first.
  EXPECT_LT(detail.indexOf("08:30"), detail.indexOf("08:00"));

  panel.mission_list()->setCurrentRow(1);
  const QString other = panel.mission_view()->toPlainText();
  EXPECT_TRUE(other.contains("Treffpunkt: —\nVertraulicher Fundort: —")) << other.toStdString();
  EXPECT_TRUE(other.contains("Keine Punkte"));
  EXPECT_TRUE(other.contains("Noch keine Einträge"));
}

// The rule behind the table: creating and changing the status need rescue.manage, costs need
// rescue.private, and "*" grants both. Offline, create and costs are disabled whatever the rights,
// while status stays enabled because such a change can be queued.
TEST_F(RescuePlanningPanelTest, ButtonsFollowTheCapabilitiesOnlineAndOffline) {
  struct Case {
    std::vector<std::string> capabilities;
    bool offline;
    bool create;
    bool status;
    bool costs;
  };
  for (const Case& c : std::vector<Case>{{{"*"}, false, true, true, true},
                                         {{"rescue.manage"}, false, true, true, false},
                                         {{"rescue.private"}, false, false, false, true},
                                         {{"animals.read"}, false, false, false, false},
                                         {{"*"}, true, false, true, false},
                                         {{"rescue.manage"}, true, false, true, false}}) {
    SCOPED_TRACE(c.capabilities[0] + (c.offline ? " offline" : " online"));
    // The online cases fill the cache. Without this the offline cases could show those missions
    // instead of the empty list checked below.
    fs::remove_all(link::OfflineCache::root());
    if (c.offline) stop_server();
    sign_in(c.capabilities);
    RescuePlanningPanel panel;
    panel.refresh();
    EXPECT_FALSE(panel.sync_button()->isEnabled());  // the first load runs
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(panel.offline(), c.offline);
    EXPECT_EQ(panel.create_button()->isEnabled(), c.create);
    EXPECT_EQ(panel.status_button()->isEnabled(), c.status);
    EXPECT_EQ(panel.cost_button()->isEnabled(), c.costs);
    EXPECT_TRUE(panel.timeline_button()->isEnabled());
    EXPECT_TRUE(panel.checklist_button()->isEnabled());
    EXPECT_TRUE(panel.sync_button()->isEnabled());
    EXPECT_EQ(boxes_, std::vector<QString>{});
    if (c.offline) {
      // Never confirmed on this device: an empty list.
      EXPECT_EQ(panel.mission_list()->count(), 0);
      EXPECT_EQ(panel.state_label()->text(),
                "🟠 Offline-Arbeitsansicht · 0 Änderung(en) warten auf Synchronisierung");
      // Allowed here because stop_server() ran at the top of this case; the next case expects a
      // running server.
      start_server();
    }
    core::SessionManager::logout();
  }
}

TEST_F(RescuePlanningPanelTest, OfflineChangesWaitAndGoOutWithTheNextLoad) {
  sign_in({"rescue.manage", "rescue.private"});
  RescuePlanningPanel panel;
  // This online load leaves the confirmed missions in the cache, from which the offline view below
  // is drawn.
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(panel.mission_list()->count(), 2);

  stop_server();
  panel.sync_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_TRUE(panel.offline());
  EXPECT_EQ(panel.state_label()->text(),
            "🟠 Offline-Arbeitsansicht · 0 Änderung(en) warten auf Synchronisierung");
  EXPECT_TRUE(panel.state_label()->styleSheet().contains("#e67e22"));
  EXPECT_FALSE(panel.create_button()->isEnabled());
  EXPECT_FALSE(panel.cost_button()->isEnabled());
  EXPECT_TRUE(panel.status_button()->isEnabled());
  // The last confirmed state, without the location.
  EXPECT_EQ(panel.mission_list()->currentRow(), 0);
  EXPECT_TRUE(panel.mission_view()->toPlainText().contains("Vertraulicher Fundort: geschützt"));

  // Two changes to one mission, both made on revision 3.
  item_answers_ = {4};  // on_site
  // Answer 4 is the index of on_site in STATUSES(), where alerted is index 1. The change goes to
  // the queue, and the mission shown keeps status alerted and revision 3.
  panel.status_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{kQueuedBox});
  EXPECT_EQ(panel.state_label()->text(),
            "🟠 Offline-Arbeitsansicht · 1 Änderung(en) warten auf Synchronisierung");
  text_answers_ = {QString("Katzen gesichtet")};
  panel.timeline_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{kQueuedBox, kQueuedBox}));
  EXPECT_EQ(panel.state_label()->text(),
            "🟠 Offline-Arbeitsansicht · 2 Änderung(en) warten auf Synchronisierung");
  // Queued changes are not shown as done.
  EXPECT_EQ(panel.mission_list()->item(0)->text(), "R-2026-003 · Katzen im Hinterhof · alerted");
  // Copied now because the next sync empties the queue, and the ids are needed afterwards to ask
  // the workspace what it applied.
  const std::vector<Json> queued = link::RescueSyncService::queued_mutations();
  ASSERT_EQ(queued.size(), 2u);
  expect_no_location_on_disk();

  start_server();
  boxes_.clear();
  panel.sync_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto sent = syncs();
  // Both changes go out in one request, in the order they were made. The first expects revision 3,
  // matches and raises the revision; the second also expects 3, is now stale and is reported as a
  // conflict. Hence 1 and 0 applications below.
  ASSERT_EQ(sent.size(), 1u);
  const Json mutations = sent[0].json()["mutations"];
  ASSERT_EQ(mutations.size(), 2u);
  EXPECT_EQ(mutations[0]["kind"], "update");
  EXPECT_EQ(mutations[0]["payload"], (Json{{"status", "on_site"}}));
  EXPECT_EQ(mutations[0]["expected_revision"], 3);
  EXPECT_EQ(mutations[1]["kind"], "timeline");
  EXPECT_EQ(mutations[1]["payload"], (Json{{"detail", "Katzen gesichtet"}}));
  EXPECT_EQ(mutations[1]["expected_revision"], 3);
  EXPECT_EQ(workspace_.times_applied(queued[0]["mutation_id"].get<std::string>()), 1);
  EXPECT_EQ(workspace_.times_applied(queued[1]["mutation_id"].get<std::string>()), 0);
  EXPECT_EQ(boxes_, std::vector<QString>{kConflictBox});
  // The queue is emptied though one change was refused: the conflicting note is dropped, not sent
  // again, and the box asks the user to check it.
  EXPECT_TRUE(link::RescueSyncService::queued_mutations().empty());
  EXPECT_FALSE(panel.offline());
  EXPECT_EQ(panel.state_label()->text(), "🟢 1 aktive Einsätze · synchronisiert");
  EXPECT_TRUE(panel.state_label()->styleSheet().contains("#27ae60"));
  EXPECT_TRUE(panel.create_button()->isEnabled());
  EXPECT_EQ(panel.mission_list()->item(0)->text(), "R-2026-003 · Katzen im Hinterhof · on_site");
  EXPECT_TRUE(panel.mission_view()->toPlainText().contains(kLocation));

  // The queue is gone: the next load reads the workspace, and shows no conflict again.
  panel.sync_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(syncs().size(), 1u);
  EXPECT_EQ(boxes_, std::vector<QString>{kConflictBox});
  expect_no_location_on_disk();
}

TEST_F(RescuePlanningPanelTest, AStaleChangeRefusedOnlineWarnsAndNeitherQueuesNorReloads) {
  sign_in({"*"});
  RescuePlanningPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  // Somebody else changes the mission in the meantime.
  link::RemoteControlClient(rescue_->url(), "tok")
      .synchronize_rescue_planning(
          {link::RescueMutation::create("update", "m-1", {{"status", "assembling"}}, 3).to_json()});
  // Drops the first load and the other client's sync from the record, so the counts below are the
  // panel's own: one sync tried and no reload.
  rescue_->clear_requests();
  item_answers_ = {3};
  // The panel still holds revision 3 while the workspace has moved on, so the server refuses. A
  // refusal is still an answer, not a lost connection, so the change is warned about and dropped
  // instead of queued.
  panel.status_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Rettungseinsatz: Der Rettungseinsatz wurde zwischenzeitlich "
                                 "geändert."});
  EXPECT_EQ(syncs().size(), 1u);
  EXPECT_EQ(loads(), 0u);
  EXPECT_TRUE(link::RescueSyncService::queued_mutations().empty());
  EXPECT_EQ(panel.mission_list()->item(0)->text(), "R-2026-003 · Katzen im Hinterhof · alerted");
}

TEST_F(RescuePlanningPanelTest, TheStatusPromptStartsAtTheMissionsStatus) {
  sign_in({"*"});
  std::vector<dialogs::Prompts::ItemRequest> asked;
  // Replaces the fixture's handler so the whole request can be inspected. The empty optional it
  // returns is a cancel.
  dialogs::Prompts::set_item_handler([&asked](const dialogs::Prompts::ItemRequest& request) {
    asked.push_back(request);
    return std::optional<int>();
  });
  RescuePlanningPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.status_button()->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Einsatzstatus");
  EXPECT_EQ(asked[0].label, "Neuer Status");
  EXPECT_EQ(asked[0].items, RescuePlanningPanel::STATUSES());
  EXPECT_EQ(asked[0].current, 1);  // alerted
  EXPECT_TRUE(syncs().empty());    // cancelled
}

TEST_F(RescuePlanningPanelTest, AToggleSendsTheOppositeOfTheChosenPoint) {
  sign_in({"*"});
  std::vector<dialogs::Prompts::ItemRequest> asked;
  dialogs::Prompts::set_item_handler([&asked](const dialogs::Prompts::ItemRequest& request) {
    asked.push_back(request);
    return std::optional<int>(1);  // the second "Transportbox", done
  });
  RescuePlanningPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.checklist_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Checkliste");
  EXPECT_EQ(asked[0].label, "Punkt umschalten");
  EXPECT_EQ(asked[0].items, QStringList({"○ Transportbox", "✓ Transportbox", "○ Handschuhe"}));
  const auto sent = syncs();
  ASSERT_EQ(sent.size(), 1u);
  const Json mutation = sent[0].json()["mutations"][0];
  EXPECT_EQ(mutation["kind"], "checklist");
  EXPECT_EQ(mutation["mission_id"], "m-1");
  // Two points are called Transportbox, so the choice must be resolved by position: index 1 is
  // p-2. It was done, hence false is sent.
  EXPECT_EQ(mutation["payload"], (Json{{"checklist_id", "p-2"}, {"done", false}}));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(workspace_.mission("m-1")["checklist"][1]["done"], false);
  // p-1 has the same title and was open before; toggled by mistake, it would now be true.
  EXPECT_EQ(workspace_.mission("m-1")["checklist"][0]["done"], false);
}

// The amount is typed as people write money and sent in cents; what the rule refuses, or what
// lies beyond 999.999,00 €, sends nothing and the form stays open with it.
TEST_F(RescuePlanningPanelTest, CostsAreSentAsTypedInCentsAndABlankDescriptionSendsNothing) {
  sign_in({"*"});
  rescue_->on("POST", "/v1/rescue-planning/missions/m-1/costs", FakeResponse::json(201));
  RescuePlanningPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));

  text_answers_ = {QString("   ")};
  panel.cost_button()->click();
  EXPECT_TRUE(dialogs_.empty());

  struct Case {
    const char* typed;
    std::optional<std::int64_t> cents;  // nothing: refused with `refusal`
    const char* refusal;
  };
  // Comma is the decimal sign. A dot counts as a decimal point before one or two digits, so 12.50
  // and 12.5 both give 1250, and as a thousands separator before three, so 10.000 gives 1000000
  // cents. A comma followed by a dot is refused, and so is exponent notation. The limit is
  // 99999900 cents; 999.999,01 lies one cent above it.
  const std::vector<Case> cases = {
      {"12,34", 1234, nullptr},
      {"12.50", 1250, nullptr},
      {"12.5", 1250, nullptr},
      {"10.000", 1000000, nullptr},
      {"1.234,50", 123450, nullptr},
      {"1,234.56", std::nullopt, "Der Betrag ist ungültig."},
      {"1e3", std::nullopt, "Der Betrag ist ungültig."},
      {"999.999,01", std::nullopt, "Der Betrag darf höchstens 999.999,00 € betragen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    dialogs_.clear();
    boxes_.clear();
    // Requests add up over the cases, so the check is relative: one more for an accepted amount,
    // none for a refused one.
    const std::size_t before =
        rescue_->requests_to("POST", "/v1/rescue-planning/missions/m-1/costs").size();
    on_dialog_ = [&](QDialog& dialog) {
      auto* amount = form_field<QLineEdit>(dialog, "Betrag in EUR");
      const int result = type_and_return(dialog, *amount, QString::fromUtf8(c.typed));
      if (!c.cents) {
        EXPECT_EQ(amount->text(), QString::fromUtf8(c.typed));
      }
      return result;
    };
    // The blanks around Futter are sent as typed: a description is refused when blank, but not
    // trimmed.
    text_answers_ = {QString(" Futter ")};
    panel.cost_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(dialogs_, std::vector<QString>{"Einsatzkosten"});
    const auto sent = rescue_->requests_to("POST", "/v1/rescue-planning/missions/m-1/costs");
    if (c.cents) {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back().json(),
                (Json{{"description", " Futter "}, {"amount_cents", *c.cents}}));
      EXPECT_EQ(boxes_, std::vector<QString>{});
    } else {
      EXPECT_EQ(sent.size(), before);
      EXPECT_EQ(boxes_, std::vector<QString>{"Einsatzkosten: " + QString::fromUtf8(c.refusal)});
    }
  }
}

TEST_F(RescuePlanningPanelTest, ANewMissionIsSentAsTheFormSaysAndAFailureWarns) {
  sign_in({"*"});
  RescuePlanningPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  // The queued 422 answers the first POST and is used up; the 201 registered next answers the
  // second. The loop below follows that order, refused first.
  rescue_->enqueue("POST", "/v1/rescue-planning/missions",
                   FakeResponse::json(422, {{"detail", "Titel fehlt."}}));
  rescue_->on("POST", "/v1/rescue-planning/missions", FakeResponse::json(201, {{"id", "m-3"}}));
  on_dialog_ = [](QDialog& dialog) {
    form_field<QLineEdit>(dialog, "Titel *")->setText("Igel im Garten");
    form_field<QComboBox>(dialog, "Dringlichkeit")->setCurrentIndex(1);
    form_field<QLineEdit>(dialog, "Treffpunkt")->setText("Gartentor");
    form_field<QLineEdit>(dialog, "Vertraulicher Fundort")->setText("Komposthaufen");
    // Blanks and empty pieces test the splitting: " 7, ,12 " gives 7 and 12, and the trailing
    // comma in the checklist adds no third point.
    form_field<QLineEdit>(dialog, "Einsatzteam")->setText(" 7, ,12 ");
    form_field<QLineEdit>(dialog, "Checkliste")->setText("Box, Handschuhe,");
    form_field<QLineEdit>(dialog, "Material")->setText("Decke");
    form_field<QPlainTextEdit>(dialog, "Beschreibung")->setPlainText("Verletzt?");
    return int(QDialog::Accepted);
  };
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    // Cleared per round so that a reload is counted for its own round; after the loop the record
    // holds the accepted round alone.
    rescue_->clear_requests();
    boxes_.clear();
    panel.create_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(boxes_, refused ? std::vector<QString>{"Rettungseinsatz: Titel fehlt."}
                              : std::vector<QString>{});
    EXPECT_EQ(loads(), refused ? 0u : 1u);
  }
  EXPECT_EQ(dialogs_.front(), "Rettungseinsatz anlegen");
  const auto sent = rescue_->requests_to("POST", "/v1/rescue-planning/missions");
  ASSERT_EQ(sent.size(), 1u);
  // A team entry becomes an object with the typed text as both id and display name, and a material
  // becomes an object with a title, while checklist points stay plain strings.
  EXPECT_EQ(
      sent[0].json(),
      (Json{
          {"title", "Igel im Garten"},
          {"urgency", "hoch"},
          {"starts_at", ""},
          {"meeting_point", {{"summary", "Gartentor"}}},
          {"sensitive_location", {{"summary", "Komposthaufen"}}},
          {"team",
           Json::array({{{"user_id", "7"}, {"display_name", "7"}, {"function", "Einsatzteam"}},
                        {{"user_id", "12"}, {"display_name", "12"}, {"function", "Einsatzteam"}}})},
          {"checklist", {"Box", "Handschuhe"}},
          {"materials", Json::array({{{"title", "Decke"}}})},
          {"summary", "Verletzt?"}}));
  RescueMissionDialog dialog;
  EXPECT_GE(dialog.minimumWidth(), 620);
}

TEST_F(RescuePlanningPanelTest, ARefusedLoadWarnsAndKeepsTheQueue) {
  sign_in({"*"});
  // A queued reply goes ahead of the workspace's own, so this one load is refused although the
  // server is running.
  rescue_->enqueue(
      "GET", kWorkspace,
      FakeResponse::json(403, {{"detail", "Keine Berechtigung für die Rettungsplanung."}}));
  RescuePlanningPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Rettungseinsätze: Keine Berechtigung für die Rettungsplanung."});
  // A 403 is an answer, so the panel does not go offline; with no missions loaded the state label
  // keeps its loading text.
  EXPECT_FALSE(panel.offline());
  EXPECT_EQ(panel.state_label()->text(), "Einsatzplanung wird geladen …");
  // The timeline prompt opens without a mission, and its text is dropped.
  text_answers_ = {QString("Notiz")};
  panel.timeline_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // One prompt was shown but nothing was sent, because there is no mission to attach the note to.
  EXPECT_EQ(text_requests_.size(), 1u);
  EXPECT_TRUE(syncs().empty());
}

}  // namespace
}  // namespace kd::studio::test
