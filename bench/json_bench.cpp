// The JSON floor every store and page stands on: parse_json, dump_pretty and dump_canonical of
// documents shaped like the stores' maps by id (chat messages with umlauts and emoji, indent 2),
// a look-up by id in them, and the memory the parsed tree takes against the text's size.
//
//   kd_json_bench [--benchmark_filter=...]
//   kd_json_bench --write-document=COUNT:PATH   writes the document of COUNT messages and exits
//
// The document of 10,000 messages is about 4.5 MB (the one to set against Python's json.loads).
// Counters: text_MB, the text's size;
// tree_per_text, the bytes the parsed tree holds per byte of text; peak_per_text, the most the
// parse held at once (the tree and the parser's own stacks).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

// --- the bytes the program holds, counted while a measurement asks for it --------------------

namespace {

bool g_counting = false;
std::int64_t g_current = 0;
std::int64_t g_peak = 0;

void* counted_alloc(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  if (g_counting) {
    g_current += static_cast<std::int64_t>(malloc_usable_size(memory));
    if (g_current > g_peak) {
      g_peak = g_current;
    }
  }
  return memory;
}

void counted_free(void* memory) noexcept {
  if (memory == nullptr) {
    return;
  }
  if (g_counting) {
    g_current -= static_cast<std::int64_t>(malloc_usable_size(memory));
  }
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* memory) noexcept { counted_free(memory); }
void operator delete[](void* memory) noexcept { counted_free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::size_t /*size*/) noexcept { counted_free(memory); }

namespace {

using kd::kit::Json;

constexpr int kSizes[] = {1000, 10000, 100000};

// 32 hex digits from a counter, like the stores' uuid4 hex ids (spread, but reproducible).
std::string hex_id(std::uint64_t n) {
  std::uint64_t a = n * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  std::uint64_t b = (a ^ (a >> 29)) * 0xBF58476D1CE4E5B9ull;
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b ^ (b >> 31)));
  return text;
}

std::string message_id(int i) { return hex_id(static_cast<std::uint64_t>(i) * 2 + 1); }

const char* const kNames[] = {"Jürgen Müller", "Anaïs Weiß", "Özlem Yılmaz", "Björn Größer",
                              "Zoë Hoffmann"};
const char* const kTexts[] = {
    "Die Katze sitzt an der Straße 🐈 – wer füttert?",
    "Übergabe an die Pflegestelle am Dienstag früh 🐕",
    "Spendenquittungen für März verschickt ✅ Danke! 😊",
    "Tierarzt für Igel »Stachelchen« am Freitag 🦔",
};

// The chat store's document with `count` messages in its map by id, written as json.dumps writes
// it with indent=2. Every fourth message has a reaction, every seventh answers the one before.
std::string chat_document(int count) {
  std::string out = "{\n  \"version\": 2,\n  \"messages\": {";
  for (int i = 0; i < count; ++i) {
    const std::string id = message_id(i);
    const int user = i % 5;
    char created[40];
    std::snprintf(created, sizeof created, "2025-%02d-%02dT%02d:%02d:00.000000+00:00", 1 + i % 12,
                  1 + i % 28, i % 24, i % 60);
    out += i == 0 ? "\n    \"" : ",\n    \"";
    out += id;
    out += "\": {\n      \"id\": \"" + id + "\",\n      \"conversation_id\": \"" +
           hex_id(static_cast<std::uint64_t>(i % 500) * 2) + "\",\n      \"sender_id\": \"u-" +
           std::to_string(user) + "\",\n      \"sender_name\": \"" + kNames[user] +
           "\",\n      \"text\": \"Nachricht " + std::to_string(i) + ": " + kTexts[i % 4] +
           "\",\n      \"created_at\": \"" + created +
           "\",\n      \"deleted_at\": \"\",\n      \"reply_to_id\": \"" +
           (i % 7 == 0 && i > 0 ? message_id(i - 1) : std::string()) +
           "\",\n      \"reactions\": " +
           (i % 4 == 0 ? "{\n        \"👍\": [\n          \"u-" + std::to_string((user + 2) % 5) +
                             "\"\n        ]\n      }"
                       : std::string("{}")) +
           "\n    }";
  }
  out += "\n  }\n}\n";
  return out;
}

struct Document {
  std::string text;
  Json tree;
  std::vector<std::string> ids;  // in a scattered order
  double tree_per_text = 0;
  double peak_per_text = 0;
};

const Document& document(int count) {
  static std::map<int, Document> documents;
  auto found = documents.find(count);
  if (found != documents.end()) {
    return found->second;
  }
  Document doc;
  doc.text = chat_document(count);
  {
    g_current = 0;
    g_peak = 0;
    g_counting = true;
    std::int64_t held = 0;
    {
      const Json tree = *kd::kit::parse_json(doc.text);
      held = g_current;
    }
    g_counting = false;
    doc.tree_per_text = static_cast<double>(held) / static_cast<double>(doc.text.size());
    doc.peak_per_text = static_cast<double>(g_peak) / static_cast<double>(doc.text.size());
  }
  doc.tree = *kd::kit::parse_json(doc.text);
  if (kd::kit::dump_pretty(doc.tree, 2, true) != doc.text) {
    std::cerr << "The generated document is not in the indented form; the figures mislead.\n";
  }
  for (int i = 0; i < count; ++i) {
    doc.ids.push_back(message_id(static_cast<int>((static_cast<std::int64_t>(i) * 7919) % count)));
  }
  return documents.emplace(count, std::move(doc)).first->second;
}

void text_counters(benchmark::State& state, const Document& doc) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(doc.text.size()));
  state.counters["text_MB"] = static_cast<double>(doc.text.size()) / 1e6;
}

// The call alone; the tree is dropped outside the measurement.
void BM_Parse(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<Json> tree = kd::kit::parse_json(doc.text);
    benchmark::DoNotOptimize(tree);
    state.PauseTiming();
    tree = std::nullopt;
    state.ResumeTiming();
  }
  text_counters(state, doc);
  state.counters["tree_per_text"] = doc.tree_per_text;
  state.counters["peak_per_text"] = doc.peak_per_text;
}

// The tree built and dropped, as in a store's call.
void BM_ParseAndDrop(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kd::kit::parse_json(doc.text));
  }
  text_counters(state, doc);
}

void BM_DumpPretty(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kd::kit::dump_pretty(doc.tree, 2, true));
  }
  text_counters(state, doc);
}

void BM_DumpCanonical(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kd::kit::dump_canonical(doc.tree));
  }
  text_counters(state, doc);
}

// One look-up by id in the map of `count` messages.
void BM_LookUp(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(0)));
  const Json& messages = doc.tree.at("messages");
  std::size_t next = 0;
  for (auto _ : state) {
    const auto it = messages.find(doc.ids[next]);
    benchmark::DoNotOptimize(it);
    if (++next == doc.ids.size()) {
      next = 0;
    }
  }
}

// On a shared machine the fastest of several repetitions (--benchmark_repetitions=N) says most
// about the code.
void sizes(benchmark::internal::Benchmark* b) {
  for (const int count : kSizes) {
    b->Arg(count);
  }
  b->ComputeStatistics("min", [](const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
  });
}

BENCHMARK(BM_Parse)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndDrop)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpPretty)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpCanonical)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUp)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// --write-document=COUNT:PATH
bool write_document(std::string_view argument) {
  const std::string_view value = argument.substr(argument.find('=') + 1);
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    std::cerr << "--write-document=COUNT:PATH\n";
    return false;
  }
  const int count = std::atoi(std::string(value.substr(0, colon)).c_str());
  std::ofstream file{std::string(value.substr(colon + 1)), std::ios::binary};
  file << chat_document(count);
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--write-document=")) {
      return write_document(argument) ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
