#pragma once

#include "kit/errors.hpp"

namespace kd::records::encyclopedia {

// A stale base revision: the record changed since the caller read it.
class EncyclopediaConflictError : public kit::ConflictError {
 public:
  using kit::ConflictError::ConflictError;
};

}  // namespace kd::records::encyclopedia
