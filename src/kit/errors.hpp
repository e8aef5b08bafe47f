#pragma once

// The error types of the whole system. what() is always the German sentence shown to the user.

#include <stdexcept>

namespace kd::kit {

// Bad input: a value that a routine or store refuses.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refused access.
class PermissionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stale revision or a state that no longer allows the change.
class ConflictError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kd::kit
