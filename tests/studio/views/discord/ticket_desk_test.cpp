/*
 * Drives a TicketConfigPanel against a fake HTTP server and checks what it shows and which
 * requests it sends. The tests feed the panel JSON directly or let it ask the server through the
 * fixture's DiscordControlCenterService, then read its widgets and the recorded requests. The
 * central path is a save, the answer to that save, and then the publish. Several tests hold
 * answers back and release them in a chosen order, to prove that a late answer neither overwrites
 * the form nor starts the wrong publish. Answers arrive asynchronously, so the tests wait for a
 * state or a signal before they check its effects.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/panel_tools.hpp"
#include "studio/views/discord/ticket_config_panel.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::discord::DiscordControlCenterService;
using views::discord::FIELD_LABELS;
using views::discord::TicketConfigPanel;

// Both long ids are above 2^53 and have no exact double, so a detour through floating point
// anywhere between the JSON, the lists and the request would change their last digits and fail the
// comparisons.
constexpr std::uint64_t kGuild = 901234567890123456ULL;
constexpr std::uint64_t kLog = 923456789012345678ULL;

// One category, two text channels, one voice channel and one role: enough to see that each list
// offers only its own kind. The counts and entry texts expected in the tests depend on this mix,
// so a channel added here changes them.
Json snapshot() {
  return {{"guild", {{"id", kGuild}, {"name", "KavoDrell"}}},
          {"channels", Json::array({{{"id", 10}, {"name", "Tickets"}, {"type", "category"}},
                                    {{"id", kLog}, {"name", "ticket-log"}, {"type", "text"}},
                                    {{"id", 12}, {"name", "hilfe"}, {"type", "text"}},
                                    {{"id", 13}, {"name", "Talk"}, {"type", "voice"}}})},
          {"roles", Json::array({{{"id", 20}, {"name", "Moderation"}}})}};
}

// The first ticket has every column filled. The second has only an id and a creator, so its row
// shows the fallback texts. The summary is stated separately and is not derived from the rows.
Json tickets() {
  return {{"tickets", Json::array({{{"channel_id", 501},
                                    {"channel_name", "ticket-anna"},
                                    {"creator_name", "Anna"},
                                    {"type", "Mitgliedschaft"},
                                    {"status", "Offen"},
                                    {"claimed_by_name", "Max"}},
                                   {{"channel_id", 502}, {"creator", "4711"}}})},
          {"summary", {{"open", 2}, {"unclaimed", 1}}}};
}

// Gives each test a fresh panel with its own service. Signing in comes before both are built, and
// the panel works on a raw pointer to the service, which the fixture owns.
class TicketDeskTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"discord.read"});
    service_ = std::make_unique<DiscordControlCenterService>();
    desk_ = std::make_unique<TicketConfigPanel>(service_.get());
  }
  void TearDown() override {
    // The panel goes first because it holds the raw service pointer. Both are gone before the base
    // class takes down what they were running on.
    desk_.reset();
    service_.reset();
    PageTest::TearDown();
  }

  std::unique_ptr<DiscordControlCenterService> service_;
  std::unique_ptr<TicketConfigPanel> desk_;
};

// Calls save() itself, because the save button is still disabled at this point. With no list
// filled and no configuration loaded, every id field must be sent as 0 rather than left out.
TEST_F(TicketDeskTest, ASaveBeforeAnySnapshotSendsEightZeros) {
  server_.on("PUT", "/v1/ticket-config", FakeResponse::json(200, Json::object()));
  // Before a snapshot the lists hold no entry at all, not even "Nicht festgelegt", so collecting
  // has to cope with a list that has no current entry.
  EXPECT_EQ(desk_->input("ticket_category_id")->count(), 0);
  EXPECT_EQ(desk_->status_line()->text(), "Konfiguration wird geladen ...");
  EXPECT_EQ(desk_->summary()->text(), "Wird geladen …");
  desk_->save();
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  Json expected = Json::object();
  // Takes the id fields from the panel's own table, so a field added there is expected here
  // without a change to this test.
  for (const auto& field : FIELD_LABELS()) expected[field.field] = 0;
  expected["panel_title"] = "";
  expected["panel_description"] = "";
  // The default colour is sent as a number, 0x0099FF being 39423, and not as the "#0099FF" kind of
  // text the button reports.
  expected["panel_color"] = 0x0099FF;
  expected["panel_footer"] = "";
  expected["panel_image"] = "";
  expected["panel_thumbnail"] = "";
  // Compares the whole body, so a missing key fails as much as an additional one.
  EXPECT_EQ(server_.requests()[0].json().dump(), expected.dump());
}

TEST_F(TicketDeskTest, TheConfigurationShowsOnceTheSnapshotFillsTheLists) {
  // The configuration comes first; the snapshot then shows its choices.
  desk_->load({{"ticket_category_id", 0},
               {"moderator_role_id", 20},
               {"ticket_log_channel_id", kLog},
               {"archive_press_id", 999},
               {"panel_color", 0},
               {"panel_published_channel", 12}});
  // The values loaded above had no entries to select yet. The panel must have remembered them,
  // because the configuration is not loaded again before the checks below.
  desk_->set_snapshot(snapshot());
  EXPECT_EQ(desk_->input("ticket_category_id")->currentText(), "Nicht festgelegt");
  EXPECT_EQ(desk_->input("moderator_role_id")->currentText(), "\U0001F6E1 Moderation");
  EXPECT_EQ(desk_->input("ticket_log_channel_id")->currentText(), "# ticket-log");
  // An id the guild lacks is kept as stored, under an entry of its own.
  EXPECT_EQ(desk_->input("archive_press_id")->currentText(), "Unbekannt (ID 999)");
  // The entry made up for the unknown id carries the id itself, so saving sends 999 and not 0.
  EXPECT_EQ((*desk_->collect())["archive_press_id"], 999);
  // "Nicht festgelegt" plus the one category.
  EXPECT_EQ(desk_->input("ticket_category_id")->count(), 2);
  // "Nicht festgelegt" plus the two text channels; the voice channel and the category are not
  // offered.
  EXPECT_EQ(desk_->input("archive_general_id")->count(), 3);
  // The stored panel channel 12 also preselects the target of the next publish.
  EXPECT_EQ(desk_->target_list()->currentText(), "# hilfe");
  // A stored 0 is black, a real choice. Treating it as "not set" would bring back the default
  // colour.
  EXPECT_EQ(desk_->color_button()->color(), "#000000");
  // A colour stored with a zero fraction is that colour.
  desk_->load({{"panel_color", 16711680.0}});
  // 16711680 is 255 * 65536, so only the red byte is set.
  EXPECT_EQ(desk_->color_button()->color(), "#FF0000");
  EXPECT_EQ((*desk_->collect())["panel_color"], 16711680);
  // Loads again now that the lists are filled, the opposite order to the start of the test, and
  // must end in the same selection.
  desk_->load({{"ticket_category_id", 0},
               {"moderator_role_id", 20},
               {"ticket_log_channel_id", kLog},
               {"panel_color", 0},
               {"panel_published_channel", 12}});
  const std::optional<Json> record = desk_->collect();
  ASSERT_TRUE(record);
  // The id went from JSON into a list entry and back, and must still have all 18 digits.
  EXPECT_EQ((*record)["ticket_log_channel_id"], kLog);
  EXPECT_EQ((*record)["ticket_category_id"], 0);
}

// Ids the current guild snapshot lacks (another guild chosen in the explorer, a deleted channel)
// go back as stored on an untouched save, also after the next snapshot refilled the lists.
TEST_F(TicketDeskTest, AnUntouchedSaveKeepsIdsTheSnapshotLacks) {
  // One id that appears nowhere in snapshot(), used for every field so that no list can find it.
  constexpr std::uint64_t kElsewhere = 777777777777777777ULL;
  Json stored = Json::object();
  for (const auto& field : FIELD_LABELS()) stored[field.field] = kElsewhere;
  // One id the snapshot does know, so known and unknown ids are kept side by side in the same
  // save.
  stored["moderator_role_id"] = 20;
  desk_->set_snapshot(snapshot());
  desk_->load(stored);
  Json other = snapshot();
  // Only the guild id changes. The channels and roles stay the same, but the lists are filled a
  // second time.
  other["guild"]["id"] = 42;
  // No load() follows, so the unknown ids have to survive the refill on the panel's side alone.
  desk_->set_snapshot(other);
  const std::optional<Json> record = desk_->collect();
  ASSERT_TRUE(record);
  for (const auto& field : FIELD_LABELS()) {
    // Names the field on failure, since all but one share the same expected id.
    EXPECT_EQ((*record)[field.field], stored[field.field]) << field.field;
  }
}

// The same panel takes the answers one after another, so each line must come from the latest
// answer alone and keep nothing of the one before.
TEST_F(TicketDeskTest, TheStatusLineSaysWhatIsMissingOrWhereThePanelIs) {
  struct Case {
    Json answer;
    const char* line;
  };
  // An empty list of missing fields and no such key at all both count as complete. A channel of 0
  // means not published, while any other id is printed as a number.
  const std::vector<Case> cases = {
      {{{"missing_required", {"Ticket-Kategorie", "Ticket-Logkanal"}}},
       "🟡 Noch erforderlich: Ticket-Kategorie, Ticket-Logkanal"},
      {{{"missing_required", Json::array()}, {"panel_published_channel", 0}},
       "🟢 Das Ticketsystem ist vollständig konfiguriert. Das Panel ist noch nicht "
       "veröffentlicht."},
      {{{"panel_published_channel", kLog}},
       "🟢 Das Ticketsystem ist vollständig konfiguriert. Panel-Kanal: 923456789012345678."},
  };
  for (const Case& c : cases) {
    desk_->load(c.answer);
    EXPECT_EQ(desk_->status_line()->text(), QString::fromUtf8(c.line));
  }
}

TEST_F(TicketDeskTest, APublishFollowsOnlyTheSaveOfItsClickIntoTheChannelOfTheClick) {
  // The same text covers a missing guild and a missing target channel.
  const std::string refusal = "Ticketpanel: Bitte zuerst Discord-Server und Zielkanal auswählen.";
  desk_->save_and_publish();  // no guild
  desk_->set_snapshot(snapshot());
  desk_->save_and_publish();  // "Nicht festgelegt"
  // One refusal for each of the two clicks; neither is swallowed or reported twice.
  EXPECT_EQ(boxes_, (std::vector<QString>{QString::fromStdString(refusal),
                                          QString::fromStdString(refusal)}));
  // A refused click must not even save, or it would store the configuration without the publish
  // that was asked for.
  EXPECT_TRUE(server_.requests().empty());

  // A save-and-publish whose save fails, then a plain save: nothing is published.
  server_.enqueue("PUT", "/v1/ticket-config", FakeResponse::json(503, {{"detail", "Bot offline"}}));
  // The queued answers are used in order: the 503 goes to the save-and-publish, this one to the
  // plain save after it.
  server_.enqueue("PUT", "/v1/ticket-config", FakeResponse::json(200, Json::object()));
  desk_->target_list()->setCurrentIndex(desk_->target_list()->findText("# hilfe"));
  desk_->save_and_publish();
  ASSERT_TRUE(desk_->pending_publish());
  // The failed save must drop the waiting publish. If it stayed, the successful plain save below
  // would set it off.
  ASSERT_TRUE(eventually([&] { return !desk_->pending_publish(); }));
  desk_->save();
  // An empty object names no missing field, so the line turns green, which shows that the second
  // save's answer has been handled before the check for a publish.
  ASSERT_TRUE(eventually([&] { return desk_->status_line()->text().startsWith("🟢"); }));
  EXPECT_TRUE(server_.requests_to("POST", "/v1/ticket-panel/publish").empty());

  // The save's answer moves the list to the stored channel; the publish goes where the click said.
  server_.enqueue("PUT", "/v1/ticket-config",
                  FakeResponse::json(200, {{"panel_published_channel", kLog}}));
  // The save answers with kLog and the publish with 12, so the status line tells which of the two
  // answers was shown last.
  server_.on("POST", "/v1/ticket-panel/publish",
             FakeResponse::json(200, {{"panel_published_channel", 12}}));
  // The plain save's answer set the list to the stored channel, none.
  ASSERT_EQ(desk_->target_list()->currentText(), "Nicht festgelegt");
  desk_->target_list()->setCurrentIndex(desk_->target_list()->findText("# hilfe"));
  desk_->save_and_publish();
  // Only the publish answer can end the line this way, so both steps are finished here. The number
  // appears although the snapshot has the name "hilfe" for it.
  ASSERT_TRUE(
      eventually([&] { return desk_->status_line()->text().endsWith("Panel-Kanal: 12."); }));
  const auto published = server_.requests_to("POST", "/v1/ticket-panel/publish");
  ASSERT_EQ(published.size(), 1u);
  // Reading the target from the list after the save's answer would have sent kLog, so the channel
  // has to be remembered at the click.
  EXPECT_EQ(published[0].json(), (Json{{"guild_id", kGuild}, {"channel_id", 12}}));
  // Still the two refusals from the start: neither the failed save nor the successful publish
  // added a box.
  EXPECT_EQ(boxes_.size(), 2u);
}

// The answer of an earlier plain save must not start the publish of a later click: the panel
// would go out before the configuration of the click is stored.
TEST_F(TicketDeskTest, APublishWaitsForItsOwnSaveAfterAnEarlierSlowOne) {
  // Echoes what was sent, as a server that stores the record would, so each answer carries the
  // title of its own save.
  server_.on("PUT", "/v1/ticket-config", [](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, request.json());
  });
  server_.on("POST", "/v1/ticket-panel/publish",
             FakeResponse::json(200, {{"panel_published_channel", 12}}));
  server_.hold("PUT", "/v1/ticket-config");
  desk_->set_snapshot(snapshot());
  desk_->title_field()->setText("Erster Entwurf");
  desk_->save();
  // The first save must have reached the server before the title changes, so that the two saves
  // overlap in a known order.
  ASSERT_TRUE(server_.wait_for_held(1));
  desk_->title_field()->setText("Hilfe & Kontakt");
  desk_->target_list()->setCurrentIndex(desk_->target_list()->findText("# hilfe"));
  desk_->save_and_publish();
  ASSERT_TRUE(server_.wait_for_held(2));
  // Created after both saves went out but before any answer, so it counts exactly the answers
  // released below.
  QSignalSpy saved(service_.get(), &DiscordControlCenterService::ticketConfigurationSaved);
  // Held requests are numbered in order of arrival: 0 is the plain save, 1 the one from the click.
  server_.release(0);
  ASSERT_TRUE(eventually([&] { return saved.count() == 1; }));
  // The service has reported a successful save, but not the one this publish belongs to.
  EXPECT_TRUE(desk_->pending_publish());
  // The overtaken answer does not replace what the later save sent.
  EXPECT_EQ(desk_->title_field()->text(), "Hilfe & Kontakt");

  server_.release(1);
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("POST", "/v1/ticket-panel/publish").empty(); }));
  // The mark is cleared once the publish has been sent, so a later save cannot send it again.
  EXPECT_FALSE(desk_->pending_publish());
  const auto requests = server_.requests();
  // Two saves and one publish, with the publish last.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/v1/ticket-panel/publish");
  EXPECT_EQ(requests[2].json(), (Json{{"guild_id", kGuild}, {"channel_id", 12}}));
}

TEST_F(TicketDeskTest, TicketRowsActionsAndTheHistory) {
  desk_->load_tickets(tickets());
  // The numbers come from the answer's summary.
  EXPECT_EQ(desk_->summary()->text(), "2 offen · 1 ohne Bearbeiter");
  QTreeWidget* list = desk_->ticket_list();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // Reads the five columns of a row as text, so a whole row compares at once and a failure prints
  // all its cells.
  const auto row = [&](int index) {
    QStringList cells;
    for (int column = 0; column < 5; ++column) cells << list->topLevelItem(index)->text(column);
    return cells;
  };
  EXPECT_EQ(row(0), (QStringList{"ticket-anna", "Anna", "Mitgliedschaft", "Offen", "Max"}));
  // Fallbacks for the sparse ticket: "#" and the id for the name, the plain creator value for the
  // creator's name, "-" for the type, "Offen" for the status and "Noch offen" for the missing
  // claim.
  EXPECT_EQ(row(1), (QStringList{"#502", "4711", "-", "Offen", "Noch offen"}));
  // An answer without tickets or summary reads as zeros and does not keep the old numbers.
  desk_->load_tickets(Json::object());
  EXPECT_EQ(desk_->summary()->text(), "0 offen · 0 ohne Bearbeiter");

  // The content has a "<" and a line break and the address a quote, characters that would be lost
  // or break out if the text were put into the view as HTML unescaped.
  server_.on(
      "GET", "/v1/tickets/502",
      FakeResponse::json(
          200, {{"messages",
                 Json::array({{{"author", {{"name", "gast"}}},
                               {"created_at", "09:41"},
                               {"content", "a < b\nzweite Zeile"},
                               {"attachments", Json::array({{{"filename", "bild.png"},
                                                             {"url", "https://x/b'.png"}}})}}})}}));
  server_.on("POST", "/v1/tickets/502/claim", FakeResponse::json(200));
  server_.on("GET", "/v1/tickets", FakeResponse::json(200, tickets()));
  desk_->load_tickets(tickets());
  // Without a selected row the actions do nothing.
  desk_->claim_selected_ticket();
  desk_->reply_field()->setText("Hallo");
  desk_->reply_selected_ticket();
  EXPECT_TRUE(server_.requests().empty());

  // Selecting the row is what asks for the history; no separate call is needed.
  list->setCurrentItem(list->topLevelItem(1));
  ASSERT_TRUE(eventually([&] { return !desk_->history()->toPlainText().isEmpty(); }));
  EXPECT_EQ(desk_->history()->toPlainText(),
            "gast 09:41\na < b\nzweite Zeile\n📎 bild.png: https://x/b'.png");
  // Attachments stay text.
  for (QTextBlock block = desk_->history()->document()->begin(); block.isValid();
       block = block.next()) {
    // Plain text alone cannot tell a link from ordinary text, so the format of every fragment is
    // checked.
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      EXPECT_FALSE(fragment.fragment().charFormat().isAnchor());
    }
  }

  desk_->claim_selected_ticket();
  // load_tickets() only shows the JSON it is given, so this first request for the list comes from
  // the claim.
  ASSERT_TRUE(eventually([&] { return server_.requests_to("GET", "/v1/tickets").size() == 1u; }));
  // The rebuilt list has no selected row, so the next action needs a new selection.
  ASSERT_TRUE(eventually([&] { return list->selectedItems().isEmpty(); }));
  EXPECT_EQ(list->topLevelItemCount(), 2);
  // The selection asked for the history once and the claim asks again, although the rebuilt list
  // no longer has a selected row.
  ASSERT_TRUE(
      eventually([&] { return server_.requests_to("GET", "/v1/tickets/502").size() == 2u; }));
  desk_->claim_selected_ticket();
  // The second claim sent nothing, because the history still being shown does not stand in for a
  // selected row.
  EXPECT_EQ(server_.requests_to("POST", "/v1/tickets/502/claim").size(), 1u);
}

// Emits the service's signal directly, without an upload. The target in the answer decides which
// field takes the reference, so one for another target must change neither field.
TEST_F(TicketDeskTest, OnlyTicketUploadsFillTheImageFields) {
  Q_EMIT service_->mediaUploaded({{"target", "role_image"}, {"reference", "media:r"}}, 0);
  EXPECT_EQ(desk_->image_row()->text(), "");
  EXPECT_EQ(desk_->thumbnail_row()->text(), "");
  Q_EMIT service_->mediaUploaded({{"target", "ticket_image"}, {"reference", "media:t"}}, 0);
  EXPECT_EQ(desk_->image_row()->text(), "media:t");
  EXPECT_EQ(desk_->thumbnail_row()->text(), "");
}

// One member's private conversation never shows under another member's ticket: the view shows
// only the selected ticket's history, however late another answer comes, and "💬 Antworten"
// writes into the ticket shown.
TEST_F(TicketDeskTest, TheHistoryShowsOnlyTheSelectedTicket) {
  // Messages with only an author and a text; the time and the attachments may be missing.
  const auto history = [](const char* author, const char* text) {
    return FakeResponse::json(
        200, {{"messages", Json::array({{{"author", {{"name", author}}}, {"content", text}}})}});
  };
  server_.on("GET", "/v1/tickets/501", history("anna", "Meine Adresse ist privat"));
  server_.on("GET", "/v1/tickets/502", history("gast", "Frage zur Patenschaft"));
  server_.on("POST", "/v1/tickets/502/reply", FakeResponse::json(200));
  server_.on("GET", "/v1/tickets", FakeResponse::json(200, tickets()));
  desk_->load_tickets(tickets());
  QTreeWidget* list = desk_->ticket_list();
  QTextBrowser* view = desk_->history();
  list->setCurrentItem(list->topLevelItem(1));
  ASSERT_TRUE(eventually([&] { return view->toPlainText().contains("Patenschaft"); }));

  // Anna's ticket while its history is on its way: the guest's conversation is gone.
  server_.hold("GET", "/v1/tickets/501");
  list->setCurrentItem(list->topLevelItem(0));
  // Once the request is held, the selection has been handled and no answer can have filled the
  // view yet.
  ASSERT_TRUE(server_.wait_for_held(1));
  EXPECT_FALSE(view->toPlainText().contains("Patenschaft"));

  // Back on the guest's ticket before Anna's answer: it comes late and is not shown.
  QSignalSpy loaded(service_.get(), &DiscordControlCenterService::ticketDetailLoaded);
  list->setCurrentItem(list->topLevelItem(1));
  // Anna's answer is still held, so the signal that arrives here is the guest's.
  ASSERT_TRUE(loaded.wait());
  server_.release(0);
  // The service reports the late answer like any other, so it is the panel that has to compare it
  // with the selected ticket.
  ASSERT_TRUE(eventually([&] { return loaded.count() == 2; }));
  EXPECT_TRUE(view->toPlainText().contains("Patenschaft"));
  EXPECT_FALSE(view->toPlainText().contains("privat"));

  desk_->reply_field()->setText("Danke, wir melden uns.");
  // Anna's history was the last to arrive, yet the reply must go to the selected ticket 502.
  desk_->reply_selected_ticket();
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("POST", "/v1/tickets/502/reply").empty(); }));
  EXPECT_TRUE(server_.requests_to("POST", "/v1/tickets/501/reply").empty());
}

// A failure of another call (a ticket history answering 503) does not drop the publish that waits
// for its save: the publish follows that save's answer.
TEST_F(TicketDeskTest, APublishWaitingForItsSaveOutlivesAnotherCallsFailure) {
  server_.on("PUT", "/v1/ticket-config", [](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, request.json());
  });
  server_.on("POST", "/v1/ticket-panel/publish",
             FakeResponse::json(200, {{"panel_published_channel", 12}}));
  // Only ticket 501 fails. Its failure comes through the same operationFailed signal of the shared
  // service that a failed save would use.
  server_.on("GET", "/v1/tickets/501", FakeResponse::json(503, {{"detail", "Bot offline"}}));
  server_.hold("PUT", "/v1/ticket-config");
  desk_->set_snapshot(snapshot());
  desk_->target_list()->setCurrentIndex(desk_->target_list()->findText("# hilfe"));
  desk_->save_and_publish();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Watches from before the selection, while the save is still held, so the failure seen can only
  // be that of the history.
  QSignalSpy failed(service_.get(), &DiscordControlCenterService::operationFailed);
  desk_->load_tickets(tickets());
  desk_->ticket_list()->setCurrentItem(desk_->ticket_list()->topLevelItem(0));
  ASSERT_TRUE(failed.wait());
  EXPECT_TRUE(desk_->pending_publish());
  server_.release(0);
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("POST", "/v1/ticket-panel/publish").empty(); }));
  EXPECT_EQ(server_.requests_to("POST", "/v1/ticket-panel/publish")[0].json(),
            (Json{{"guild_id", kGuild}, {"channel_id", 12}}));
}

// Before the first configuration answer the form holds defaults: saving them would replace what
// is stored, so both buttons wait for that answer.
TEST_F(TicketDeskTest, SavingWaitsForTheFirstConfigurationAnswer) {
  std::vector<QPushButton*> buttons;
  // The buttons have no accessor, so they are found by their visible text. A changed label must be
  // changed here as well.
  for (QPushButton* button : desk_->findChildren<QPushButton*>()) {
    if (button->text() == "💾 Konfiguration speichern" ||
        button->text() == "📤 Ticketpanel veröffentlichen") {
      buttons.push_back(button);
    }
  }
  // Without this check a label that no longer matches would leave the loops below with fewer
  // buttons to test, or none.
  ASSERT_EQ(buttons.size(), 2u);
  desk_->set_snapshot(snapshot());
  // A snapshot fills the lists but says nothing about what is stored, so it must not enable the
  // buttons.
  for (QPushButton* button : buttons) EXPECT_FALSE(button->isEnabled());
  server_.on("GET", "/v1/ticket-config", FakeResponse::json(200, {{"panel_title", "Hilfe"}}));
  desk_->refresh_all();
  ASSERT_TRUE(eventually([&] { return desk_->title_field()->text() == "Hilfe"; }));
  for (QPushButton* button : buttons) EXPECT_TRUE(button->isEnabled());
}

// An answer that a later save overtook (a load asked for before it, the publish of an earlier
// click) would put the values from before that save back into the form.
TEST_F(TicketDeskTest, AnAnswerOvertakenByALaterSaveIsNotShown) {
  const Json old_configuration = {{"panel_title", "Alter Titel"}, {"panel_color", 0}};
  server_.on("PUT", "/v1/ticket-config", [](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, request.json());
  });
  server_.on("GET", "/v1/ticket-config", FakeResponse::json(200, old_configuration));
  // The publish answers with the whole configuration and the old title, as if it had been put
  // together before the later save.
  Json published = old_configuration;
  published["panel_published_channel"] = 12;
  server_.on("POST", "/v1/ticket-panel/publish", FakeResponse::json(200, published));
  server_.on("GET", "/v1/tickets", FakeResponse::json(200, tickets()));
  desk_->set_snapshot(snapshot());
  desk_->load(old_configuration);
  QSignalSpy saved(service_.get(), &DiscordControlCenterService::ticketConfigurationSaved);

  // A load on its way when the save goes out.
  server_.hold("GET", "/v1/ticket-config");
  desk_->refresh_all();
  // The load must be on its way before the save goes out; only then does the save overtake it.
  ASSERT_TRUE(server_.wait_for_held(1));
  desk_->title_field()->setText("Neuer Titel");
  desk_->save();
  ASSERT_TRUE(saved.wait());
  // Waiting for the signal proves that the old answer did reach the panel, so an unchanged title
  // means it was ignored and not merely late.
  QSignalSpy loaded(service_.get(), &DiscordControlCenterService::ticketConfigurationLoaded);
  server_.release(0);
  ASSERT_TRUE(loaded.wait());
  EXPECT_EQ(desk_->title_field()->text(), "Neuer Titel");

  // A publish on its way when the next save goes out.
  server_.hold("POST", "/v1/ticket-panel/publish");
  desk_->target_list()->setCurrentIndex(desk_->target_list()->findText("# hilfe"));
  desk_->save_and_publish();
  // The publish goes out once its save's answer is here.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  desk_->title_field()->setText("Neuester Titel");
  desk_->save();
  // Three saves so far: "Neuer Titel", the one from the click and "Neuester Titel". The last
  // answer has to be in before the publish is released.
  ASSERT_TRUE(eventually([&] { return saved.count() == 3; }));
  QSignalSpy publishes(service_.get(), &DiscordControlCenterService::ticketPanelPublished);
  // A released request keeps its number, so the load stays 0 and the publish is 1.
  server_.release(1);
  ASSERT_TRUE(publishes.wait());
  EXPECT_EQ(desk_->title_field()->text(), "Neuester Titel");
}

}  // namespace
}  // namespace kd::studio::test
