// The finance store at the sizes a long-kept journal reaches: entering, booking and listing
// bookings, and checking the journal's chain, against the floor of only reading and hashing the
// journal's bytes; and, on a year of 10,000 bookings, a bank statement of 10,000 lines committed
// and imported again, the close preview and lock of a month of 10,000 bookings, and the export of
// that year.
//
//   kd_finance_bench [--benchmark_filter=...]
//
// Each size is seeded once per process into a temporary folder (bookings written straight into
// the document and a valid chained journal), so the figures show one call on a store of that size.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "kit/uuid.hpp"
#include "records/finance/finance_journal.hpp"
#include "records/finance/finance_store.hpp"

namespace {

namespace fs = std::filesystem;
using kd::kit::Json;
using kd::records::finance::FinanceStore;

Json booking_values(int index) {
  return Json{{"date", "2025-03-10"},
              {"kind", index % 2 == 0 ? "income" : "expense"},
              {"amount", std::to_string(10 + index % 90) + ",50"},
              {"description", "Spende Nummer " + std::to_string(index)},
              {"account_id", "bank"}};
}

// The sizes every benchmark runs at.
constexpr int kSizes[] = {1000, 10000, 50000};

// The temporary folder of the store of `count` bookings, one per process.
fs::path bench_folder(int count, const char* kind = "mixed") {
  return fs::temp_directory_path() / ("kd-finance-bench-" + std::to_string(::getpid()) + "-" +
                                      kind + "-" + std::to_string(count));
}

// Every seeded folder of this process, removed at the end.
std::vector<fs::path>& bench_folders() {
  static std::vector<fs::path> folders;
  return folders;
}

struct SeededStore {
  fs::path root;
  std::unique_ptr<FinanceStore> store;
  std::vector<std::string> drafts;  // booked one by one by the book benchmark
};

// A store of `count` bookings of March 2025, every second one still a draft unless `all_booked`.
SeededStore seed(int count, bool all_booked = false) {
  SeededStore seeded;
  seeded.root = bench_folder(count, all_booked ? "booked" : "mixed");
  fs::remove_all(seeded.root);
  bench_folders().push_back(seeded.root);
  seeded.store = std::make_unique<FinanceStore>(seeded.root);

  // One booking through the store gives the record's shape; the rest are copies of it.
  const Json first = seeded.store->create_transaction(booking_values(0), "bench");
  Json document = Json::parse(kd::kit::read_text_file_or_throw(seeded.store->path()));
  Json templ = document["transactions"][first["id"].get<std::string>()];
  document["transactions"] = Json::object();
  auto& transactions = document["transactions"].get_ref<Json::object_t&>();
  transactions.reserve(static_cast<std::size_t>(count));

  std::string journal;
  std::string previous(kd::records::finance::kJournalGenesis);
  for (int i = 1; i <= count; ++i) {
    Json record = templ;
    const std::string id = kd::kit::uuid4_hex();
    char number[32];
    std::snprintf(number, sizeof number, "KD-2025-%05d", i);
    record["id"] = id;
    record["document_number"] = number;
    record["amount_cents"] = 1050 + (i % 90) * 100;
    record["description"] = "Spende Nummer " + std::to_string(i);
    const bool draft = !all_booked && i % 2 != 0;
    record["status"] = draft ? "draft" : "booked";
    if (draft) seeded.drafts.push_back(id);
    transactions.emplace(id, std::move(record));

    Json entry = Json::object();
    entry["timestamp"] = "2025-03-10T09:00:00.000000+00:00";
    entry["actor"] = "bench";
    entry["action"] = "transaction.created";
    entry["entity_type"] = "transaction";
    entry["entity_id"] = id;
    entry["payload"] = Json{{"document_number", number}, {"status", "draft"}};
    entry["previous_hash"] = previous;
    entry["hash"] = kd::records::finance::journal_entry_hash(entry);
    previous = entry["hash"].get<std::string>();
    journal += kd::records::finance::journal_line_text(entry);
    journal += '\n';
  }
  document["sequences"]["document"]["2025"] = count;
  kd::kit::atomic_write(seeded.store->path(), kd::kit::dump_pretty(document, 2, true),
                        {kd::kit::TempName::AppendTmp, 0600, false});
  kd::kit::atomic_write(seeded.store->journal_path(), journal, {});
  return seeded;
}

SeededStore& seeded(int count, bool all_booked = false) {
  static std::map<std::pair<int, bool>, SeededStore> stores;
  const std::pair key{count, all_booked};
  auto it = stores.find(key);
  if (it == stores.end()) it = stores.emplace(key, seed(count, all_booked)).first;
  return it->second;
}

// A bank statement of `lines` new rows (none matches a seeded booking).
std::string statement(int lines) {
  std::string text = "Buchungstag;Betrag;Gegenpartei;Verwendungszweck;Kundenreferenz;IBAN\n";
  for (int i = 1; i <= lines; ++i) {
    char row[160];
    std::snprintf(row, sizeof row, "%02d.03.2025;%s%d,%02d;Spender %d;Spende Nummer %d;REF-%d;%s\n",
                  1 + i % 28, i % 3 == 0 ? "-" : "", 1 + i % 500, i % 100, i, i, i,
                  "DE02120300000000202051");
    text += row;
  }
  return text;
}

// A fresh copy of a seeded store's folder, for calls that change it.
std::unique_ptr<FinanceStore> fresh_copy(const SeededStore& source, const fs::path& target) {
  fs::remove_all(target);
  fs::copy(source.root, target, fs::copy_options::recursive);
  return std::make_unique<FinanceStore>(target);
}

void BM_CreateTransaction(benchmark::State& state) {
  FinanceStore& store = *seeded(static_cast<int>(state.range(0))).store;
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.create_transaction(booking_values(++index), "bench"));
  }
}

void BM_Book(benchmark::State& state) {
  SeededStore& s = seeded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (s.drafts.empty()) {
      state.SkipWithError("no drafts left");
      break;
    }
    benchmark::DoNotOptimize(s.store->book(s.drafts.back(), "bench"));
    s.drafts.pop_back();
  }
}

void BM_ListTransactions(benchmark::State& state) {
  FinanceStore& store = *seeded(static_cast<int>(state.range(0))).store;
  for (auto _ : state) benchmark::DoNotOptimize(store.list_transactions());
}

void BM_JournalStatus(benchmark::State& state) {
  FinanceStore& store = *seeded(static_cast<int>(state.range(0))).store;
  for (auto _ : state) benchmark::DoNotOptimize(store.journal_status());
}

// The floor for journal_status: the journal's bytes read once and hashed once.
void BM_ReadAndHashJournal(benchmark::State& state) {
  const fs::path journal = seeded(static_cast<int>(state.range(0))).store->journal_path();
  for (auto _ : state) {
    const std::string text = kd::kit::read_text_file_or_throw(journal);
    benchmark::DoNotOptimize(kd::kit::sha256_hex(text));
  }
}

constexpr int kStatementLines = 10000;

// A statement of 10,000 new lines into a store of 10,000 bookings: preview, one save, 10,001
// journal lines.
void BM_CommitStatement(benchmark::State& state) {
  const SeededStore& source = seeded(static_cast<int>(state.range(0)));
  const std::string text = statement(kStatementLines);
  const fs::path work = bench_folder(static_cast<int>(state.range(0)), "commit");
  bench_folders().push_back(work);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<FinanceStore> store = fresh_copy(source, work);
    state.ResumeTiming();
    const Json result = store->commit_bank_csv(text, "bench");
    if (result["created_count"] != kStatementLines) state.SkipWithError("rows were not entered");
  }
}

// The same statement once more: every row a duplicate, only the batch is stored.
void BM_ImportStatementAgain(benchmark::State& state) {
  const SeededStore& source = seeded(static_cast<int>(state.range(0)));
  const std::string text = statement(kStatementLines);
  const fs::path work = bench_folder(static_cast<int>(state.range(0)), "again");
  bench_folders().push_back(work);
  std::unique_ptr<FinanceStore> store = fresh_copy(source, work);
  store->commit_bank_csv(text, "bench");
  for (auto _ : state) {
    const Json result = store->import_csv(text, "bench");
    if (result["created"] != 0) state.SkipWithError("duplicates were entered");
  }
}

// March 2025 holds all 10,000 booked bookings.
void BM_PeriodClosePreview(benchmark::State& state) {
  FinanceStore& store = *seeded(static_cast<int>(state.range(0)), true).store;
  for (auto _ : state) benchmark::DoNotOptimize(store.period_close_preview("2025-03"));
}

void BM_LockPeriod(benchmark::State& state) {
  FinanceStore& store = *seeded(static_cast<int>(state.range(0)), true).store;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.lock_period("2025-03", "bench"));
    state.PauseTiming();
    store.unlock_period("2025-03", "bench", "Benchmark");
    state.ResumeTiming();
  }
}

void BM_ExportBundle(benchmark::State& state) {
  FinanceStore& store = *seeded(static_cast<int>(state.range(0)), true).store;
  for (auto _ : state) benchmark::DoNotOptimize(store.export_bundle(2025));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int count : kSizes) b->Arg(count);
  b->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_CreateTransaction)->Apply(sizes);
BENCHMARK(BM_Book)->Apply(sizes);
BENCHMARK(BM_ListTransactions)->Apply(sizes);
BENCHMARK(BM_JournalStatus)->Apply(sizes);
BENCHMARK(BM_ReadAndHashJournal)->Apply(sizes);
BENCHMARK(BM_CommitStatement)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportStatementAgain)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeriodClosePreview)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LockPeriod)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportBundle)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const fs::path& folder : bench_folders()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  return 0;
}
