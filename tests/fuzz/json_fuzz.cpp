// The JSON reader and the text forms. A text is read exactly when it has no fault offset, and read
// or refused as nlohmann's own parser reads it (only a nesting beyond the limit is ours alone);
// what is read comes back from every text form as an equal value, and the same text again.

#include <optional>
#include <string>

#include "fuzz_target.hpp"
#include "kit/json.hpp"

namespace {

using kd::kit::Json;

// Reads a text form back: it must be JSON, and writing the value read in the same form must give
// the same text.
template <typename Dump>
Json read_back(const std::string& text, Dump dump) {
  const std::optional<Json> back = kd::kit::parse_json(text);
  KD_FUZZ_CHECK(back.has_value());
  KD_FUZZ_CHECK(dump(*back) == text);
  return *back;
}

void check_text_forms(const Json& value) {
  using kd::kit::PythonDumpOptions;
  for (const int indent : {2, 4}) {
    for (const bool newline : {false, true}) {
      const auto dump = [&](const Json& v) { return kd::kit::dump_pretty(v, indent, newline); };
      KD_FUZZ_CHECK(read_back(dump(value), dump) == value);
    }
  }
  for (const bool ascii : {false, true}) {
    const auto dump = [&](const Json& v) {
      return kd::kit::dump_python(v, PythonDumpOptions{.sort_keys = false, .ensure_ascii = ascii});
    };
    KD_FUZZ_CHECK(read_back(dump(value), dump) == value);
  }
  // The sorted forms reorder members: equal means the same canonical text.
  const std::string canonical = kd::kit::dump_canonical(value);
  const auto dump_canonical = [](const Json& v) { return kd::kit::dump_canonical(v); };
  static_cast<void>(read_back(canonical, dump_canonical));
  for (const bool ascii : {false, true}) {
    const auto dump = [&](const Json& v) {
      return kd::kit::dump_python(v, PythonDumpOptions{.sort_keys = true, .ensure_ascii = ascii});
    };
    KD_FUZZ_CHECK(kd::kit::dump_canonical(read_back(dump(value), dump)) == canonical);
  }
}

}  // namespace

KD_FUZZ_TARGET(json) {
  const std::optional<Json> value = kd::kit::parse_json(input);
  const std::optional<std::size_t> fault = kd::kit::json_fault_offset(input);
  KD_FUZZ_CHECK(value.has_value() != fault.has_value());

  const std::string text(input);
  const Json theirs = Json::parse(text, nullptr, false);
  std::string refusal;
  try {
    const Json thrown = kd::kit::parse_json_or_throw(input);
    KD_FUZZ_CHECK(value.has_value() && thrown == *value);
  } catch (const Json::exception& error) {
    refusal = error.what();
  }

  if (value) {
    KD_FUZZ_CHECK(refusal.empty());
    KD_FUZZ_CHECK(!theirs.is_discarded());
    KD_FUZZ_CHECK(kd::kit::dump_python(theirs) == kd::kit::dump_python(*value));
    check_text_forms(*value);
    return;
  }
  KD_FUZZ_CHECK(!refusal.empty());
  KD_FUZZ_CHECK(*fault <= input.size());
  // A one-pass reader: the text before the fault reads as far as its own end.
  const std::string_view before = input.substr(0, *fault);
  const std::optional<std::size_t> before_fault = kd::kit::json_fault_offset(before);
  KD_FUZZ_CHECK(!before_fault || *before_fault == before.size());
  // Nesting beyond the limit is refused before nlohmann would see what follows.
  const bool too_deep = refusal.find("nesting depth") != std::string::npos;
  KD_FUZZ_CHECK(too_deep || theirs.is_discarded());
}
