#pragma once

// Values nested as deep as a test needs, for the checks that keep every written file readable.

#include <cstddef>
#include <utility>

#include "kit/json.hpp"

namespace kd::test {

// `depth` objects, each the only member "a" of the one around it, around the number 1.
inline kit::Json nested_json(std::size_t depth = kit::kMaxJsonDepth) {
  kit::Json value = 1;
  for (std::size_t i = 0; i < depth; ++i) value = kit::Json{{"a", std::move(value)}};
  return value;
}

// What a store answers a value nested past what the reader takes.
inline constexpr const char* kTooDeepText =
    "Die Angaben sind zu tief verschachtelt und werden nicht gespeichert.";

}  // namespace kd::test
