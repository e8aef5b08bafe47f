// The finance store at the sizes a long-kept journal reaches: entering, booking and listing
// bookings, and checking the journal's chain, against the floor of only reading and hashing the
// journal's bytes.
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

using Members = std::vector<std::pair<const std::string, Json>>;

// Appends without the ordered object's per-key search, so seeding stays linear.
Members& members_of(Json& object) {
  return static_cast<Members&>(*object.get_ptr<Json::object_t*>());
}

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
fs::path bench_folder(int count) {
  return fs::temp_directory_path() /
         ("kd-finance-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
}

struct SeededStore {
  fs::path root;
  std::unique_ptr<FinanceStore> store;
  std::vector<std::string> drafts;  // booked one by one by the book benchmark
};

// A store of `count` bookings, every second one still a draft.
SeededStore seed(int count) {
  SeededStore seeded;
  seeded.root = bench_folder(count);
  fs::remove_all(seeded.root);
  seeded.store = std::make_unique<FinanceStore>(seeded.root);

  // One booking through the store gives the record's shape; the rest are copies of it.
  const Json first = seeded.store->create_transaction(booking_values(0), "bench");
  Json document = Json::parse(kd::kit::read_text_file_or_throw(seeded.store->path()));
  Json templ = document["transactions"][first["id"].get<std::string>()];
  document["transactions"] = Json::object();
  Members& transactions = members_of(document["transactions"]);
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
    record["status"] = i % 2 == 0 ? "booked" : "draft";
    if (i % 2 != 0) seeded.drafts.push_back(id);
    transactions.emplace_back(id, std::move(record));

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
  document["sequences"]["transaction"]["2025"] = count;
  kd::kit::atomic_write(seeded.store->path(), kd::kit::dump_pretty(document, 2, true),
                        {kd::kit::TempName::AppendTmp, 0600, false});
  kd::kit::atomic_write(seeded.store->journal_path(), journal, {});
  return seeded;
}

SeededStore& seeded(int count) {
  static std::map<int, SeededStore> stores;
  auto it = stores.find(count);
  if (it == stores.end()) it = stores.emplace(count, seed(count)).first;
  return it->second;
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

void sizes(benchmark::internal::Benchmark* b) {
  for (const int count : kSizes) b->Arg(count);
  b->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_CreateTransaction)->Apply(sizes);
BENCHMARK(BM_Book)->Apply(sizes);
BENCHMARK(BM_ListTransactions)->Apply(sizes);
BENCHMARK(BM_JournalStatus)->Apply(sizes);
BENCHMARK(BM_ReadAndHashJournal)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const int count : kSizes) {
    std::error_code ignored;
    fs::remove_all(bench_folder(count), ignored);
  }
  return 0;
}
