#pragma once

// Runs of the bot against the in-memory backend: every new client gets `backend`, and the records
// shared with the host, the process-wide panel manager and the ticket store's file are reset
// around each test.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "bot/bot.hpp"
#include "bot/bot_runtime.hpp"
#include "bot/panels/manager.hpp"
#include "bot/tickets/store.hpp"
#include "discord/backend.hpp"
#include "discord/event_loop.hpp"
#include "discord/memory_backend.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::test {

// Runs the work queued for `loop` (results that workers hand back arrive meanwhile) until `done`
// holds, at most five seconds; whether it held.
inline bool pump_until(discord::EventLoop& loop, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    loop.process_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class BotRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("KAVODRELL_DISCORD_GUILD_ID");
    backend = std::make_shared<discord::MemoryBackend>();
    discord::Guild guild;
    guild.name = "KavoDrell";
    guild.member_count = 12;
    guild_id = backend->add_guild(guild);
    auto shared = backend;
    discord::set_backend_factory([shared] { return shared; });
    bot_wiring() = BotWiring{};
    bot_runtime().clear();
    status().reset();
    panels::reset_panel_manager();  // read anew from the data folder of this test
    tickets::reset_ticket_store();
  }

  void TearDown() override {
    discord::set_backend_factory({});
    bot_wiring() = BotWiring{};
    bot_runtime().clear();
    panels::reset_panel_manager();
    tickets::reset_ticket_store();
  }

  static RunOptions fast_run() {
    RunOptions options;
    options.token = "test-token";
    options.watch_interval = std::chrono::milliseconds(5);
    return options;
  }

  // Waits up to two seconds for `condition`.
  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
  }

  kd::test::ScopedEnv env_;
  std::shared_ptr<discord::MemoryBackend> backend;
  discord::Snowflake guild_id = 0;
};

}  // namespace kd::bot::test
