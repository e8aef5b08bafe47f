// How long the studio's main window takes to open: with every page the studio program registers,
// and with none (the window alone). Building a page loads nothing, so both should be close.
//
//   kd_window_bench [--benchmark_filter=...]
//
// The window is built offscreen for a guest (no server session) in a temporary home with a fresh
// local database; nothing of the real home is read or written.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <memory>

#include "guest_studio.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"

namespace {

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

int main(int argc, char** argv) { return kd::bench::run_as_guest(argc, argv, "kd-window-bench"); }
