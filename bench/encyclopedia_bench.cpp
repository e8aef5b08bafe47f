// The encyclopedia as the bot uses it: a new store for each use, whose first call runs the
// migration over an unchanged inbox, and the readers' published list, at 20, 200 and 2,000 species.
//
//   kd_encyclopedia_bench [--benchmark_filter=...]
//
// Each size is seeded once per process: legacy species files in an inbox, imported by a first
// store (that import is not timed).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/encyclopedia/program_files.hpp"
#include "records/media/media_store.hpp"

namespace {

namespace fs = std::filesystem;
using kd::kit::Json;
using kd::records::encyclopedia::EncyclopediaStore;
using kd::records::media::MediaStore;

struct Seeded {
  fs::path root;
  std::vector<fs::path> inbox;
  std::shared_ptr<MediaStore> media;
  std::unique_ptr<EncyclopediaStore> store;
};

fs::path base_folder(int count) {
  return fs::temp_directory_path() /
         ("kd-encyclopedia-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
}

std::unique_ptr<EncyclopediaStore> open_store(const Seeded& s) {
  return std::make_unique<EncyclopediaStore>(s.root / "encyclopedia", s.media,
                                             kd::kit::system_clock(), kd::kit::real_file_system(),
                                             s.inbox);
}

Seeded seed(int count) {
  Seeded s;
  s.root = base_folder(count);
  fs::remove_all(s.root);
  // Legacy species files are read from folders laid out as the bot kept them.
  const fs::path inbox = s.root / "storage" / "animals";
  fs::create_directories(inbox);
  // One of the program's own legacy species files, copied under new ids.
  const Json templ = Json::parse(
      kd::kit::read_text_file_or_throw(kd::records::encyclopedia::program_files_root() / "core" /
                                       "encyclopedia" / "storage" / "animals" / "feldhase.json"));
  for (int i = 0; i < count; ++i) {
    Json animal = templ;
    const std::string id = "art_" + std::to_string(10000 + i);
    animal["id"] = id;
    animal["common_name"] = "Feldhase " + std::to_string(i);
    kd::kit::atomic_write(inbox / (id + ".json"), kd::kit::dump_pretty(animal, 2, true));
  }
  s.inbox = {inbox};
  s.media = std::make_shared<MediaStore>(s.root / "media");
  s.store = open_store(s);
  s.store->list();  // the one real import
  return s;
}

Seeded& seeded(int count) {
  static std::map<int, Seeded> stores;
  auto it = stores.find(count);
  if (it == stores.end()) it = stores.emplace(count, seed(count)).first;
  return it->second;
}

void BM_NewStoreFirstCall(benchmark::State& state) {
  Seeded& s = seeded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto store = open_store(s);
    benchmark::DoNotOptimize(store->list());
  }
}

void BM_PublishedList(benchmark::State& state) {
  Seeded& s = seeded(static_cast<int>(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    const auto records = s.store->list();
    shown = records.size();
    benchmark::DoNotOptimize(records);
  }
  // Guards the figures: a list that shows fewer species than were seeded measures nothing.
  state.counters["species"] = static_cast<double>(shown);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_NewStoreFirstCall)->Apply(sizes);
BENCHMARK(BM_PublishedList)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int count : {20, 200, 2000}) {
    std::error_code ignored;
    fs::remove_all(base_folder(count), ignored);
  }
  return 0;
}
