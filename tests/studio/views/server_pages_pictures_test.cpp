#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "association_answers.hpp"
#include "page_test.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::LoadAndChangePage;
using views::main_window::MainWindow;

class ServerPagesPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  std::unique_ptr<MainWindow> window_;
};

// Pictures to look at: each page filled from the server, some on a second tab, in the dark default
// theme and the light one.
TEST_F(ServerPagesPicturesTest, ThePagesFilledFromTheServer) {
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {{"base", Json::object()}}));
  script_server_pages(server_);
  // Pages that load while the window builds them: members and casework.
  server_.on("GET", "/v1/members", FakeResponse::json(200, {{"accounts", Json::array()}}));
  server_.on("GET", "/v1/animal-cases", FakeResponse::json(200, {{"animals", Json::array()}}));
  server_.on("GET", "/v1/rescue-planning", FakeResponse::json(200, {{"missions", Json::array()}}));
  sign_in_server({"*"}, {"board"});
  struct Shot {
    const char* page;
    int tab;  // -1: the page has no tabs
  };
  const std::vector<Shot> shots = {
      {"communications", 0}, {"communications", 3}, {"media_factory", 0}, {"media_factory", 1},
      {"media_factory", 2},  {"media_factory", 3},  {"mobile", -1},       {"orvane", 0},
      {"orvane", 1},         {"portal", 0},         {"portal", 1},        {"portal", 2}};
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    window_ = std::make_unique<MainWindow>(views::page_factories());
    // As in the studio: the window is on screen when a page is opened and filled.
    window_->resize(1440, 960);
    window_->show();
    for (const Shot& shot : shots) {
      const QString key = QString::fromLatin1(shot.page);
      SCOPED_TRACE(std::string(theme) + " " + shot.page);
      auto* page = dynamic_cast<LoadAndChangePage*>(window_->page(key));
      ASSERT_NE(page, nullptr);
      window_->change_module(key);
      ASSERT_TRUE(settle(page->tasks()));
      if (shot.tab >= 0) page->findChild<QTabWidget*>()->setCurrentIndex(shot.tab);
      const std::string name = std::string(shot.page) +
                               (shot.tab > 0 ? "-tab" + std::to_string(shot.tab) : "") + "-" +
                               theme;
      EXPECT_TRUE(std::filesystem::exists(grab(*window_, name)));
    }
    EXPECT_EQ(boxes_, std::vector<QString>{});
    window_.reset();
  }
}

}  // namespace
}  // namespace kd::studio::test
