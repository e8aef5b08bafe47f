// The finance centre's booking journal at 1,000 and 10,000 bookings of a year: the answer's
// parsing on the page's worker, and the journal's filling on the GUI thread (the result dispatch,
// the table filled in one pass and painted once), on a shown page.
//
//   kd_finance_page_bench [--benchmark_filter=...]
//
// Runs offscreen and sends nothing: the page gets the answer as its worker would hand it over.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>

#include <string>

#include "kit/json.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/finance/finance_dashboard.hpp"
#include "studio/views/finance/journal_tab.hpp"

namespace {

using kd::kit::Json;
using kd::studio::views::finance::FinanceDashboard;

constexpr int kSizes[] = {1000, 10000};

// A year of bookings, newest first: drafts, booked and reversed ones, with and without vouchers
// and bank matches.
Json bookings(int count) {
  const char* descriptions[] = {"Tierarztrechnung", "Futterlieferung",  "Spende Sommerfest",
                                "Mitgliedsbeitrag", "Kastration Katze", "Standgebühr Flohmarkt"};
  const char* counterparties[] = {"Tierklinik am Park", "Futterhaus Nord", "Familie Berger", "",
                                  "Praxis Dr. Hansen",  "Stadt Kavodrell"};
  const char* statuses[] = {"booked", "booked", "draft", "booked", "reversed", "booked"};
  Json list = Json::array();
  for (int index = count; index > 0; --index) {
    const int day = 1 + index % 28;
    const int month = 1 + index % 12;
    Json booking = {
        {"id", "t-" + std::to_string(index)},
        {"document_number", "B-2026-" + std::to_string(100000 + index).substr(1)},
        {"date", "2026-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-" +
                     std::string(day < 10 ? "0" : "") + std::to_string(day)},
        {"kind", index % 3 == 0 ? "income" : "expense"},
        {"description", std::string(descriptions[index % 6]) + " Nr. " + std::to_string(index)},
        {"counterparty", counterparties[index % 6]},
        {"amount", std::to_string(index % 900 + 10) + "." + std::to_string(10 + index % 90)},
        {"attachment_count", index % 4},
        {"status", statuses[index % 6]}};
    if (index % 5 != 0) booking["reconciliation"] = {{"statement_date", "2026-01-31"}};
    list.push_back(std::move(booking));
  }
  return Json{{"transactions", list}};
}

void BM_ParseJournalAnswer(benchmark::State& state) {
  const std::string body = bookings(static_cast<int>(state.range(0))).dump();
  for (auto _ : state) {
    Json parsed = kd::kit::parse_json_or_throw(body);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void BM_FillJournal(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Json answer = bookings(count);
  FinanceDashboard page;
  page.resize(1440, 960);
  page.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    page._result("transactions", true, answer);
    QCoreApplication::processEvents();
  }
  if (page.journal()->table()->rowCount() != count) state.SkipWithError("rows missing");
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ParseJournalAnswer)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillJournal)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
