#pragma once

// One fuzz target per parser of outside input. A target is a function of the input's bytes that
// returns for every input and stops the process (KD_FUZZ_CHECK) where a property that the parser
// promises does not hold; an exception that the parser does not promise leaves it and stops the
// process too. Built with KD_LIBFUZZER, a target file is libFuzzer's entry point; otherwise the
// target registers itself under its name with the replay driver, which runs stored inputs.
//
//   KD_FUZZ_TARGET(money) {  // `input` is a std::string_view of the bytes
//     ...
//     KD_FUZZ_CHECK(cents == again);
//   }

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kd::fuzz {

using Target = void (*)(std::string_view input);

struct Registration {
  Registration(const char* name, Target target);
};

// The registered targets (replay driver only).
Target find_target(std::string_view name);
std::vector<std::string> target_names();

// The input that runs now, named when a check fails.
void set_current_input(std::string name);

[[noreturn]] void check_failed(const char* file, int line, const char* condition);

// Takes an input apart; past its end every read gives zero or nothing, so a target reads any
// input without checking its length first.
class InputReader final {
 public:
  explicit InputReader(std::string_view input) : rest_(input) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  // Eight bytes, the first the lowest.
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 8) value |= std::uint64_t{byte()} << shift;
    return value;
  }
  // Up to the next `separator` (which is taken too), or the rest.
  std::string_view until(char separator) {
    const std::size_t end = rest_.find(separator);
    const std::string_view part = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return part;
  }
  std::string_view rest() {
    const std::string_view all = rest_;
    rest_ = {};
    return all;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace kd::fuzz

#define KD_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::kd::fuzz::check_failed(__FILE__, __LINE__, #condition))

#ifdef KD_LIBFUZZER
#define KD_FUZZ_TARGET(name)                                                            \
  static void kd_fuzz_target_##name(std::string_view input);                            \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {   \
    kd_fuzz_target_##name(std::string_view(reinterpret_cast<const char*>(data), size)); \
    return 0;                                                                           \
  }                                                                                     \
  static void kd_fuzz_target_##name(std::string_view input)
#else
#define KD_FUZZ_TARGET(name)                                                                 \
  static void kd_fuzz_target_##name(std::string_view input);                                 \
  static const ::kd::fuzz::Registration kd_fuzz_registration_##name(#name,                   \
                                                                    &kd_fuzz_target_##name); \
  static void kd_fuzz_target_##name(std::string_view input)
#endif
