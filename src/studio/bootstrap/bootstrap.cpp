#include "studio/bootstrap/bootstrap.hpp"

#include <cxxabi.h>

#include <QString>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

#include "core/application/kernel.hpp"
#include "core/database/database_manager.hpp"
#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "core/settings/settings_service.hpp"
#include "core/system/paths.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/login/login_window.hpp"
#include "studio/services/sound_service.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"

namespace kd::studio::bootstrap {

namespace {

std::string demangled(const std::type_info* type) {
  if (type == nullptr) return "unbekannter Fehler";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

void describe(const std::exception& error, std::string& report, int depth) {
  report += depth == 0 ? "" : "verursacht durch: ";
  report += demangled(&typeid(error)) + ": " + error.what() + "\n";
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    describe(cause, report, depth + 1);
  } catch (...) {
    report += "verursacht durch: " + demangled(abi::__cxa_current_exception_type()) + "\n";
  }
}

}  // namespace

std::string current_error_report() {
  std::string report;
  try {
    throw;
  } catch (const std::exception& error) {
    describe(error, report, 0);
  } catch (...) {
    report = demangled(abi::__cxa_current_exception_type()) + "\n";
  }
  return report;
}

Bootstrap::Bootstrap(views::main_window::PageFactories pages) : pages_(std::move(pages)) {}

Bootstrap::~Bootstrap() {
  delete window_.data();
  delete login_.data();
}

views::main_window::MainWindow* Bootstrap::window() const { return window_; }

login::LoginWindow* Bootstrap::login() const { return login_; }

std::filesystem::path Bootstrap::start_failure_log() {
  return core::KDPaths::logs() / "studio-startfehler.log";
}

void Bootstrap::run() {
  core::database::DatabaseManager::initialize();
  for (const auto& [category, key, value] : SETTINGS_DEFAULTS) {
    if (!core::settings::SettingsService::exists(category, key)) {
      core::settings::SettingsService::set_value(category, key, value);
    }
  }
  try {
    // The bot's settings registry: its first use writes settings.json with the defaults.
    core::Kernel::settings();
  } catch (const std::exception& error) {
    // The studio itself does not read these settings; the next use tries again.
    core::Logger::warning(std::string("Die Bot-Einstellungen konnten nicht geladen werden: ") +
                          error.what());
  }
  theme::ThemeManager::apply_theme();
  services::SoundService::instance().play(QStringLiteral("startup"));
  if (restore_session()) {
    show_main_window();
    return;
  }
  show_login();
}

bool Bootstrap::restore_session() {
  resumed_lock_.reset();
  // A start holds no session yet: the saved tokens are asked for their own session, never sent
  // on behalf of one the process already had.
  try {
    core::SessionManager::logout();
  } catch (...) {
  }
  // The one server call on the GUI thread: nothing is shown until the saved session is known.
  try {
    const link::SavedSessionState state = link::RemoteControlConfig::load().session_state();
    if (!state.remembered) {
      // Tokens of a sign-in that was not to be remembered, left by a crash or a power cut: they
      // are removed, not used.
      views::main_window::end_server_session();
    } else {
      const kit::Json answer = link::RemoteControlClient::from_saved_config().session_info();
      core::SessionManager::login_remote(answer, true);
      if (!state.locked) return true;
      if (views::main_window::MainWindow::can_lock()) {
        resumed_lock_ = state;
        return true;
      }
      // Locked, and nothing could unlock it any more: a new sign-in is the only way in.
      views::main_window::end_server_session();
    }
  } catch (...) {
    // No saved session, no answer, a refusal or an answer that is no session: the login window
    // follows. The saved tokens stay for the next try.
  }
  try {
    core::SessionManager::logout();
  } catch (...) {
  }
  return false;
}

void Bootstrap::show_main_window() {
  std::unique_ptr<views::main_window::MainWindow> built;
  try {
    built = std::make_unique<views::main_window::MainWindow>(pages_);
  } catch (...) {
    resumed_lock_.reset();
    const std::filesystem::path log = start_failure_log();
    try {
      const std::string report =
          "Das Hauptfenster konnte nicht aufgebaut werden.\n" + current_error_report();
      kit::atomic_write(log, report);
    } catch (...) {
      // The box below still tells the user; only the report is missing.
    }
    dialogs::MessageBoxes::critical(
        login_, QStringLiteral("KavoDrell Studio konnte nicht gestartet werden"),
        QStringLiteral("Das Hauptfenster konnte nicht aufgebaut werden.\n\nFehlerbericht:\n") +
            QString::fromStdString(log.string()));
    if (login_ == nullptr) {
      show_login();
    } else {
      login_->allow_new_sign_in();
    }
    return;
  }
  window_ = built.release();
  window_->setAttribute(Qt::WA_DeleteOnClose);
  // Locked before the window shows: not a moment of the pages without the lock screen.
  if (resumed_lock_) window_->resume_lock(*resumed_lock_);
  resumed_lock_.reset();
  connect(window_, &views::main_window::MainWindow::logout_requested, this, &Bootstrap::show_login);
  theme::ThemeManager::apply_theme();
  window_->show();
  services::SoundService::instance().play(QStringLiteral("login"));
  if (login_ != nullptr) {
    login::LoginWindow* old = login_;
    login_ = nullptr;
    old->close();
  }
}

void Bootstrap::show_login() {
  if (window_ != nullptr) {
    views::main_window::MainWindow* old = window_;
    window_ = nullptr;
    // A log-out has closed it already; closing twice would end the session twice.
    if (old->isVisible()) old->close();
  }
  login_ = new login::LoginWindow();
  login_->setAttribute(Qt::WA_DeleteOnClose);
  connect(login_, &login::LoginWindow::login_success, this, &Bootstrap::show_main_window);
  login_->show();
}

}  // namespace kd::studio::bootstrap
