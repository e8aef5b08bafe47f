#pragma once

// The studio's start: prepares the local database and settings (also the bot's settings registry,
// through the kernel facade, so settings.json exists from the first start), applies the theme,
// plays the start sound, then restores the saved server session straight into the main window or
// shows the login window. It stays alive for the whole run and switches between the two windows.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <optional>
#include <string>

#include "link/remote_config.hpp"
#include "studio/views/main_window/studio_page.hpp"

namespace kd::studio::login {
class LoginWindow;
}
namespace kd::studio::views::main_window {
class MainWindow;
}

namespace kd::studio::bootstrap {

class Bootstrap final : public QObject {
  Q_OBJECT
 public:
  // The pages the main window builds, one factory per key.
  explicit Bootstrap(views::main_window::PageFactories pages = {});
  ~Bootstrap() override;

  // Written only when missing, in this order: (category, key, value).
  static constexpr const char* SETTINGS_DEFAULTS[][3] = {
      {"ui", "theme", "dark"},
      {"ui", "language", "de"},
      {"media", "thumbnail_size", "180"},
      {"discord", "autostart", "false"},
  };

  // studio-startfehler.log in the per-user logs folder.
  static std::filesystem::path start_failure_log();

  // The start sequence, on the GUI thread before the event loop. Failures of the database, the
  // settings defaults, the theme and the start sound are not caught.
  void run();
  // Builds and shows the main window; a failed build is reported and leaves the login window.
  void show_main_window();
  // Closes the main window and shows a fresh login window.
  void show_login();

  // The open main window and the open login window, or nothing.
  views::main_window::MainWindow* window() const;
  login::LoginWindow* login() const;

 private:
  bool restore_session();

  views::main_window::PageFactories pages_;
  // A restored session that was locked: the main window opens at the lock screen.
  std::optional<link::SavedSessionState> resumed_lock_;
  QPointer<views::main_window::MainWindow> window_;
  QPointer<login::LoginWindow> login_;
};

// The report of the exception being handled: its type, its message and those of the exceptions
// nested in it, one per line. Call only inside a catch block.
std::string current_error_report();

}  // namespace kd::studio::bootstrap
