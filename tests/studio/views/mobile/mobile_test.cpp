#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "core/database/database_manager.hpp"
#include "core/settings/settings_service.hpp"
#include "core/system/paths.hpp"
#include "link/remote_config.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/mobile/mobile_dashboard.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::mobile::MobileDashboard;

const char* const kWorkspace = "/v1/mobile/bootstrap";

Json workspace() {
  return Json{
      {"devices",
       Json::array({{{"id", "d1"},
                     {"name", "Annas Telefon"},
                     {"platform", "android"},
                     {"push_enabled", true},
                     {"quiet_hours", {{"enabled", true}, {"start", "22:00"}, {"end", "07:00"}}},
                     {"last_seen_at", "2026-08-14T08:15:00+00:00"}},
                    {{"id", "d2"},
                     {"name", "Vereinstablet"},
                     {"platform", "ios"},
                     {"push_enabled", false},
                     {"quiet_hours", {{"enabled", false}, {"start", "21:00"}, {"end", "06:00"}}},
                     {"last_seen_at", nullptr}},
                    {{"id", "d3"},
                     {"name", "Laptop"},
                     {"platform", ""},
                     {"quiet_hours", {{"enabled", true}, {"start", "23:00"}}}}})},
      {"records", Json::array({{{"id", 1}}, {{"id", 2}}, {{"id", 3}}, {{"id", 4}}, {{"id", 5}}})},
  };
}

class MobileTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"mobile.use"});
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  }

  std::unique_ptr<MobileDashboard> open_page() {
    auto page = std::make_unique<MobileDashboard>();
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }
};

TEST_F(MobileTest, TheDeviceTableShowsPushAndQuietHours) {
  auto page = open_page();
  const auto* table = page->devices_table();
  ASSERT_EQ(table->rowCount(), 3);
  struct Case {
    int row;
    QStringList cells;
  };
  for (const Case& c : {Case{0,
                             {"Annas Telefon", "android", "Aktiv", QString::fromUtf8("22:00–07:00"),
                              "2026-08-14T08:15:00+00:00", "d1"}},
                        Case{1, {"Vereinstablet", "ios", "Aus", "Aus", "", "d2"}},
                        Case{2, {"Laptop", "", "Aus", QString::fromUtf8("23:00–"), "", "d3"}}}) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column) {
      cells.append(table->item(c.row, column)->text());
    }
    EXPECT_EQ(cells, c.cells);
  }
  EXPECT_EQ(page->summary()->text(), QString::fromUtf8("3 Gerät(e) · 5 mobile Offline-Datensätze"));

  Json without_records = workspace();
  without_records.erase("records");
  server_.on("GET", kWorkspace, FakeResponse::json(200, without_records));
  page->refresh_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->summary()->text(), QString::fromUtf8("3 Gerät(e) · 0 mobile Offline-Datensätze"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MobileTest, SignOffNeedsARowAsksNothingAndReloadsOnce) {
  server_.on("DELETE", "/v1/mobile/devices/d2", FakeResponse::json(200, {{"removed", true}}));
  auto page = open_page();
  server_.clear_requests();
  page->sign_off_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());

  page->devices_table()->selectRow(1);
  page->sign_off_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/mobile/devices/d2").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MobileTest, TheDefaultBaseIsTheSchemeAndHostOfTheDefaultConnection) {
  const QUrl control(QString::fromUtf8(link::DEFAULT_CONTROL_URL.data(),
                                       static_cast<qsizetype>(link::DEFAULT_CONTROL_URL.size())));
  const QUrl base(MobileDashboard::default_base_url());
  EXPECT_EQ(base.scheme(), control.scheme());
  EXPECT_EQ(base.host(), control.host());
  EXPECT_TRUE(base.path().isEmpty());

  // No settings table to read: the default still opens, and nothing reaches the server.
  auto page = open_page();
  server_.clear_requests();
  page->open_button()->click();
  EXPECT_EQ(opened_urls_,
            std::vector<QUrl>{QUrl(MobileDashboard::default_base_url() + "/mobile/")});
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MobileTest, OnlyAnHttpsBaseIsOpened) {
  auto page = open_page();
  struct Case {
    const char* base;
    const char* opened;  // nullptr: refused
  };
  for (const Case& c :
       {Case{"https://verein.example.org", "https://verein.example.org/mobile/"},
        Case{" https://verein.example.org/app/ ", "https://verein.example.org/app/mobile/"},
        Case{"http://verein.example.org", nullptr}, Case{"ftp://verein.example.org", nullptr},
        Case{"https://anna:geheim@verein.example.org", nullptr},
        Case{"verein.example.org", nullptr}}) {
    SCOPED_TRACE(c.base);
    opened_urls_.clear();
    boxes_.clear();
    core::settings::SettingsService::set_value("mobile", "base_url", c.base);
    page->open_button()->click();
    if (c.opened) {
      EXPECT_EQ(opened_urls_, std::vector<QUrl>{QUrl(QString::fromUtf8(c.opened))});
      EXPECT_TRUE(boxes_.empty());
    } else {
      EXPECT_TRUE(opened_urls_.empty());
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_TRUE(boxes_[0].startsWith("KavoDrell Mobil: "));
      // The address itself is not repeated: it may carry a password.
      EXPECT_FALSE(boxes_[0].contains("geheim"));
    }
  }
}

}  // namespace
}  // namespace kd::studio::test
