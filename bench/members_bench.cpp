// The members page at the sizes of the association's directory, 200 and 2,000 rows: building the
// page (the members request, the join and the first cards, laid out and shown), filtering it by a
// search text, and scrolling through all of it (every card built).
//
//   kd_members_bench [--benchmark_filter=...]
//
// A loopback server in the process answers the members request, so a build is what a board member
// sees: request, join, cards. The home, the saved connection and the credential store are
// temporary; nothing of the real home is read or written.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/credentials/credential_store.hpp"
#include "core/session/session_manager.hpp"
#include "kit/json.hpp"
#include "link/remote_config.hpp"
#include "studio/views/members/member_card.hpp"
#include "studio/views/members/member_view.hpp"

namespace {

namespace fs = std::filesystem;
using kd::kit::Json;
using kd::studio::views::members::MemberView;

constexpr int kSizes[] = {200, 2000};

// `rows` people: accounts with a membership record for most, some pending, some records without
// an account.
Json directory(int rows) {
  Json accounts = Json::array();
  Json memberships = Json::array();
  const char* first[] = {"Anna", "Ben", "Clara", "David", "Emma", "Felix", "Greta", "Hannes"};
  for (int index = 0; index < rows; ++index) {
    const std::string id = "u" + std::to_string(index);
    const std::string name = std::string(first[index % 8]) + " Muster " + std::to_string(index);
    if (index % 10 == 9) {
      memberships.push_back({{"id", "r" + id},
                             {"account_id", ""},
                             {"display_name", name},
                             {"email", id + "@verein.example"},
                             {"status", "active"},
                             {"membership", {{"status", "active"}, {"number", "KD-" + id}}},
                             {"club_roles", {"member"}}});
      continue;
    }
    const bool pending = index % 10 == 4;
    accounts.push_back({{"id", id},
                        {"username", "user" + std::to_string(index)},
                        {"display_name", name},
                        {"email", id + "@kavodrell.example"},
                        {"enabled", index % 25 != 3},
                        {"roles", pending ? Json::array({"guest"}) : Json::array({"member"})},
                        {"requested_roles", {"member", "press"}},
                        {"studio_roles", index % 7 == 0 ? Json::array({"board"}) : Json::array()},
                        {"discord_roles", {"member"}},
                        {"approval", {{"status", pending ? "pending" : "approved"}}},
                        {"discord", {{"linked", index % 3 == 0}, {"username", "d" + id}}}});
    if (!pending) {
      memberships.push_back(
          {{"id", "r" + id},
           {"account_id", id},
           {"status", index % 6 == 0 ? "inactive" : "active"},
           {"membership",
            {{"status", index % 6 == 0 ? "inactive" : "active"}, {"number", "KD-" + id}}},
           {"club_roles", {"member"}}});
    }
  }
  return Json{{"accounts", accounts},
              {"memberships", memberships},
              {"summary", {{"total", rows}, {"active", rows / 2}, {"pending", rows / 10}}}};
}

// The temporary home, the fake registry and a board member's server session.
class Studio final {
 public:
  Studio() : home_(fs::temp_directory_path() / ("kd-members-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
    ::setenv("KAVODRELL_CONTROL_DATA", (home_ / "control").c_str(), 1);
    ::setenv(kd::core::kCredentialBackendVariable, "memory", 1);
    server_.Get("/v1/members", [this](const httplib::Request&, httplib::Response& response) {
      // A JSON type the loopback server does not compress: its brotli encoder is no cost of the
      // studio's.
      response.set_content(body_, "application/vnd.kavodrell+json");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    kd::core::set_credential_store(std::make_shared<kd::core::MemoryCredentialStore>());
    kd::link::RemoteControlConfig config("http://127.0.0.1:" + std::to_string(port), "max",
                                         "device-1", "Vereinslaptop");
    config.save();
    config.save_session("access-1", "refresh-1");
    kd::core::SessionManager::login_remote(Json{
        {"user", {{"id", 7}, {"username", "max"}, {"roles", {"board"}}}}, {"capabilities", {"*"}}});
  }

  ~Studio() {
    server_.stop();
    listener_.join();
    kd::core::SessionManager::logout();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void serve(int rows) { body_ = directory(rows).dump(); }

 private:
  fs::path home_;
  httplib::Server server_;
  std::thread listener_;
  std::string body_;
};

Studio* studio = nullptr;

// Processes events until the page's server calls are done and their outcomes shown.
void settle(MemberView& page) {
  while (!page.tasks().idle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
}

void BM_BuildMembersPage(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  studio->serve(rows);
  for (auto _ : state) {
    auto page = std::make_unique<MemberView>();
    page->resize(1180, 900);
    page->show();
    settle(*page);
    if (page->match_count() != static_cast<std::size_t>(rows) ||
        page->cards().size() != std::min<std::size_t>(rows, MemberView::kBatch)) {
      state.SkipWithError("rows missing");
      break;
    }
    state.PauseTiming();
    page.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_FilterMembersPage(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  studio->serve(rows);
  MemberView page;
  page.resize(1180, 900);
  page.show();
  settle(page);
  bool narrow = true;
  for (auto _ : state) {
    // A search for one first name (an eighth of the cards), then back to all of them.
    page.filter_members(narrow ? QStringLiteral("clara") : QString());
    QCoreApplication::processEvents();
    narrow = !narrow;
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// Scrolling through the whole directory: every card built, batch by batch.
void BM_ShowEveryCard(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  studio->serve(rows);
  for (auto _ : state) {
    state.PauseTiming();
    auto page = std::make_unique<MemberView>();
    page->resize(1180, 900);
    page->show();
    settle(*page);
    state.ResumeTiming();
    while (page->cards().size() < static_cast<std::size_t>(rows)) {
      page->show_more();
      QCoreApplication::processEvents();
    }
    state.PauseTiming();
    page.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_BuildMembersPage)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterMembersPage)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowEveryCard)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Studio environment;
  studio = &environment;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  studio = nullptr;
  return 0;
}
