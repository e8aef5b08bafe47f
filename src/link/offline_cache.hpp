#pragma once

// The last snapshot the server confirmed, per signed-in user and namespace, so pages can still
// show data while the server cannot be reached. One small JSON envelope per file, written whole
// or not at all and readable only by its owner.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::link {

// The stored envelope: version, owner, namespace, confirmed_at, payload (in this order).
using OfflineEnvelope = kit::Json;

class OfflineCache final {
 public:
  OfflineCache() = delete;

  // Writes the envelope and answers a copy of it. `confirmed_at` defaults to now (UTC),
  // `user_id` to the current member.
  static OfflineEnvelope save(std::string_view name_space, const kit::Json& payload = nullptr,
                              std::optional<std::string> confirmed_at = std::nullopt,
                              std::optional<std::string> user_id = std::nullopt);

  // The stored envelope of that owner and namespace, or nothing. Never throws: a missing,
  // unreadable, foreign or malformed file is simply no snapshot.
  static std::optional<OfflineEnvelope> load(std::string_view name_space,
                                             std::optional<std::string> user_id = std::nullopt);

  // Deletes every snapshot of the owner.
  static void clear_user(std::optional<std::string> user_id = std::nullopt);

  // The snapshot folder, created when missing.
  static std::filesystem::path root();

  // The file of a namespace and owner inside root().
  static std::string file_name(std::string_view name_space, std::string_view owner);
  // The current member's id as text, or "local-default".
  static std::string current_owner();
};

}  // namespace kd::link
