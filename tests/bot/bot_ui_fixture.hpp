#pragma once

// A bot made as every run makes it (create_bot, with the wiring of bot_wiring()) on the in-memory
// backend, ready, with a text channel and members to click and run commands. Its data folder lies
// in a temporary folder of its own. Events are delivered on the test's thread, so every click and
// command below has run when the call returns.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot.hpp"
#include "bot_fixture.hpp"
#include "discord/event_loop.hpp"
#include "discord/memory_backend.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::test {

// The components of a message or a recorded call, row by row flattened.
inline std::vector<kit::Json> buttons_of(const kit::Json& rows) {
  std::vector<kit::Json> out;
  for (const auto& row : rows) {
    for (const auto& component : row["components"]) out.push_back(component);
  }
  return out;
}

class BotUiTest : public BotRunTest {
 protected:
  void SetUp() override {
    BotRunTest::SetUp();
    env_.set("XDG_DATA_HOME", (home_.path() / "share").string());
    discord::Channel text;
    text.name = "rollen";
    channel = backend->add_channel(guild_id, text);
    backend->set_connect_script({});
    loop = std::make_shared<discord::EventLoop>();
    client = create_bot(loop).client;
    client->login("test-token");
    client->connect();
    testing::internal::CaptureStdout();  // the first-ready work reports its sync
    backend->emit_ready();
    testing::internal::GetCapturedStdout();
    member = backend->make_member(guild_id, "mira");
    backend->clear_calls();
  }

  void TearDown() override {
    loop->close();
    BotRunTest::TearDown();
  }

  discord::Snowflake add_role(const std::string& name, int position,
                              discord::Permissions permissions = {}) {
    discord::Role role;
    role.name = name;
    role.position = position;
    role.permissions = permissions;
    return backend->add_role(guild_id, role);
  }

  discord::Member current(const discord::Member& who) const {
    return *client->get_guild(guild_id)->get_member(who.user.id);
  }

  std::filesystem::path data_folder() const {
    return home_.path() / "share" / "KavoDrell Studio" / "data";
  }

  // The texts of the embeds or the content of one recorded answer.
  static std::string text_of(const discord::RecordedCall& call) {
    if (!call.detail.contains("embeds") || call.detail["embeds"].empty()) {
      return call.detail.value("content", "");
    }
    const auto& embed = call.detail["embeds"][0];
    return embed.value("title", "") + "|" + embed.value("description", "");
  }

  kd::test::TempDir home_;
  std::shared_ptr<discord::EventLoop> loop;
  std::shared_ptr<discord::Bot> client;
  discord::Snowflake channel = 0;
  discord::Member member;
};

}  // namespace kd::bot::test
