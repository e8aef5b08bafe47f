// How long the studio's main window takes to open: with every page the studio program registers,
// and with none (the window alone). Building a page loads nothing, so both should be close.
//
//   kd_window_bench [--benchmark_filter=...]
//
// The window is built offscreen for a guest (no server session) in a temporary home with a fresh
// local database; nothing of the real home is read or written.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "core/credentials/credential_store.hpp"
#include "core/database/database_manager.hpp"
#include "core/session/session_manager.hpp"
#include "core/system/paths.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"

namespace {

namespace fs = std::filesystem;
using kd::studio::views::main_window::MainWindow;
using kd::studio::views::main_window::PageFactories;

void open_window(benchmark::State& state, const PageFactories& factories) {
  for (auto _ : state) {
    auto window = std::make_unique<MainWindow>(factories);
    window->show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_WindowWithEveryPage(benchmark::State& state) {
  open_window(state, kd::studio::views::page_factories());
}
BENCHMARK(BM_WindowWithEveryPage)->Unit(benchmark::kMillisecond);

void BM_WindowWithNoPage(benchmark::State& state) { open_window(state, PageFactories{}); }
BENCHMARK(BM_WindowWithNoPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const fs::path home =
      fs::temp_directory_path() / ("kd-window-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("KAVODRELL_CONTROL_DATA", (home / "control").c_str(), 1);
  ::setenv("KAVODRELL_CREDENTIAL_BACKEND", "memory", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int code = 0;
  {
    QApplication app(argc, argv);
    kd::studio::theme::ThemeManager::initialize(&app);
    kd::core::database::DatabaseManager::initialize(home / "kavodrell.db",
                                                    kd::core::KDPaths::migrations());
    kd::core::SessionManager::login_guest();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kd::core::SessionManager::logout();
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return code;
}
