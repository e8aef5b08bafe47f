#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/chat/chat_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::chat::testing {

// Anna, Ben and Carl are in the directory and talk to each other; Zoe is in the directory too but
// in none of their conversations.
inline constexpr const char* kAnna = "u-anna";
inline constexpr const char* kBen = "u-ben";
inline constexpr const char* kCarl = "u-carl";
inline constexpr const char* kZoe = "u-zoe";

inline kit::Json user_record(const std::string& id, const std::string& name) {
  return {{"id", id}, {"display_name", name}, {"username", name}, {"avatar_reference", nullptr}};
}

inline kit::Json directory() {
  return {{kAnna, user_record(kAnna, "Anna")},
          {kBen, user_record(kBen, "Ben")},
          {kCarl, user_record(kCarl, "Carl")},
          {kZoe, user_record(kZoe, "Zoe")}};
}

inline ChatSender sender(const std::string& name) { return {name, name, ""}; }

// A store over a file below a not yet existing folder of the temporary control data root.
class ChatStoreTest : public kd::test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    path_ = control_data() / "chat" / "chat.json";
    store_.emplace(path_, clock_);
  }

  ChatStore& store() { return *store_; }

  std::string group(const std::string& owner = kAnna,
                    const kit::Json& others = kit::Json::array({kBen, kCarl})) {
    return store().create_group(owner, "Katzenhilfe", others, owner, users_)["id"];
  }
  std::string direct(const std::string& from, const std::string& to) {
    return store().create_direct(from, to, from, users_)["id"];
  }
  // Sends one second after the previous change, so times differ.
  kit::Json send(const std::string& user, const std::string& conversation, const kit::Json& text,
                 const kit::Json& reply_to = "", const kit::Json& mentions = nullptr,
                 const kit::Json& attachments = nullptr) {
    tick();
    return store().send(user, conversation, text, sender(user), reply_to, mentions, attachments);
  }
  std::string send_id(const std::string& user, const std::string& conversation,
                      const kit::Json& text) {
    return send(user, conversation, text)["id"];
  }
  void tick() { clock_.advance(std::chrono::seconds(1)); }

  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  kit::Json document() const { return kit::Json::parse(file_text()); }

  void write_document(const kit::Json& document) {
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }

  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02+00:00")};
  kit::Json users_ = directory();
  std::filesystem::path path_;
  std::optional<ChatStore> store_;
};

}  // namespace kd::records::chat::testing
