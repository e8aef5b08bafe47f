// The chat store at the sizes a year of the association's internal chat reaches: sending a message,
// listing a member's conversations and searching all of them, at 10,000 and 100,000 messages in
// 500 conversations, against the floor of only reading and parsing the document.
//
//   kd_chat_bench [--benchmark_filter=...]
//
// Each size is seeded once per process into a temporary folder (messages written straight into
// the document), so the figures show one call on a store of that size. The benchmark user is a
// member of every conversation, which is the largest list and the widest search.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "kit/uuid.hpp"
#include "records/chat/chat_store.hpp"

namespace {

namespace fs = std::filesystem;
using kd::kit::Json;
using kd::records::chat::ChatSender;
using kd::records::chat::ChatStore;

constexpr int kConversations = 500;
constexpr int kUsers = 60;
constexpr int kSizes[] = {10000, 100000};
const std::string kUser = "u-0";
const kd::kit::TimePoint kStart = *kd::kit::parse_iso_utc("2025-01-01T00:00:00+00:00");

std::string user_id(int index) { return "u-" + std::to_string(index); }

Json users_directory() {
  Json users = Json::object();
  for (int i = 0; i < kUsers; ++i) {
    users[user_id(i)] = {{"id", user_id(i)},
                         {"display_name", "Mitglied " + std::to_string(i)},
                         {"username", "mitglied" + std::to_string(i)},
                         {"avatar_reference", nullptr}};
  }
  return users;
}

fs::path bench_folder(int count) {
  return fs::temp_directory_path() /
         ("kd-chat-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
}

struct SeededStore {
  fs::path path;
  std::unique_ptr<ChatStore> store;
  std::vector<std::string> conversations;
};

// Groups of the benchmark user and two to five others; every tenth message mentions a street.
SeededStore seed(int count) {
  SeededStore seeded;
  const fs::path folder = bench_folder(count);
  fs::remove_all(folder);
  seeded.path = folder / "chat.json";
  seeded.store = std::make_unique<ChatStore>(seeded.path);
  const Json users = users_directory();

  for (int c = 0; c < kConversations; ++c) {
    Json members = Json::array();
    for (int m = 0; m < 2 + c % 4; ++m)
      members.push_back(user_id(1 + (c * 7 + m * 13) % (kUsers - 1)));
    seeded.conversations.push_back(seeded.store->create_group(kUser, "Gruppe " + std::to_string(c),
                                                              members, "Bench", users)["id"]);
  }
  // One message through the store gives the record's shape; the rest are copies of it.
  const Json first =
      seeded.store->send(kUser, seeded.conversations[0], "Erste Nachricht", {"Bench", "bench", ""});
  Json document = Json::parse(kd::kit::read_text_file_or_throw(seeded.path));
  const Json templ = document["messages"][first["id"].get<std::string>()];
  document["messages"] = Json::object();
  auto& messages = document["messages"].get_ref<Json::object_t&>();
  messages.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int c = i % kConversations;
    Json record = templ;
    const std::string id = kd::kit::uuid4_hex();
    // A message a minute from the start of the year.
    const std::string time = kd::kit::iso_utc_trimmed(kStart + std::chrono::minutes(i));
    record["id"] = id;
    record["conversation_id"] = seeded.conversations[static_cast<std::size_t>(c)];
    record["sender_id"] = user_id(i % 3 == 0 ? 0 : 1 + i % (kUsers - 1));
    record["text"] = i % 10 == 0 ? "Nachricht " + std::to_string(i) +
                                       ": Die Katze sitzt wieder an der Straße vor dem Tierheim."
                                 : "Nachricht " + std::to_string(i) +
                                       ": Der Einsatz am Kanal ist für morgen früh geplant.";
    record["created_at"] = time;
    messages.emplace(id, std::move(record));
  }
  kd::kit::atomic_write(seeded.path, kd::kit::dump_pretty(document, 2, true),
                        {kd::kit::TempName::ReplaceExtension, 0600, false});
  return seeded;
}

SeededStore& seeded(int count) {
  static std::map<int, SeededStore> stores;
  auto it = stores.find(count);
  if (it == stores.end()) it = stores.emplace(count, seed(count)).first;
  return it->second;
}

const Json& users() {
  static const Json directory = users_directory();
  return directory;
}

void BM_Send(benchmark::State& state) {
  SeededStore& s = seeded(static_cast<int>(state.range(0)));
  const ChatSender sender{"Bench", "bench", ""};
  std::size_t index = 0;
  for (auto _ : state) {
    const std::string& conversation = s.conversations[index++ % s.conversations.size()];
    benchmark::DoNotOptimize(s.store->send(kUser, conversation, "Neue Nachricht", sender));
  }
}

void BM_ListConversations(benchmark::State& state) {
  SeededStore& s = seeded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.store->list_conversations(kUser, users()));
}

void BM_Search(benchmark::State& state) {
  SeededStore& s = seeded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.store->search(kUser, "STRASSE"));
}

// The floor of every call: the document's bytes read once and parsed once.
void BM_ReadAndParse(benchmark::State& state) {
  const fs::path path = seeded(static_cast<int>(state.range(0))).path;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kd::kit::parse_json(kd::kit::read_text_file_or_throw(path)));
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int count : kSizes) b->Arg(count);
  b->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_Send)->Apply(sizes);
BENCHMARK(BM_ListConversations)->Apply(sizes);
BENCHMARK(BM_Search)->Apply(sizes);
BENCHMARK(BM_ReadAndParse)->Apply(sizes);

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
