/*
 * Keeps one stop token per thread and turns a stop request into a Cancelled exception. A scope
 * swaps its token into the thread's slot and puts the old one back on destruction, so code that
 * asks for the current token follows the innermost scope.
 */
#include "kit/cancel.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kd::kit {

namespace {

std::stop_token& thread_token() {
  thread_local std::stop_token token;
  return token;
}

}  // namespace

Cancelled::Cancelled() : std::runtime_error("Der Vorgang wurde abgebrochen.") {}

CancelScope::CancelScope(std::stop_token token)
    : previous_(std::exchange(thread_token(), std::move(token))) {}

CancelScope::~CancelScope() { thread_token() = std::move(previous_); }

std::stop_token CancelScope::current() { return thread_token(); }

void throw_if_cancelled(const std::stop_token& token) {
  if (token.stop_requested()) throw Cancelled();
}

void sleep_for(std::chrono::nanoseconds duration, const std::stop_token& token) {
  throw_if_cancelled(token);
  if (duration <= std::chrono::nanoseconds::zero()) return;
  // A token without a stop source can never fire, so a plain sleep is enough.
  if (!token.stop_possible()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Returns early only when the token is stopped; the predicate keeps spurious wake-ups out.
  woken.wait_for(lock, token, duration, [] { return false; });
  // The wait's result is not used; asking the token again tells a stop from an elapsed duration.
  throw_if_cancelled(token);
}

}  // namespace kd::kit
