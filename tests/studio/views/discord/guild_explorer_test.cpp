/*
 * Drives the guild explorer and the inspector against a scripted server and checks what they show
 * and what they send. Both panels share one service and the process-wide DiscordSelection: a
 * snapshot fills the explorer's tree, a tree item made current becomes the selection, the
 * inspector shows that record and the explorer asks the server for the channel's live view. Server
 * answers are therefore registered before the item is selected. They arrive through the event
 * loop, so the tests wait for a title, a signal or a recorded request before checking what depends
 * on them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "core/discord/discord_selection.hpp"
#include "studio/theme/icon_manager.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/discord/channel_panel.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/inspector_panel.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::discord::ChannelPanel;
using views::discord::DiscordControlCenterService;
using views::discord::InspectorPanel;

// Above 2^53 and not a multiple of 128, the gap between doubles of this size: an id that passed
// through a double would change, and the request paths built from it would no longer match.
constexpr std::uint64_t kGuild = 901234567890123456ULL;

// The gaps in these records carry the expectations below: 102 names category 555, which has no
// record, 104 and 106 name no category, 107 has no children, and role 201 has an empty name. Only
// 101 is marked editable. Changing a record here changes the expected tree, the counts in the
// summary and the inspector texts.
Json guild_snapshot() {
  return {
      {"guild", {{"id", kGuild}, {"name", "KavoDrell Tierschutz"}, {"member_count", 318}}},
      {"channels",
       Json::array({
           {{"id", 100}, {"name", "Info"}, {"type", "category"}, {"position", 0}},
           {{"id", 101},
            {"name", "regeln-und-news"},
            {"type", "text"},
            {"category_id", 100},
            {"category_name", "Info"},
            {"topic", "Bitte zuerst lesen"},
            {"position", 0},
            {"slowmode_delay", 0},
            {"nsfw", false},
            {"created_at", "2024-05-01T13:45:00+00:00"},
            {"editable", true}},
           {{"id", 102}, {"name", "tickets"}, {"type", "text"}, {"category_id", 555}},
           {{"id", 103}, {"name", "Support Talk"}, {"type", "voice"}, {"category_id", 100}},
           {{"id", 104}, {"name", "Bühne"}, {"type", "stage_voice"}},
           {{"id", 105}, {"name", "fragen"}, {"type", "forum"}, {"category_id", 100}},
           {{"id", 106},
            {"name", "allgemein"},
            {"type", "text"},
            {"position", 4},
            {"slowmode_delay", 30},
            {"nsfw", true}},
           {{"id", 107}, {"name", "Vorstand"}, {"type", "category"}},
       })},
      {"roles", Json::array({{{"id", 200},
                              {"name", "Moderation"},
                              {"color", "#5865F2"},
                              {"member_count", 4},
                              {"managed", false},
                              {"mentionable", true},
                              {"hoist", true},
                              {"position", 3},
                              {"created_at", "2023-11-02T08:05:09.250000+00:00"}},
                             {{"id", 201}, {"name", ""}}})},
  };
}

// The tree as indented labels.
std::vector<std::string> tree_lines(QTreeWidget& tree) {
  std::vector<std::string> lines;
  // A std::function because the lambda calls itself by name. It captures by reference, which holds
  // as long as it is used only inside this function.
  const std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    // Two spaces per level: a channel inside a category sits at depth 2 and gets four.
    lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                    item->text(0).toStdString());
    for (int child = 0; child < item->childCount(); ++child) walk(item->child(child), depth + 1);
  };
  for (int top = 0; top < tree.topLevelItemCount(); ++top) walk(tree.topLevelItem(top), 0);
  return lines;
}

// Searches all levels, since channels sit two levels below the top, and returns the first hit or
// null. The label must match whole, prefix included: text channels read "# name", while voice
// channels and roles carry no prefix.
QTreeWidgetItem* item_of(QTreeWidget& tree, const QString& label) {
  const QList<QTreeWidgetItem*> found =
      tree.findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

// The assertion leaves only this helper, not the calling test, which goes on with the old
// selection after recording the failure. Qt reports no change when the item is already current, so
// a test that wants a record opened again selects another item in between.
void select(QTreeWidget& tree, const QString& label) {
  QTreeWidgetItem* item = item_of(tree, label);
  ASSERT_NE(item, nullptr) << label.toStdString();
  tree.setCurrentItem(item);
}

// Gives each test a signed-in session, an empty selection and a fresh pair of panels on one
// service. The panels don't know each other here; what links them is the shared selection and the
// service.
class GuildExplorerTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"discord.read"});
    // The selection outlives a single test, so it is emptied before the panels are built and can
    // find a record in it.
    core::DiscordSelection::instance().set(QVariant());
    service_ = std::make_unique<DiscordControlCenterService>();
    explorer_ = std::make_unique<ChannelPanel>(service_.get());
    inspector_ = std::make_unique<InspectorPanel>(service_.get());
  }
  // Reverse order of SetUp: the panels were given the service as a raw pointer, so they go first.
  // The selection is cleared once neither panel is left to react to it.
  void TearDown() override {
    inspector_.reset();
    explorer_.reset();
    service_.reset();
    core::DiscordSelection::instance().set(QVariant());
    PageTest::TearDown();
  }

  // Declared before the panels, so that it is also destroyed after them if the members are torn
  // down by the destructor alone.
  std::unique_ptr<DiscordControlCenterService> service_;
  std::unique_ptr<ChannelPanel> explorer_;
  std::unique_ptr<InspectorPanel> inspector_;
};

// Text and forum channels go under the category whose id they name, and under "Ohne Kategorie" if
// they name none or an unknown one. Voice and stage channels get their own group even with a known
// category: 103 names category 100 and still isn't listed under Info. A real category without
// channels stays, as Vorstand does; only the two collecting groups disappear when empty.
TEST_F(GuildExplorerTest, ChannelsGoUnderTheirCategoriesAndEmptyGroupsAreLeftOut) {
  explorer_->set_snapshot(guild_snapshot());
  // Categories count as channels here: six channels plus the records 100 and 107 make 8.
  EXPECT_EQ(explorer_->summary()->text(),
            "KavoDrell Tierschutz · 318 Mitglieder · 8 Kanaele · 2 Rollen");
  EXPECT_EQ(tree_lines(*explorer_->tree()), (std::vector<std::string>{
                                                "💬 Kanaele",
                                                "  📂 Info",
                                                "    # regeln-und-news",
                                                "    # fragen",
                                                "  📂 Vorstand",
                                                "  📂 Ohne Kategorie",
                                                "    # tickets",
                                                "    # allgemein",
                                                "  🔊 Sprachkanaele",
                                                "    Support Talk",
                                                "    Bühne",
                                                "🛡 Rollen",
                                                "  Moderation",
                                                "  -",
                                            }));

  // Every channel has its category and none is a voice channel, so both collecting groups are
  // missing, while the roles heading stays without a single role. The other type spelling,
  // GUILD_CATEGORY, works like "category", a missing name reads "-" and a missing member count
  // reads 0.
  Json tidy = {{"guild", {{"id", 9}, {"name", "Klein"}}},
               {"channels", Json::array({{{"id", 1}, {"name", "A"}, {"type", "GUILD_CATEGORY"}},
                                         {{"id", 2}, {"type", "text"}, {"category_id", 1}}})}};
  explorer_->set_snapshot(tidy);
  EXPECT_EQ(explorer_->summary()->text(), "Klein · 0 Mitglieder · 2 Kanaele · 0 Rollen");
  EXPECT_EQ(tree_lines(*explorer_->tree()),
            (std::vector<std::string>{"💬 Kanaele", "  📂 A", "    # -", "🛡 Rollen"}));

  // Without a "guild" entry the snapshot means no connection: the tree of the previous snapshot
  // has to go, headings included.
  explorer_->set_snapshot({{"channels", Json::array()}});
  EXPECT_EQ(explorer_->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(explorer_->summary()->text(), "Bot ist nicht verbunden.");
}

// The order of the rules is what is tested. "Regelwerk" alone gives the gavel, yet "regeln-news"
// gives the campaign icon, so news is looked for first; likewise ticket wins over support. Names
// also win over the voice type: "Support" gets support_agent, while "Bühne", which matches no name
// rule, falls back to the headset.
TEST_F(GuildExplorerTest, IconsFollowTheFirstRuleThatMatches) {
  struct Case {
    const char* name;
    const char* type;
    const char* icon;
  };
  for (const Case& c :
       {Case{"regeln-news", "text", "campaign"}, Case{"Regelwerk", "text", "gavel"},
        Case{"ticket-support", "text", "confirmation_number"},
        Case{"ideen", "GUILD_FORUM", "forum"}, Case{"forum-alt", "text", "forum"},
        Case{"Support", "voice", "support_agent"}, Case{"Bühne", "stage_voice", "headset"},
        Case{"allgemein", "text", "chat"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChannelPanel::channel_icon_name({{"name", c.name}, {"type", c.type}}), c.icon);
  }
  // Every icon the explorer names is among the program's resources.
  for (const char* icon : {"chat", "shield", "folder", "folder_off", "headset", "campaign", "gavel",
                           "confirmation_number", "forum", "support_agent"}) {
    EXPECT_FALSE(theme::IconManager::icon(icon).isNull()) << icon;
  }
}

TEST_F(GuildExplorerTest, TheLiveViewShowsServerTextsAsText) {
  const std::string live_path = "/v1/guilds/" + std::to_string(kGuild) + "/channels/101/live";
  // The single quotes would end a single-quoted href attribute and start a new one if the address
  // went into the markup unescaped.
  const std::string url = "https://cdn.example.org/a'onmouseover='alert(1).png";
  // The author, the text and the attachment address all contain characters that mean something in
  // HTML. The second attachment has no file name and the second message no time, which covers the
  // fallbacks: "Anhang" as the link text, and "name" where "display_name" is missing.
  server_.on(
      "GET", live_path,
      FakeResponse::json(
          200, {{"channel", {{"name", "regeln-und-news"}, {"type", "text"}}},
                {"messages",
                 Json::array({{{"author", {{"display_name", "Anna <Vorstand>"}}},
                               {"created_at", "2026-08-14T09:41:00+00:00"},
                               {"content", "<b>fett?</b>\nzweite Zeile"},
                               {"attachments", Json::array({{{"url", url}, {"filename", "a.png"}},
                                                            {{"url", "javascript:alert(1)"}}})}},
                              {{"author", {{"name", "bot"}}}, {"content", "Tom & \"Jerry\""}}})}}));
  explorer_->set_snapshot(guild_snapshot());
  select(*explorer_->tree(), "# regeln-und-news");
  // The title names the channel only once its answer is shown, so it serves as the signal that the
  // view can be read.
  ASSERT_TRUE(
      eventually([&] { return explorer_->live_title()->text() == "Live: regeln-und-news"; }));
  const QString text = explorer_->live_view()->toPlainText();
  EXPECT_TRUE(text.contains("Anna <Vorstand> 2026-08-14T09:41:00+00:00")) << text.toStdString();
  EXPECT_TRUE(text.contains("<b>fett?</b>\nzweite Zeile")) << text.toStdString();
  EXPECT_TRUE(text.contains("📎 a.png")) << text.toStdString();
  EXPECT_TRUE(text.contains("📎 Anhang")) << text.toStdString();
  EXPECT_TRUE(text.contains("bot") && text.contains("Tom & \"Jerry\"")) << text.toStdString();
  // The quote in the address stays inside the link target.
  QStringList anchors;
  // Link targets are not part of the plain text. They sit in the character format of each text
  // fragment, so every block is walked fragment by fragment.
  for (QTextBlock block = explorer_->live_view()->document()->begin(); block.isValid();
       block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      if (fragment.fragment().charFormat().isAnchor()) {
        anchors.append(fragment.fragment().charFormat().anchorHref());
      }
    }
  }
  // Both addresses come back unchanged and in the order of the attachments. The javascript address
  // is still a link in the document; whether it opens is decided on the click.
  EXPECT_EQ(anchors, (QStringList{QString::fromStdString(url), "javascript:alert(1)"}));
  EXPECT_TRUE(explorer_->reply_field()->isEnabled());

  // A click opens web addresses in the system browser and nothing else; the view stays.
  Q_EMIT explorer_->live_view()->anchorClicked(QUrl(QString::fromStdString(url)));
  Q_EMIT explorer_->live_view()->anchorClicked(QUrl("javascript:alert(1)"));
  Q_EMIT explorer_->live_view()->anchorClicked(QUrl("file:///etc/passwd"));
  // No wait is needed: an emit runs directly connected slots before it returns, so all three
  // clicks have been handled by now.
  EXPECT_EQ(opened_urls_, std::vector<QUrl>{QUrl(QString::fromStdString(url))});
  EXPECT_TRUE(explorer_->live_view()->toPlainText().contains("zweite Zeile"));
}

TEST_F(GuildExplorerTest, VoiceChannelsShowWhoIsInThemAndCannotBeWrittenTo) {
  const std::string base = "/v1/guilds/" + std::to_string(kGuild) + "/channels/";
  // One member has only a "name", the other a "display_name" and the bot flag, so the view has to
  // produce both forms: "🎙 ben" and "🎙 KavoDrell Core · Bot".
  server_.enqueue(
      "GET", base + "103/live",
      FakeResponse::json(
          200,
          {{"channel",
            {{"name", "Support Talk"},
             {"type", "voice"},
             {"members", Json::array({{{"name", "ben"}},
                                      {{"display_name", "KavoDrell Core"}, {"bot", true}}})}}}}));
  // The snapshot calls this channel "stage_voice" and the answer says "stage"; it still gets the
  // voice view. With no member list in the answer, the view says that the channel is empty.
  server_.enqueue("GET", base + "104/live",
                  FakeResponse::json(200, {{"channel", {{"name", "Bühne"}, {"type", "stage"}}}}));
  explorer_->set_snapshot(guild_snapshot());
  select(*explorer_->tree(), "Support Talk");
  ASSERT_TRUE(eventually([&] { return explorer_->live_title()->text() == "Live: Support Talk"; }));
  EXPECT_EQ(explorer_->live_view()->toPlainText(),
            "Aktuell im Sprachkanal\n🎙 ben\n🎙 KavoDrell Core · Bot");
  // Both ways of sending are closed, since returnPressed on the field sends as well as the button.
  EXPECT_FALSE(explorer_->reply_field()->isEnabled());
  EXPECT_FALSE(explorer_->send_button()->isEnabled());
  select(*explorer_->tree(), "Bühne");
  ASSERT_TRUE(eventually([&] { return explorer_->live_title()->text() == "Live: Bühne"; }));
  EXPECT_EQ(explorer_->live_view()->toPlainText(),
            "Aktuell im Sprachkanal\nDer Sprachkanal ist leer.");
}

TEST_F(GuildExplorerTest, DirectSendSendsTrimmedTextAndReloadsTheLiveView) {
  const std::string base = "/v1/guilds/" + std::to_string(kGuild) + "/channels/106/";
  server_.on("GET", base + "live", FakeResponse::json(200, {{"channel", {{"name", "allgemein"}}}}));
  server_.on("POST", base + "messages", FakeResponse::json(200, {{"id", 1}}));
  explorer_->set_snapshot(guild_snapshot());
  // A group item selects nothing: there is no channel to send to.
  select(*explorer_->tree(), "📂 Ohne Kategorie");
  // Text is present, so only the missing channel can hold back this click. That nothing went out
  // is confirmed by the single POST counted at the end.
  explorer_->reply_field()->setText("Hallo");
  explorer_->send_button()->click();
  EXPECT_FALSE(explorer_->current_channel());
  EXPECT_FALSE(core::DiscordSelection::instance().current().isValid());

  select(*explorer_->tree(), "# allgemein");
  // The request made by the selection must have reached the server first, so that the second one
  // counted below is the reload after sending.
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  // Only spaces: trimmed, nothing is left, and no message may go out.
  explorer_->reply_field()->setText("   ");
  explorer_->send_button()->click();
  explorer_->reply_field()->setText("  Treffen um 18 Uhr  ");
  // Stands for the Enter key, the other way to send besides the button. The call runs at once in
  // this thread, so the field can be checked on the next line: it is emptied without waiting for
  // the server.
  QMetaObject::invokeMethod(explorer_->reply_field(), "returnPressed");
  EXPECT_TRUE(explorer_->reply_field()->text().isEmpty());
  // Two live requests: one from selecting the channel, one after the message was posted.
  ASSERT_TRUE(eventually([&] { return server_.requests_to("GET", base + "live").size() == 2; }));
  const auto sent = server_.requests_to("POST", base + "messages");
  // One POST for three attempts: the click on the group and the blank text sent nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (Json{{"content", "Treffen um 18 Uhr"}}));
}

// A late live view of a channel selected before never shows above the line that writes into the
// channel selected now.
TEST_F(GuildExplorerTest, TheLiveViewShowsOnlyTheSelectedChannel) {
  const std::string base = "/v1/guilds/" + std::to_string(kGuild) + "/channels/";
  // Builds a live answer with a single message, whose text tells which channel the view is
  // showing.
  const auto live = [](const char* channel, const char* text) {
    return FakeResponse::json(
        200, {{"channel", {{"name", channel}, {"type", "text"}}},
              {"messages", Json::array({{{"author", {{"name", "anna"}}}, {"content", text}}})}});
  };
  server_.on("GET", base + "101/live", live("regeln-und-news", "Neue Regeln"));
  server_.on("GET", base + "106/live", live("allgemein", "Hallo zusammen"));
  server_.on("POST", base + "106/messages", FakeResponse::json(200, {{"id", 1}}));
  explorer_->set_snapshot(guild_snapshot());
  select(*explorer_->tree(), "# allgemein");
  ASSERT_TRUE(eventually([&] { return explorer_->live_title()->text() == "Live: allgemein"; }));

  // From here on, a live request for 101 reaches the server but its answer is kept back until
  // released.
  server_.hold("GET", base + "101/live");
  select(*explorer_->tree(), "# regeln-und-news");
  // The request for 101 has to be on its way before the selection moves on; otherwise there would
  // be no late answer to test.
  ASSERT_TRUE(server_.wait_for_held(1));
  // Another channel's messages are gone while the selected one's are on their way.
  EXPECT_FALSE(explorer_->live_view()->toPlainText().contains("Hallo zusammen"));
  // While waiting, the title returns to its neutral text as well, so it doesn't name the channel
  // left behind.
  EXPECT_EQ(explorer_->live_title()->text(), "Live-Kanalansicht");

  // Created after the first load, so it counts just the two answers still to come: the one for 106
  // now and the late one for 101.
  QSignalSpy loaded(service_.get(), &DiscordControlCenterService::channelLiveLoaded);
  select(*explorer_->tree(), "# allgemein");
  ASSERT_TRUE(loaded.wait());
  // Index 0 is the one request held, the one for 101.
  server_.release(0);
  // The service reports the late answer too, so the count reaches 2. It is the panel that must
  // discard it, and only after this point do the checks below prove that it did.
  ASSERT_TRUE(eventually([&] { return loaded.count() == 2; }));
  EXPECT_EQ(explorer_->live_title()->text(), "Live: allgemein");
  EXPECT_TRUE(explorer_->live_view()->toPlainText().contains("Hallo zusammen"));
  explorer_->reply_field()->setText("Treffen um 18 Uhr");
  explorer_->send_button()->click();
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("POST", base + "106/messages").empty(); }));
  // The message went to the channel named in the title, not to the one whose answer came last.
  EXPECT_TRUE(server_.requests_to("POST", base + "101/messages").empty());
}

// Selected again while its rename is on its way, a channel shows the new name, not the tree's
// older record: a topic change saved then keeps the rename.
TEST_F(GuildExplorerTest, AChannelWhoseSaveIsOnItsWayOpensWithWhatWasSent) {
  const std::string path = "/v1/guilds/" + std::to_string(kGuild) + "/channels/101";
  // Answers with the fields that were sent, so the saved record holds the new name. "editable" is
  // added because without it the inspector would turn read-only and the second save below could
  // not happen.
  server_.on("PATCH", path, [](const kd::test::RecordedRequest& request) {
    Json answer = request.json();
    answer["id"] = 101;
    answer["editable"] = true;
    return FakeResponse::json(200, answer);
  });
  // Selecting channels also triggers live requests; they get a plain 200 since this test doesn't
  // look at the live view.
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  server_.hold("PATCH", path);
  explorer_->set_snapshot(guild_snapshot());
  // Saving needs a guild id; without one the save button sends nothing.
  inspector_->set_guild_id(kGuild);
  select(*explorer_->tree(), "# regeln-und-news");
  inspector_->field("Name")->setText("regeln");
  inspector_->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Going to another channel and back makes the inspector load the record again. The tree still
  // holds "regeln-und-news", so "regeln" can only come from the save on its way, and the topic
  // must survive beside it.
  select(*explorer_->tree(), "# allgemein");
  select(*explorer_->tree(), "# regeln-und-news");
  EXPECT_EQ(inspector_->field("Name")->text(), "regeln");
  EXPECT_EQ(inspector_->topic()->toPlainText(), "Bitte zuerst lesen");

  // Answered, and the tree not yet reloaded: the answer's values.
  QSignalSpy saved(service_.get(), &DiscordControlCenterService::channelSaved);
  server_.release(0);
  ASSERT_TRUE(saved.wait());
  select(*explorer_->tree(), "# allgemein");
  select(*explorer_->tree(), "# regeln-und-news");
  EXPECT_EQ(inspector_->field("Name")->text(), "regeln");
  inspector_->topic()->setPlainText("Neu: bitte lesen");
  inspector_->save_button()->click();
  ASSERT_TRUE(eventually([&] { return server_.requests_to("PATCH", path).size() == 2u; }));
  // Name and topic are sent together, even though only the topic was edited this time. Had the
  // inspector opened with the tree's old record, this save would have undone the rename.
  EXPECT_EQ(server_.requests_to("PATCH", path)[1].json(),
            (Json{{"name", "regeln"}, {"topic", "Neu: bitte lesen"}}));
  // Lets go of whatever is still held, so no request is left waiting when the fixture is torn
  // down.
  server_.release_all();
}

TEST_F(GuildExplorerTest, TheInspectorShowsTheSelectedRecord) {
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  explorer_->set_snapshot(guild_snapshot());
  select(*explorer_->tree(), "# regeln-und-news");
  EXPECT_EQ(inspector_->field("Name")->text(), "regeln-und-news");
  EXPECT_EQ(inspector_->field("Typ")->text(), "text");
  EXPECT_EQ(inspector_->field("Kategorie")->text(), "Info");
  EXPECT_EQ(inspector_->topic()->toPlainText(), "Bitte zuerst lesen");
  EXPECT_EQ(inspector_->field("ID")->text(), "101");
  // The record says position 0, and that shows as empty, whereas a slowmode of 0 is written out.
  // Channel 106 with position 4 shows its number.
  EXPECT_EQ(inspector_->field("Position")->text(), "");
  EXPECT_EQ(inspector_->field("Slowmode")->text(), "0 Sekunden");
  EXPECT_EQ(inspector_->field("NSFW")->text(), "Nein");
  EXPECT_EQ(inspector_->field("Erstellt")->text(), "01.05.2024 13:45");
  // The details box is for roles; a channel leaves it empty.
  EXPECT_TRUE(inspector_->details()->toPlainText().isEmpty());
  EXPECT_TRUE(inspector_->topic_shown());
  EXPECT_FALSE(inspector_->field("Name")->isReadOnly());
  // Editable but unchanged: saving opens only once there is something to save.
  EXPECT_FALSE(inspector_->save_button()->isEnabled());

  select(*explorer_->tree(), "# allgemein");
  EXPECT_EQ(inspector_->field("Position")->text(), "4");
  EXPECT_EQ(inspector_->field("Slowmode")->text(), "30 Sekunden");
  EXPECT_EQ(inspector_->field("NSFW")->text(), "Ja");
  // Not marked editable: nothing to change, nothing to save.
  EXPECT_TRUE(inspector_->field("Name")->isReadOnly());
  EXPECT_TRUE(inspector_->topic()->isReadOnly());
  // Read-only stops typing, not setText, so the text really changes here. The button must still
  // stay disabled, as it depends on the record being editable too.
  inspector_->field("Name")->setText("umbenannt");
  EXPECT_FALSE(inspector_->save_button()->isEnabled());

  select(*explorer_->tree(), "Moderation");
  // The role records carry no "type"; the inspector supplies "role" itself.
  EXPECT_EQ(inspector_->field("Typ")->text(), "role");
  EXPECT_EQ(inspector_->field("Position")->text(), "3");
  // Fields that only make sense for channels are left empty for a role instead of showing "0
  // Sekunden" or "Nein".
  EXPECT_EQ(inspector_->field("Slowmode")->text(), "");
  EXPECT_EQ(inspector_->field("NSFW")->text(), "");
  EXPECT_EQ(inspector_->field("Erstellt")->text(), "02.11.2023 08:05");
  EXPECT_EQ(inspector_->details()->toPlainText(),
            "Farbe: #5865F2\nMitglieder: 4\nDiscord-verwaltet: Nein\nErwaehnbar: Ja\n"
            "Separat angezeigt: Ja");
  EXPECT_FALSE(inspector_->topic_shown());
  EXPECT_TRUE(inspector_->field("Name")->isReadOnly());

  // The label of the role with the empty name. It has no other fields, so each detail line shows
  // its default: black, 0 and "Nein".
  select(*explorer_->tree(), "-");
  EXPECT_EQ(inspector_->details()->toPlainText(),
            "Farbe: #000000\nMitglieder: 0\nDiscord-verwaltet: Nein\nErwaehnbar: Nein\n"
            "Separat angezeigt: Nein");
}

// The time is shown as written, without conversion: 23:59 at -05:00 stays 31.12.2024, while in UTC
// it would already be 04:59 on 01.01.2025. Seconds are cut off, not rounded. A space may stand in
// place of the T, and text that is no time is returned unchanged.
TEST_F(GuildExplorerTest, CreatedTimesReadInTheirOwnZone) {
  struct Case {
    const char* created_at;
    const char* shown;
  };
  for (const Case& c : {Case{"2024-05-01T13:45:00+00:00", "01.05.2024 13:45"},
                        Case{"2024-12-31T23:59:59.999999-05:00", "31.12.2024 23:59"},
                        Case{"2024-05-01 07:05:00", "01.05.2024 07:05"},
                        Case{"letzte Woche", "letzte Woche"}, Case{"", ""}}) {
    EXPECT_EQ(InspectorPanel::created_text(c.created_at), c.shown) << c.created_at;
  }
}

TEST_F(GuildExplorerTest, SavingSendsNameAndTopicAndShowsTheAnswerUntilTheNextSnapshot) {
  const std::string path = "/v1/guilds/" + std::to_string(kGuild) + "/channels/101";
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  // The answer turns "editable" off, which the sent data never contained. The name field becoming
  // read-only is thus the visible sign that the answer has arrived.
  server_.on(
      "PATCH", path,
      FakeResponse::json(
          200,
          {{"id", 101}, {"name", "regeln"}, {"type", "text"}, {"topic", ""}, {"editable", false}}));
  explorer_->set_snapshot(guild_snapshot());
  select(*explorer_->tree(), "# regeln-und-news");
  // Without a guild, nothing is saved.
  inspector_->field("Name")->setText("regeln");
  // The button reacts to the edit alone. The missing guild is noticed only on the click, which
  // then sends nothing and keeps the edit for the next try.
  ASSERT_TRUE(inspector_->save_button()->isEnabled());
  inspector_->save_button()->click();
  EXPECT_TRUE(server_.requests_to("PATCH", path).empty());

  inspector_->set_guild_id(kGuild);
  inspector_->topic()->clear();
  ASSERT_TRUE(inspector_->save_button()->isEnabled());
  inspector_->save_button()->click();
  // Disabled at once, before the answer is processed, so a second click can't send the same change
  // twice.
  EXPECT_FALSE(inspector_->save_button()->isEnabled());
  ASSERT_TRUE(eventually([&] { return inspector_->field("Name")->isReadOnly(); }));
  const auto saves = server_.requests_to("PATCH", path);
  ASSERT_EQ(saves.size(), 1u);
  // A cleared topic is sent as an empty string; leaving it out would not tell the server to remove
  // the old one.
  EXPECT_EQ(saves[0].json(), (Json{{"name", "regeln"}, {"topic", ""}}));
  EXPECT_EQ(inspector_->field("Name")->text(), "regeln");

  // A new snapshot empties the selection, and with it the inspector.
  explorer_->set_snapshot(guild_snapshot());
  EXPECT_FALSE(core::DiscordSelection::instance().current().isValid());
  EXPECT_FALSE(inspector_->current_object());
  EXPECT_TRUE(inspector_->field("Name")->text().isEmpty());
  EXPECT_FALSE(explorer_->current_channel());
}

// Pictures to look at: the explorer beside the inspector, a text channel's live view, both themes.
TEST_F(GuildExplorerTest, Pictures) {
  // instance() returns the base class QCoreApplication, hence the cast to the QApplication that
  // the theme manager takes.
  theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  const std::string live_path = "/v1/guilds/" + std::to_string(kGuild) + "/channels/101/live";
  server_.on(
      "GET", live_path,
      FakeResponse::json(
          200, {{"channel", {{"name", "regeln-und-news"}, {"type", "text"}}},
                {"messages",
                 Json::array(
                     {{{"author", {{"display_name", "Anna Berger"}}},
                       {"created_at", "2026-08-14T09:41:00+00:00"},
                       {"content", "Willkommen! Bitte lest die Regeln, bevor ihr postet 🐾"}},
                      {{"author", {{"display_name", "KavoDrell Core"}}},
                       {"created_at", "2026-08-14T09:42:10+00:00"},
                       {"content", "Neue Pflegestelle gesucht <dringend>\nZwei Kitten, 8 Wochen"},
                       {"attachments", Json::array({{{"url", "https://cdn.example.org/k.jpg"},
                                                     {"filename", "kitten.jpg"}}})}}})}}));
  // The panels are built anew after each theme change, so each picture shows widgets created under
  // its own theme.
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(theme);
    // Owns both panels as its children. It ends with each pass of the loop, and so before the
    // service they point to.
    QWidget tab;
    auto* row = new QHBoxLayout(&tab);
    auto* explorer = new ChannelPanel(service_.get(), &tab);
    auto* inspector = new InspectorPanel(service_.get(), &tab);
    // Stretch 2 to 1: the explorer gets about two thirds of the width.
    row->addWidget(explorer, 2);
    row->addWidget(inspector, 1);
    explorer->set_snapshot(guild_snapshot());
    select(*explorer->tree(), "# regeln-und-news");
    // Grabbed any earlier, the picture would show the live view without its messages.
    ASSERT_TRUE(
        eventually([&] { return explorer->live_title()->text() == "Live: regeln-und-news"; }));
    grab(tab, std::string("discord-explorer-") + theme, QSize(1400, 760));
  }
  // The theme belongs to the whole program, so the default is put back for the tests that follow.
  theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
}

}  // namespace
}  // namespace kd::studio::test
