/*
 * Builds the main window once per theme and hands a picture of each of its four developer tools to
 * `grab`. A round sets the theme, signs in with the rights listed, builds the window, opens the
 * developer page and steps through the tool list by row. The window is destroyed before the
 * logout, so the next theme starts with a new session and new pages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <optional>
#include <string>

#include "../page_test.hpp"
#include "core/application/app_info.hpp"
#include "core/database/database_manager.hpp"
#include "core/events/event_bus.hpp"
#include "core/logging/logger.hpp"
#include "core/system/paths.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/developer/developer_view.hpp"
#include "studio/views/developer/tool_pages.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using views::developer::DeveloperView;

// Pictures to look at: the developer page's four tools on a built main window, in the dark default
// theme and a light one.
class DeveloperPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    // A failed assertion leaves the test body with the window still built, so it is dropped here,
    // ahead of the base teardown.
    window_.reset();
    // The theme is set by a static call and outlives the window; without this the last one of the
    // loop would stay for the tests that follow.
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  std::unique_ptr<views::main_window::MainWindow> window_;
};

TEST_F(DeveloperPicturesTest, DeveloperTools) {
  if (!core::Developer::ENABLED) GTEST_SKIP() << "developer tools are switched off";
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    sign_in_local({"developer.use", "members.view"});
    window_ = std::make_unique<views::main_window::MainWindow>(views::page_factories());
    auto* developer = dynamic_cast<DeveloperView*>(window_->page("developer"));
    ASSERT_NE(developer, nullptr);
    window_->change_module("developer");
    // Two log levels and two module changes come before the first picture, so that the log and
    // event tools have lines to show.
    core::Logger::info("Studio gestartet");
    core::Logger::warning("Keine Verbindung zur VPS-Steuerung");
    window_->change_module("dashboard");
    window_->change_module("developer");
    const std::string suffix = std::string("-") + theme;

    grab(*window_, "developer-logger" + suffix);
    developer->tools()->setCurrentRow(1);
    grab(*window_, "developer-events" + suffix);
    developer->tools()->setCurrentRow(2);
    grab(*window_, "developer-widgets" + suffix);
    developer->tools()->setCurrentRow(3);
    developer->discord_page()->sync_button()->click();
    grab(*window_, "developer-discord" + suffix);
    window_.reset();
    core::SessionManager::logout();
  }
}

}  // namespace
}  // namespace kd::studio::test
