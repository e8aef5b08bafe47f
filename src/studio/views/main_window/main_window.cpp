#include "studio/views/main_window/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/application/app_info.hpp"
#include "core/application/kernel.hpp"
#include "core/identity/login_service.hpp"
#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "kit/json.hpp"
#include "link/connection_monitor.hpp"
#include "link/remote_client.hpp"
#include "link/remote_config.hpp"
#include "link/studio_audit.hpp"
#include "link/user_preferences.hpp"
#include "studio/dialogs/global_search_dialog.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/lock/lock_screen.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/services/program_files.hpp"
#include "studio/services/sound_service.hpp"
#include "studio/services/update_service.hpp"
#include "studio/startup/loading_overlay.hpp"
#include "studio/startup/startup_pipeline.hpp"
#include "studio/views/main_window/navigation_table.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/user/kd_user_menu.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"

namespace kd::studio::views::main_window {

namespace {

bool server_session() { return core::SessionManager::source() == "remote"; }

// The pages that own worker pools, in the order they are stopped.
constexpr const char* kShutdownPages[] = {"discord", "drellfeed", "encyclopedia", "documents"};

// Whether the session holds the capability that shows the page's sidebar button.
bool button_shown(const QString& key) {
  for (const NavigationEntry& entry : NAVIGATION_TABLE()) {
    if (entry.key == key) {
      return entry.capability.isEmpty() ||
             core::SessionManager::allows(entry.capability.toStdString());
    }
  }
  return false;
}

// The pages that report to the window before they are opened, built with the window: the start
// page, the pages behind the badges, and the Discord page, whose bot poll runs from sign-in
// whichever page is shown, for an account of a server session that may see it (a guest or a local
// session sends nothing for it). Every other page is built when it is first needed.
bool built_with_the_window(const QString& key) {
  if (key == QLatin1String("dashboard") || key == QLatin1String("workflows") ||
      key == QLatin1String("chat") || key == QLatin1String("notifications")) {
    return true;
  }
  return key == QLatin1String("discord") && server_session() && !core::SessionManager::is_guest() &&
         button_shown(key);
}

}  // namespace

void end_server_session() {
  try {
    link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
    client.logout_current();
    return;
  } catch (...) {
    // Not reported: the saved tokens are cleared below in any case.
  }
  try {
    link::RemoteControlConfig::load().clear_session();
  } catch (...) {
  }
}

MainWindow::MainWindow(const PageFactories& factories, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(core::AppInfo::NAME.data(),
                                   static_cast<qsizetype>(core::AppInfo::NAME.size())));
  const QString icon =
      services::to_qstring(services::ProgramFiles::resources() / "icons" / "studio.ico");
  if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
  resize(1600, 900);
  setMinimumSize(1200, 700);

  QStringList keys;
  for (const QString& key : PAGE_ORDER()) {
    if (factories.count(key) != 0 && factories.at(key)) keys.append(key);
  }

  central_ = new QWidget(this);
  auto* row = new QHBoxLayout(central_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new widgets::navigation::KDSidebar(navigation_groups(keys));
  sidebar_->apply_access(core::SessionManager::permissions());
  row->addWidget(sidebar_);
  stack_ = new QStackedWidget(central_);
  row->addWidget(stack_, 1);
  setCentralWidget(central_);

  for (const QString& key : keys) factories_[key] = factories.at(key);
  connect_shell();
  for (const QString& key : keys) {
    if (!built_with_the_window(key)) continue;
    if (!build_page(key)) {
      throw std::runtime_error("Die Seite „" + key.toStdString() + "“ wurde nicht aufgebaut.");
    }
  }

  statusBar()->showMessage(QStringLiteral("Ready"));
  services::NotificationService::initialize(this);

  user_menu_ = new widgets::user::KDUserMenu(this);
  user_menu_->hide();
  using widgets::user::KDUserMenu;
  connect(user_menu_, &KDUserMenu::profile_requested, this, &MainWindow::open_profile);
  connect(user_menu_, &KDUserMenu::settings_requested, this, &MainWindow::open_settings);
  connect(user_menu_, &KDUserMenu::lock_requested, this, &MainWindow::lock_studio);
  connect(user_menu_, &KDUserMenu::logout_requested, this, &MainWindow::logout);

  overlay_ = new startup::LoadingOverlay();
  overlay_->hide();
  pipeline_ = new startup::StartupPipeline(this);

  show_start_page();

  lock_screen_ = new lock::LockScreen(central_);
  lock_screen_->hide();
  fit_lock_screen();
  connect(lock_screen_, &lock::LockScreen::unlocked, this, &MainWindow::on_unlocked);
  connect(lock_screen_, &lock::LockScreen::attempts_changed, this, &MainWindow::save_lock_state);
  // Boxes raised while the studio is locked wait for the unlock.
  dialogs::MessageBoxes::set_lock_gate([this] { return locked_; });

  idle_timer_ = new QTimer(this);
  idle_timer_->setSingleShot(true);
  connect(idle_timer_, &QTimer::timeout, this, &MainWindow::lock_studio);
  if (QCoreApplication* app = QCoreApplication::instance()) {
    app->installEventFilter(this);
    filtering_ = true;
  }
  _restart_auto_lock_timer();

  update_service_ = new services::UpdateService(this);
  connect(update_service_, &services::UpdateService::update_available, this,
          &MainWindow::show_update);
  update_timer_ = new QTimer(this);
  update_timer_->setSingleShot(true);
  update_timer_->setInterval(4000);
  connect(update_timer_, &QTimer::timeout, update_service_,
          [this] { update_service_->check_async(); });
  if (kit::truthy(link::UserPreferences::get("automatic_update_check", true))) {
    update_timer_->start();
  }

  monitor_ = new link::ConnectionMonitor(this);
  connect(monitor_, &link::ConnectionMonitor::changed, this, &MainWindow::on_connection_changed);

  search_action_ = new QAction(QStringLiteral("Globale Suche"), this);
  search_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  connect(search_action_, &QAction::triggered, this, &MainWindow::open_global_search);
  addAction(search_action_);
  constructed_ = true;
}

MainWindow::~MainWindow() {
  dialogs::MessageBoxes::set_lock_gate({});
  if (filtering_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
  // Closed or not, the overlay goes with the window.
  if (overlay_ != nullptr && overlay_->parent() == nullptr) delete overlay_;
}

int auto_lock_minutes(const kit::Json& value) {
  constexpr int kDefault = 15;
  // Whole minutes (cut towards zero) between -1 (no lock) and what Qt's timer can count.
  const auto whole = [](double minutes) {
    return static_cast<int>(std::clamp(minutes, -1.0, static_cast<double>(MAX_AUTO_LOCK_MINUTES)));
  };
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? static_cast<int>(std::min<std::uint64_t>(
                                            value.get<std::uint64_t>(), MAX_AUTO_LOCK_MINUTES))
                                      : static_cast<int>(std::clamp<std::int64_t>(
                                            value.get<std::int64_t>(), -1, MAX_AUTO_LOCK_MINUTES));
  }
  if (value.is_number_float()) return whole(value.get<double>());
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty()) return 0;
    // "2.5" is the same number as 2.5.
    bool ok = false;
    const double minutes = text.toDouble(&ok);
    return ok && std::isfinite(minutes) ? whole(minutes) : kDefault;
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return kDefault;
}

void MainWindow::_restart_auto_lock_timer() {
  const int minutes = auto_lock_minutes(link::UserPreferences::get("auto_lock_minutes", 15));
  idle_timer_->stop();
  if (minutes > 0 && !locked_) {
    idle_timer_->start(std::chrono::minutes(minutes));
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
      if (!locked_) _restart_auto_lock_timer();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

StudioPage* MainWindow::build_page(const QString& key) {
  const auto factory = factories_.find(key);
  if (factory == factories_.end() || !factory->second) return nullptr;
  // While the window is built, a failing page fails the window (its error goes up as it is);
  // later it is reported and the navigation ends.
  std::unique_ptr<StudioPage> built;
  QString failure = QStringLiteral("Die Seite „%1“ wurde nicht aufgebaut.").arg(key);
  if (!constructed_) {
    built = factory->second();
  } else {
    try {
      built = factory->second();
    } catch (const std::exception& error) {
      failure += QLatin1Char(' ') + QString::fromUtf8(error.what());
    }
  }
  if (!built) {
    core::Logger::error(failure.toStdString());
    if (constructed_) {
      dialogs::MessageBoxes::critical(this, QStringLiteral("KavoDrell Studio"), failure);
    }
    return nullptr;
  }
  StudioPage* raw = built.release();
  stack_->addWidget(raw);
  pages_[key] = raw;
  connect_page(key, raw);
  return raw;
}

void MainWindow::connect_page(const QString& key, StudioPage* target) {
  const auto badge = [this](const char* module) {
    return [this, module = QString::fromLatin1(module)](long long count) {
      sidebar_->set_badge(module, count);
    };
  };
  if (key == QLatin1String("dashboard")) {
    connect(target, &StudioPage::navigation_requested, this, &MainWindow::change_module);
    connect(target, &StudioPage::navigation_context_requested, this,
            &MainWindow::navigate_with_context);
    connect(target, &StudioPage::workflow_badge_changed, this, badge("workflows"));
  } else if (key == QLatin1String("workflows")) {
    connect(target, &StudioPage::navigation_requested, this, &MainWindow::change_module);
    connect(target, &StudioPage::badge_changed, this, badge("workflows"));
  } else if (key == QLatin1String("chat")) {
    connect(target, &StudioPage::unread_changed, this, badge("chat"));
  } else if (key == QLatin1String("notifications")) {
    connect(target, &StudioPage::unread_changed, this, badge("notifications"));
    connect(target, &StudioPage::navigation_requested, this, &MainWindow::change_module);
  } else if (key == QLatin1String("onboarding")) {
    connect(target, &StudioPage::completed, this, &MainWindow::on_onboarding_completed);
  } else if (key == QLatin1String("developer") && core::Developer::ENABLED) {
    if (WidgetInspector* inspector = target->widgets_page()) {
      inspector->populate_tree(this);
      inspector->inspect(this);
    }
  }
}

void MainWindow::connect_shell() {
  using widgets::navigation::KDSidebar;
  connect(sidebar_, &KDSidebar::module_selected, this, &MainWindow::change_module);
  using widgets::user::KDUserPanel;
  KDUserPanel* panel = sidebar_->user_panel();
  connect(panel, &KDUserPanel::menu_requested, this, &MainWindow::show_user_menu);
  connect(panel, &KDUserPanel::profile_requested, this, &MainWindow::open_profile);
  connect(panel, &KDUserPanel::settings_requested, this, &MainWindow::open_settings);
  connect(panel, &KDUserPanel::logout_requested, this, &MainWindow::logout);
  connect(panel, &KDUserPanel::lock_requested, this, &MainWindow::lock_studio);
}

StudioPage* MainWindow::page(const QString& key) {
  if (StudioPage* built = built_page(key)) return built;
  return build_page(key);
}

StudioPage* MainWindow::built_page(const QString& key) const {
  const auto found = pages_.find(key);
  return found == pages_.end() ? nullptr : found->second;
}

void MainWindow::show_page(const QString& key) {
  if (StudioPage* target = page(key)) stack_->setCurrentWidget(target);
}

std::optional<QString> MainWindow::current_page() const {
  QWidget* top = stack_->currentWidget();
  for (const auto& [key, widget] : pages_) {
    if (widget == top) return key;
  }
  return std::nullopt;
}

void MainWindow::change_module(const QString& key) {
  StudioPage* target = page(key);
  if (target == nullptr) return;
  stack_->setCurrentWidget(target);
  // Changes of page from the dashboard, the search or a notification move the sidebar's mark too,
  // so it always shows where the user is (no button for the page: none is marked).
  sidebar_->set_active(key);
  statusBar()->showMessage(QStringLiteral("Aktive Ansicht: ") + title_case(key));
  core::Kernel::events().emit_developer(QStringLiteral("navigation.changed"),
                                        QVariantMap{{QStringLiteral("module"), key}});
  try {
    link::StudioAudit::record(link::StudioAudit::NAVIGATION_OPEN, "module=" + key.toStdString());
  } catch (...) {
    // Audit failures never stop navigation.
  }
  if (server_session() && key != QStringLiteral("dashboard")) {
    // Tells the server about the opened page without holding up the window.
    notices_.start([module = key.toStdString()] {
      try {
        link::RemoteControlClient::from_saved_config().record_recent_module(module);
      } catch (...) {
        // The notice is a courtesy; its failures are ignored.
      }
    });
  }
  target->on_open();
}

void MainWindow::navigate_with_context(const QString& key, const NavigationContext& context) {
  const QPointer<MainWindow> alive(this);
  change_module(key);
  // A page that could not be built has told so in its box (inside which the window may have
  // gone); it is not built, nor told about, a second time.
  if (!alive) return;
  StudioPage* target = built_page(key);
  if (target == nullptr) return;
  const NavigationContext copy = context.is_object() ? context : NavigationContext::object();
  if (target->has_apply_filter()) {
    target->apply_filter(copy);
    return;
  }
  const auto text_of = [&copy](const char* member) {
    const auto found = copy.find(member);
    return found != copy.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  std::string text = text_of("query");
  if (text.empty()) text = text_of("title");
  if (text.empty()) return;
  for (const char* name : {"search", "search_input", "filter_input"}) {
    if (auto* field = target->findChild<QLineEdit*>(QString::fromLatin1(name))) {
      field->setText(QString::fromStdString(text));
      return;
    }
  }
}

void MainWindow::refresh_current_page() {
  if (const std::optional<QString> key = current_page()) {
    StudioPage* top = built_page(*key);
    if (top->has_refresh()) top->refresh();
  }
}

void MainWindow::open_profile() { change_module(QStringLiteral("profile")); }

void MainWindow::open_settings() { change_module(QStringLiteral("settings")); }

void MainWindow::show_user_menu() {
  if (user_menu_->isVisible()) {
    user_menu_->hide();
    return;
  }
  user_menu_->adjustSize();
  QWidget* panel = sidebar_->user_panel();
  const QPoint top_right = panel->mapToGlobal(panel->rect().topRight());
  const QPoint bottom = panel->mapToGlobal(panel->rect().bottomRight());
  int x = top_right.x() + 10;
  int y = bottom.y() - user_menu_->height() + 1;
  if (const QScreen* screen = panel->screen()) {
    const QRect area = screen->availableGeometry();
    if (x + user_menu_->width() - 1 > area.right()) x = area.right() - 8 - user_menu_->width();
    if (y < area.top()) y = area.top() + 8;
  }
  // The menu is a popup window: its position is a point on the screen.
  user_menu_->move(QPoint(x, y));
  user_menu_->show();
  user_menu_->raise();
  user_menu_->activateWindow();
}

bool MainWindow::can_lock() {
  const kit::Json profile = core::SessionManager::remote_profile();
  const auto password = profile.is_object() ? profile.find("password_configured") : profile.end();
  const bool password_configured = profile.is_object() && password != profile.end() &&
                                   password->is_boolean() && password->get<bool>();
  return password_configured || services::LocalPin::configured();
}

void MainWindow::lock_studio() {
  if (locked_) return;
  if (!can_lock()) {
    // The settings page opens once the box has closed, unless the window went meanwhile.
    dialogs::MessageBoxes::warning(
        this, QStringLiteral("Studio sperren"),
        QStringLiteral("Für dieses Discord-/Gastkonto muss zuerst unter Einstellungen eine lokale "
                       "Studio-PIN eingerichtet werden."),
        [this] { open_settings(); });
    return;
  }
  lock_now();
}

void MainWindow::resume_lock(const link::SavedSessionState& state) {
  if (locked_) return;
  lock_screen_->restore_attempts(
      state.failed_unlocks,
      std::chrono::system_clock::time_point(std::chrono::milliseconds(state.retry_at_ms)));
  lock_now();
}

void MainWindow::save_lock_state() {
  // Only a server session is restored at the next start; a local one needs its sign-in anyway.
  if (!server_session()) return;
  try {
    const link::RemoteControlConfig config = link::RemoteControlConfig::load();
    // Without saved tokens no start restores anything (a guest on a device without a session).
    if (config.session_tokens().first.empty()) {
      lock_saved_ = true;
      return;
    }
    link::SavedSessionState state = config.session_state();
    state.locked = locked_;
    state.failed_unlocks = locked_ ? lock_screen_->failed_attempts() : 0;
    state.retry_at_ms = locked_ ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                      lock_screen_->retry_at().time_since_epoch())
                                      .count()
                                : 0;
    config.save_session_state(state);
    lock_saved_ = true;
  } catch (...) {
    core::Logger::warning("Die Sperre konnte nicht mit der Sitzung gespeichert werden.");
    lock_saved_ = false;
  }
}

void MainWindow::lock_now() {
  user_menu_->hide();
  // Nothing behind the lock screen may take keys or clicks: open dialogs close, the sidebar and
  // the pages wait until the unlock.
  for (QDialog* dialog : findChildren<QDialog*>()) {
    if (dialog->isVisible()) dialog->reject();
  }
  locked_ = true;
  save_lock_state();
  // A lock that is not kept with the tokens would be gone after a crash or a kill, and the next
  // start would open unlocked: the server session ends now instead, behind the lock screen.
  if (!lock_saved_) end_session_behind_lock();
  sidebar_->setEnabled(false);
  stack_->setEnabled(false);
  fit_lock_screen();
  lock_screen_->activate();
  set_status(QStringLiteral("KavoDrell Studio ist gesperrt."));
  try {
    link::StudioAudit::record(link::StudioAudit::LOCK,
                              "page=" + current_page().value_or(QString()).toStdString());
  } catch (...) {
  }
}

void MainWindow::end_session_behind_lock() {
  // The session's own client, without the saved connection: no refresh can store tokens again
  // once they are cleared.
  std::shared_ptr<link::RemoteControlClient> client;
  try {
    const link::RemoteControlClient saved = link::RemoteControlClient::from_saved_config();
    client = std::make_shared<link::RemoteControlClient>(saved.url(), saved.token());
  } catch (...) {
    // Nothing to tell the server with; the tokens are cleared all the same.
  }
  // At once, on this thread: a kill right after the lock finds nothing to restore.
  try {
    link::RemoteControlConfig::load().clear_session();
  } catch (...) {
  }
  lock_saved_ = true;
  core::Logger::warning(
      "Die Serversitzung wurde beendet, weil die Sperre nicht gespeichert wurde.");
  if (!client) return;
  notices_.start([client] {
    try {
      client->logout_current();
    } catch (...) {
      // The tokens are gone here; the server lets its session run out.
    }
  });
}

void MainWindow::on_unlocked() {
  locked_ = false;
  save_lock_state();
  sidebar_->setEnabled(navigation_enabled_);
  stack_->setEnabled(true);
  services::SoundService::instance().play(QStringLiteral("unlock"));
  statusBar()->showMessage(QStringLiteral("KavoDrell Studio wurde entsperrt."), 4000);
  _restart_auto_lock_timer();
  // The boxes kept while locked show now, each with its own loop, inside which the window may go.
  const QPointer<MainWindow> alive(this);
  dialogs::MessageBoxes::unlocked();
  if (!alive) return;
  if (pending_update_ && !locked_) {
    const kit::Json descriptor = std::move(*pending_update_);
    pending_update_.reset();
    show_update(descriptor);
  }
}

void MainWindow::set_navigation_enabled(bool enabled) {
  navigation_enabled_ = enabled;
  sidebar_->setEnabled(enabled && !locked_);
}

void MainWindow::set_status(const QString& text) { statusBar()->showMessage(text); }

void MainWindow::show_start_page() {
  set_navigation_enabled(core::SessionManager::is_logged_in());
  show_page(QStringLiteral("dashboard"));
}

void MainWindow::open_global_search() {
  if (!core::SessionManager::is_logged_in() || locked_) return;
  auto* dialog = new dialogs::GlobalSearchDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &dialogs::GlobalSearchDialog::navigation_requested, this,
          &MainWindow::navigate_with_context);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
}

void MainWindow::show_update(const kit::Json& descriptor) {
  if (locked_) {
    pending_update_ = descriptor;
    return;
  }
  auto* dialog = new services::UpdateDialog(descriptor, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
}

void MainWindow::on_connection_changed(bool online, const kit::Json& value) {
  static_cast<void>(value);
  monitor_->apply_result(online);
  if (online) {
    statusBar()->showMessage(
        QStringLiteral("KavoDrell-VPS verbunden · Hintergrundsynchronisation aktiv"), 5000);
  } else {
    statusBar()->showMessage(QStringLiteral("KavoDrell-VPS vorübergehend nicht erreichbar · "
                                            "bestätigte Offline-Daten bleiben sichtbar"),
                             12000);
  }
}

void MainWindow::on_onboarding_completed() {
  overlay_->resize(size());
  overlay_->show();
  connect(overlay_, &startup::LoadingOverlay::finished, this, &MainWindow::finish_startup,
          Qt::UniqueConnection);
  overlay_->start(*pipeline_);
}

void MainWindow::finish_startup() {
  overlay_->hide();
  set_navigation_enabled(true);
  change_module(QStringLiteral("dashboard"));
  set_status(QStringLiteral("KavoDrell Studio erfolgreich gestartet."));
}

void MainWindow::logout() {
  if (server_session()) end_server_session();
  core::identity::LoginService::logout();
  close();
  Q_EMIT logout_requested();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  overlay_->hide();
  if (filtering_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
    filtering_ = false;
  }
  // A remembered server session survives the close; the next start restores it, locked when it
  // is locked now. A lock that could not be kept with it ends the session instead.
  if (server_session() && (!core::SessionManager::remember_me() || (locked_ && !lock_saved_))) {
    end_server_session();
  }
  for (const char* key : kShutdownPages) {
    if (StudioPage* target = built_page(QString::fromLatin1(key))) target->shutdown();
  }
  if (overlay_->parent() == nullptr) overlay_->setParent(this, overlay_->windowFlags());
  event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The start page loads when the window first shows it: building the window asks the server
  // nothing.
  if (started_) return;
  started_ = true;
  if (const std::optional<QString> key = current_page()) built_page(*key)->on_open();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fit_lock_screen();
}

void MainWindow::fit_lock_screen() {
  if (lock_screen_ != nullptr) lock_screen_->setGeometry(central_->rect());
}

}  // namespace kd::studio::views::main_window
