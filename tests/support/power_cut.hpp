#pragma once

// One operation cut off by a power failure after each of its file-system calls in turn.

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "kit/fs.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::test {

struct PowerCut {
  // The calls of the operation that ran before the power went off.
  std::size_t after_calls = 0;
  // Whether the operation returned (and so reported its change as done) before the cut.
  bool acknowledged = false;
};

// `prepare` lays out the files the operation starts from (on the real disk, all counted as
// flushed); `operation` runs the call on the file system it is given; `check` looks at what is on
// the disk once the power is back. The operation runs once uncut to count its calls, then once for
// every cut point from "before the first call" to "after the last call", where the operation has
// returned and the cut comes right after.
inline void for_each_power_cut(const std::function<void()>& prepare,
                               const std::function<void(kit::FileSystem&)>& operation,
                               const std::function<void(const PowerCut&)>& check) {
  prepare();
  FaultyFileSystem counting;
  operation(counting);
  const std::size_t calls = counting.operations().size();
  ASSERT_GT(calls, 0u);
  for (std::size_t cut = 0; cut <= calls; ++cut) {
    SCOPED_TRACE("power cut after call " + std::to_string(cut) + " of " + std::to_string(calls));
    prepare();
    FaultyFileSystem file_system;
    file_system.track_flushes();
    file_system.cut_power_after(cut);
    PowerCut outcome{cut, true};
    try {
      operation(file_system);
    } catch (const std::exception&) {
      outcome.acknowledged = false;
    }
    file_system.cut_power();
    check(outcome);
  }
}

}  // namespace kd::test
