/*
 * Checks the avatar, user panel and user menu through what a user would notice: painted pixels,
 * label texts and the signals sent after clicks. Member data comes from a JSON value given to the
 * avatar or from the global session, which the panel and menu tests fill by logging in first.
 * Stored pictures live in a shared service, so the fixture clears both after each test.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "shell_fixture.hpp"
#include "studio/services/avatar_service.hpp"
#include "studio/widgets/buttons/kd_secondary_button.hpp"
#include "studio/widgets/user/kd_avatar.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"
#include "studio/widgets/user/kd_user_menu.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"

namespace kd::studio::test {
namespace {

using widgets::user::KDAvatar;
using widgets::user::KDUserMenu;
using widgets::user::KDUserPanel;

class UserWidgetsTest : public ShellTest {
 protected:
  void TearDown() override {
    services::AvatarService::instance().delete_avatar("p1");
    core::SessionManager::logout();
    ShellTest::TearDown();
  }
};

// Leaves room for blending at scaled edges: pure green (0, 255, 0) passes, while pure red and pure
// blue fail.
bool is_green(const QColor& color) { return color.green() > 200 && color.red() < 60; }

// Takes the first letters of the first and last word, so "Anna Maria Berg" gives "AB"; a blank
// name gives "?". Without a display name the username is used.
TEST_F(UserWidgetsTest, Initials) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"Anna Maria Berg", "AB"},   {"lena", "L"}, {"", "?"}, {"   ", "?"},
      {" max  mustermann ", "MM"}, {"ölaf", "Ö"},
  };
  for (const auto& [name, initials] : cases) {
    EXPECT_EQ(KDAvatar::initials_of(name), initials) << name.toStdString();
  }
  EXPECT_EQ(KDAvatar(kit::Json{{"id", "x"}}).initials(), "?");
  EXPECT_EQ(KDAvatar(kit::Json{{"username", "jo"}}).name(), "jo");
}

TEST_F(UserWidgetsTest, WidePictureShowsItsMiddle) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::red);
  // The temporary painter ends with this statement, so the image is finished before it is
  // converted to a pixmap.
  QPainter(&image).fillRect(50, 0, 100, 100, Qt::green);
  KDAvatar avatar(kit::Json("Anna"), 46);
  avatar.set_preview(QPixmap::fromImage(image));
  const QImage shown = avatar.grab().toImage();
  // The middle square spans x 50 to 149, exactly the green part. Squeezing the full width into 46
  // pixels would put x 8 at about 35 and x 38 at about 165 in the source, both red.
  EXPECT_TRUE(is_green(shown.pixelColor(8, 23)));
  EXPECT_TRUE(is_green(shown.pixelColor(38, 23)));
  avatar.clear_preview();
  EXPECT_EQ(pixel(avatar, QPoint(23, 4)), QColor("#4FC3F7"));
}

TEST_F(UserWidgetsTest, PreviewStaysWhileTheStoredPictureChanges) {
  KDAvatar avatar(kit::Json{{"id", "p1"}, {"display_name", "Pia"}}, 46);
  QImage preview(46, 46, QImage::Format_RGB32);
  preview.fill(Qt::green);
  avatar.set_preview(QPixmap::fromImage(preview));
  QImage stored(64, 64, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  QByteArray bytes;
  {
    // The inner scope closes the buffer before its bytes are handed to the service.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "PNG");
  }
  ASSERT_TRUE(services::AvatarService::instance().set_avatar_bytes("p1", bytes));
  EXPECT_FALSE(avatar.pixmap().isNull());
  EXPECT_TRUE(is_green(pixel(avatar, QPoint(23, 23))));
  // The avatar was not told about the stored picture, yet shows its blue as soon as the preview is
  // gone.
  avatar.clear_preview();
  EXPECT_GT(pixel(avatar, QPoint(23, 23)).blue(), 200);
}

TEST_F(UserWidgetsTest, AvatarClicksOnlyWithTheLeftButton) {
  KDAvatar avatar(kit::Json("Anna"));
  QSignalSpy clicked(&avatar, &KDAvatar::clicked);
  QTest::mousePress(&avatar, Qt::RightButton);
  // The press alone sends the signal; no release follows.
  QTest::mousePress(&avatar, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(UserWidgetsTest, PanelShowsNameAndRolesAndAsksForTheMenu) {
  struct Case {
    kit::Json member;
    QString shown;
  };
  // An empty display name counts as missing: the username comes next, then "Gast".
  const std::vector<Case> cases = {
      {{{"id", 1}, {"display_name", "Lea"}, {"username", "lea"}}, "Lea"},
      {{{"id", 1}, {"display_name", ""}, {"username", "lea"}}, "lea"},
      {{{"id", 1}}, "Gast"},
  };
  KDUserPanel panel;
  EXPECT_EQ(panel.objectName(), "UserPanel");
  for (const Case& c : cases) {
    core::SessionManager::login(c.member, {{{"name", "Vorstand"}}, {{"name", "Mitglied"}}}, {});
    // A login after construction is shown once refresh() has read the session again.
    panel.refresh();
    EXPECT_EQ(panel.name()->text(), c.shown);
    EXPECT_EQ(panel.role()->text(), "Vorstand, Mitglied");
  }
  QSignalSpy menu(&panel, &KDUserPanel::menu_requested);
  QTest::mousePress(&panel, Qt::RightButton);
  QTest::mousePress(&panel, Qt::LeftButton);
  EXPECT_EQ(menu.count(), 2);
}

TEST_F(UserWidgetsTest, MenuActionsHideTheMenuThenSignal) {
  // The login has to come before the menu is built, as no refresh follows.
  core::SessionManager::login({{"id", 1}, {"display_name", "Lea"}}, {{{"name", "Vorstand"}}}, {});
  KDUserMenu menu;
  EXPECT_EQ(menu.header()->display_name()->text(), "Lea");
  EXPECT_EQ(menu.header()->roles()->text(), "Vorstand");
  struct Case {
    widgets::buttons::KDSecondaryButton* button;
    void (KDUserMenu::*signal)();
  };
  const std::vector<Case> cases = {
      {menu.profile(), &KDUserMenu::profile_requested},
      {menu.settings(), &KDUserMenu::settings_requested},
      {menu.lock(), &KDUserMenu::lock_requested},
      {menu.logout(), &KDUserMenu::logout_requested},
  };
  for (const Case& c : cases) {
    // Each click hides the menu, so it must be shown again for the next case.
    menu.show();
    bool hidden_first = false;
    // The lambda refers to a variable of this pass. That holds because each case uses a different
    // signal, so earlier lambdas are not called again.
    QObject::connect(&menu, c.signal, &menu, [&] { hidden_first = menu.isHidden(); });
    QSignalSpy spy(&menu, c.signal);
    c.button->click();
    EXPECT_EQ(spy.count(), 1) << c.button->text().toStdString();
    EXPECT_TRUE(hidden_first);
  }
}

}  // namespace
}  // namespace kd::studio::test
