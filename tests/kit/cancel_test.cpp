/*
 * Tests cancelling by stop token: CancelScope sets the token that throw_if_cancelled looks at in
 * the calling thread, and a requested stop surfaces there and in sleep_for as a Cancelled
 * exception. Scopes nest like the blocks that hold them, so each test step depends on which scope
 * is still alive.
 */
#include "kit/cancel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kd::kit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CancelScope, TheInnermostScopeIsTheThreadsTokenAndEndingItRestoresTheOuter) {
  EXPECT_FALSE(CancelScope::current().stop_possible());
  std::stop_source outer;
  std::stop_source inner;
  {
    const CancelScope outer_scope(outer.get_token());
    {
      const CancelScope inner_scope(inner.get_token());
      inner.request_stop();
      EXPECT_THROW(throw_if_cancelled(), Cancelled);
      // Another thread has a token of its own.
      std::thread([] { EXPECT_FALSE(CancelScope::current().stop_possible()); }).join();
    }
    // The stop went to the inner source; with its scope ended, the check looks at the outer token,
    // which nobody has stopped.
    EXPECT_NO_THROW(throw_if_cancelled());
    EXPECT_TRUE(CancelScope::current().stop_possible());
  }
  EXPECT_FALSE(CancelScope::current().stop_possible());
}

TEST(CancelSleep, SleepsItsTimeUnlessStoppedThenThrowsAtOnce) {
  auto start = Clock::now();
  sleep_for(30ms);
  EXPECT_GE(Clock::now() - start, 30ms);

  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
  start = Clock::now();
  EXPECT_THROW(sleep_for(10s, source.get_token()), Cancelled);
  // Far below the 10 s asked for and far above the 50 ms until the stop, so it proves an early end
  // without failing on a slow machine.
  EXPECT_LT(Clock::now() - start, 2s);
  stopper.join();
  // The source stays stopped, so even a sleep of no length throws.
  EXPECT_THROW(sleep_for(0ms, source.get_token()), Cancelled);
  try {
    throw_if_cancelled(source.get_token());
  } catch (const Cancelled& error) {
    EXPECT_STREQ(error.what(), "Der Vorgang wurde abgebrochen.");
  }
}

}  // namespace
}  // namespace kd::kit
