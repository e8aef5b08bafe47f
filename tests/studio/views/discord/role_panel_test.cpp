/*
 * Drives the role panel editor through its widgets and checks what it shows, which JSON reaches
 * the fake server and which message boxes appear. set_snapshot supplies the guild's channels and
 * roles, and load_panels fills the list and the editor, called directly or by the service once a
 * GET is answered. Saving, publishing and removing go out through the service, and their answers
 * lead to another load of the list. The tests about overlapping requests hold chosen routes and
 * release them by index, which fixes the order of the answers.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/panel_tools.hpp"
#include "studio/views/discord/role_panel_panel.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::discord::DiscordControlCenterService;
using views::discord::RolePanelPanel;

// Both ids lie above 2^53, so a pass through a double would round them. The publishing test
// compares the guild id exactly and would notice.
constexpr std::uint64_t kGuild = 901234567890123456ULL;
constexpr std::uint64_t kModeration = 912345678901234567ULL;

// One channel of each kind, so that the filter for publishing targets has something to drop.
// Without roles, a new button row has no role to preselect, which the test of refused saves relies
// on.
Json snapshot(bool with_roles = true) {
  Json roles = Json::array();
  if (with_roles) {
    roles = Json::array(
        {{{"id", kModeration}, {"name", "Moderation"}}, {{"id", 201}, {"name", "Pflegestellen"}}});
  }
  return {{"guild", {{"id", kGuild}, {"name", "KavoDrell"}}},
          {"channels", Json::array({{{"id", 10}, {"name", "Info"}, {"type", "category"}},
                                    {{"id", 11}, {"name", "rollen"}, {"type", "text"}},
                                    {{"id", 12}, {"name", "news"}, {"type", "news"}},
                                    {{"id", 13}, {"name", "Talk"}, {"type", "voice"}}})},
          {"roles", roles}};
}

// Irregular on purpose: colour 0, an unknown style, a role the guild lacks, an order of 7, and a
// second button with neither emoji nor order. The tests use these to tell values that are kept
// from those that are filled in or renumbered. Channel 12 is the news channel of snapshot().
Json stored_panel() {
  return {{"id", "rp-1"},
          {"name", "Tiere"},
          {"description", "Wähle deine Rollen"},
          {"color", 0},
          {"footer", "Fuß"},
          {"image", "media:a"},
          {"thumbnail", ""},
          {"enabled", false},
          {"published_channel", 12},
          {"buttons", Json::array({{{"id", "b1"},
                                    {"label", "Hunde"},
                                    {"emoji", "🐶"},
                                    {"role_id", 201},
                                    {"style", "funky"},
                                    {"enabled", true},
                                    {"order", 7}},
                                   {{"id", "b2"},
                                    {"label", "Katzen"},
                                    {"role_id", 5555},
                                    {"style", "danger"},
                                    {"enabled", false}}})}};
}

// Gives each test a signed-in session, a service and an editor that has loaded nothing yet. The
// test itself calls set_snapshot and load_panels, or lets the service load.
class RolePanelTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"discord.read"});
    service_ = std::make_unique<DiscordControlCenterService>();
    panel_ = std::make_unique<RolePanelPanel>(service_.get());
  }
  void TearDown() override {
    // The panel was built on a raw pointer to the service, so it has to go first.
    panel_.reset();
    service_.reset();
    PageTest::TearDown();
  }

  std::unique_ptr<DiscordControlCenterService> service_;
  std::unique_ptr<RolePanelPanel> panel_;
};

TEST_F(RolePanelTest, AnEmptyListShowsANewPanelWithTheDefaults) {
  panel_->set_snapshot(snapshot());
  // Only text, news and announcement channels are targets.
  ASSERT_EQ(panel_->target_list()->count(), 2);
  // Targets keep the snapshot's order: of channels 10 to 13, the category and the voice channel
  // drop out and 11 and 12 remain.
  EXPECT_EQ(panel_->target_list()->itemText(0), "# rollen");
  EXPECT_EQ(panel_->target_list()->itemText(1), "# news");
  panel_->load_panels({{"panels", Json::array()}});
  // No id marks a panel that was never saved. Removing and publishing both need one, hence the two
  // disabled buttons below.
  EXPECT_FALSE(panel_->current_panel_id());
  EXPECT_EQ(panel_->name_field()->text(), "Neues Rollenpanel");
  EXPECT_EQ(panel_->color_button()->color(), "#5865F2");
  EXPECT_EQ(panel_->footer_field()->text(), "KavoDrell Core • Kindness Carries Far");
  EXPECT_TRUE(panel_->enabled_box()->isChecked());
  EXPECT_EQ(panel_->button_table()->rowCount(), 0);
  EXPECT_FALSE(panel_->remove_button()->isEnabled());
  EXPECT_FALSE(panel_->publish_button()->isEnabled());
  // An answer without panels does the same.
  panel_->load_panels(Json::object());
  EXPECT_EQ(panel_->name_field()->text(), "Neues Rollenpanel");
}

TEST_F(RolePanelTest, AStoredPanelRoundTripsInTheRecordsOrder) {
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel()})}});
  ASSERT_EQ(panel_->current_panel_id(), QString("rp-1"));
  // Colour 0 is a real value, black. Treating it as missing would show the default #5865F2.
  EXPECT_EQ(panel_->color_button()->color(), "#000000");
  // The stored published_channel of 12 preselects its entry in the target list.
  EXPECT_EQ(panel_->target_list()->currentText(), "# news");
  EXPECT_TRUE(panel_->remove_button()->isEnabled());
  // A style outside the four and a role the guild lacks stay as stored.
  auto* styles = qobject_cast<QComboBox*>(panel_->button_table()->cellWidget(0, 3));
  EXPECT_EQ(styles->currentText(), "funky");
  auto* roles = qobject_cast<QComboBox*>(panel_->button_table()->cellWidget(1, 2));
  EXPECT_EQ(roles->currentText(), "Unbekannt (ID 5555)");

  const Json record = panel_->collect_panel();
  // Comparing the dumped text makes the order of the keys count as well as their values. Three
  // things differ from the stored panel: the orders become 1 and 2 by row position, the missing
  // emoji becomes an empty string, and published_channel is left out.
  EXPECT_EQ(record.dump(), Json({{"id", "rp-1"},
                                 {"name", "Tiere"},
                                 {"description", "Wähle deine Rollen"},
                                 {"color", 0},
                                 {"footer", "Fuß"},
                                 {"image", "media:a"},
                                 {"thumbnail", ""},
                                 {"enabled", false},
                                 {"buttons", Json::array({{{"id", "b1"},
                                                           {"label", "Hunde"},
                                                           {"emoji", "🐶"},
                                                           {"role_id", 201},
                                                           {"style", "funky"},
                                                           {"enabled", true},
                                                           {"order", 1}},
                                                          {{"id", "b2"},
                                                           {"label", "Katzen"},
                                                           {"emoji", ""},
                                                           {"role_id", 5555},
                                                           {"style", "danger"},
                                                           {"enabled", false},
                                                           {"order", 2}}})}})
                               .dump());
}

// Loaded from the server and saved untouched, a panel goes back as it was stored: an emoji-only
// button keeps its empty label, and a colour written as 16711680.0 stays red.
TEST_F(RolePanelTest, AnUntouchedPanelGoesBackAsStored) {
  const Json stored = {{"id", "rp-7"},
                       {"name", "Emoji-Rollen"},
                       {"description", "Nur Symbole"},
                       {"color", 16711680.0},
                       {"footer", "Fuß"},
                       {"image", ""},
                       {"thumbnail", ""},
                       {"enabled", true},
                       {"buttons", Json::array({{{"id", "b1"},
                                                 {"label", ""},
                                                 {"emoji", "🐾"},
                                                 {"role_id", 201},
                                                 {"style", "success"},
                                                 {"enabled", true},
                                                 {"order", 1}},
                                                // A role the snapshot lacks, a style of none.
                                                {{"id", "b2"},
                                                 {"label", "Alt"},
                                                 {"emoji", ""},
                                                 {"role_id", 777777777777777777ULL},
                                                 {"style", "premium"},
                                                 {"enabled", true},
                                                 {"order", 2}}})}};
  server_.on("GET", "/v1/role-panels",
             FakeResponse::json(200, {{"panels", Json::array({stored})}}));
  server_.on("PUT", "/v1/role-panels/rp-7", FakeResponse::json(200, stored));
  panel_->set_snapshot(snapshot());
  // Loads through the service and the server, so the panel passes through real JSON text before it
  // reaches the editor.
  service_->load_panels();
  ASSERT_TRUE(eventually([&] { return panel_->current_panel_id() == QString("rp-7"); }));
  // 16711680 is 255 * 65536, which is full red without green or blue.
  EXPECT_EQ(panel_->color_button()->color(), "#FF0000");
  panel_->save_button()->click();
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("PUT", "/v1/role-panels/rp-7").empty(); }));
  Json expected = stored;
  expected["color"] = 16711680;
  EXPECT_EQ(server_.requests_to("PUT", "/v1/role-panels/rp-7")[0].json(), expected);

  // Only a button without any label gets the default one.
  panel_->add_button_row({{"role_id", 201}});
  EXPECT_EQ(panel_->button_table()->item(2, 0)->text(), "Neue Rolle");
}

// A panel-list answer (a refresh, a bot reconnect) rebuilds the buttons' table while a row's emoji
// picker is open: the picker goes with its cell, and nothing of either is touched afterwards.
TEST_F(RolePanelTest, AnEmojiPickerOpenWhileTheTableIsRebuiltGoesWithItsCell) {
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel()})}});
  auto* picker = qobject_cast<QPushButton*>(panel_->button_table()->cellWidget(0, 1));
  ASSERT_NE(picker, nullptr);
  int opened = 0;
  // Runs while the click on the picker is still on the stack, so the button that opened the dialog
  // is deleted before its own click handler continues.
  on_dialog_ = [&](QDialog&) {
    ++opened;
    panel_->load_panels({{"panels", Json::array({stored_panel()})}});
    // The table lets its cells go later; the picker's own loop would do so while it is open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Accepting is the harder case: the handler would now want to put the chosen emoji on a button
    // that no longer exists.
    return int(QDialog::Accepted);
  };
  // After this click the picker pointer dangles. The test doesn't use it again and fetches the new
  // cell widget instead.
  picker->click();
  // Gives work that was queued during the rebuild a chance to run, so a late access to the deleted
  // cell would happen here.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(panel_->button_table()->rowCount(), 2);
  auto* rebuilt = qobject_cast<QPushButton*>(panel_->button_table()->cellWidget(0, 1));
  ASSERT_NE(rebuilt, nullptr);
  // The rebuilt row shows the stored emoji, so the accepted dialog wrote nothing into it.
  EXPECT_EQ(rebuilt->text(), "🐶");
}

TEST_F(RolePanelTest, SavingChecksInOrderAndRenumbersTheRows) {
  server_.on("POST", "/v1/role-panels", FakeResponse::json(200, {{"id", "rp-9"}}));
  server_.on("GET", "/v1/role-panels", FakeResponse::json(200, {{"panels", Json::array()}}));
  panel_->set_snapshot(snapshot(false));
  panel_->new_panel();
  panel_->add_button_row();
  // No roles in the guild: the row's role is 0, and the save is refused.
  panel_->save_button()->click();
  // The row without a role is still there, yet the next box complains about the name. That shows
  // the name is checked before the buttons, and that a name of spaces counts as empty.
  panel_->name_field()->setText("  ");
  panel_->save_button()->click();
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Rollenpanel: Bitte fuer jeden Button eine Discord-Rolle auswaehlen.",
                        "Rollenpanel: Bitte einen Namen eintragen."}));

  // A new snapshot brings in the roles while the unsaved panel stays open, so the same editor can
  // go on to a valid save.
  panel_->set_snapshot(snapshot());
  panel_->name_field()->setText("Neu");
  panel_->button_table()->setRowCount(0);
  for (const char* label : {"eins", "zwei", "drei"}) {
    panel_->add_button_row({{"label", label}, {"role_id", 201}});
  }
  // remove_button_row acts on the row of the current cell. Removing row 1 of eins, zwei, drei
  // leaves eins and drei, which are sent with orders 1 and 2, not 1 and 3.
  panel_->button_table()->setCurrentCell(1, 0);
  panel_->remove_button_row();
  panel_->save_button()->click();
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  const auto saves = server_.requests_to("POST", "/v1/role-panels");
  // One request in total also proves that the two refused saves sent nothing.
  ASSERT_EQ(saves.size(), 1u);
  const Json body = saves[0].json();
  // A null id, sent with POST, stands for a panel that doesn't exist yet. Stored panels go out
  // with PUT to a path that contains their id.
  EXPECT_TRUE(body["id"].is_null());
  ASSERT_EQ(body["buttons"].size(), 2u);
  EXPECT_EQ(body["buttons"][0]["label"], "eins");
  EXPECT_EQ(body["buttons"][0]["order"], 1);
  EXPECT_EQ(body["buttons"][1]["label"], "drei");
  EXPECT_EQ(body["buttons"][1]["order"], 2);
  // Still the two refusals from above: the valid save raises no box.
  EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(RolePanelTest, PublishingNeedsPanelGuildAndChannelAndSendsOnlyTheIds) {
  const std::string refusal = "Rollenpanel: Bitte zuerst Panel, Server und Zielkanal auswaehlen.";
  // Never saved.
  panel_->set_snapshot(snapshot());
  // Called directly rather than by a click, because a disabled button would swallow the click and
  // the method's own check would not run.
  panel_->publish_panel();
  // Saved, but no guild and no channel to publish to.
  panel_->set_snapshot(Json::object());
  panel_->load_panels({{"panels", Json::array({stored_panel()})}});
  panel_->publish_panel();
  EXPECT_EQ(boxes_, (std::vector<QString>{QString::fromStdString(refusal),
                                          QString::fromStdString(refusal)}));

  server_.on("POST", "/v1/role-panels/rp-1/publish", FakeResponse::json(200, stored_panel()));
  // The reloaded list puts rp-0 in front, which moves rp-1 from row 0 to row 1. The editor must
  // therefore find its panel again by id; keeping the row would switch it to rp-0.
  server_.on(
      "GET", "/v1/role-panels",
      FakeResponse::json(
          200, {{"panels", Json::array({{{"id", "rp-0"}, {"name", "A"}}, stored_panel()})}}));
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel()})}});
  // Publishing sends no content, so this edit never reaches the server and is lost with the
  // reload.
  panel_->name_field()->setText("ungespeichert");
  panel_->publish_button()->click();
  // The answer reloads the list, which shows the stored panel again without the edit.
  ASSERT_TRUE(eventually([&] { return !server_.requests_to("GET", "/v1/role-panels").empty(); }));
  // The request alone doesn't mean its answer was applied. Two entries can only come from the
  // reloaded list, as one was loaded before.
  ASSERT_TRUE(eventually([&] { return panel_->panel_list()->count() == 2; }));
  EXPECT_EQ(panel_->current_panel_id(), QString("rp-1"));
  EXPECT_EQ(panel_->name_field()->text(), "Tiere");
  const auto published = server_.requests_to("POST", "/v1/role-panels/rp-1/publish");
  ASSERT_EQ(published.size(), 1u);
  // The whole body is compared, so any extra field such as the edited name would fail here.
  EXPECT_EQ(published[0].json(), (Json{{"guild_id", kGuild}, {"channel_id", 12}}));
}

TEST_F(RolePanelTest, RemovalAsksAndUploadsAreRoutedByTarget) {
  server_.on("DELETE", "/v1/role-panels/rp-1", FakeResponse::json(200));
  server_.on("GET", "/v1/role-panels", FakeResponse::json(200, {{"panels", Json::array()}}));
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel()})}});
  panel_->remove_button()->click();  // "Nein"
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_TRUE(server_.requests().empty());
  question_answers_.push_back(true);
  panel_->remove_button()->click();
  // Removal clears the id, and the reload with an empty list then brings back the defaults of a
  // new panel.
  ASSERT_TRUE(eventually([&] { return !panel_->current_panel_id(); }));
  ASSERT_TRUE(eventually([&] { return panel_->name_field()->text() == "Neues Rollenpanel"; }));

  // Emitted by hand to skip the upload. The signal reaches every listener of the service, so the
  // editor has to pick out its own targets, and "ticket_image" is none of them.
  Q_EMIT service_->mediaUploaded({{"target", "ticket_image"}, {"reference", "media:t"}}, 0);
  EXPECT_EQ(panel_->image_row()->text(), "");
  EXPECT_EQ(panel_->thumbnail_row()->text(), "");
  Q_EMIT service_->mediaUploaded({{"target", "role_thumbnail"}, {"reference", "media:r"}}, 0);
  EXPECT_EQ(panel_->thumbnail_row()->text(), "media:r");
  EXPECT_EQ(panel_->image_row()->text(), "");

  // The file dialog through the seam; a cancelled one sends nothing.
  panel_->image_row()->choose_button()->click();
  EXPECT_TRUE(server_.requests_to("POST", "/v1/media").empty());
}

// An answer for panel A while the editor shows panel B: the editor stays on B, and the next save,
// publication and removal go to B, also before the reload after A's answer has come.
TEST_F(RolePanelTest, AnAnswerForOnePanelLeavesTheEditorOnTheOtherOne) {
  const Json cats = {{"id", "rp-2"}, {"name", "Katzen"}, {"color", 0}, {"buttons", Json::array()}};
  server_.on("PUT", "/v1/role-panels/rp-1", FakeResponse::json(200, stored_panel()));
  server_.on("PUT", "/v1/role-panels/rp-2", FakeResponse::json(200, cats));
  server_.on("POST", "/v1/role-panels/rp-2/publish", FakeResponse::json(200, cats));
  server_.on("DELETE", "/v1/role-panels/rp-2", FakeResponse::json(200));
  server_.on("GET", "/v1/role-panels",
             FakeResponse::json(200, {{"panels", Json::array({stored_panel(), cats})}}));
  // Holding both routes keeps the save of rp-1 and the reload after it under the test's control.
  // Held requests are numbered from 0 as they arrive.
  server_.hold("PUT", "/v1/role-panels/rp-1");
  server_.hold("GET", "/v1/role-panels");
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel(), cats})}});
  panel_->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Switches the editor to rp-2 while the save of rp-1 is still unanswered.
  panel_->panel_list()->setCurrentRow(1);
  panel_->name_field()->setText("Katzen und Kater");
  QSignalSpy saved(service_.get(), &DiscordControlCenterService::panelSaved);
  server_.release(0);
  // saved is created before the release, so the signal can't be missed.
  ASSERT_TRUE(saved.wait());
  // The reload after the answer is held: what follows goes out before it.
  ASSERT_TRUE(server_.wait_for_held(2));
  EXPECT_EQ(panel_->current_panel_id(), QString("rp-2"));
  // The unsaved edit must survive the answer for the other panel, while the list entry checked
  // next keeps the stored name.
  EXPECT_EQ(panel_->name_field()->text(), "Katzen und Kater");
  EXPECT_TRUE(panel_->panel_list()->currentItem() != nullptr &&
              panel_->panel_list()->currentItem()->text() == "Katzen");

  // All three actions start before the reload is answered. If the answer for rp-1 had moved the
  // editor's id, they would go to the wrong panel, and the last one would delete it.
  panel_->save_button()->click();
  panel_->publish_button()->click();
  question_answers_.push_back(true);
  panel_->remove_button()->click();
  ASSERT_TRUE(eventually([&] {
    return !server_.requests_to("DELETE", "/v1/role-panels/rp-2").empty() &&
           !server_.requests_to("POST", "/v1/role-panels/rp-2/publish").empty();
  }));
  const auto puts = server_.requests_to("PUT", "/v1/role-panels/rp-2");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].json()["name"], "Katzen und Kater");
  // The one PUT for rp-1 is the first save. A second would mean that the edit of rp-2 was stored
  // under the id of rp-1.
  EXPECT_EQ(server_.requests_to("PUT", "/v1/role-panels/rp-1").size(), 1u);
  EXPECT_TRUE(server_.requests_to("DELETE", "/v1/role-panels/rp-1").empty());
  EXPECT_TRUE(server_.requests_to("POST", "/v1/role-panels/rp-1/publish").empty());
  // Lets the requests still held be answered before the fixture is taken down.
  server_.release_all();
}

// Saved twice before the first answer, a new panel is created once: the second save waits for the
// id and goes out as its update with the newer content.
TEST_F(RolePanelTest, ANewPanelSavedTwiceIsCreatedOnce) {
  server_.on("POST", "/v1/role-panels",
             FakeResponse::json(200, {{"id", "rp-new"}, {"name", "Erster Stand"}}));
  server_.on("PUT", "/v1/role-panels/rp-new",
             FakeResponse::json(200, {{"id", "rp-new"}, {"name", "Zweiter Stand"}}));
  server_.on("GET", "/v1/role-panels",
             FakeResponse::json(
                 200, {{"panels", Json::array({{{"id", "rp-new"}, {"name", "Zweiter Stand"}}})}}));
  // With the POST held, the id stays unknown during the second save, which is the only window in
  // which a duplicate could be created.
  server_.hold("POST", "/v1/role-panels");
  panel_->set_snapshot(snapshot());
  panel_->new_panel();
  panel_->name_field()->setText("Erster Stand");
  panel_->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  panel_->name_field()->setText("Zweiter Stand");
  // The editor has no id yet, so sending at once would be another POST. The content of this moment
  // has to be kept until the answer brings rp-new.
  panel_->save_button()->click();
  server_.release(0);
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("PUT", "/v1/role-panels/rp-new").empty(); }));
  EXPECT_EQ(server_.requests_to("POST", "/v1/role-panels").size(), 1u);
  const auto puts = server_.requests_to("PUT", "/v1/role-panels/rp-new");
  ASSERT_EQ(puts.size(), 1u);
  // The waiting save was taken without an id; the one from the POST's answer is filled into both
  // the path and the body.
  EXPECT_EQ(puts[0].json()["id"], "rp-new");
  EXPECT_EQ(puts[0].json()["name"], "Zweiter Stand");
  ASSERT_TRUE(eventually([&] { return panel_->current_panel_id() == QString("rp-new"); }));
  EXPECT_EQ(panel_->name_field()->text(), "Zweiter Stand");
  EXPECT_TRUE(panel_->remove_button()->isEnabled());
  server_.release_all();
}

// A list load sent before a save's answer and answered after it would bring the name from before
// the save back into the editor, and an untouched save would store it again.
TEST_F(RolePanelTest, AListLoadSentBeforeASaveDoesNotUndoIt) {
  Json renamed = stored_panel();
  renamed["name"] = "Tiere und Pflege";
  // Queued answers are used up one per request: the refresh gets the old name, and the reload
  // after the save gets the new one.
  server_.enqueue("GET", "/v1/role-panels",
                  FakeResponse::json(200, {{"panels", Json::array({stored_panel()})}}));
  server_.enqueue("GET", "/v1/role-panels",
                  FakeResponse::json(200, {{"panels", Json::array({renamed})}}));
  server_.on("PUT", "/v1/role-panels/rp-1", FakeResponse::json(200, renamed));
  server_.hold("GET", "/v1/role-panels");
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel()})}});
  // The button is found by its label, so a changed text makes the assertion below fail.
  QPushButton* refresh = nullptr;
  for (QPushButton* button : panel_->findChildren<QPushButton*>()) {
    if (button->text() == "↻ Aktualisieren") refresh = button;
  }
  ASSERT_NE(refresh, nullptr);
  refresh->click();
  // The refresh has to reach the server before the save is sent, otherwise its answer would not be
  // out of date.
  ASSERT_TRUE(server_.wait_for_held(1));
  panel_->name_field()->setText("Tiere und Pflege");
  QSignalSpy saved(service_.get(), &DiscordControlCenterService::panelSaved);
  panel_->save_button()->click();
  ASSERT_TRUE(saved.wait());
  // The save's answer asks for the list again.
  ASSERT_TRUE(server_.wait_for_held(2));
  QSignalSpy loaded(service_.get(), &DiscordControlCenterService::panelsLoaded);
  // Releases the old list while the newer load is still held. panelsLoaded fires for it as well,
  // so the check that follows looks at the editor after the outdated answer has passed through.
  server_.release(0);
  ASSERT_TRUE(loaded.wait());
  EXPECT_EQ(panel_->name_field()->text(), "Tiere und Pflege");
  // The second request keeps index 1 although the first is gone. Its answer already has the new
  // name, so the list entry changes too.
  server_.release(1);
  ASSERT_TRUE(loaded.wait());
  EXPECT_EQ(panel_->name_field()->text(), "Tiere und Pflege");
  EXPECT_EQ(panel_->panel_list()->item(0)->text(), "Tiere und Pflege");
  EXPECT_EQ(panel_->current_panel_id(), QString("rp-1"));
}

// An image uploaded for panel A lands on A, also when the editor shows panel B by the time the
// answer comes: B keeps its images, and A shows the new one when it is opened again.
TEST_F(RolePanelTest, AnUploadLandsOnThePanelItWasChosenFor) {
  // The upload needs a file that exists on disk. Its content doesn't matter to the fake server.
  kd::test::TempDir folder;
  std::ofstream(folder.path() / "banner.png") << "png";
  const Json cats = {{"id", "rp-2"}, {"name", "Katzen"}, {"image", "media:katzen"}};
  server_.on("POST", "/v1/media", FakeResponse::json(200, {{"reference", "media:neu"}}));
  server_.hold("POST", "/v1/media");
  panel_->set_snapshot(snapshot());
  panel_->load_panels({{"panels", Json::array({stored_panel(), cats})}});
  // The answer has to be queued before the click, as the file dialog opens during it.
  open_file_answers_.push_back(QString::fromStdString((folder.path() / "banner.png").string()));
  panel_->image_row()->choose_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Moves the editor to rp-2 between the choice of the file and the answer to its upload.
  panel_->panel_list()->setCurrentRow(1);
  QSignalSpy uploaded(service_.get(), &DiscordControlCenterService::mediaUploaded);
  server_.release(0);
  ASSERT_TRUE(uploaded.wait());
  // The answer must not be written into whichever row is visible, or rp-2 would lose media:katzen.
  EXPECT_EQ(panel_->image_row()->text(), "media:katzen");
  panel_->panel_list()->setCurrentRow(0);
  // Nothing was reloaded, and the panel was loaded with media:a. The new reference must therefore
  // have been kept with rp-1 while it was not shown.
  EXPECT_EQ(panel_->image_row()->text(), "media:neu");
  // The record for the next save carries the new image too, so it is more than text in the row.
  EXPECT_EQ(panel_->collect_panel()["image"], "media:neu");
}

}  // namespace
}  // namespace kd::studio::test
