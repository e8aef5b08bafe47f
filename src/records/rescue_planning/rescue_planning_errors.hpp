#pragma once

// The refusals of the rescue-planning store. what() is the German sentence shown to the user.

#include <memory>
#include <string>

#include "kit/errors.hpp"
#include "kit/json.hpp"

namespace kd::records::rescue_planning {

// A caller whose roles do not allow the operation.
class RescuePlanningAccessError final : public kit::PermissionError {
 public:
  using kit::PermissionError::PermissionError;
};

// A stale expected revision. Carries the caller's view of the mission as it stood when the check
// failed (the same redaction as every answer of the store), never the stored record itself.
class RescuePlanningConflict final : public kit::ConflictError {
 public:
  explicit RescuePlanningConflict(const std::string& message,
                                  kit::Json current = kit::Json::object())
      : kit::ConflictError(message),
        current_(std::make_shared<const kit::Json>(std::move(current))) {}

  const kit::Json& current() const noexcept { return *current_; }

 private:
  // Shared so that copying the exception never throws.
  std::shared_ptr<const kit::Json> current_;
};

}  // namespace kd::records::rescue_planning
