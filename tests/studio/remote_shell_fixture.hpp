#pragma once

// Shell tests that reach the server: a fresh in-memory credential store, no pauses between
// repeats, and a saved connection to a fake server once a test asks for one.

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/credentials/credential_store.hpp"
#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"
#include "link/remote_config.hpp"
#include "shell_fixture.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "support/fake_server.hpp"

namespace kd::studio::test {

class RemoteShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    store_ = std::make_shared<core::MemoryCredentialStore>();
    core::set_credential_store(store_);
    link::RemoteControlClient::reset_connection_state();
    link::RemoteControlClient::set_retry_pause([](double) {});
  }

  void TearDown() override {
    dialogs::MessageBoxes::set_handler(nullptr);
    link::RemoteControlClient::set_retry_pause(nullptr);
    core::set_credential_store(nullptr);
    std::error_code ignored;
    fs::remove(link::RemoteControlConfig::path(), ignored);
    ShellTest::TearDown();
  }

  // An answer that comes only after the owner under test is gone (or the server stops).
  static kd::test::FakeResponse hanging(kd::test::FakeResponse response) {
    response.delay = std::chrono::seconds(5);
    return response;
  }

  // The access token saved on this device.
  static std::string saved_access_token() {
    return link::RemoteControlConfig::load().session_tokens().first;
  }

  // A saved connection with a session to the fake server.
  void connect() {
    link::RemoteControlConfig config(server_.url(), "max", "device-1", "Vereinslaptop");
    config.save();
    config.save_session("access-1", "refresh-1");
  }

  // Every message box from now on lands in `boxes` as "title: text" instead of on the screen,
  // until TearDown.
  static void record_boxes(std::vector<QString>& boxes) {
    dialogs::MessageBoxes::set_handler(
        [&boxes](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
          boxes.push_back(title + ": " + text);
        });
  }

  kd::test::FakeServer server_;
  std::shared_ptr<core::MemoryCredentialStore> store_;
};

}  // namespace kd::studio::test
