// The bot's encyclopedia browser as a member uses it: opening the species list and choosing a
// species, at 200 and 2,000 published species. Each view builds its own default store over the
// control data root, as every press does, so each iteration pays the store's one-time import over
// seed folders it has already seen, the reads of the records and, for a species, its title image.
//
//   kd_lexicon_bench [--benchmark_filter=...]
//
// Each size is seeded once per process through the stores (every species with its own title
// image); that seeding is not timed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bot/cogs/lexicon_animal.hpp"
#include "bot/cogs/lexicon_animals.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/media/media_store.hpp"

namespace {

namespace fs = std::filesystem;
using kd::kit::Json;

fs::path base_folder(int count) {
  return fs::temp_directory_path() /
         ("kd-lexicon-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
}

// Points the control data root at the folder of `count` species, seeding it on first use.
std::string use_species(int count) {
  static std::map<int, std::string> chosen;  // a species from the middle of the list
  const fs::path root = base_folder(count);
  ::setenv("KAVODRELL_CONTROL_DATA", root.c_str(), 1);
  if (auto it = chosen.find(count); it != chosen.end()) return it->second;

  fs::remove_all(root);
  auto store = kd::records::encyclopedia::default_encyclopedia_store();
  for (int i = 0; i < count; ++i) {
    const std::string id = "art_" + std::to_string(10000 + i);
    const auto stored = store->media_store().save(
        id + ".png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2048, 'x') + id,
        "encyclopedia");
    const Json animal = {
        {"names",
         {{"german", "Art " + std::to_string(10000 + i)}, {"scientific", "Species " + id}}},
        {"classification", {{"class", "Mammalia"}}},
        {"profile", {{"description", std::string(600, 'b')}}}};
    store->save_draft({{"id", id},
                       {"base_revision", 0},
                       {"animal", animal},
                       {"title_image", {{"reference", stored.reference()}, {"alt_text", "Bild"}}},
                       {"gallery", Json::array()}},
                      "bench");
    store->publish(id, "bench");
  }
  return chosen.emplace(count, "art_" + std::to_string(10000 + count / 2)).first->second;
}

void BM_OpenSpeciesList(benchmark::State& state) {
  use_species(static_cast<int>(state.range(0)));
  std::size_t listed = 0;
  for (auto _ : state) {
    auto view = std::make_shared<kd::bot::cogs::LexiconAnimalsView>();
    benchmark::DoNotOptimize(view->build_embed(std::nullopt));
    listed = view->animals().size();
  }
  // Guards the figures: a list without the seeded species measures nothing.
  state.counters["species"] = static_cast<double>(listed);
}

void BM_ChooseSpecies(benchmark::State& state) {
  const std::string id = use_species(static_cast<int>(state.range(0)));
  std::size_t attachments = 0;
  for (auto _ : state) {
    auto view = std::make_shared<kd::bot::cogs::LexiconAnimalView>(id);
    const auto edit = view->message_arguments();
    attachments = edit.files ? edit.files->size() : 0;
    benchmark::DoNotOptimize(edit);
  }
  state.counters["title_image"] = static_cast<double>(attachments);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(10);
}

BENCHMARK(BM_OpenSpeciesList)->Apply(sizes);
BENCHMARK(BM_ChooseSpecies)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int count : {200, 2000}) {
    std::error_code ignored;
    fs::remove_all(base_folder(count), ignored);
  }
  return 0;
}
