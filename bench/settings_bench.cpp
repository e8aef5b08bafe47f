// How long "Persönliche Einstellungen speichern" takes in a main window with every page built and
// styled: with the theme left as it is (the usual save), and with the theme changed on each save
// (which styles every widget anew, as it must).
//
//   kd_settings_bench [--benchmark_filter=...]
//
// The window is built offscreen for a guest (no server session) in a temporary home with a fresh
// local database; nothing of the real home is read or written. Sounds are switched off, so no
// audio device is needed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>

#include <memory>

#include "guest_studio.hpp"
#include "link/user_preferences.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/settings/settings_dashboard.hpp"

namespace {

using kd::studio::theme::ThemeManager;
using kd::studio::views::main_window::MainWindow;
using kd::studio::views::settings::SettingsDashboard;

// The window with every page built and styled, the settings page shown.
struct Studio {
  Studio() : window(std::make_unique<MainWindow>(kd::studio::views::page_factories())) {
    // No update check goes out while the figures are taken.
    window->update_timer()->stop();
    for (const auto& [key, factory] : kd::studio::views::page_factories()) {
      if (auto* page = window->page(key)) page->ensurePolished();
    }
    window->resize(1440, 900);
    window->show();
    window->change_module(QStringLiteral("settings"));
    QCoreApplication::processEvents();
    settings = dynamic_cast<SettingsDashboard*>(window->page(QStringLiteral("settings")));
  }

  std::unique_ptr<MainWindow> window;
  SettingsDashboard* settings = nullptr;
};

void save(benchmark::State& state, bool change_theme) {
  ThemeManager::set_theme(QStringLiteral("artic"));
  Studio studio;
  if (studio.settings == nullptr) {
    state.SkipWithError("Die Einstellungen wurden nicht aufgebaut.");
    return;
  }
  QComboBox* themes = studio.settings->theme_combo();
  const int artic = themes->findText(QStringLiteral("artic"));
  const int other = themes->findText(QStringLiteral("kavodrell"));
  themes->setCurrentIndex(artic);
  bool toggled = false;
  for (auto _ : state) {
    if (change_theme) {
      toggled = !toggled;
      themes->setCurrentIndex(toggled ? other : artic);
    }
    studio.settings->save_preferences();
    QCoreApplication::processEvents();
  }
}

void BM_SaveWithTheThemeUnchanged(benchmark::State& state) { save(state, false); }
BENCHMARK(BM_SaveWithTheThemeUnchanged)->Unit(benchmark::kMillisecond);

void BM_SaveWithTheThemeChanged(benchmark::State& state) { save(state, true); }
BENCHMARK(BM_SaveWithTheThemeChanged)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  return kd::bench::run_as_guest(argc, argv, "kd-settings-bench", [] {
    kd::link::UserPreferences::set("sound_enabled", false);
    // A box of a page would wait for a click: none is shown.
    kd::studio::dialogs::MessageBoxes::set_handler(
        [](auto, QWidget*, const QString&, const QString&) {});
  });
}
