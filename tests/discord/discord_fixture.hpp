#pragma once

// A logged-in bot on the in-memory backend with one guild, a text channel and a member. Events are
// delivered on the test's own thread, so every call below runs synchronously.

#include <gtest/gtest.h>

#include <memory>

#include "discord/client.hpp"
#include "discord/event_loop.hpp"
#include "discord/memory_backend.hpp"

namespace kd::discord::test {

class DiscordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<MemoryBackend>();
    backend->set_connect_script({});
    Guild g;
    g.name = "KavoDrell";
    g.owner_id = 1;
    g.member_count = 3;
    guild = backend->add_guild(g);
    Channel text;
    text.name = "allgemein";
    text.topic = "Plaudern";
    channel = backend->add_channel(guild, text);
    member = backend->make_member(guild, "mira");
    loop = std::make_shared<EventLoop>();
    bot = std::make_shared<Bot>(backend, "!", Intents::all(), loop);
    bot->login("test-token");
    bot->connect();
  }

  void TearDown() override { loop->close(); }

  Snowflake add_role(const std::string& name, int position) {
    Role role;
    role.name = name;
    role.position = position;
    return backend->add_role(guild, role);
  }

  std::shared_ptr<MemoryBackend> backend;
  std::shared_ptr<EventLoop> loop;
  std::shared_ptr<Bot> bot;
  Snowflake guild = 0;
  Snowflake channel = 0;
  Member member;
};

}  // namespace kd::discord::test
