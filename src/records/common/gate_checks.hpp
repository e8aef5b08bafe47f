#pragma once

// The checks of a readiness gate, as the reliability, security and release gates report them.

#include <cstddef>
#include <utility>

#include "kit/json.hpp"

namespace kd::records::common {

struct GateChecks {
  kit::Json checks;  // [{"key", "ok", "label"}, ...] in the given order
  bool ready;        // whether every check passed
};

template <std::size_t N>
GateChecks gate_checks(const std::pair<const char*, bool> (&results)[N],
                       const char* const (&labels)[N]) {
  GateChecks gate{kit::Json::array(), true};
  for (std::size_t i = 0; i < N; ++i) {
    gate.checks.push_back(
        {{"key", results[i].first}, {"ok", results[i].second}, {"label", labels[i]}});
    gate.ready = gate.ready && results[i].second;
  }
  return gate;
}

}  // namespace kd::records::common
