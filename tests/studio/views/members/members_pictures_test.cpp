#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "../local_database_page_test.hpp"
#include "core/roles/member_role_service.hpp"
#include "member_fixtures.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/members/member_card.hpp"
#include "studio/views/members/member_editor.hpp"
#include "studio/views/members/member_view.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/permissions/permission_view.hpp"
#include "studio/views/roles/role_dialog.hpp"
#include "studio/views/roles/role_view.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::main_window::MainWindow;

// The directory a board member sees: accounts, a pending registration, membership rows.
Json filled_directory() {
  Json answer = directory_answer();
  answer["accounts"].insert(answer["accounts"].begin(), pending_account());
  answer["accounts"].push_back({{"id", "a7"},
                                {"username", "jonas"},
                                {"display_name", "Jonas Brandt"},
                                {"email", "jonas@kavodrell.example"},
                                {"roles", {"member"}},
                                {"discord", {{"linked", true}, {"id", "4100295"}}}});
  answer["memberships"].push_back({{"id", "m9"},
                                   {"account_id", "a7"},
                                   {"membership", {{"status", "application"}}},
                                   {"club_roles", {"member"}}});
  return answer;
}

class MembersPicturesTest : public LocalDatabasePageTest {
 protected:
  void SetUp() override {
    LocalDatabasePageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    server_.on("GET", "/v1/members", FakeResponse::json(200, filled_directory()));
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  }
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    LocalDatabasePageTest::TearDown();
  }

  template <class Page>
  Page& open(const char* key) {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->change_module(QString::fromLatin1(key));
    auto* page = dynamic_cast<Page*>(window_->page(QString::fromLatin1(key)));
    EXPECT_NE(page, nullptr);
    return *page;
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(MembersPicturesTest, TheStudioRegistersThePages) {
  const auto factories = views::page_factories();
  for (const char* key : {"members", "roles", "permissions", "sources"}) {
    EXPECT_EQ(factories.count(QString::fromLatin1(key)), 1u) << key;
  }
}

TEST_F(MembersPicturesTest, MembersPagePictures) {
  struct Case {
    const char* name;
    const char* theme;
    const char* status;
  };
  for (const Case& c : {Case{"members", "kavodrell", ""}, Case{"members-light", "artic", ""},
                        Case{"members-active-filter", "kavodrell", "active"}}) {
    SCOPED_TRACE(c.name);
    theme::ThemeManager::set_theme(QString::fromLatin1(c.theme));
    sign_in_server({"*"}, {"board"}, {{"display_name", "Max Muster"}});
    auto& page = open<views::members::MemberView>("members");
    ASSERT_TRUE(settle(page.tasks()));
    ASSERT_EQ(page.cards().size(), 7u);
    if (*c.status) page.apply_filter(Json{{"query", ""}, {"filters", {{"status", c.status}}}});
    EXPECT_TRUE(std::filesystem::exists(grab(*window_, c.name)));
    window_.reset();
    core::SessionManager::logout();
  }
}

TEST_F(MembersPicturesTest, EditorPictures) {
  sign_in_server({"*"}, {"board"});
  const auto rows = views::members::MemberController::join(filled_directory()).rows;
  views::members::MemberEditor account(rows[1]);
  EXPECT_TRUE(std::filesystem::exists(grab(account, "member-editor-server", QSize(560, 640))));
  views::members::MemberEditor fresh;
  EXPECT_TRUE(std::filesystem::exists(grab(fresh, "member-editor-new", QSize(560, 760))));
  views::roles::RoleDialog role;
  EXPECT_TRUE(std::filesystem::exists(grab(role, "role-dialog", QSize(460, 420))));
}

TEST_F(MembersPicturesTest, LocalMembersPicture) {
  const std::int64_t lena = add_member("lena", "Lena Lokal", "lena@verein.example");
  add_member("tom", "Tom Kasse");
  core::roles::MemberRoleService::replace_roles(lena, {role_id("Vorstand"), role_id("Presse")});
  sign_in_local({"members.view"});
  auto& page = open<views::members::MemberView>("members");
  ASSERT_EQ(page.cards().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(grab(*window_, "members-local")));
}

TEST_F(MembersPicturesTest, RoleAndPermissionPagesOnTheSeededDatabase) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    sign_in_server({"*"}, {"admin"});
    auto& roles = open<views::roles::RoleView>("roles");
    ASSERT_EQ(roles.cards().size(), 8u);
    const std::string suffix = std::string(theme) == "artic" ? "-light" : "";
    EXPECT_TRUE(std::filesystem::exists(grab(*window_, "roles" + suffix)));
    window_->change_module("permissions");
    EXPECT_TRUE(std::filesystem::exists(grab(*window_, "permissions" + suffix)));
    window_->change_module("sources");
    EXPECT_TRUE(std::filesystem::exists(grab(*window_, "sources" + suffix)));
    window_.reset();
  }
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace kd::studio::test
