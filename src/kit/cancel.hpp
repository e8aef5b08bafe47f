#pragma once

// Cooperative cancellation. An owner of background work keeps a std::stop_source; each job runs
// inside a CancelScope with the source's token, and whatever the job calls on that thread that
// may wait (the HTTP transport, the pauses between repeats) reads the scope's token and ends with
// Cancelled soon after the owner asks for a stop. A job that runs no scope is never cancelled.

#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace kd::kit {

// The work was stopped by its owner; nobody waits for its outcome any more.
class Cancelled : public std::runtime_error {
 public:
  Cancelled();
};

// Makes `token` the calling thread's current token until the scope ends (the previous one is
// restored then, so scopes nest).
class CancelScope final {
 public:
  explicit CancelScope(std::stop_token token);
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;
  ~CancelScope();

  // The token of the innermost scope on this thread; outside every scope one that never stops.
  static std::stop_token current();

 private:
  std::stop_token previous_;
};

// Throws Cancelled when the token has been stopped.
void throw_if_cancelled(const std::stop_token& token = CancelScope::current());

// Waits for `duration`, or throws Cancelled as soon as the token is stopped.
void sleep_for(std::chrono::nanoseconds duration,
               const std::stop_token& token = CancelScope::current());

}  // namespace kd::kit
