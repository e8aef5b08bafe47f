#pragma once

// Waiting in a test for what another thread or an event loop brings about. The result is a
// GoogleTest assertion result, so a wait that runs out fails the test where it is checked
// (Qt's QTRY macros only return from the function they are in, which GoogleTest never sees):
//
//   ASSERT_TRUE(kd::test::eventually([&] { return bar.value() == 40; }, pump, 2000ms, "bar at
//   40"));
//
// `pump` runs between two looks (Qt tests let it process events); it must not block for long.

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

namespace kd::test {

template <class Ready, class Pump>
::testing::AssertionResult eventually(Ready&& ready, Pump&& pump, std::chrono::milliseconds timeout,
                                      std::string_view what = "the awaited state") {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= end) {
      return ::testing::AssertionFailure()
             << what << " did not come within " << timeout.count() << " ms";
    }
    pump();
  }
}

}  // namespace kd::test
