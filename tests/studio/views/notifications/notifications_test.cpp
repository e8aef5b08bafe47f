#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/notifications/notifications_dashboard.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::notifications::NotificationsDashboard;
using namespace std::chrono_literals;

const char* const kList = "/v1/notifications";
const char* const kRead = "/v1/notifications/read";

Json notice(const std::string& id, const Json& read_at, const std::string& target) {
  return {{"id", id},
          {"title", "Neue Freigabe"},
          {"message", "Der Spendenaufruf wartet auf dich."},
          {"category", "approval"},
          {"created_at", "2026-03-05T14:07:00Z"},
          {"read_at", read_at},
          {"target", target}};
}

class NotificationsTest : public PageTest {
 protected:
  // A page of a server session with one load of these notices behind it.
  std::unique_ptr<NotificationsDashboard> loaded_page(const Json& items) {
    server_.on("GET", kList, FakeResponse::json(200, {{"items", items}, {"unread_total", 1}}));
    sign_in_server({"studio.use"});
    auto page = std::make_unique<NotificationsDashboard>(1h);
    QObject::connect(page.get(), &NotificationsDashboard::unread_changed,
                     [this](long long count) { badges_.push_back(count); });
    QObject::connect(page.get(), &NotificationsDashboard::navigation_requested,
                     [this](const QString& key) { navigations_.push_back(key); });
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  std::vector<long long> badges_;
  std::vector<QString> navigations_;
};

// Building sends nothing; the category box is filled before the page listens to it. A local
// session loads nothing at all, and its badge stays.
TEST_F(NotificationsTest, NothingLoadsBeforeThePollAndNothingInALocalSession) {
  sign_in_server({"studio.use"});
  {
    NotificationsDashboard page;
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(page.poll_timer()->interval(), 30000);
    EXPECT_TRUE(page.poll_timer()->isActive());
    ASSERT_EQ(page.category_box()->count(), 8);
    EXPECT_EQ(page.category_box()->itemText(0), "Alle Kategorien");
    EXPECT_EQ(page.category_box()->itemData(3).toString(), "ticket");
  }
  core::SessionManager::logout();

  sign_in_local({"studio.use"});
  NotificationsDashboard page(1h);
  bool badge = false;
  QObject::connect(&page, &NotificationsDashboard::unread_changed, [&badge] { badge = true; });
  page.on_open();
  page.refresh();
  page.category_box()->setCurrentIndex(2);
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(badge);
}

// The badge is unread_total, else unread; null or absent counts as none.
TEST_F(NotificationsTest, TheBadgeFollowsTheUnreadTotal) {
  struct Case {
    Json answer;
    long long badge;
  };
  const Case cases[] = {
      {{{"items", Json::array()}, {"unread_total", 0}, {"unread", 4}}, 0},
      {{{"items", Json::array()}, {"unread", 3}}, 3},
      {{{"items", Json::array()}, {"unread_total", 12}}, 12},
      {{{"items", Json::array()}, {"unread_total", nullptr}, {"unread", 4}}, 0},
      {{{"items", Json::array()}, {"unread_total", "5"}}, 5},
      {{{"items", Json::array()}}, 0},
  };
  sign_in_server({"studio.use"});
  NotificationsDashboard page(1h);
  std::vector<long long> badges;
  QObject::connect(&page, &NotificationsDashboard::unread_changed,
                   [&badges](long long count) { badges.push_back(count); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    server_.on("GET", kList, FakeResponse::json(200, c.answer));
    badges.clear();
    page.refresh();
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(badges, std::vector<long long>{c.badge});
  }
  // A load that fails says nothing and keeps the badge.
  server_.on("GET", kList, FakeResponse::json(503, {{"detail", "Server nicht erreichbar"}}));
  badges.clear();
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_TRUE(badges.empty());
  EXPECT_TRUE(boxes_.empty());
}

// Three lines per notice: the unread mark and the title (else "Hinweis"), the message, the
// category's label and the time as written in the stamp, whatever the local zone.
TEST_F(NotificationsTest, EntriesShowTitleMessageCategoryAndTime) {
  Json items = Json::array({notice("n-1", nullptr, "workflows"), notice("n-2", "2026-03-06", "")});
  items[1]["title"] = "";
  items[1]["category"] = "";
  items.push_back({{"id", "n-3"},
                   {"category", "unbekannt"},
                   {"created_at", "gestern"},
                   {"read_at", "2026-03-06T08:00:00Z"}});
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> zone = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const char* tz : {"America/Los_Angeles", "Asia/Tokyo"}) {
    SCOPED_TRACE(tz);
    ::setenv("TZ", tz, 1);
    ::tzset();
    auto page = loaded_page(items);
    QListWidget* list = page->notice_list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(
        list->item(0)->text(),
        "● Neue Freigabe\nDer Spendenaufruf wartet auf dich.\nFreigaben · 05.03.2026 · 14:07");
    EXPECT_TRUE(list->item(0)->font().bold());
    EXPECT_EQ(list->item(1)->text(),
              "Hinweis\nDer Spendenaufruf wartet auf dich.\nSystem · 05.03.2026 · 14:07");
    EXPECT_FALSE(list->item(1)->font().bold());
    EXPECT_EQ(list->item(2)->text(), "Hinweis\n\nSystem · ");
    core::SessionManager::logout();
  }
  if (zone) {
    ::setenv("TZ", zone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Opening marks an unread notice read (a reload follows) and goes to its page at once; a read one
// only navigates; one without a target is only marked.
TEST_F(NotificationsTest, OpeningMarksReadAndNavigates) {
  auto page = loaded_page(
      Json::array({notice("n-1", nullptr, "workflows"),
                   notice("n-2", "2026-03-06T08:00:00Z", "finance"), notice("n-3", nullptr, "")}));
  server_.on("POST", kRead, FakeResponse::json(200, {{"updated", 1}}));
  QListWidget* list = page->notice_list();
  struct Case {
    int row;
    std::optional<std::string> marked;
    std::vector<QString> navigated;
  };
  for (const Case& c :
       {Case{0, "n-1", {"workflows"}}, Case{1, std::nullopt, {"finance"}}, Case{2, "n-3", {}}}) {
    SCOPED_TRACE(c.row);
    server_.clear_requests();
    navigations_.clear();
    list->setCurrentRow(c.row);
    if (c.row == 0) {
      page->open_current();
    } else {
      Q_EMIT list->itemDoubleClicked(list->item(c.row));
    }
    EXPECT_EQ(navigations_, c.navigated);
    ASSERT_TRUE(settle(page->tasks()));
    const auto marked = server_.requests_to("POST", kRead);
    if (c.marked) {
      ASSERT_EQ(marked.size(), 1u);
      EXPECT_EQ(marked[0].json()["ids"], Json::array({*c.marked}));
      EXPECT_EQ(marked[0].json()["all"], false);
      EXPECT_EQ(server_.requests_to("GET", kList).size(), 1u);
    } else {
      EXPECT_TRUE(server_.requests().empty());
    }
  }
  EXPECT_TRUE(boxes_.empty());
}

// "Alle als gelesen markieren" and "Ausblenden" reload after success and show a refusal;
// hiding needs a current entry with an id.
TEST_F(NotificationsTest, MarkingAllAndHiding) {
  Json without_id = notice("", nullptr, "");
  without_id.erase("id");
  auto page = loaded_page(Json::array({notice("n-1", nullptr, "chat"), without_id}));
  server_.clear_requests();
  page->dismiss_current();
  page->notice_list()->setCurrentRow(1);
  page->dismiss_current();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());

  server_.on("POST", kRead, FakeResponse::json(200, {{"updated", 2}}));
  server_.on("DELETE", "/v1/notifications/n-1",
             FakeResponse::json(404, {{"detail", "Benachrichtigung nicht gefunden."}}));
  page->mark_all_read();
  page->notice_list()->setCurrentRow(0);
  page->dismiss_current();
  ASSERT_TRUE(settle(page->tasks()));
  const auto marked = server_.requests_to("POST", kRead);
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].json(), (Json{{"ids", Json::array()}, {"all", true}}));
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/notifications/n-1").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", kList).size(), 1u);
  EXPECT_EQ(boxes_, std::vector<QString>{"Benachrichtigungen: Benachrichtigung nicht gefunden."});
}

// A load in flight drops the next one from a tick, "Aktualisieren" or the category box, while a
// change goes out beside it. The load after the change always goes, for the category shown, and
// only the newest answer is drawn.
TEST_F(NotificationsTest, ABusyLoadDropsTheNextButNotTheOneAfterAChange) {
  auto page = loaded_page(Json::array({notice("n-1", nullptr, "chat")}));
  server_.on("GET", kList, [](const kd::test::RecordedRequest& request) {
    const std::string category = request.param("category").value_or("");
    return FakeResponse::json(
        200, {{"items", Json::array({notice("n-" + category, nullptr, "")})}, {"unread_total", 1}});
  });
  server_.on("POST", kRead, FakeResponse::json(200, {{"updated", 1}}));
  server_.hold("GET", kList);
  server_.clear_requests();
  page->refresh();
  ASSERT_TRUE(server_.wait_for_held(1));
  page->category_box()->setCurrentIndex(6);
  page->refresh();
  page->mark_all_read();
  // The load that follows the marking, once its answer is in.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  EXPECT_EQ(server_.requests_to("POST", kRead).size(), 1u);
  server_.release(1);
  server_.release(0);
  ASSERT_TRUE(settle(page->tasks()));
  const auto loads = server_.requests_to("GET", kList);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].param("category").value_or(""), "");
  EXPECT_EQ(loads[1].param("category").value_or(""), "finance");
  ASSERT_EQ(page->notices().size(), 1u);
  EXPECT_EQ(page->notices()[0]["id"], "n-finance");
  EXPECT_TRUE(boxes_.empty());
}

// The chosen notice stays chosen across a poll, by its id: "Bereich öffnen" and "Ausblenden" act
// on it afterwards, also when the poll brought a new notice before it.
TEST_F(NotificationsTest, TheChosenNoticeStaysChosenAcrossAPoll) {
  auto page =
      loaded_page(Json::array({notice("n-1", nullptr, "chat"), notice("n-2", nullptr, "finance")}));
  page->notice_list()->setCurrentRow(1);
  server_.on("GET", kList,
             FakeResponse::json(200, {{"items", Json::array({notice("n-0", nullptr, "workflows"),
                                                             notice("n-1", nullptr, "chat"),
                                                             notice("n-2", nullptr, "finance")})},
                                      {"unread_total", 3}}));
  server_.on("POST", kRead, FakeResponse::json(200, {{"updated", 1}}));
  server_.on("DELETE", "/v1/notifications/n-2", FakeResponse::json(200, {{"ok", true}}));
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->notice_list()->currentRow(), 2);

  server_.clear_requests();
  page->open_button()->click();
  EXPECT_EQ(navigations_, std::vector<QString>{"finance"});
  ASSERT_TRUE(settle(page->tasks()));
  page->dismiss_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto marked = server_.requests_to("POST", kRead);
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].json()["ids"], Json::array({"n-2"}));
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/notifications/n-2").size(), 1u);

  // A notice that went with the poll leaves nothing chosen.
  server_.on("GET", kList,
             FakeResponse::json(200, {{"items", Json::array({notice("n-1", nullptr, "chat")})},
                                      {"unread_total", 1}}));
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->notice_list()->currentItem(), nullptr);
  EXPECT_TRUE(boxes_.empty());
}

// Marking a notice read and hiding it go out in the order made: in 20 rounds with the marking's
// answer held, the hiding never reaches the server before the marking was answered.
TEST_F(NotificationsTest, HidingNeverOvertakesTheMarkingBeforeIt) {
  auto page = loaded_page(Json::array({notice("n-1", nullptr, "")}));
  std::atomic<bool> marking_answered{false};
  std::atomic<int> overtaken{0};
  server_.on("DELETE", "/v1/notifications/n-1", [&](const kd::test::RecordedRequest&) {
    if (!marking_answered) ++overtaken;
    return FakeResponse::json(200, {{"ok", true}});
  });
  server_.on("POST", kRead, FakeResponse::json(200, {{"updated", 1}}));
  server_.hold("POST", kRead);
  for (std::size_t round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    marking_answered = false;
    page->notice_list()->setCurrentRow(0);
    page->open_current();
    ASSERT_TRUE(server_.wait_for_held(round + 1));
    page->dismiss_current();
    // A hiding that does not wait its turn goes out now.
    (void)server_.wait_for_requests(server_.requests().size() + 1, 20ms);
    marking_answered = true;
    server_.release(round);
    ASSERT_TRUE(settle(page->tasks()));
  }
  EXPECT_EQ(overtaken, 0);
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/notifications/n-1").size(), 20u);
  EXPECT_TRUE(boxes_.empty());
}

// A page closed inside its own failure box leaves nothing running: the change waiting behind the
// failed one never goes out.
TEST_F(NotificationsTest, APageClosedInsideItsBoxSendsNothingMore) {
  auto page = loaded_page(Json::array({notice("n-1", nullptr, "")}));
  server_.on("DELETE", "/v1/notifications/n-1",
             FakeResponse::json(404, {{"detail", "Benachrichtigung nicht gefunden."}}));
  server_.on("POST", kRead, FakeResponse::json(200, {{"updated", 1}}));
  int boxes = 0;
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        page.reset();
      });
  server_.clear_requests();
  page->notice_list()->setCurrentRow(0);
  page->dismiss_current();
  page->mark_all_read();
  ASSERT_TRUE(eventually([&] { return page == nullptr; }));
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(server_.requests_to("POST", kRead).empty());
}

}  // namespace
}  // namespace kd::studio::test
