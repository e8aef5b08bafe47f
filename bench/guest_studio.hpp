#pragma once

// The main() of the benchmarks that build studio windows: a temporary home with a fresh local
// database and the memory credential store, the offscreen platform, a themed application and a
// guest session (no server session); nothing of the real home is read or written. `prepare` runs
// once the session is there, before the benchmarks.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "core/database/database_manager.hpp"
#include "core/session/session_manager.hpp"
#include "core/system/paths.hpp"
#include "studio/theme/theme_manager.hpp"

namespace kd::bench {

inline int run_as_guest(int argc, char** argv, const std::string& name,
                        const std::function<void()>& prepare = {}) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("KAVODRELL_CONTROL_DATA", (home / "control").c_str(), 1);
  ::setenv("KAVODRELL_CREDENTIAL_BACKEND", "memory", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  {
    QApplication app(argc, argv);
    studio::theme::ThemeManager::initialize(&app);
    core::database::DatabaseManager::initialize(home / "kavodrell.db", core::KDPaths::migrations());
    core::SessionManager::login_guest();
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    core::SessionManager::logout();
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}

}  // namespace kd::bench
