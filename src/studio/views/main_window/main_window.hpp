#pragma once

// The studio's working window after sign-in: the navigation sidebar beside a stack of every page,
// the status bar, the user menu, the lock screen with the idle lock, the Ctrl+K search, the update
// check, the connection status, the start-up run after the first-run wizard, log-out and the
// clean-up on close.

#include <QMainWindow>
#include <QString>

#include <map>
#include <optional>

#include "link/worker_pool.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QStackedWidget;
class QCloseEvent;
class QResizeEvent;
class QShowEvent;
class QAction;
class QTimer;

namespace kd::link {
class ConnectionMonitor;
struct SavedSessionState;
}  // namespace kd::link
namespace kd::studio::services {
class UpdateService;
}
namespace kd::studio::startup {
class LoadingOverlay;
class StartupPipeline;
}  // namespace kd::studio::startup

namespace kd::studio::lock {
class LockScreen;
}
namespace kd::studio::widgets::navigation {
class KDSidebar;
}
namespace kd::studio::widgets::user {
class KDUserMenu;
}

namespace kd::studio::views::main_window {

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the pages that report to the window before they are opened (the home page, the pages
  // behind the sidebar's badges, and for a server account with "discord.read" the Discord page,
  // whose bot poll starts with it); a page among them that fails to build fails the window. Every
  // other page is built, once, when it is first needed. No page loads yet: each loads when it is
  // first opened (the start page when the window shows).
  explicit MainWindow(const PageFactories& factories, QWidget* parent = nullptr);
  ~MainWindow() override;

  void change_module(const QString& key);
  void navigate_with_context(const QString& key, const NavigationContext& context);
  void show_page(const QString& key);
  // The key of the page on top, or nothing.
  std::optional<QString> current_page() const;
  void refresh_current_page();
  void open_profile();
  void open_settings();
  void show_user_menu();
  // Closes the window's open dialogs and disables the sidebar and the pages until the unlock. The
  // lock is kept with a server session, so neither closing the window nor a crash gets past it.
  void lock_studio();
  // A start whose session was locked: the lock screen at once, with the failed tries and the wait
  // of the earlier run.
  void resume_lock(const link::SavedSessionState& state);
  // A local PIN is set or the server account has a password: something can unlock the studio.
  static bool can_lock();
  // While locked, the sidebar follows the flag at the unlock.
  void set_navigation_enabled(bool enabled);
  void set_status(const QString& text);
  void show_start_page();
  // Nothing unless somebody is signed in and the studio is unlocked; else the modal search.
  void open_global_search();
  // The start-up run after the first-run wizard: the loading overlay with the pipeline, then
  // finish_startup.
  void on_onboarding_completed();
  void finish_startup();
  void logout();
  // Re-reads auto_lock_minutes and arms the idle lock for that many minutes (none at 0 or while
  // locked).
  void _restart_auto_lock_timer();

  // The page of that key, built now if it was not yet; nullptr without a factory or when it
  // cannot be built (logged).
  StudioPage* page(const QString& key);
  // The page only if it has been built.
  StudioPage* built_page(const QString& key) const;
  bool locked() const { return locked_; }
  widgets::navigation::KDSidebar* sidebar() const { return sidebar_; }
  widgets::user::KDUserMenu* user_menu() const { return user_menu_; }
  lock::LockScreen* lock_screen() const { return lock_screen_; }
  QStackedWidget* stack() const { return stack_; }
  QTimer* idle_timer() const { return idle_timer_; }
  // Single-shot, 4000 ms, armed at build when the automatic update check is on.
  QTimer* update_timer() const { return update_timer_; }
  services::UpdateService* update_service() const { return update_service_; }
  link::ConnectionMonitor* connection_monitor() const { return monitor_; }
  QAction* global_search_action() const { return search_action_; }
  startup::LoadingOverlay* loading_overlay() const { return overlay_; }
  startup::StartupPipeline* startup_pipeline() const { return pipeline_; }

 Q_SIGNALS:
  void logout_requested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The first show opens the start page (its first load).
  void showEvent(QShowEvent* event) override;
  // Any input anywhere in the application re-arms the idle lock while unlocked.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connect_shell();
  StudioPage* build_page(const QString& key);
  // What the window takes from a page it has just built.
  void connect_page(const QString& key, StudioPage* page);
  void fit_lock_screen();
  void lock_now();
  void on_unlocked();
  // Keeps the locked flag and the back-off with a server session's tokens.
  void save_lock_state();
  // Clears this device's tokens at once and has the server end their session in the background.
  void end_session_behind_lock();
  void on_connection_changed(bool online, const kit::Json& value);
  void show_update(const kit::Json& descriptor);

  // The factories of the window's pages, and the pages built so far.
  PageFactories factories_;
  std::map<QString, StudioPage*> pages_;
  QWidget* central_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  widgets::navigation::KDSidebar* sidebar_ = nullptr;
  widgets::user::KDUserMenu* user_menu_ = nullptr;
  lock::LockScreen* lock_screen_ = nullptr;
  QTimer* idle_timer_ = nullptr;
  QTimer* update_timer_ = nullptr;
  services::UpdateService* update_service_ = nullptr;
  link::ConnectionMonitor* monitor_ = nullptr;
  QAction* search_action_ = nullptr;
  // A window of its own while the window lives; made its child at close.
  startup::LoadingOverlay* overlay_ = nullptr;
  startup::StartupPipeline* pipeline_ = nullptr;
  bool locked_ = false;
  // An update offered while the studio was locked: shown at the unlock, never over the lock screen.
  std::optional<kit::Json> pending_update_;
  // The lock state could not be kept: a close while locked ends the server session instead.
  bool lock_saved_ = true;
  bool navigation_enabled_ = true;
  bool filtering_ = false;
  bool started_ = false;
  // Past the constructor: a page that cannot be built is reported to the user.
  bool constructed_ = false;
  // The recent-page notices and the sign-out behind a lock that could not be kept; broken off
  // when the window goes.
  link::WorkerPool notices_;
};

// Ends this device's server session and clears its saved tokens; when the server cannot be
// reached, or no client can be built, the tokens are cleared all the same. Never throws.
void end_server_session();

// The most idle minutes whose milliseconds Qt's timer can count (an int).
constexpr int MAX_AUTO_LOCK_MINUTES = 35791;

// auto_lock_minutes as a whole number from -1 to MAX_AUTO_LOCK_MINUTES: an empty value counts as
// 0, a decimal (also as text) is cut to its whole minutes, a value that is no number keeps the
// default of 15.
int auto_lock_minutes(const kit::Json& value);

}  // namespace kd::studio::views::main_window
