#pragma once

// Shared set-up of the server-link tests: a fresh home and credential store per test, the pauses
// between attempts recorded instead of slept, and a saved connection to a fake server.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/credentials/credential_store.hpp"
#include "link/remote_client.hpp"
#include "link/remote_config.hpp"
#include "support/fake_server.hpp"
#include "support/temp_home.hpp"

namespace kd::link {

// The text of what `call` throws, or "(no error)".
template <typename Call>
std::string error_text(Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

class RemoteTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    store_ = std::make_shared<core::MemoryCredentialStore>();
    core::set_credential_store(store_);
    RemoteControlClient::reset_connection_state();
    RemoteControlClient::set_retry_pause([this](double seconds) {
      std::lock_guard lock(pauses_mutex_);
      pauses_.push_back(seconds);
    });
  }

  void TearDown() override {
    RemoteControlClient::set_retry_pause(nullptr);
    core::set_credential_store(nullptr);
  }

  // A saved connection to `url` for "max" on device "device-1", with a session when given.
  RemoteControlConfig connect(const std::string& url, const std::string& access = {},
                              const std::string& refresh = {}) {
    RemoteControlConfig config(url, "max", "device-1", "Vereinslaptop");
    config.save();
    if (!access.empty()) config = config.save_session(access, refresh);
    return config;
  }

  std::string stored(const std::string& account) {
    return store_->read(KEYRING_SERVICE, account).value_or("");
  }

  std::vector<double> pauses() {
    std::lock_guard lock(pauses_mutex_);
    return pauses_;
  }

  std::shared_ptr<core::MemoryCredentialStore> store_;

 private:
  std::mutex pauses_mutex_;
  std::vector<double> pauses_;
};

}  // namespace kd::link
