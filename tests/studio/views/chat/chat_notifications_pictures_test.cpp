/*
 * Renders the chat page and the notifications page in two themes and saves each at two sizes
 * through grab. The tests check that the picture files exist and that the pages reach the expected
 * state; they compare no pixels. Each round sets the theme, signs in, builds a new page, lets its
 * requests settle, takes the pictures and logs out. The theme and the session are global state, so
 * the rounds and the fixture's teardown have to reset them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>

#include <filesystem>
#include <memory>
#include <string>

#include "chat_fixture.hpp"
#include "kit/fs.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/chat/chat_view.hpp"
#include "studio/views/notifications/notifications_dashboard.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::notifications::NotificationsDashboard;

// A week of the team chat: an answer, reactions, a pin, attachments, a deleted message, and the
// member's own messages on the right.
Json team_messages() {
  // Keeps the default time of 14:07; the messages after it run from 14:12 to 16:02, so the array
  // is in order of time.
  Json first = message("m-1", "c-team", 11, "Anna Berger",
                       "Die Spendenbox am Tierheim ist voll – wer kann sie heute leeren?");
  // Reactions map an emoji to the ids of the members who chose it, as strings although sender_id
  // is a number. The view shows the length of the list, so the thumbs-up counts 2.
  first["reactions"] = {{"👍", {"7", "12"}}, {"❤️", {"12"}}};
  Json answer = message("m-2", "c-team", 7, "Max Muster",
                        "Ich fahre um 17 Uhr vorbei und bringe die Quittung mit.");
  // Points at a message of the same array, so the view can quote its text above the answer.
  answer["reply_to_id"] = "m-1";
  answer["created_at"] = "2026-03-05T14:12:00Z";
  Json plan = message("m-3", "c-team", 12, "ben",
                      "Hier der Futterplan für März und das Foto von Mimi.\nBitte bis Freitag "
                      "durchsehen.");
  plan["created_at"] = "2026-03-05T15:30:00Z";
  plan["attachments"] = Json::array({{{"id", "att-1"}, {"name", "Futterplan März.xlsx"}},
                                     {{"id", "att-2"}, {"name", "mimi.jpg"}}});
  plan["pinned_at"] = "2026-03-05T15:31:00Z";
  plan["reactions"] = {{"🎉", {"7", "11"}}};
  Json gone = message("m-4", "c-team", 11, "Anna Berger", "falscher Chat");
  // The record keeps its text, but the view draws a deletion notice in its place, so "falscher
  // Chat" must not appear in the picture.
  gone["deleted_at"] = "2026-03-05T15:40:00Z";
  gone["created_at"] = "2026-03-05T15:39:00Z";
  Json mine = message("m-5", "c-team", 7, "Max Muster", "Danke, schaue ich mir an 👀");
  mine["created_at"] = "2026-03-05T16:02:00Z";
  return Json::array({first, answer, plan, gone, mine});
}

// Adds the application's theme to the chat fixture, for tests whose result is how a page looks.
class PicturesTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    // The base setup runs first. The cast gives null if the running application is not a
    // QApplication, as the static type of instance() is only QCoreApplication.
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    // The theme outlives the test, so the default is restored for whichever test runs next in this
    // process.
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    ChatTest::TearDown();
  }
};

TEST_F(PicturesTest, ChatPictures) {
  Json busy = direct_chat(2);
  // A copy of the group under its own id, so its messages path differs from the team's; the long
  // name and preview show how the list copes with text wider than an entry.
  Json old = group_chat();
  old["id"] = "c-vorstand";
  old["name"] = "Vorstand – Jahresplanung und Mitgliederversammlung 2026";
  old["last_message"] = {{"text",
                          "Die Einladung zur Mitgliederversammlung geht am Montag raus, "
                          "bitte Tagesordnung prüfen."}};
  script_board(Json::array({group_chat(), busy, old}));
  // Has to follow script_board, which scripts a single "Hallo!" for every chat; this answer takes
  // its place for the team chat.
  script_messages(group_chat(), team_messages());
  kd::test::TempDir files;
  // The contents are placeholders: the page needs files it can read and attach, and the picture
  // shows their names.
  kit::atomic_write(files.path() / "Quittung Spendenbox.pdf", "%PDF-1.4");
  kit::atomic_write(files.path() / "Foto Futterlager.jpg", "JPEG");
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    // Set before the page is built, so the page is constructed under the theme it is pictured in.
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    auto page = polled_page();
    pick(*page, "c-team");
    ASSERT_TRUE(settle(page->tasks()));
    // Works only once the messages have settled, since the answer line quotes the sender and text
    // of m-3.
    page->_on_link("reply", "m-3");
    page->editor()->setPlainText("Passt, ich drucke ihn aus.");
    // Queued before choose_files, which takes its answer from here instead of opening a real
    // chooser; each round needs its own entry.
    open_files_answers_.push_back(
        {q(files.path() / "Quittung Spendenbox.pdf"), q(files.path() / "Foto Futterlager.jpg")});
    page->choose_files();
    ASSERT_TRUE(settle(page->tasks()));
    // The bubbles follow the width the page is shown at.
    page->resize(1440, 960);
    page->show();
    // The new layout comes after the resize, not within it; a picture taken earlier could show
    // bubbles at their old width.
    ASSERT_TRUE(eventually([&] { return !page->message_view()->relayout_pending(); }));
    const auto file = grab(*page, std::string("chat-") + theme);
    EXPECT_TRUE(std::filesystem::exists(file));
    page->resize(1200, 700);
    ASSERT_TRUE(eventually([&] { return !page->message_view()->relayout_pending(); }));
    EXPECT_TRUE(
        std::filesystem::exists(grab(*page, std::string("chat-small-") + theme, QSize(1200, 700))));
    EXPECT_TRUE(boxes_.empty());
    // Ends the session that polled_page opened, so the next theme starts with a sign-in of its
    // own.
    core::SessionManager::logout();
  }
}

// The four notices cover two unread and two read ones; the last has no title, category or target,
// so the page must draw it from its message alone.
TEST_F(PicturesTest, NotificationPictures) {
  const Json items =
      Json::array({{{"id", "n-1"},
                    {"title", "Neue Nachricht von Anna Berger"},
                    {"message", "Die Spendenbox am Tierheim ist voll – wer kann sie heute leeren?"},
                    {"category", "chat"},
                    {"created_at", "2026-03-05T14:07:00Z"},
                    {"read_at", nullptr},
                    {"target", "chat"}},
                   {{"id", "n-2"},
                    {"title", "Freigabe erbeten: Spendenaufruf Winterhütten"},
                    {"message", "Der Beitrag wartet auf die Freigabe des Vorstands."},
                    {"category", "approval"},
                    {"created_at", "2026-03-05T09:30:00Z"},
                    {"read_at", nullptr},
                    {"target", "workflows"}},
                   {{"id", "n-3"},
                    {"title", "Ticket #48 geschlossen"},
                    {"message", "Die Frage zur Patenschaft wurde beantwortet."},
                    {"category", "ticket"},
                    {"created_at", "2026-03-04T18:45:00Z"},
                    {"read_at", "2026-03-04T19:00:00Z"},
                    {"target", "discord"}},
                   {{"id", "n-4"},
                    {"title", ""},
                    {"message", "Die nächtliche Sicherung wurde abgeschlossen."},
                    {"category", ""},
                    {"created_at", "2026-03-04T03:00:00Z"},
                    {"read_at", "2026-03-04T07:00:00Z"},
                    {"target", ""}}});
  // The total of 2 matches the notices whose read_at is null, n-1 and n-2.
  server_.on("GET", "/v1/notifications",
             FakeResponse::json(200, {{"items", items}, {"unread_total", 2}}));
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    // polled_page builds a chat page, so this test signs in and opens its page itself.
    sign_in_server({"studio.use"});
    NotificationsDashboard page;
    page.on_open();
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(page.notice_list()->count(), 4);
    // One chosen, as the user left it before the poll.
    page.notice_list()->setCurrentRow(1);
    // The second poll brings the same items again, so the picture shows the list after a refresh
    // with a row chosen.
    page.refresh();
    ASSERT_TRUE(settle(page.tasks()));
    const auto file = grab(page, std::string("notifications-") + theme);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(
        grab(page, std::string("notifications-small-") + theme, QSize(1200, 700))));
    core::SessionManager::logout();
  }
}

}  // namespace
}  // namespace kd::studio::test
