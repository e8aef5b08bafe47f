#pragma once

// A name resolver that answers by script and records every lookup, for the public-target check:
// it can answer differently on each call, as a DNS under an attacker's control would.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/public_address.hpp"

namespace kd::test {

class ScriptedResolver final : public kit::HostResolver {
 public:
  // Every lookup of `host` answers `addresses`.
  void answer(const std::string& host, std::vector<std::string> addresses) {
    answer_in_turn(host, {std::move(addresses)});
  }
  // The lookups of `host` answer these in turn, the last one again once they are used up. A name
  // without a script does not resolve.
  void answer_in_turn(const std::string& host, std::vector<std::vector<std::string>> answers) {
    std::lock_guard lock(mutex_);
    scripts_[host] = std::move(answers);
  }

  std::vector<std::string> resolve(const std::string& host, std::uint16_t port) const override {
    std::lock_guard lock(mutex_);
    lookups_.emplace_back(host, port);
    const auto script = scripts_.find(host);
    if (script == scripts_.end() || script->second.empty()) return {};
    std::size_t& turn = turns_[host];
    const std::size_t index = std::min(turn, script->second.size() - 1);
    ++turn;
    return script->second[index];
  }

  std::vector<std::pair<std::string, std::uint16_t>> lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::size_t lookups_of(const std::string& host) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& lookup : lookups_) count += lookup.first == host ? 1 : 0;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::vector<std::string>>> scripts_;
  mutable std::map<std::string, std::size_t> turns_;
  mutable std::vector<std::pair<std::string, std::uint16_t>> lookups_;
};

}  // namespace kd::test
