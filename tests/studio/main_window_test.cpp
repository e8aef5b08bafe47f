#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/application/app_info.hpp"
#include "core/events/event_bus.hpp"
#include "core/remote/roles.hpp"
#include "core/session/session_manager.hpp"
#include "link/connection_monitor.hpp"
#include "link/remote_config.hpp"
#include "link/studio_audit.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/dialogs/global_search_dialog.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/lock/lock_screen.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/services/update_service.hpp"
#include "studio/startup/loading_overlay.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/main_window/navigation_table.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/user/kd_user_menu.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"

namespace kd::studio::test {
namespace {

using views::main_window::MainWindow;
using views::main_window::NavigationContext;
using views::main_window::PageFactories;
using views::main_window::StudioPage;

// A page that counts the window's calls; optionally takes filters or holds a search field.
class TestPage final : public StudioPage {
 public:
  // An empty name leaves field null, and the tests check that pointer to tell pages with a search
  // field from those without. The line edit is a child of the page, so Qt deletes it with the
  // page.
  TestPage(bool filters, const QString& field_name) : filters_(filters) {
    if (!field_name.isEmpty()) {
      field = new QLineEdit(this);
      field->setObjectName(field_name);
    }
  }
  void on_open() override { ++opened; }
  bool has_apply_filter() const override { return filters_; }
  void apply_filter(const NavigationContext& context) override { contexts.push_back(context); }
  void shutdown() override { ++shut_down; }

  int opened = 0;
  int shut_down = 0;
  // One entry for each apply_filter() call, oldest first; the copy lets a test read a context
  // after the navigation has returned.
  std::vector<NavigationContext> contexts;
  QLineEdit* field = nullptr;

 private:
  bool filters_;
};

// The developer page's widget browser, recording what the window hands it.
class TestDeveloperPage final : public StudioPage, public views::main_window::WidgetInspector {
 public:
  // The page is its own inspector, so the window's calls to populate_tree() and inspect() land in
  // the two pointers below.
  WidgetInspector* widgets_page() override { return this; }
  void populate_tree(QWidget* root) override { tree_root = root; }
  void inspect(QWidget* widget) override { inspected = widget; }

  QWidget* tree_root = nullptr;
  QWidget* inspected = nullptr;
};

// Pages for every key: the members page takes filters, chat has a "search", roles a
// "filter_input"; campaigns has neither.
PageFactories all_pages(const std::set<QString>& without = {}) {
  // Keys in without get no factory at all, which is how a test makes a page missing rather than
  // merely hidden.
  PageFactories factories;
  for (const QString& key : views::main_window::PAGE_ORDER()) {
    if (without.count(key) != 0) continue;
    // The key is captured by value because the factory runs long after this loop variable has
    // gone.
    factories[key] = [key]() -> std::unique_ptr<StudioPage> {
      // This page is not a TestPage, so the fixture's page("developer") gives null and the
      // developer test casts for itself.
      if (key == "developer") return std::make_unique<TestDeveloperPage>();
      const bool filters = key == "members";
      QString field;
      if (key == "chat") field = "search";
      if (key == "roles") field = "filter_input";
      return std::make_unique<TestPage>(filters, field);
    };
  }
  return factories;
}

// Owns the window under test and the texts of the boxes shown. Entries in boxes_ read as "title:
// text", which is the form the tests compare with.
class MainWindowTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    record_boxes(boxes_);
  }
  void TearDown() override {
    // The window goes first, while the session and whatever the base fixture set up are still
    // there for its destructor.
    window_.reset();
    core::SessionManager::logout();
    RemoteShellTest::TearDown();
  }

  // Signs in a fixed local user whose capabilities are exactly the given keys; "*" stands for all
  // of them in the tests below.
  static void sign_in(const std::set<std::string, std::less<>>& keys) {
    core::SessionManager::login(kit::Json{{"id", 1}, {"username", "max"}}, {},
                                {keys.begin(), keys.end()});
  }

  MainWindow& open(const PageFactories& factories = all_pages()) {
    // On a second call the new window is fully built before the assignment destroys the old one,
    // so for a moment both exist. Tests that cannot have that reset window_ themselves first.
    window_ = std::make_unique<MainWindow>(factories);
    return *window_;
  }

  // Asking the window for a page counts as needing it, so this call may build it; built_page() is
  // the way to look without building. The result is null for a missing page and for one that is
  // not a TestPage.
  TestPage* page(const QString& key) { return dynamic_cast<TestPage*>(window_->page(key)); }

  std::vector<QString> visible_buttons() {
    std::vector<QString> labels;
    for (const auto& [key, button] : window_->sidebar()->buttons()) {
      // isHidden() rather than isVisible(): most tests never show the window, and a child of an
      // unshown window is not visible even when nothing has hidden it.
      if (!button->isHidden()) labels.push_back(button->base_text());
    }
    return labels;
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<QString> boxes_;
};

// Compares the sidebar's labels with a session's capabilities, once with keys written out and once
// with those the board role yields. The window of the last case, the board's, stays open for the
// check after the loop.
TEST_F(MainWindowTest, ButtonsFollowTheSessionsKeys) {
  struct Case {
    const char* name;
    std::set<std::string, std::less<>> keys;
    std::vector<QString> missing;
    std::vector<QString> present;
  };
  const std::vector<Case> cases = {
      {"guest",
       {"studio.guest", "encyclopedia.read"},
       {"Mitglieder", "Finanzen", "Social Media", "Developer", "Benachrichtigungen"},
       {"Dashboard", "Encyclopedia", "Einstellungen"}},
      {"board",
       core::remote::capabilities_for({"board"}),
       {"Finanzen", "Social Media"},
       {"Dashboard", "Mitglieder", "Discord", "Rollen", "Einstellungen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in(c.keys);
    open();
    const std::vector<QString> shown = visible_buttons();
    for (const QString& label : c.present) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label.toStdString();
    }
    for (const QString& label : c.missing) {
      EXPECT_EQ(std::find(shown.begin(), shown.end(), label), shown.end()) << label.toStdString();
    }
  }
  // Capabilities only hide buttons: the board's dashboard still reaches the finance page.
  Q_EMIT page("dashboard")->navigation_requested("finance");
  EXPECT_EQ(window_->current_page(), QString("finance"));
}

TEST_F(MainWindowTest, GuestSeesExactlyThreeButtons) {
  core::SessionManager::login_guest();
  open();
  EXPECT_EQ(visible_buttons(),
            (std::vector<QString>{"Dashboard", "Encyclopedia", "Einstellungen"}));
  int shown_sections = 0;
  // Adds one for each section that is not hidden. With three buttons left in three sections, a
  // section whose buttons are all hidden must be hidden itself.
  for (const auto* section : window_->sidebar()->sections()) shown_sections += !section->isHidden();
  EXPECT_EQ(shown_sections, 3);
}

TEST_F(MainWindowTest, StarSeesEveryButtonAndAMissingPageHasNone) {
  sign_in({"*"});
  // Finance is left without a factory, while "*" rules out a missing capability as the reason for
  // its absent button.
  open(all_pages({"finance"}));
  std::size_t rows = 0;
  // Table entries with an empty section have no place in the sidebar, so they are not counted.
  for (const auto& entry : views::main_window::NAVIGATION_TABLE()) rows += !entry.section.isEmpty();
  // The one row without a button is finance, hence the added 1.
  EXPECT_EQ(window_->sidebar()->buttons().size() + 1, rows);
  EXPECT_EQ(window_->sidebar()->button("finance"), nullptr);
  for (const auto& [key, button] : window_->sidebar()->buttons()) {
    EXPECT_FALSE(button->isHidden()) << key.toStdString();
  }
  EXPECT_EQ(window_->sidebar()->button("developer") != nullptr, core::Developer::ENABLED);
  // No page, no navigation: the status bar stays as it was.
  const QString before = window_->statusBar()->currentMessage();
  window_->change_module("finance");
  EXPECT_EQ(window_->statusBar()->currentMessage(), before);
  EXPECT_EQ(window_->current_page(), QString("dashboard"));
}

// Building the window opens no page; its first show opens the start page, once.
TEST_F(MainWindowTest, TheFirstShowOpensTheStartPage) {
  sign_in({"*"});
  open();
  EXPECT_EQ(page("dashboard")->opened, 0);
  window_->show();
  EXPECT_EQ(page("dashboard")->opened, 1);
  window_->hide();
  window_->show();
  EXPECT_EQ(page("dashboard")->opened, 1);
  // The map is built again just for its keys. The developer page is skipped through the null that
  // page() gives for it.
  for (const auto& [key, widget] : all_pages()) {
    if (key == "dashboard" || page(key) == nullptr) continue;
    EXPECT_EQ(page(key)->opened, 0) << key.toStdString();
  }
}

TEST_F(MainWindowTest, ChangeOfPageOpensItAndAnnouncesIt) {
  sign_in({"studio.use"});
  open();
  QSignalSpy events(&core::event_bus(), &core::EventBus::developer_event);
  // Capabilities only hide buttons: the finance page is reached all the same.
  window_->change_module("media_factory");
  // Going to the page already shown counts as a full change: it is opened again and announced
  // again, so the counter reads 2 and the event list holds the key twice.
  window_->change_module("media_factory");
  window_->change_module("finance");
  EXPECT_EQ(page("media_factory")->opened, 2);
  EXPECT_EQ(page("finance")->opened, 1);
  EXPECT_EQ(window_->current_page(), QString("finance"));
  EXPECT_EQ(window_->statusBar()->currentMessage(), "Aktive Ansicht: Finance");
  window_->change_module("media_factory");
  // The label comes from the key with each part capitalised and the underscore kept, so
  // media_factory becomes Media_Factory.
  EXPECT_EQ(window_->statusBar()->currentMessage(), "Aktive Ansicht: Media_Factory");
  std::vector<QString> modules;
  for (const QList<QVariant>& event : events) {
    // The signal carries other developer events as well. Argument 0 is the event's name and
    // argument 1 its data, so the name is checked before the module is read.
    if (event.at(0).toString() == "navigation.changed") {
      modules.push_back(event.at(1).toMap().value("module").toString());
    }
  }
  EXPECT_EQ(modules,
            (std::vector<QString>{"media_factory", "media_factory", "finance", "media_factory"}));
  events.clear();
  window_->change_module("nowhere");
  // An unknown key must be turned away before anything is announced, so the spy stays empty for
  // every event, not just for navigation.
  EXPECT_EQ(events.size(), 0);
  EXPECT_EQ(window_->current_page(), QString("media_factory"));
}

TEST_F(MainWindowTest, PageSignalsNavigateAndSetBadges) {
  sign_in({"*"});
  open();
  // Emitted as the page would do it. The chat page takes no filters but has a field called
  // "search", so the query ends up as that field's text.
  Q_EMIT page("dashboard")->navigation_context_requested("chat", kit::Json{{"query", "Futter"}});
  EXPECT_EQ(window_->current_page(), QString("chat"));
  EXPECT_EQ(page("chat")->field->text(), "Futter");
  // The sidebar's mark follows a change of page that does not come from the sidebar.
  EXPECT_EQ(window_->sidebar()->active_module(), QString("chat"));
  Q_EMIT page("notifications")->navigation_requested("workflows");
  EXPECT_EQ(window_->current_page(), QString("workflows"));
  EXPECT_EQ(window_->sidebar()->active_module(), QString("workflows"));
  Q_EMIT page("chat")->unread_changed(3);
  EXPECT_EQ(window_->sidebar()->button("chat")->badge(), 3);
  Q_EMIT page("dashboard")->workflow_badge_changed(5);
  EXPECT_EQ(window_->sidebar()->button("workflows")->badge(), 5);
}

TEST_F(MainWindowTest, ContextGoesToTheFilterOrTheSearchField) {
  struct Case {
    const char* key;
    NavigationContext context;
    QString field_text;
  };
  // The query wins over the title, and an empty query counts as none, so {"", "Titel"} gives
  // "Titel". Filters alone put nothing in the field, and a page with neither filter nor field,
  // such as campaigns, is still opened.
  const std::vector<Case> cases = {
      {"chat", {{"query", "Katze"}, {"title", "Titel"}}, "Katze"},
      {"chat", {{"query", ""}, {"title", "Titel"}}, "Titel"},
      {"chat", {{"filters", {{"status", "open"}}}}, ""},
      {"roles", {{"query", "Vorstand"}}, "Vorstand"},
      {"campaigns", {{"query", "Hund"}}, ""},
  };
  sign_in({"*"});
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The same chat page serves three cases. Without clearing, "Titel" from the second could still
    // stand in the field when the third expects it empty.
    if (TestPage* target = page(c.key); target->field != nullptr) target->field->clear();
    // Counters run on across the cases, so each one measures the difference from here.
    const int before = page(c.key)->opened;
    window_->navigate_with_context(c.key, c.context);
    EXPECT_EQ(window_->current_page(), QString(c.key));
    EXPECT_EQ(page(c.key)->opened, before + 1);
    if (page(c.key)->field != nullptr) {
      EXPECT_EQ(page(c.key)->field->text(), c.field_text);
    }
  }

  // A page that takes filters gets a copy of the context, or an empty object, and its own
  // search field is left alone.
  window_->navigate_with_context("members",
                                 kit::Json{{"query", "Max"}, {"filters", {{"tab", "x"}}}});
  window_->navigate_with_context("members", kit::Json());
  // Asserted, not expected: the lines below index both entries and would read past the end if one
  // were missing.
  ASSERT_EQ(page("members")->contexts.size(), 2u);
  EXPECT_EQ(page("members")->contexts[0].at("filters").at("tab"), "x");
  EXPECT_EQ(page("members")->contexts[1], kit::Json::object());
}

TEST_F(MainWindowTest, LockNeedsAWayToUnlock) {
  sign_in({"*"});
  open();
  window_->lock_studio();
  EXPECT_FALSE(window_->locked());
  // The refusal also takes the user to the page where the PIN can be set up.
  EXPECT_EQ(window_->current_page(), QString("settings"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            "Studio sperren: Für dieses Discord-/Gastkonto muss zuerst unter Einstellungen eine "
            "lokale Studio-PIN eingerichtet werden.");

  // Stored outside the window, so the window already open finds it at the next lock_studio(), and
  // it would outlast this test if it were not cleared at the end.
  services::LocalPin::set("123456");
  window_->change_module("chat");
  window_->lock_studio();
  EXPECT_TRUE(window_->locked());
  EXPECT_FALSE(window_->lock_screen()->isHidden());
  // The lock screen has to cover the whole central widget, or part of a page would stay readable.
  EXPECT_EQ(window_->lock_screen()->geometry(), window_->centralWidget()->rect());
  EXPECT_EQ(window_->statusBar()->currentMessage(), "KavoDrell Studio ist gesperrt.");
  // Emitting the signal skips the entry of the PIN; what is tested is the window's answer to a
  // successful unlock.
  Q_EMIT window_->lock_screen()->unlocked();
  EXPECT_FALSE(window_->locked());
  EXPECT_EQ(window_->statusBar()->currentMessage(), "KavoDrell Studio wurde entsperrt.");
  services::LocalPin::clear();
}

// The window goes inside one of its boxes: nothing of it is touched afterwards and nothing that
// would have followed the box runs. Without that, a page that cannot be built is reported once.
TEST_F(MainWindowTest, AWindowClosedInsideItsBoxTouchesNothingAfterIt) {
  struct Case {
    const char* name;
    bool close;
    const char* box;
  };
  // The title names the box at which the window is destroyed and also picks the steps that raise
  // it. The last two cases share a title and differ only in whether the window survives its box.
  const std::vector<Case> cases = {
      {"the box that the studio cannot be locked", true, "Studio sperren"},
      {"a box kept while locked, shown at the unlock", true, "Chat"},
      {"the box of a page that cannot be built", true, "KavoDrell Studio"},
      {"the box of a page that cannot be built, left open", false, "KavoDrell Studio"},
  };
  PageFactories factories = all_pages();
  // Replaces the working members factory, so the failure happens while the window is navigating
  // with a context.
  factories["members"] = []() -> std::unique_ptr<StudioPage> {
    throw std::runtime_error("kaputt");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in({"*"});
    open(factories);
    const QString box = QString::fromUtf8(c.box);
    std::vector<QString> shown;
    dialogs::MessageBoxes::set_handler(
        [&](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString&) {
          shown.push_back(title);
          // Destroys the window while one of its own methods is still waiting for the box to
          // return; any later use of its members there would touch freed memory.
          if (c.close && title == box) window_.reset();
        });
    if (box == "Studio sperren") {
      window_->lock_studio();
    } else if (box == "Chat") {
      services::LocalPin::set("123456");
      window_->lock_studio();
      dialogs::MessageBoxes::warning(page("chat"), "Chat", "Nachricht nicht gesendet.");
      Q_EMIT window_->lock_screen()->unlocked();
      services::LocalPin::clear();
    } else {
      window_->navigate_with_context("members", {{"query", "Max"}});
    }
    // Exactly one title in each case: a second one would mean that code after the box still ran or
    // that the failure was reported twice.
    EXPECT_EQ(shown, std::vector<QString>{box});
    EXPECT_EQ(window_ == nullptr, c.close);
    window_.reset();
    // The handler refers to locals of this round, so it is removed before they go out of scope.
    dialogs::MessageBoxes::set_handler(nullptr);
  }
}

// A page's box raised while the studio is locked waits for the unlock: nothing shows over the lock
// screen, and a box whose page went meanwhile is dropped.
TEST_F(MainWindowTest, BoxesRaisedWhileLockedWaitForTheUnlock) {
  sign_in({"*"});
  open();
  services::LocalPin::set("123456");
  window_->lock_studio();
  ASSERT_TRUE(window_->locked());
  dialogs::MessageBoxes::warning(page("chat"), "Chat", "Nachricht nicht gesendet.");
  auto gone = std::make_unique<QWidget>();
  dialogs::MessageBoxes::information(gone.get(), "Weg", "Diese Seite gibt es nicht mehr.");
  // The box's parent dies between the request and the unlock, so the waiting entry must notice
  // that instead of using the old pointer.
  gone.reset();
  EXPECT_TRUE(boxes_.empty());
  Q_EMIT window_->lock_screen()->unlocked();
  EXPECT_EQ(boxes_, std::vector<QString>{"Chat: Nachricht nicht gesendet."});
  // After the unlock boxes are shown at once again; the count goes from 1 to 2 without another
  // unlock.
  dialogs::MessageBoxes::warning(page("chat"), "Chat", "Sofort.");
  EXPECT_EQ(boxes_.size(), 2u);
  services::LocalPin::clear();
}

// An update found while the studio is locked (by hand, or resumed locked at the start) is offered
// only after the unlock, never over the lock screen.
TEST_F(MainWindowTest, TheUpdateOfferWaitsForTheUnlock) {
  // Versions of the update dialogs that are visible now. A hidden dialog does not count as an
  // offer, and window_ is read at each call, so the lambda works for both rounds.
  const auto offers = [this] {
    std::vector<std::string> versions;
    for (const auto* dialog : window_->findChildren<services::UpdateDialog*>()) {
      if (dialog->isVisible()) versions.push_back(dialog->descriptor().value("version", ""));
    }
    return versions;
  };
  services::LocalPin::set("123456");
  for (const bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "resumed locked" : "locked by hand");
    sign_in({"*"});
    open();
    window_->show();
    if (resumed) {
      // Locks through the path taken at start-up, with a default saved state, in place of the lock
      // by hand.
      window_->resume_lock(link::SavedSessionState{});
    } else {
      window_->lock_studio();
    }
    ASSERT_TRUE(window_->locked());
    Q_EMIT window_->update_service()->update_available(
        kit::Json{{"available", true}, {"version", "99.0"}, {"channel", "stable"}});
    // Gives an offer that was merely queued the chance to appear, so that an empty list means it
    // is really being held back.
    QCoreApplication::processEvents();
    EXPECT_TRUE(offers().empty());
    Q_EMIT window_->lock_screen()->unlocked();
    EXPECT_EQ(offers(), std::vector<std::string>{"99.0"});
    // Ends this round's window before the next is built, so its dialogs and timers cannot reach
    // into the second round.
    window_.reset();
  }
  services::LocalPin::clear();
}

// Builds a canned reply for the fake server; the tests use it for other paths than the session
// list too.
kd::test::FakeResponse sessions_answer(int status, const std::string& body) {
  kd::test::FakeResponse response;
  response.status = status;
  response.body = body;
  return response;
}

TEST(MainWindowIdleMinutes, ValuesReadAsWholeMinutes) {
  struct Case {
    kit::Json value;
    int minutes;
  };
  // Text is trimmed, and blank text means 0; fractions are cut, so 2.9 gives 2. Unreadable text
  // and null fall back to 15, and the negative values give -1. The ceiling is 35791 because 35791
  // × 60000 = 2,147,460,000 ms still fits a signed 32-bit integer, whose limit is 2,147,483,647,
  // while one minute more does not.
  const std::vector<Case> cases = {
      {0, 0},           {1, 1},         {"", 0},
      {"  ", 0},        {" 5 ", 5},     {2.9, 2},
      {"2.9", 2},       {"2.5", 2},     {"x", 15},
      {"nan", 15},      {nullptr, 15},  {-3, -1},
      {"-2", -1},       {35791, 35791}, {71583, 35791},
      {"71583", 35791}, {1e12, 35791},  {std::uint64_t{1} << 63, 35791},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(views::main_window::auto_lock_minutes(c.value), c.minutes);
  }
}

TEST_F(MainWindowTest, IdleLockFollowsThePreferenceAndRestsWhileLocked) {
  sign_in({"*"});
  preferences({{"auto_lock_minutes", 0}});
  open();
  // Zero minutes switches the idle lock off, so the timer does not run at all.
  EXPECT_FALSE(window_->idle_timer()->isActive());

  preferences({{"auto_lock_minutes", 1}});
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  // The preference was changed with the window already open. The key press counts as activity, and
  // it is this activity that makes the window pick up the new value and start the timer with 1 ×
  // 60000 ms.
  QCoreApplication::sendEvent(window_->sidebar(), &press);
  ASSERT_TRUE(window_->idle_timer()->isActive());
  EXPECT_EQ(window_->idle_timer()->interval(), 60000);

  services::LocalPin::set("123456");
  window_->lock_studio();
  ASSERT_TRUE(window_->locked());
  // Stopped by hand so that a restart by the next key press would show; input while locked must
  // not arm the timer.
  window_->idle_timer()->stop();
  QCoreApplication::sendEvent(window_->sidebar(), &press);
  EXPECT_FALSE(window_->idle_timer()->isActive());

  Q_EMIT window_->lock_screen()->unlocked();
  EXPECT_TRUE(window_->idle_timer()->isActive());

  // The timer's expiry goes through the same lock.
  window_->idle_timer()->start(0);
  // The expiry arrives through the event loop, so events are processed until the lock shows. The
  // limit of 100 rounds makes a failure end the test instead of hanging it.
  for (int i = 0; i < 100 && !window_->locked(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(window_->locked());
  services::LocalPin::clear();
}

TEST_F(MainWindowTest, IdleMinutesBeyondWhatTheTimerCountsArmTheLongestInterval) {
  sign_in({"*"});
  // 71,583 minutes in milliseconds wrap a 32-bit timer round to about 13 s.
  preferences({{"auto_lock_minutes", 71583}});
  open();
  ASSERT_TRUE(window_->idle_timer()->isActive());
  EXPECT_EQ(window_->idle_timer()->interval(), 35791 * 60000);
  // 71583 × 60000 is 4,294,980,000, which less 2^32 leaves 12,704 ms. A remaining time above 13000
  // therefore rules out the wrapped value.
  EXPECT_GT(window_->idle_timer()->remainingTime(), 13000);
}

TEST_F(MainWindowTest, NothingBehindTheLockScreenTakesTheFocus) {
  sign_in({"*"});
  services::LocalPin::set("123456");
  open();
  window_->show();
  window_->activateWindow();
  // Keyboard focus exists only in an active window; without this wait focusWidget() could be null
  // below.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  window_->change_module("chat");
  // Puts the focus on a page's field first, so the lock has to take it away and not merely keep it
  // from moving there.
  page("chat")->field->setFocus();

  window_->lock_studio();
  ASSERT_TRUE(window_->locked());
  EXPECT_FALSE(window_->sidebar()->isEnabled());
  EXPECT_FALSE(window_->stack()->isEnabled());
  lock::LockScreen* screen = window_->lock_screen();
  // Tab is pressed several times to follow the focus chain round. Each stop must lie inside the
  // lock screen; the disabled sidebar and stack cannot take focus.
  for (int press = 0; press < 8; ++press) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(screen->isAncestorOf(focus)) << press << " " << focus->metaObject()->className();
    QTest::keyClick(focus, Qt::Key_Tab);
  }

  Q_EMIT screen->unlocked();
  EXPECT_TRUE(window_->sidebar()->isEnabled());
  EXPECT_TRUE(window_->stack()->isEnabled());
  services::LocalPin::clear();
}

TEST_F(MainWindowTest, AnOpenGlobalSearchClosesAtTheIdleLock) {
  sign_in({"*"});
  services::LocalPin::set("123456");
  open();
  window_->show();
  window_->open_global_search();
  // A guarded pointer, because the lock may delete the dialog as well as close it; the check below
  // accepts either.
  QPointer<dialogs::GlobalSearchDialog> search = window_->findChild<dialogs::GlobalSearchDialog*>();
  ASSERT_TRUE(search && search->isVisible());
  // Makes the idle timer expire at the next turn of the event loop, so the lock comes from the
  // timer, as it would with the user away and the dialog open.
  window_->idle_timer()->start(0);
  ASSERT_TRUE(eventually([this] { return window_->locked(); }));
  EXPECT_TRUE(!search || !search->isVisible());
  services::LocalPin::clear();
}

TEST_F(MainWindowTest, TheUserMenuOpensAtItsPointOnTheScreen) {
  sign_in({"*"});
  open();
  // Away from the screen's corner, so window and screen coordinates differ.
  window_->move(40, 30);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  QWidget* panel = window_->sidebar()->user_panel();
  window_->show_user_menu();
  QWidget* menu = window_->user_menu();
  ASSERT_TRUE(menu->isVisible());
  // Only for a top-level widget is geometry() in screen coordinates, which the comparison below
  // relies on.
  ASSERT_TRUE(menu->isWindow());
  const QPoint corner = panel->mapToGlobal(panel->rect().topRight());
  const int bottom = panel->mapToGlobal(panel->rect().bottomRight()).y();
  const QRect area = panel->screen()->availableGeometry();
  // Ten pixels right of the panel, but kept 8 pixels inside the screen's right edge.
  const int x = std::min(corner.x() + 10, area.right() - 8 - menu->width());
  // Lines up the menu's bottom edge with the panel's. QRect's bottom is the last row inside, hence
  // the 1: with bottom 599 and height 200 the menu starts at 400 and covers 400 to 599. The top
  // stays at least 8 pixels below the screen's usable edge.
  const int y = std::max(bottom - menu->height() + 1, area.top() + 8);
  EXPECT_EQ(menu->geometry().topLeft(), QPoint(x, y));
  // A second call with the menu open closes it.
  window_->show_user_menu();
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(MainWindowTest, GlobalSearchOpensOnlyWhenSignedInAndUnlocked) {
  // Looks the dialogs up afresh at each call, so it sees those created since the last one.
  const auto dialogs = [this] { return window_->findChildren<dialogs::GlobalSearchDialog*>(); };
  open();
  EXPECT_EQ(window_->global_search_action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
  window_->global_search_action()->trigger();
  EXPECT_TRUE(dialogs().empty());  // nobody signed in

  sign_in({"*"});
  services::LocalPin::set("123456");
  window_->lock_studio();
  window_->global_search_action()->trigger();
  EXPECT_TRUE(dialogs().empty());
  Q_EMIT window_->lock_screen()->unlocked();
  window_->global_search_action()->trigger();
  ASSERT_EQ(dialogs().size(), 1);
  EXPECT_TRUE(dialogs()[0]->isModal());

  // The chosen hit is the context of the page it opens.
  Q_EMIT dialogs()[0]->navigation_requested("members", kit::Json{{"query", "Max"}});
  EXPECT_EQ(window_->current_page(), QString("members"));
  ASSERT_EQ(page("members")->contexts.size(), 1u);
  EXPECT_EQ(page("members")->contexts[0].at("query"), "Max");
  dialogs()[0]->close();
  services::LocalPin::clear();
}

TEST_F(MainWindowTest, TheUpdateCheckFollowsItsPreference) {
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic);
    preferences({{"automatic_update_check", automatic}});
    open();
    EXPECT_EQ(window_->update_timer()->isActive(), automatic);
    // Interval and single shot are set whatever the preference says; the preference decides only
    // whether the timer is started.
    EXPECT_EQ(window_->update_timer()->interval(), 4000);
    EXPECT_TRUE(window_->update_timer()->isSingleShot());
  }
}

TEST_F(MainWindowTest, ConnectionOutcomesReachTheStatusBarAndTheMonitor) {
  sign_in({"*"});
  open();
  link::ConnectionMonitor* monitor = window_->connection_monitor();
  ASSERT_EQ(monitor->parent(), window_.get());
  // Emitted by hand, so no request is made; the status bar and the failure count both have to
  // follow from the signal alone.
  Q_EMIT monitor->changed(false, kit::Json("VPS-Steuerung nicht erreichbar"));
  EXPECT_EQ(window_->statusBar()->currentMessage(),
            "KavoDrell-VPS vorübergehend nicht erreichbar · bestätigte Offline-Daten bleiben "
            "sichtbar");
  EXPECT_EQ(monitor->failures(), 1);
  Q_EMIT monitor->changed(true, kit::Json::object());
  EXPECT_EQ(window_->statusBar()->currentMessage(),
            "KavoDrell-VPS verbunden · Hintergrundsynchronisation aktiv");
  EXPECT_EQ(monitor->failures(), 0);
}

TEST_F(MainWindowTest, AGuestSeesNoUnreachableNotice) {
  connect();
  core::SessionManager::login_guest();
  open();
  // Calls the check directly instead of waiting for the monitor's own schedule.
  window_->connection_monitor()->check();
  window_->connection_monitor()->wait_for_check();
  // The outcome of a check may come back through the event loop; two rounds also cover an event
  // posted while the first is handled.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->statusBar()->currentMessage().contains("nicht erreichbar"));
  // The missing notice is not enough: for a guest the health request itself must not be sent.
  EXPECT_TRUE(server_.requests_to("GET", "/health").empty());
}

TEST_F(MainWindowTest, TheFirstRunWizardHandsOverToTheStartupRun) {
  sign_in({"*"});
  open();
  window_->change_module("onboarding");
  // Puts the sidebar in the disabled state, so the check at the end proves that the startup run
  // enables it again.
  window_->set_navigation_enabled(false);
  Q_EMIT page("onboarding")->completed();
  startup::LoadingOverlay* overlay = window_->loading_overlay();
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->size(), window_->size());
  QSignalSpy finished(overlay, &startup::LoadingOverlay::finished);
  // wait() reacts to a signal that arrives while it runs, so the startup run must end through the
  // event loop and not inside the completed() emission above. It gives up after 10 seconds.
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(window_->sidebar()->isEnabled());
  EXPECT_EQ(window_->current_page(), QString("dashboard"));
  EXPECT_EQ(window_->statusBar()->currentMessage(), "KavoDrell Studio erfolgreich gestartet.");
}

TEST_F(MainWindowTest, TheDeveloperPageBrowsesTheWindow) {
  if (!core::Developer::ENABLED) GTEST_SKIP() << "developer tools are switched off";
  sign_in({"*"});
  open();
  // Cast straight from the window's page, as the fixture's page() looks for TestPage.
  auto* developer = dynamic_cast<TestDeveloperPage*>(window_->page("developer"));
  ASSERT_NE(developer, nullptr);
  EXPECT_EQ(developer->tree_root, window_.get());
  EXPECT_EQ(developer->inspected, window_.get());
}

// Adds a connected server with one current session to the window fixture. A request for the
// session list is what the tests count as a log-out at the server, and the saved tokens show what
// this device still remembers.
class MainWindowServerTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    connect();
    server_.on("GET", "/v1/auth/sessions",
               sessions_answer(200, R"({"sessions": [{"id": "s1", "current": true}]})"));
  }
  std::size_t session_lookups() const {
    return server_.requests_to("GET", "/v1/auth/sessions").size();
  }
  static bool tokens_saved() {
    // Loads the configuration anew, so the answer reflects what is stored and not what the window
    // holds in memory.
    return !link::RemoteControlConfig::load().session_tokens().first.empty();
  }
  // Signs in as the server's account with every capability; remember decides whether closing the
  // window may keep the tokens.
  static void sign_in_remote(bool remember) {
    core::SessionManager::login_remote(
        kit::Json{{"user", {{"id", "u1"}, {"username", "max"}}}, {"capabilities", {"*"}}},
        remember);
  }
};

TEST_F(MainWindowServerTest, LogoutEndsTheServerSessionOnce) {
  sign_in_remote(true);
  open();
  // Pages are built when first needed; the pool owners among them that were built are stopped,
  // a page never built is not built for it.
  for (const char* key : {"discord", "drellfeed", "encyclopedia"}) ASSERT_NE(page(key), nullptr);
  QSignalSpy requested(window_.get(), &MainWindow::logout_requested);
  window_->logout();
  EXPECT_EQ(session_lookups(), 1u);
  EXPECT_FALSE(tokens_saved());
  EXPECT_FALSE(core::SessionManager::is_logged_in());
  EXPECT_EQ(requested.size(), 1);
  for (const char* key : {"discord", "drellfeed", "encyclopedia"}) {
    EXPECT_EQ(page(key)->shut_down, 1) << key;
  }
  // built_page() is needed here: page() would build the page and make the check pointless.
  EXPECT_EQ(window_->built_page("documents"), nullptr);
  EXPECT_EQ(page("chat")->shut_down, 0);
}

TEST_F(MainWindowServerTest, OpenedPagesButTheDashboardAreReported) {
  server_.on("POST", "/v1/dashboard/recent/chat", sessions_answer(200, "{}"));
  sign_in_remote(true);
  open();
  window_->change_module("dashboard");
  window_->change_module("chat");
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(5)));
  link::StudioAudit::drain();
  // The report is sent in the background, so the server is polled for up to 50 × 20 ms, one
  // second, before the count is taken.
  for (int i = 0; i < 50 && server_.requests_to("POST", "/v1/dashboard/recent/chat").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(server_.requests_to("POST", "/v1/dashboard/recent/chat").size(), 1u);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/dashboard/recent/dashboard").empty());
}

TEST_F(MainWindowServerTest, CloseKeepsOnlyARememberedSession) {
  struct Case {
    const char* name;
    bool guest;
    bool remember;
    bool kept;
    std::size_t lookups;
  };
  // The guest's close clears the saved session too, but never sends its tokens.
  const std::vector<Case> cases = {
      {"remembered", false, true, true, 0},
      {"not remembered", false, false, false, 1},
      {"guest", true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A round that clears the tokens leaves nothing for the next one to keep or clear, so the
    // connection is set up anew each time.
    connect();
    // The server is shared by all rounds; without this the lookup of an earlier round would be
    // counted again.
    server_.clear_requests();
    if (c.guest) {
      core::SessionManager::login_guest();
    } else {
      sign_in_remote(c.remember);
    }
    open();
    window_->close();
    EXPECT_EQ(tokens_saved(), c.kept);
    EXPECT_EQ(session_lookups(), c.lookups);
  }
}

TEST_F(MainWindowServerTest, TokensAreClearedWhenTheServerFails) {
  // Takes the place of the good answer given in SetUp, so the session lookup at close fails. The
  // tokens must go all the same, or an account not remembered would stay on the device.
  server_.on("GET", "/v1/auth/sessions", sessions_answer(500, R"({"detail": "kaputt"})"));
  sign_in_remote(false);
  open();
  window_->close();
  EXPECT_FALSE(tokens_saved());
}

TEST_F(MainWindowServerTest, AGuestNeverSendsTheRememberedAccountsToken) {
  server_.on("POST", "/v1/dashboard/recent/chat", sessions_answer(200, "{}"));
  core::SessionManager::login_guest();
  open();
  // Opening a page would be reported to the server for a signed-in account, which makes it one of
  // the two places where the saved token could slip out; the log-out is the other.
  window_->change_module("chat");
  window_->logout();
  window_.reset();  // drains the recent-page notice
  link::StudioAudit::drain();
  for (const auto& request : server_.requests()) {
    // access-1 is the bearer token of the remembered account. Every request is checked, whatever
    // its path, so one sent from an unexpected place fails the test too.
    EXPECT_NE(request.bearer(), "access-1") << request.method << " " << request.path;
  }
  EXPECT_EQ(session_lookups(), 0u);
  // The log-out still forgets the saved session on this device.
  EXPECT_FALSE(tokens_saved());
}

}  // namespace
}  // namespace kd::studio::test
