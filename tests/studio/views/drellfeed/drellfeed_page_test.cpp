/*
 * Exercises the social media page against a fake server: what it loads and when, which controls a
 * role and a post's status switch on, what its dialogs and editor send, and what it shows when
 * answers come late or in the wrong order. Tests feed the page in two ways, by emitting its
 * service's signals directly, which needs no request, or by registering routes and clicking. For
 * the ordering tests the server holds chosen requests, numbered from 0 as they arrive, and the
 * test releases them in the order it wants. Work on the network ends in the event loop, so
 * expectations on it wait with eventually or settle. The last test puts the page into the main
 * window and takes its pictures.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/drellfeed/drellfeed_dashboard.hpp"
#include "studio/views/drellfeed/editorial_plan.hpp"
#include "studio/views/drellfeed/release_8_panels.hpp"
#include "studio/views/drellfeed/social_account_dialog.hpp"
#include "studio/views/drellfeed/social_hub_service.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::drellfeed::DrellFeedDashboard;
using views::drellfeed::SocialAccountDialog;

// SetUp signs in before it builds the page, and TearDown shuts the page down before the base
// fixture ends. TearDown uses page_ without asking whether it is there, so a test that destroys
// the page must put a new one in its place before it returns.
class DrellFeedPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"social.read"});
    page_ = std::make_unique<DrellFeedDashboard>();
  }
  void TearDown() override {
    page_->shutdown();
    page_.reset();
    PageTest::TearDown();
  }

  // Which of the switched controls are on, in the order of `captions`.
  std::vector<bool> enabled(const std::vector<const char*>& captions) const {
    // A missing button is reported as a failure and still counted as off. The result so keeps one
    // entry per caption, and a comparison with the expected row stays aligned.
    std::vector<bool> states;
    for (const char* caption : captions) {
      QPushButton* found = page_->button(QString::fromUtf8(caption));
      EXPECT_NE(found, nullptr) << caption;
      states.push_back(found != nullptr && found->isEnabled());
    }
    return states;
  }

  std::unique_ptr<DrellFeedDashboard> page_;
};

// Building the page must neither send a request nor start the timer; both begin with on_open. The
// doubled ampersand in the tab's text is Qt's way to show a single one instead of a keyboard
// shortcut.
TEST_F(DrellFeedPageTest, NothingBeforeTheFirstOpening) {
  EXPECT_FALSE(page_->live_refresh()->isActive());
  EXPECT_EQ(page_->status_line()->text(), "Social Hub verbindet sich mit KavoDrell Core ...");
  ASSERT_EQ(page_->tabs()->count(), 6);
  EXPECT_EQ(page_->tabs()->tabText(2), "Redaktion && Publisher");
  // Lets queued work run first; a request merely postponed to the event loop would otherwise
  // escape the check below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(server_.requests().empty());

  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  page_->on_open();
  EXPECT_TRUE(page_->live_refresh()->isActive());
  // In milliseconds: 300000 / 1000 / 60 = 5 minutes.
  EXPECT_EQ(page_->live_refresh()->interval(), 300000);
  ASSERT_TRUE(server_.wait_for_requests(7, std::chrono::seconds(3)));
  // The cached analytics, no refresh.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/analytics").size(), 1u);
  // Opening takes what the server has cached; the button for loading the feed sends "true"
  // instead, as a later test checks.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/feed")[0].param("refresh"), "false");
}

// Closed with its first loads held: the answers that come afterwards show nothing, neither those of
// the page's service nor those of the two tabs that call the server themselves.
TEST_F(DrellFeedPageTest, AClosedPageShowsNoAnswerItHeld) {
  QCoreApplication::processEvents();
  EXPECT_TRUE(server_.requests().empty());
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  // The three answers are chosen to leave a trace if they were shown: a row in the plan list, a
  // row in the analytics table, and an error that could open a box or change the status line.
  server_.on("GET", "/v1/social/plans",
             FakeResponse::json(200, {{"plans", Json::array({{{"id", "pl-1"}, {"title", "A"}}})}}));
  server_.on("GET", "/v1/social/analytics",
             FakeResponse::json(200, {{"posts", Json::array({{{"platform", "instagram"}}})}}));
  server_.on("GET", "/v1/social/editorial-suite",
             FakeResponse::json(503, {{"detail", "Suite nicht erreichbar"}}));
  for (const char* path :
       {"/v1/social/plans", "/v1/social/analytics", "/v1/social/editorial-suite"}) {
    server_.hold("GET", path);
  }
  page_->on_open();
  // Shutting down before the three requests have reached the server would test a page that never
  // asked, so the test waits for them here. The status text is kept afterwards, because opening
  // may have changed it.
  ASSERT_TRUE(server_.wait_for_held(3));
  const QString status = page_->status_line()->text();
  page_->shutdown();
  server_.release_all();
  // All three sources of answers must be finished, and their queued signals delivered, before the
  // counts are read. Without these waits the lists would be empty simply because nothing had
  // arrived yet.
  page_->service()->wait_for_done();
  ASSERT_TRUE(settle(page_->insights()->tasks()));
  ASSERT_TRUE(settle(page_->suite()->tasks()));
  QCoreApplication::processEvents();
  EXPECT_EQ(page_->plans()->plan_list()->count(), 0);
  EXPECT_EQ(page_->insights()->table()->rowCount(), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(page_->status_line()->text(), status);
}

TEST_F(DrellFeedPageTest, PermissionRules) {
  // The order is fixed: each row of `on` below is read by position against these captions, and
  // position 0, saving, also stands for the title field and the platform boxes.
  const std::vector<const char*> captions = {"💾 Speichern",
                                             "➡ Zur Freigabe",
                                             "🗑 Entfernen",
                                             "✅ Freigeben",
                                             "↩ Überarbeiten",
                                             "🕓 Einplanen",
                                             "🚀 Jetzt veröffentlichen",
                                             "⚙ Verbindung bearbeiten",
                                             "🔄 Token erneuern",
                                             "🧪 Verbindung testen"};
  // Holds the four social rights but not discord_admin. That is why positions 7 and 8, editing the
  // connection and renewing its token, are off in the rows with `all` and on in the two with
  // `admin`.
  const Json all = {{"social_read", true},
                    {"social_edit", true},
                    {"social_approve", true},
                    {"social_publish", true}};
  Json admin = all;
  admin["discord_admin"] = true;
  struct Case {
    Json capabilities;
    const char* status;
    std::vector<bool> on;
  };
  // Read by column, the rows give the rules. Saving and submitting go together and need a draft,
  // failed or rejected post; approving needs review; planning needs approved; publishing takes
  // approved, scheduled or failed. Removing is off once a post is publishing or published, even
  // for the admin. Testing the connection is on in every row. The first row shows a draft for
  // someone who may edit but not approve or publish.
  const std::vector<Case> cases = {
      {{{"social_read", true}, {"social_edit", true}},
       "draft",
       {true, true, true, false, false, false, false, false, false, true}},
      {all, "review", {false, false, true, true, true, false, false, false, false, true}},
      {all, "approved", {false, false, true, false, true, true, true, false, false, true}},
      {all, "scheduled", {false, false, true, false, false, false, true, false, false, true}},
      {all, "failed", {true, true, true, false, false, false, true, false, false, true}},
      {all, "rejected", {true, true, true, false, false, false, false, false, false, true}},
      {admin, "published", {false, false, false, false, false, false, false, true, true, true}},
      {admin, "publishing", {false, false, false, false, false, false, false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.capabilities.dump());
    // A page of its own for each case, so that rights or a post left from the case before cannot
    // switch a control on.
    page_ = std::make_unique<DrellFeedDashboard>();
    // Emitting the service's signals stands in for the server's answers. The page reacts within
    // the call, so the states can be read without running the event loop.
    Q_EMIT page_->service()->sessionLoaded({{"capabilities", c.capabilities}});
    Q_EMIT page_->service()->postsLoaded(
        {{"posts", Json::array({{{"id", "po-1"}, {"title", "Mimi"}, {"status", c.status}}})}});
    EXPECT_EQ(enabled(captions), c.on);
    EXPECT_EQ(page_->title_field()->isEnabled(), c.on[0]);
    EXPECT_EQ(page_->platform_box(2)->isEnabled(), c.on[0]);
  }
  // Capabilities as a list are ignored: the defaults stay.
  page_ = std::make_unique<DrellFeedDashboard>();
  Q_EMIT page_->service()->sessionLoaded({{"capabilities", {"social_edit", "social_publish"}}});
  EXPECT_EQ(enabled({"💾 Speichern", "🚀 Jetzt veröffentlichen", "🧪 Verbindung testen"}),
            (std::vector<bool>{false, false, true}));
}

// The connections table fits names and states to their contents and its last column takes the
// rest of the width, also after it is filled on a shown page.
TEST_F(DrellFeedPageTest, TheConnectionsTableStretchesItsLastColumn) {
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  page_->resize(1100, 600);
  page_->show();
  // Finds the tab through the table's parent instead of an index. It works only while the table
  // sits directly on its tab page; with a layout widget between them the parent would be no page
  // of the tab widget.
  page_->tabs()->setCurrentWidget(page_->accounts_table()->parentWidget());
  // The layout must be settled before the table is filled, since the case tested is filling a page
  // already shown. The second round below lets the columns take their new widths.
  QCoreApplication::processEvents();
  Q_EMIT page_->service()->accountsLoaded(
      {{"accounts", Json::array({{{"platform", "instagram"},
                                  {"status", "connected"},
                                  {"display_name", "kavodrell.tierschutz"},
                                  {"api_version", "v21.0"}},
                                 {{"platform", "tiktok"}}})}});
  QCoreApplication::processEvents();
  QTableWidget* table = page_->accounts_table();
  int widths = 0;
  for (int column = 0; column < table->columnCount(); ++column) {
    widths += table->columnWidth(column);
  }
  // Equal widths mean neither a gap at the right edge nor a table wider than its viewport.
  EXPECT_EQ(widths, table->viewport()->width());
  EXPECT_GT(table->columnWidth(7), table->columnWidth(6));
}

TEST_F(DrellFeedPageTest, TheConnectionDialogSendsOnlyWhatWasTyped) {
  // The three accounts cover the three states, connected, only configured and neither, and the
  // edges of the remaining time. The first also provides the stored values the dialog starts from.
  const Json accounts = {
      {"accounts",
       Json::array({{{"platform", "instagram"},
                     {"status", "connected"},
                     {"configured", true},
                     {"display_name", "kavodrell.tierschutz"},
                     {"followers", 0},
                     {"posts", 214},
                     {"token_type", "long_lived"},
                     {"expires_in_seconds", 2 * 86400 + 5 * 3600},
                     {"account_id", "1784"}},
                    {{"platform", "facebook"}, {"configured", true}, {"expires_in_seconds", 86399}},
                    {{"platform", "tiktok"}, {"expires_in_seconds", -3600}}})}};
  server_.on("GET", "/v1/social/accounts", FakeResponse::json(200, accounts));
  server_.on("PUT", "/v1/social/accounts/instagram",
             FakeResponse::json(200, {{"platform", "instagram"}}));
  Q_EMIT page_->service()->sessionLoaded({{"capabilities", {{"discord_admin", true}}}});
  Q_EMIT page_->service()->accountsLoaded(accounts);
  QTableWidget* table = page_->accounts_table();
  ASSERT_EQ(table->rowCount(), 3);
  const auto cell = [&](int row, int column) { return table->item(row, column)->text(); };
  EXPECT_EQ(cell(0, 1), "🟢 Verbunden");
  EXPECT_EQ(cell(0, 3), "–");
  // Remaining time is given in whole days, rounded down. 2 * 86400 + 5 * 3600 seconds are 2 days
  // and 5 hours, shown as 2; 86399 seconds are one short of a day, shown as 0; -3600 seconds are
  // an hour past the end and give -1, not 0, so that an expired token differs from one that ends
  // today.
  EXPECT_EQ(cell(0, 6), "2 Tage");
  EXPECT_EQ(cell(1, 1), "🟡 Konfiguriert");
  EXPECT_EQ(cell(1, 6), "0 Tage");
  EXPECT_EQ(cell(2, 0), "TikTok");
  EXPECT_EQ(cell(2, 1), "⚪ Nicht eingerichtet");
  EXPECT_EQ(cell(2, 6), "-1 Tage");
  EXPECT_EQ(DrellFeedDashboard::remaining_text(nullptr), "–");

  // `fill` does what the user would do in the open dialog, and `sent` is the complete body
  // expected. The two are compared as text, so a key too many fails as well as one missing.
  struct Case {
    std::function<void(SocialAccountDialog&)> fill;
    Json sent;
  };
  const std::vector<Case> cases = {
      // Unchanged: no secret, the stored values and the default API version.
      {[](SocialAccountDialog& dialog) {
         EXPECT_TRUE(dialog.field("access_token")->text().isEmpty());
         EXPECT_EQ(dialog.field("access_token")->echoMode(), QLineEdit::Password);
         EXPECT_EQ(dialog.field("access_token")->placeholderText(), "Vorhandenen Wert beibehalten");
       },
       {{"display_name", "kavodrell.tierschutz"},
        {"account_id", "1784"},
        {"api_version", "v25.0"}}},
      // A cleared field is left out; a typed secret goes.
      {[](SocialAccountDialog& dialog) {
         dialog.field("display_name")->clear();
         dialog.field("access_token")->setText(" EAAG-neu ");
       },
       {{"account_id", "1784"}, {"access_token", "EAAG-neu"}, {"api_version", "v25.0"}}},
      // Everything empty: an empty object.
      {[](SocialAccountDialog& dialog) {
         // Goes through the dialog's own definitions, so a field added to them later is cleared
         // here too. The API version is among them: its default fills the field at the start but
         // is not put back once the user has emptied it.
         for (const auto& definition : SocialAccountDialog::FIELD_DEFINITIONS("instagram")) {
           dialog.field(definition.field)->clear();
         }
       },
       Json::object()},
  };
  for (const Case& c : cases) {
    // The check below reads the first PUT recorded, which must be the one of this case.
    server_.clear_requests();
    // Runs while the dialog is open and returns the result it closes with. The cast to a reference
    // throws if the page opens some other dialog, so a wrong one cannot pass unnoticed.
    on_dialog_ = [&](QDialog& dialog) {
      auto& account = dynamic_cast<SocialAccountDialog&>(dialog);
      EXPECT_EQ(account.windowTitle(), "Instagram verbinden");
      c.fill(account);
      return int(QDialog::Accepted);
    };
    page_->button("⚙ Verbindung bearbeiten")->click();
    ASSERT_TRUE(eventually(
        [&] { return !server_.requests_to("PUT", "/v1/social/accounts/instagram").empty(); }));
    EXPECT_EQ(server_.requests_to("PUT", "/v1/social/accounts/instagram")[0].json().dump(),
              c.sent.dump());
    // The answer reloads the accounts.
    ASSERT_TRUE(eventually([&] {
      return page_->status_line()->text() == "🟢 Social-Verbindungen wurden aktualisiert.";
    }));
    // Emptied so that the next case waits for its own message; the text left from this one would
    // satisfy the wait at once.
    page_->status_line()->clear();
  }
}

// Opening the page with a filter the feed refuses says so in a box; a page closed inside that box
// is not read afterwards.
TEST_F(DrellFeedPageTest, APageClosedInsideItsFilterBoxIsNotReadAfterwards) {
  page_->feed_filter()->setText("hund");
  int shown = 0;
  // The handler destroys the page while on_open is still running in it. After the box returns,
  // on_open may therefore touch no member of the page, and it must not go on to load the feed.
  dialogs::MessageBoxes::set_handler([&](dialogs::MessageBoxes::Kind, QWidget*, const QString&,
                                         const QString&) {
    ++shown;
    page_->shutdown();
    page_.reset();
  });
  page_->on_open();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(server_.requests_to("GET", "/v1/social/feed").empty());
  // Puts the recording of boxes back, because the handler above refers to local variables of this
  // test. The new page is for TearDown, which expects one.
  record_boxes(boxes_);
  page_ = std::make_unique<DrellFeedDashboard>();
}

TEST_F(DrellFeedPageTest, TheFeedFilterAndAFreshPost) {
  server_.on(
      "GET", "/v1/social/feed",
      FakeResponse::json(
          200,
          {{"posts",
            Json::array({{{"platform", "facebook"}, {"text", "Sommerfest!"}, {"comments", 3}}})}}));
  // The filter is trimmed and put into lower case before it is sent: " Facebook " goes out as
  // "facebook".
  page_->feed_filter()->setText(" Facebook ");
  page_->button("↻ Feed laden")->click();
  ASSERT_TRUE(eventually([&] { return page_->feed_table()->rowCount() == 1; }));
  const auto feeds = server_.requests_to("GET", "/v1/social/feed");
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_EQ(feeds[0].param("platform"), "facebook");
  EXPECT_EQ(feeds[0].param("refresh"), "true");
  QStringList row;
  for (int column = 0; column < 7; ++column) row << page_->feed_table()->item(0, column)->text();
  // The post has only a platform, a text and a number of comments. What it lacks appears as a
  // dash, as 0 or as nothing, depending on the column.
  EXPECT_EQ(row, (QStringList{"Facebook", "–", "Sommerfest!", "0", "3", "–", ""}));

  page_->feed_filter()->setText("hund");
  // "hund" is none of the three platforms, so the page answers with a box by itself. The number of
  // feed requests stays at 1.
  page_->load_feed();
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Social Feed: Bitte instagram, facebook oder tiktok eintragen."});
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/feed").size(), 1u);

  // A saved new post is selected by the answer's id.
  server_.on("POST", "/v1/social/posts", FakeResponse::json(200, {{"id", "po-7"}}));
  // The new post is second in the list, so finding it selected shows that the id from the creation
  // decides and not simply the first row.
  server_.on("GET", "/v1/social/posts",
             FakeResponse::json(200, {{"posts", Json::array({{{"id", "po-1"}, {"title", "Alt"}},
                                                             {{"id", "po-7"},
                                                              {"title", "Neu"},
                                                              {"platforms", {"tiktok"}},
                                                              {"status", "draft"},
                                                              {"error", "<b>kein Bild</b>"}}})}}));
  Q_EMIT page_->service()->sessionLoaded({{"capabilities", {{"social_edit", true}}}});
  page_->new_draft();
  page_->title_field()->setText("  Neu ");
  // Box 2 is TikTok, as the body expected below shows.
  page_->platform_box(2)->setChecked(true);
  page_->button("💾 Speichern")->click();
  ASSERT_TRUE(eventually([&] { return page_->post_list()->count() == 2; }));
  EXPECT_EQ(page_->current_post_id(), QString("po-7"));
  EXPECT_EQ(page_->post_list()->currentItem()->text(), "Entwurf · Neu");
  EXPECT_EQ(page_->post_status()->text(), "Status: Entwurf\nHinweis: <b>kein Bild</b>");
  // The hint is the server's text. Plain text format keeps its tags visible as characters;
  // otherwise Qt could take them for markup and render them.
  EXPECT_EQ(page_->post_status()->textFormat(), Qt::PlainText);
  const auto created = server_.requests_to("POST", "/v1/social/posts");
  ASSERT_EQ(created.size(), 1u);
  // A new post goes out with a null id, its title trimmed, and an empty text for each platform
  // nobody wrote for. The whole body is compared, so these parts are sent and not left out.
  EXPECT_EQ(created[0].json().dump(),
            Json({{"id", nullptr},
                  {"title", "Neu"},
                  {"platforms", {"tiktok"}},
                  {"texts", {{"instagram", ""}, {"facebook", ""}, {"tiktok", ""}}},
                  {"media_url", ""}})
                .dump());
}

// The post editor with two stored drafts, A current, and every right.
class PostAnswersTest : public DrellFeedPageTest {
 protected:
  // Both posts are drafts, so saving, submitting and removing are open to either. It serves as the
  // signal's payload and as the server's list, which therefore keeps the old titles after a save
  // unless a test registers another list.
  static Json two_posts() {
    return {{"posts", Json::array({{{"id", "po-A"}, {"title", "A"}, {"status", "draft"}},
                                   {{"id", "po-B"}, {"title", "B"}, {"status", "draft"}}})}};
  }
  void SetUp() override {
    DrellFeedPageTest::SetUp();
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
    // Every save is answered with its post, a new one with an id from its title.
    server_.on("POST", "/v1/social/posts", [](const kd::test::RecordedRequest& request) {
      Json post = request.json();
      post["id"] = "po-" + post["title"].get<std::string>();
      return FakeResponse::json(200, post);
    });
    // Replacing a post returns what was sent. "po-Neu" is here because the creation above makes
    // that id from the title "Neu", and the ordering tests replace the post right after creating
    // it.
    for (const char* id : {"po-A", "po-B", "po-Neu"}) {
      server_.on("PUT", std::string("/v1/social/posts/") + id,
                 [](const kd::test::RecordedRequest& request) {
                   return FakeResponse::json(200, request.json());
                 });
    }
    server_.on("POST", "/v1/social/posts/po-A/submit",
               FakeResponse::json(200, {{"id", "po-A"}, {"status", "review"}}));
    server_.on("GET", "/v1/social/posts", FakeResponse::json(200, two_posts()));
    open_editor();
  }
  // Replaces the page by one fed through signals, so no list request is under way when a test
  // starts to hold them. The first post in the list becomes the current one without being clicked.
  void open_editor() {
    page_ = std::make_unique<DrellFeedDashboard>();
    Q_EMIT page_->service()->sessionLoaded(
        {{"capabilities",
          {{"social_edit", true}, {"social_approve", true}, {"social_publish", true}}}});
    Q_EMIT page_->service()->postsLoaded(two_posts());
    ASSERT_EQ(page_->current_post_id(), QString("po-A"));
  }
};

// A change of post A is answered while the editor shows post B (and the reload after it is still
// on its way): B stays the editor's post, and its save replaces B, whatever A's change was.
TEST_F(PostAnswersTest, AnAnswerForOnePostLeavesTheEditorOnTheOtherOne) {
  // `send` starts the change of post A with the page's own controls; `method` and `path` name the
  // request it causes, so that the test can hold exactly that one.
  struct Case {
    const char* change;
    std::function<void()> send;
    std::string method;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"save",
       [&] {
         page_->title_field()->setText("A2");
         page_->button("💾 Speichern")->click();
       },
       "PUT", "/v1/social/posts/po-A"},
      {"submit", [&] { page_->button("➡ Zur Freigabe")->click(); }, "POST",
       "/v1/social/posts/po-A/submit"},
      {"remove",
       [&] {
         // Removing asks first; without this answer nothing would be sent and the wait for the
         // held request would fail.
         question_answers_.push_back(true);
         page_->button("🗑 Entfernen")->click();
       },
       "DELETE", "/v1/social/posts/po-A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    open_editor();
    server_.clear_requests();
    // The index this case's first held request will get. Counting from here keeps the numbers
    // right in each pass, whatever the passes before have held.
    const std::size_t held = server_.held_count();
    server_.hold(c.method, c.path);
    c.send();
    ASSERT_TRUE(server_.wait_for_held(held + 1));
    page_->post_list()->setCurrentRow(1);
    // Held only now, after the change was sent and before its answer. The reload that follows the
    // answer then stays open, and the editor is examined in the gap: A has been answered, the list
    // is not yet new.
    server_.hold("GET", "/v1/social/posts");
    server_.release(held);
    // The reload after A's answer is on its way.
    ASSERT_TRUE(eventually([&] { return server_.held_count() == held + 2; }));
    EXPECT_EQ(page_->current_post_id(), QString("po-B"));
    EXPECT_EQ(page_->title_field()->text(), "B");

    page_->title_field()->setText("B2");
    page_->button("💾 Speichern")->click();
    // Kept in a variable because the next check reads the first request; with none there the test
    // should report that and go on to the remaining checks.
    const bool replaced =
        eventually([&] { return !server_.requests_to("PUT", "/v1/social/posts/po-B").empty(); });
    EXPECT_TRUE(replaced);
    if (replaced) {
      EXPECT_EQ(server_.requests_to("PUT", "/v1/social/posts/po-B")[0].json()["title"], "B2");
    }
    // Only the save of A itself may have gone to A. A second one would mean that B's text had
    // replaced A; a creation, checked next, would mean that the editor had lost its post and made
    // a new one.
    EXPECT_EQ(server_.requests_to("PUT", "/v1/social/posts/po-A").size(),
              c.method == "PUT" ? 1u : 0u);
    EXPECT_TRUE(server_.requests_to("POST", "/v1/social/posts").empty());
    server_.release_all();
    page_->shutdown();
  }
}

// Saved twice before the first answer: one creation, then the newer text replaces what it created.
TEST_F(PostAnswersTest, ANewPostSavedTwiceIsCreatedOnce) {
  // The list after the creation holds the new post, as the server's does.
  Json listed = two_posts();
  listed["posts"].push_back({{"id", "po-Neu"}, {"title", "Neu"}, {"status", "draft"}});
  // Takes the place of the list from SetUp; with the old one the reload would show a list without
  // the post just created.
  server_.on("GET", "/v1/social/posts", FakeResponse::json(200, listed));
  server_.hold("POST", "/v1/social/posts");
  page_->button("＋ Neuer Entwurf")->click();
  page_->title_field()->setText("Neu");
  page_->button("💾 Speichern")->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  page_->platform_text(0)->setPlainText("Mimi sucht ein Zuhause");
  // The post has no id yet, so this save can neither replace anything nor be sent as a second
  // creation. It waits until the answer brings "po-Neu" and then goes out as a PUT with the newer
  // text.
  page_->button("💾 Speichern")->click();
  server_.release(0);
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("PUT", "/v1/social/posts/po-Neu").empty(); }));
  // Creations are held here, so a second one would have raised this count to 2 even before it was
  // answered.
  EXPECT_EQ(server_.held_count(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/social/posts").size(), 1u);
  const Json replaced = server_.requests_to("PUT", "/v1/social/posts/po-Neu")[0].json();
  EXPECT_EQ(replaced["id"], "po-Neu");
  EXPECT_EQ(replaced["texts"]["instagram"], "Mimi sucht ein Zuhause");
  EXPECT_EQ(page_->current_post_id(), QString("po-Neu"));
}

// Post A opened again while its save is on its way shows what was sent, not the list's older
// copy: an untouched save does not undo the first one.
TEST_F(PostAnswersTest, APostOpenedAgainDuringItsSaveShowsWhatWasSent) {
  server_.hold("PUT", "/v1/social/posts/po-A");
  page_->title_field()->setText("A2");
  page_->button("💾 Speichern")->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Leaving the post and coming back makes the editor fill its form anew. The list still has the
  // title "A", so "A2" can only come from the save under way.
  page_->post_list()->setCurrentRow(1);
  page_->post_list()->setCurrentRow(0);
  EXPECT_EQ(page_->title_field()->text(), "A2");
  // The workflow waits for the save (it could overtake it); a further save may follow.
  EXPECT_EQ(enabled({"💾 Speichern", "➡ Zur Freigabe", "🗑 Entfernen"}),
            (std::vector<bool>{true, false, false}));
  page_->button("💾 Speichern")->click();
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  // The second request held is the untouched save. Had the form gone back to the list's copy, it
  // would carry "A" and undo the first.
  EXPECT_EQ(server_.held(1).json()["title"], "A2");
  server_.release_all();
  // Submitting opens again only when no save of the post is left unanswered.
  ASSERT_TRUE(eventually([&] { return page_->button("➡ Zur Freigabe")->isEnabled(); }));
}

// A list load sent before A's save was answered, and answered after the reload that followed the
// save, does not put the post back as it was.
TEST_F(PostAnswersTest, AnOlderListAnswerDoesNotUndoASave) {
  Json saved = two_posts();
  saved["posts"][0]["title"] = "A2";
  // The queued answer serves the first list request, and the route below serves those after it. So
  // the older load carries the titles from before the save and the newer one "A2".
  server_.enqueue("GET", "/v1/social/posts", FakeResponse::json(200, two_posts()));
  server_.on("GET", "/v1/social/posts", FakeResponse::json(200, saved));
  server_.hold("GET", "/v1/social/posts");
  page_->button("↻ Alles aktualisieren")->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  page_->title_field()->setText("A2");
  page_->button("💾 Speichern")->click();
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  // Released in reverse: index 1 is the reload after the save, index 0 the load sent before it.
  // The newer list is shown first, then the older one arrives and must be dropped.
  server_.release(1);
  ASSERT_TRUE(eventually([&] { return page_->post_list()->item(0)->text() == "Entwurf · A2"; }));
  server_.release(0);
  // Without this wait the last two checks could run before the older answer had been handled, and
  // would prove nothing.
  ASSERT_TRUE(eventually([&] { return page_->service()->idle(); }));
  EXPECT_EQ(page_->post_list()->item(0)->text(), "Entwurf · A2");
  EXPECT_EQ(page_->title_field()->text(), "A2");
}

// A medium uploaded for post A while the editor moved on to B goes to A, never into B's form.
TEST_F(PostAnswersTest, AnUploadedMediumLandsOnThePostItWasChosenFor) {
  const kd::test::TempDir folder;
  const std::filesystem::path file = folder.path() / "mimi.png";
  {
    std::ofstream out(file, std::ios::binary);
    out << "PNG";
  }
  server_.on("POST", "/v1/social/media",
             FakeResponse::json(200, {{"public_url", "https://medien.example/mimi.png"}}));
  server_.hold("POST", "/v1/social/media");
  open_file_answers_.push_back(QString::fromStdString(file.string()));
  page_->button("📎 Medium hochladen")->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // The editor moves to B while the upload is open. What decides where the address goes is the
  // post shown when the file was chosen, not the one shown when the answer arrives.
  page_->post_list()->setCurrentRow(1);
  server_.release(0);
  ASSERT_TRUE(eventually([&] { return page_->service()->idle(); }));
  EXPECT_TRUE(page_->media_field()->text().isEmpty());
  // Returning to A shows the address though A was neither saved nor reloaded: the page keeps it
  // with the post until then.
  page_->post_list()->setCurrentRow(0);
  EXPECT_EQ(page_->media_field()->text(), "https://medien.example/mimi.png");
}

// While a connection's change is on its way, its dialog does not open on the values stored before.
TEST_F(DrellFeedPageTest, TheConnectionDialogWaitsForAChangeOfItsConnection) {
  const auto accounts = [](const char* name) {
    return Json{{"accounts", Json::array({{{"platform", "instagram"}, {"display_name", name}}})}};
  };
  server_.on("GET", "/v1/social/accounts", FakeResponse::json(200, accounts("neu")));
  server_.on("PUT", "/v1/social/accounts/instagram",
             FakeResponse::json(200, {{"platform", "instagram"}, {"display_name", "neu"}}));
  Q_EMIT page_->service()->sessionLoaded({{"capabilities", {{"discord_admin", true}}}});
  // The page starts with "alt" while the server already answers "neu". The name in the table so
  // tells whether the reload after the change has arrived.
  Q_EMIT page_->service()->accountsLoaded(accounts("alt"));
  std::vector<QString> shown;
  on_dialog_ = [&](QDialog& dialog) {
    auto& account = dynamic_cast<SocialAccountDialog&>(dialog);
    shown.push_back(account.field("display_name")->text());
    account.field("display_name")->setText("neu");
    return int(QDialog::Accepted);
  };
  QPushButton* edit = page_->button("⚙ Verbindung bearbeiten");
  server_.hold("PUT", "/v1/social/accounts/instagram");
  edit->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  EXPECT_FALSE(edit->isEnabled());
  // A disabled button ignores click(), so the dialog must not open a second time; the single entry
  // in `shown` confirms it.
  edit->click();
  EXPECT_EQ(shown.size(), 1u);
  server_.release(0);
  // Both conditions are needed: the button must be free again and the table must have the new
  // name, because the dialog takes its values from the accounts loaded last.
  ASSERT_TRUE(eventually(
      [&] { return edit->isEnabled() && page_->accounts_table()->item(0, 2)->text() == "neu"; }));
  server_.release_all();
  edit->click();
  EXPECT_EQ(shown, (std::vector<QString>{"alt", "neu"}));
}

// Of two feed loads only the newer one's answer is shown, whichever comes last.
TEST_F(DrellFeedPageTest, OnlyTheNewestFeedAnswerIsShown) {
  // Each answer repeats the platform it was asked for, so the table shows which of the two
  // requests it was filled from.
  server_.on("GET", "/v1/social/feed", [](const kd::test::RecordedRequest& request) {
    const std::string platform = request.param("platform").value_or("alle");
    return FakeResponse::json(
        200, {{"posts", Json::array({{{"platform", platform}, {"text", platform}}})}});
  });
  server_.hold("GET", "/v1/social/feed");
  page_->feed_filter()->setText("facebook");
  page_->button("↻ Feed laden")->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  page_->feed_filter()->setText("instagram");
  page_->button("↻ Feed laden")->click();
  ASSERT_TRUE(server_.wait_for_held(2));
  // The newer load, index 1, is answered first. The older one for Facebook comes afterwards and
  // must leave the row as it is; waiting for the idle service makes sure it was really handled
  // before the last check.
  server_.release(1);
  ASSERT_TRUE(eventually([&] {
    return page_->feed_table()->rowCount() == 1 &&
           page_->feed_table()->item(0, 0)->text() == "Instagram";
  }));
  server_.release(0);
  ASSERT_TRUE(eventually([&] { return page_->service()->idle(); }));
  EXPECT_EQ(page_->feed_table()->item(0, 0)->text(), "Instagram");
}

TEST_F(DrellFeedPageTest, ScheduledTimesCarryTheLocalOffset) {
  const QTimeZone berlin("Europe/Berlin");
  // The zone has to exist in the machine's time zone data; without it the dates below would have
  // no meaningful offset.
  ASSERT_TRUE(berlin.isValid());
  struct Case {
    QDateTime at;
    const char* text;
  };
  // Berlin is two hours ahead of UTC in July and one in January, so the offset depends on the date
  // given and not on today's. Milliseconds are written only when there are any: 18:30:00 has no
  // fraction, 9:05:07 and 250 ms becomes 09:05:07.250.
  for (const Case& c :
       {Case{QDateTime(QDate(2026, 7, 14), QTime(18, 30, 0), berlin), "2026-07-14T18:30:00+02:00"},
        Case{QDateTime(QDate(2026, 1, 14), QTime(9, 5, 7, 250), berlin),
             "2026-01-14T09:05:07.250+01:00"}}) {
    EXPECT_EQ(DrellFeedDashboard::scheduled_text(c.at), c.text);
  }
  // The field's value is local time: under TZ=Europe/Berlin a summer and a winter date.
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  // The C library reads TZ only when told to, so each change of the variable is followed by this
  // call.
  tzset();
  page_->scheduled_field()->set_date_time(QDateTime(QDate(2026, 7, 14), QTime(18, 30)));
  EXPECT_EQ(DrellFeedDashboard::scheduled_text(page_->scheduled_field()->date_time()),
            "2026-07-14T18:30:00+02:00");
  page_->scheduled_field()->set_date_time(QDateTime(QDate(2026, 12, 24), QTime(9, 0)));
  EXPECT_EQ(DrellFeedDashboard::scheduled_text(page_->scheduled_field()->date_time()),
            "2026-12-24T09:00:00+01:00");
  // A null value means that the variable was not set, which differs from an empty one; the
  // environment is put back as it was. Only EXPECT is used in between, so a failed check cannot
  // skip this step and leave later tests in another zone.
  if (zone.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", zone);
  }
  tzset();
}

TEST_F(DrellFeedPageTest, FiltersChooseATabAndLoadNothing) {
  struct Case {
    Json context;
    int tab;
  };
  for (const Case& c : {Case{{{"filters", {{"tab", "plan"}}}}, 3},
                        Case{{{"filters", {{"tab", "suite"}, {"status", "open"}}}}, 5},
                        Case{{{"filters", {{"tab", "connections"}}}}, 0},
                        Case{{{"filters", {{"tab", "unbekannt"}}}}, 1}, Case{Json::object(), 1}}) {
    // Tab 2 is the result of no case, so each case has to move the page. An unknown tab name and a
    // context without filters both lead to tab 1.
    page_->tabs()->setCurrentIndex(2);
    page_->apply_filter(c.context);
    EXPECT_EQ(page_->tabs()->currentIndex(), c.tab) << c.context.dump();
  }
  // A query fills the feed's filter but does not start a load; the empty list of requests covers
  // this call and all tab changes before it.
  page_->apply_filter({{"query", "tiktok"}});
  EXPECT_EQ(page_->feed_filter()->text(), "tiktok");
  QCoreApplication::processEvents();
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DrellFeedPageTest, WorkflowActionsAskWhereThePartSaysSo) {
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  // Without a saved post.
  page_->post_action("submit");
  page_->post_action("reject");
  EXPECT_EQ(boxes_, std::vector<QString>{"Social Publisher: Bitte den Entwurf zuerst speichern."});

  Q_EMIT page_->service()->sessionLoaded(
      {{"capabilities", {{"social_approve", true}, {"social_publish", true}}}});
  const Json posts = {
      {"posts", Json::array({{{"id", "po-1"}, {"title", "Mimi"}, {"status", "approved"}}})}};
  server_.on("GET", "/v1/social/posts", FakeResponse::json(200, posts));
  Q_EMIT page_->service()->postsLoaded(posts);
  // No answer has been queued, so the question counts as declined and the reason as cancelled. The
  // single entry in questions_ is from publishing; the reason for a rejection is asked as a text.
  page_->button("🚀 Jetzt veröffentlichen")->click();  // "Nein"
  page_->button("↩ Überarbeiten")->click();           // cancelled
  EXPECT_EQ(questions_.size(), 1u);
  // Each action's controls are back once the post was reloaded after the one before.
  const auto after_reload = [&](const char* caption) {
    EXPECT_TRUE(eventually([&] { return page_->button(QString::fromUtf8(caption))->isEnabled(); }));
    return page_->button(QString::fromUtf8(caption));
  };
  question_answers_.push_back(true);
  page_->button("🚀 Jetzt veröffentlichen")->click();
  // The reason is trimmed before it is sent: "  Bild fehlt  " arrives as "Bild fehlt".
  text_answers_.push_back(QStringLiteral("  Bild fehlt  "));
  after_reload("↩ Überarbeiten")->click();
  page_->scheduled_field()->set_date_time(QDateTime(QDate(2026, 7, 14), QTime(18, 30)));
  after_reload("🕓 Einplanen")->click();
  // It is enough to wait for the last of the three requests, since each step began only after the
  // one before was complete.
  ASSERT_TRUE(eventually(
      [&] { return !server_.requests_to("POST", "/v1/social/posts/po-1/schedule").empty(); }));
  EXPECT_EQ(server_.requests_to("POST", "/v1/social/posts/po-1/publish")[0].json(), Json::object());
  EXPECT_EQ(server_.requests_to("POST", "/v1/social/posts/po-1/reject")[0].json(),
            (Json{{"reason", "Bild fehlt"}}));
  // The expected text comes from the same local date and time through scheduled_text, so the check
  // holds in whatever time zone the machine runs.
  EXPECT_EQ(server_.requests_to("POST", "/v1/social/posts/po-1/schedule")[0].json(),
            (Json{{"scheduled_at",
                   DrellFeedDashboard::scheduled_text(QDateTime(QDate(2026, 7, 14), QTime(18, 30)))
                       .toStdString()}}));
}

// "Geplant für" typed with the keyboard after a Tab or a click into its day: the time typed is the
// time planned, as local time with its offset. A day that does not exist plans nothing, says why
// and stays in the field.
TEST_F(DrellFeedPageTest, TheTimeTypedIsTheTimePlanned) {
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  const Json posts = {
      {"posts", Json::array({{{"id", "po-1"}, {"title", "Mimi"}, {"status", "approved"}}})}};
  // Each reload returns the post as approved again. With the status "scheduled" the button for
  // planning would stay off, and only the first case could run.
  server_.on("GET", "/v1/social/posts", FakeResponse::json(200, posts));
  Q_EMIT page_->service()->sessionLoaded({{"capabilities", {{"social_publish", true}}}});
  Q_EMIT page_->service()->postsLoaded(posts);
  page_->tabs()->setCurrentIndex(2);
  QWidget* field = labelled_field(*page_, QStringLiteral("Geplant für"));
  ASSERT_NE(field, nullptr);
  struct Case {
    const char* keys;
    const char* planned;  // local time; nullptr: refused with `refusal`
    const char* refusal;
  };
  // The refused day stands between two valid ones, so the last case also types over a text that
  // was left in the field. An hour of one digit is accepted: "8:05" is planned as 08:05.
  const std::vector<Case> cases = {
      {"15.03.2026 18:30", "2026-03-15T18:30:00", nullptr},
      {"31.02.2026 18:30", nullptr, "Den 31.02.2026 gibt es nicht."},
      {"15.07.2026 8:05", "2026-07-15T08:05:00", nullptr},
  };
  // Collects over both ways of entering the field: two valid cases each, so four requests in the
  // end. Its size is also the number of requests to wait for after each plan.
  std::vector<std::string> expected;
  for (const Entry entry : {Entry::Tab, Entry::ClickIntoFirstPart}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entry == Entry::Tab ? "Tab" : "click into the day") + ": " + c.keys);
      boxes_.clear();
      // Back once the post was reloaded after the plan before.
      ASSERT_TRUE(eventually([&] { return page_->button("🕓 Einplanen")->isEnabled(); }));
      ASSERT_TRUE(enter_and_type(*page_, *field, entry, QString::fromUtf8(c.keys)));
      page_->button("🕓 Einplanen")->click();
      if (c.planned == nullptr) {
        EXPECT_EQ(boxes_, std::vector<QString>{QStringLiteral("Social Publisher: ") +
                                               QString::fromUtf8(c.refusal)});
        // The refused text must stay as it was typed, so that the user can correct it.
        EXPECT_EQ(shown_text(*field), c.keys);
        continue;
      }
      EXPECT_EQ(boxes_, std::vector<QString>{});
      expected.push_back(DrellFeedDashboard::scheduled_text(
                             QDateTime::fromString(QString::fromUtf8(c.planned), Qt::ISODate))
                             .toStdString());
      ASSERT_TRUE(eventually([&] {
        return server_.requests_to("POST", "/v1/social/posts/po-1/schedule").size() ==
               expected.size();
      }));
    }
  }
  std::vector<std::string> planned;
  for (const auto& request : server_.requests_to("POST", "/v1/social/posts/po-1/schedule")) {
    // A request without the time gives an empty text and so a readable difference in the
    // comparison, instead of an exception.
    planned.push_back(request.json().value("scheduled_at", ""));
  }
  // Compares all requests at once and in order. A plan sent for the refused day would appear here
  // as one too many, though nothing is waited for in that case.
  EXPECT_EQ(planned, expected);
  // The first 19 characters are date and time without the offset. This ties the expected list to a
  // fixed text, as its entries were made with the page's own conversion.
  EXPECT_EQ(expected.front().substr(0, 19), "2026-03-15T18:30:00");
}

// The page in the main window: the button for "social.read" only, and its tabs filled.
TEST_F(DrellFeedPageTest, InTheMainWindow) {
  page_.reset();
  page_ = std::make_unique<DrellFeedDashboard>();
  theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {{"base", Json::object()}}));
  server_.on("GET", "/v1/session",
             FakeResponse::json(200, {{"capabilities",
                                       {{"social_read", true},
                                        {"social_edit", true},
                                        {"social_approve", true},
                                        {"discord_admin", true}}}}));
  server_.on(
      "GET", "/v1/social/accounts",
      FakeResponse::json(200, {{"accounts", Json::array({{{"platform", "instagram"},
                                                          {"status", "connected"},
                                                          {"display_name", "kavodrell.tierschutz"},
                                                          {"followers", 4820},
                                                          {"posts", 214},
                                                          {"token_type", "long_lived"},
                                                          {"expires_in_seconds", 41 * 86400},
                                                          {"api_version", "v25.0"}},
                                                         {{"platform", "facebook"},
                                                          {"configured", true},
                                                          {"display_name", "KavoDrell Tierschutz"},
                                                          {"followers", 1290}},
                                                         {{"platform", "tiktok"}}})}}));
  // The second post has no platforms and no texts, so the page also has to cope with a partial
  // record.
  server_.on(
      "GET", "/v1/social/posts",
      FakeResponse::json(
          200, {{"posts", Json::array({{{"id", "po-1"},
                                        {"title", "Mimi sucht ein Zuhause"},
                                        {"platforms", {"instagram", "facebook"}},
                                        {"texts",
                                         {{"instagram", "Mimi 🐱 #adoptdontshop"},
                                          {"facebook", "Mimi sucht ein liebevolles Zuhause."}}},
                                        {"status", "review"}},
                                       {{"id", "po-2"},
                                        {"title", "Sommerfest"},
                                        {"status", "failed"},
                                        {"error", "Facebook: Token abgelaufen"}}})}}));
  server_.on("GET", "/v1/social/plans",
             FakeResponse::json(200, {{"plans", Json::array({{{"id", "pl-1"},
                                                              {"title", "Sommer"},
                                                              {"start_date", "2026-06-01"},
                                                              {"end_date", "2026-06-28"}}})}}));
  server_.on("GET", "/v1/social/editorial-suite",
             FakeResponse::json(
                 200, {{"packages", Json::array({{{"id", "ed-1"},
                                                  {"title", "Sommerfest-Serie"},
                                                  {"start_date", "2026-07-01"},
                                                  {"end_date", "2026-07-28"},
                                                  {"status", "review"},
                                                  {"approval_stage", "redaktion"},
                                                  {"tasks", Json::array({{{"title", "Texte"}}})},
                                                  {"platform_variants",
                                                   {{"instagram", {{"text", "x"}}},
                                                    {"facebook", {{"text", "y"}}}}}}})}}));
  // Answers the remaining requests of the window and the page, those the test has no interest in,
  // with an empty success.
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  sign_in_server({"studio.use"});
  {
    views::main_window::MainWindow window(views::page_factories());
    ASSERT_NE(window.sidebar()->button("drellfeed"), nullptr);
    // Without social.read the button exists but is hidden. The block ends this window before the
    // next sign-in, so each window is built under one set of rights.
    EXPECT_TRUE(window.sidebar()->button("drellfeed")->isHidden());
  }
  sign_in_server({"studio.use", "social.read"});
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    auto window = std::make_unique<views::main_window::MainWindow>(views::page_factories());
    EXPECT_FALSE(window->sidebar()->button("drellfeed")->isHidden());
    window->resize(1440, 960);
    window->show();
    window->change_module(QStringLiteral("drellfeed"));
    auto* page = dynamic_cast<DrellFeedDashboard*>(window->page(QStringLiteral("drellfeed")));
    ASSERT_NE(page, nullptr);
    // The numbers are those of the routes above: three accounts and two posts, then one plan and
    // one package. Until they are reached the pictures would show half-filled tabs.
    ASSERT_TRUE(eventually([&] {
      return page->accounts_table()->rowCount() == 3 && page->post_list()->count() == 2;
    }));
    ASSERT_TRUE(eventually([&] {
      return page->plans()->plan_list()->count() == 1 && page->suite()->table()->rowCount() == 1;
    }));
    // Selecting the plan fills its details for the picture of that tab.
    page->plans()->plan_list()->setCurrentRow(0);
    // The session's capabilities arrive apart from the lists.
    ASSERT_TRUE(eventually([&] { return page->button("✅ Freigeben")->isEnabled(); }));
    // Without social_publish: no publishing, for a post in review no approval step is missing.
    EXPECT_FALSE(page->button("🚀 Jetzt veröffentlichen")->isEnabled());
    EXPECT_TRUE(page->button("✅ Freigeben")->isEnabled());
    for (int tab : {0, 2, 3, 5}) {
      page->tabs()->setCurrentIndex(tab);
      EXPECT_TRUE(std::filesystem::exists(
          grab(*window, "drellfeed-tab" + std::to_string(tab) + "-" + theme)));
      // A second picture of each tab in a smaller window shows whether the layout still fits. Two
      // themes, four tabs and two sizes make 16 pictures, and each name carries all three.
      EXPECT_TRUE(std::filesystem::exists(grab(
          *window, "drellfeed-tab" + std::to_string(tab) + "-1200-" + theme, QSize(1200, 700))));
    }
    // The page belongs to the window, so it is shut down while it still exists and the window is
    // destroyed after that, before the next theme is set.
    page->shutdown();
    window.reset();
  }
  theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
}

}  // namespace
}  // namespace kd::studio::test
