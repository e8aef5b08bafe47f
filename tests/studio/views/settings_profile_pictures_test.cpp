/*
 * Renders the settings and profile pages as pictures for several members, themes and window sizes,
 * and checks mainly that each picture was written. Each round signs in, sets the theme, builds a
 * window and passes it to grab(), then closes the window and logs out so the next round starts
 * afresh. The order matters: the theme belongs to the signed-in member, and a page has to be built
 * after what it should show is in place. A few checks on state and layout guard against pictures
 * of an unfinished page.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QStackedWidget>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>

#include "page_test.hpp"
#include "studio/services/background_service.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/profile/appearance_page.hpp"
#include "studio/views/profile/avatar_dialog.hpp"
#include "studio/views/profile/profile_navigation.hpp"
#include "studio/views/profile/profile_view.hpp"
#include "studio/views/profile/security_page.hpp"
#include "studio/views/settings/settings_dashboard.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::main_window::MainWindow;
using views::profile::ProfileView;
using views::settings::SettingsDashboard;

// Three devices with names of different length, one marked as current, so the session card is
// pictured with a realistic list.
Json device_sessions() {
  return {{"sessions",
           {{{"device_name", "Vereinslaptop"},
             {"current", true},
             {"last_seen_at", "2026-08-14T09:41:00+00:00"}},
            {{"device_name", "Handy von Max"}, {"last_seen_at", "2026-08-13T21:12:00+00:00"}},
            {{"device_name", "Büro-PC Tierheim"}, {"last_seen_at", "2026-08-02T07:55:00+00:00"}}}}};
}

// A landscape-like picture: a sky gradient with a sun and two hills.
QImage landscape() {
  // Created without defined pixel values; the sky fill below covers the whole image and so gives
  // every pixel a colour.
  QImage image(1920, 1080, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 1080);
  sky.setColorAt(0, QColor("#f6a35b"));
  sky.setColorAt(0.6, QColor("#e86f68"));
  sky.setColorAt(1, QColor("#5b3a70"));
  painter.fillRect(image.rect(), sky);
  QRadialGradient sun(1400, 420, 160);
  sun.setColorAt(0, QColor("#fff4c2"));
  // The same colour as #fff4c2 but fully transparent, so the sun fades into the sky at its radius
  // of 160 without a visible rim.
  sun.setColorAt(1, QColor(255, 244, 194, 0));
  painter.setBrush(sun);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(1400, 420), 160, 160);
  painter.setBrush(QColor("#2d6a4f"));
  // The ellipse spans y from 700 to 1500, beyond the image height of 1080, so just its upper part
  // shows and looks like a hill. The second one works the same way.
  painter.drawEllipse(QRect(-300, 700, 1400, 800));
  painter.setBrush(QColor("#1b4332"));
  painter.drawEllipse(QRect(800, 760, 1600, 800));
  return image;
}

class SettingsProfilePicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  // The window is closed before the theme is put back, so no built pages are restyled. The theme
  // is reset because it applies to the whole application and would carry over into later tests.
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  MainWindow& open_window() {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->update_timer()->stop();
    auto* settings = dynamic_cast<SettingsDashboard*>(window_->page("settings"));
    EXPECT_NE(settings, nullptr);
    // An explicit check instead of ASSERT_NE, which cannot be used in a function that returns a
    // value.
    if (settings != nullptr) {
      EXPECT_TRUE(settle(settings->tasks()));
    }
    return *window_;
  }

  std::unique_ptr<MainWindow> window_;
  // Holds the source picture that the profile test writes to disk, because set_background() takes
  // a path.
  kd::test::TempDir files_;
};

// The settings page of an administrator and of the guest, on the dark default and the light theme;
// the tall pictures show every card.
TEST_F(SettingsProfilePicturesTest, SettingsPagePictures) {
  // Four cases with three window sizes each make twelve pictures, named after the case with "",
  // "-small" or "-tall" appended.
  struct Case {
    const char* name;
    const char* theme;
    bool guest;
  };
  for (const Case& c :
       {Case{"settings-admin", "kavodrell", false}, Case{"settings-admin-light", "artic", false},
        Case{"settings-guest", "kavodrell", true}, Case{"settings-guest-light", "artic", true}}) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/v1/auth/sessions", FakeResponse::json(200, device_sessions()));
    server_.on("GET", "/v1/session",
               FakeResponse::json(200, {{"username", "max"}, {"version", "4.2.0"}}));
    if (c.guest) {
      sign_in_guest();
    } else {
      sign_in_server({"*"}, {"admin", "board"},
                     {{"discord", {{"linked", true}, {"username", "maxmuster"}}}});
    }
    // The signed-in member's theme, as the settings page reads it.
    theme::ThemeManager::set_theme(QString::fromLatin1(c.theme));
    MainWindow& window = open_window();
    window.change_module("settings");
    auto& page = *dynamic_cast<SettingsDashboard*>(window.page("settings"));
    // Tests the connection first, so the administrator's card is pictured with a result in it.
    // Waiting for idle also lets the session list finish loading. The guest has no such card.
    if (!c.guest) {
      page.control_button()->click();
      ASSERT_TRUE(settle(page.tasks()));
      EXPECT_TRUE(page.control_status()->text().startsWith("🟢"));
    }
    EXPECT_TRUE(std::filesystem::exists(grab(window, c.name)));
    EXPECT_TRUE(
        std::filesystem::exists(grab(window, std::string(c.name) + "-small", QSize(1200, 700))));
    EXPECT_TRUE(
        std::filesystem::exists(grab(window, std::string(c.name) + "-tall", QSize(1440, 1900))));
    // The window goes before the logout, so no page is open while the session ends.
    window_.reset();
    core::SessionManager::logout();
  }
}

// The profile page with a stored background, its security and appearance sub-pages.
TEST_F(SettingsProfilePicturesTest, ProfilePagePictures) {
  const std::filesystem::path picture = files_.path() / "landschaft.png";
  landscape().save(q(picture), "PNG");
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    server_.on("GET", "/v1/auth/sessions", FakeResponse::json(200, device_sessions()));
    sign_in_server({"*"}, {"admin", "board"},
                   {{"created_at", "2024-04-12T10:00:00+02:00"},
                    {"last_login", "2026-08-14T09:41:27+02:00"},
                    {"two_factor_enabled", true},
                    {"discord", {{"linked", true}, {"username", "maxmuster"}}}});
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    // The light theme's pictures get "-light" in their names; otherwise the second round would
    // write over those of the first.
    const std::string suffix = std::string(theme) == "artic" ? "-light" : "";
    // Without a background: only the band over the page colour.
    open_window().change_module("profile");
    EXPECT_TRUE(std::filesystem::exists(grab(*window_, "profile-plain" + suffix)));
    window_.reset();

    // Set while no window is open; the window built next is the one that has to pick the
    // background up.
    ASSERT_TRUE(services::BackgroundService::instance().set_background("profile", q(picture)));
    MainWindow& window = open_window();
    window.change_module("profile");
    auto& view = *dynamic_cast<ProfileView*>(window.page("profile"));
    EXPECT_FALSE(view.background().isNull());
    EXPECT_TRUE(std::filesystem::exists(grab(window, "profile-background" + suffix)));
    for (const char* page : {"security", "appearance", "account"}) {
      view.navigation()->select_page(QString::fromLatin1(page));
      EXPECT_TRUE(std::filesystem::exists(grab(window, std::string("profile-") + page + suffix)));
    }
    // The loop above ended on "account", so the sub-page is selected again before the small
    // picture.
    view.navigation()->select_page("security");
    EXPECT_TRUE(
        std::filesystem::exists(grab(window, "profile-security-small" + suffix, QSize(1200, 700))));
    view.navigation()->select_page("appearance");
    EXPECT_TRUE(std::filesystem::exists(
        grab(window, "profile-appearance-tall" + suffix, QSize(1440, 1700))));
    {
      // The inner block destroys the dialog before its parent view. If the window went first, the
      // view would delete this dialog as its child although it lives on the stack.
      views::profile::AvatarDialog dialog(*core::SessionManager::current_member(), &view);
      EXPECT_TRUE(std::filesystem::exists(grab(dialog, "avatar-dialog" + suffix, QSize(460, 420))));
      // "Abbrechen" and "Speichern" stand on the right at their own width.
      EXPECT_GT(dialog.cancel_button()->x(), dialog.width() / 3);
      EXPECT_LT(dialog.cancel_button()->width(), dialog.width() / 3);
    }
    window_.reset();
    // Removes the stored background of member 7 before the next theme; otherwise the next
    // "profile-plain" picture would already show it.
    services::BackgroundService::instance().delete_background("profile", QStringLiteral("7"));
    core::SessionManager::logout();
  }
}

}  // namespace
}  // namespace kd::studio::test
