#include "kit/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>

#include "support/testdata.hpp"

namespace kd::kit {
namespace {

// Every case and every form of the reference outputs made with CPython's json module.
TEST(JsonTextForms, MatchReferenceOutputs) {
  const std::map<std::string, std::function<std::string(const Json&)>> forms = {
      {"pretty2_newline", [](const Json& v) { return dump_pretty(v, 2, true); }},
      {"pretty4", [](const Json& v) { return dump_pretty(v, 4, false); }},
      {"compact_sorted", [](const Json& v) { return dump_canonical(v); }},
      {"python_sorted", [](const Json& v) { return dump_python(v, {.sort_keys = true}); }},
      {"python_sorted_ascii",
       [](const Json& v) { return dump_python(v, {.sort_keys = true, .ensure_ascii = true}); }},
      {"python_insertion", [](const Json& v) { return dump_python(v); }},
      {"python_insertion_ascii",
       [](const Json& v) { return dump_python(v, {.ensure_ascii = true}); }},
  };

  const Json reference = test::load_testdata("json-text-forms.json");
  ASSERT_FALSE(reference.at("cases").empty());
  for (const Json& test_case : reference.at("cases")) {
    const std::string name = test_case.at("name").get<std::string>();
    const Json input = Json::parse(test_case.at("input").get<std::string>());
    ASSERT_FALSE(test_case.at("forms").empty()) << name;
    for (const auto& [form, expected] : test_case.at("forms").items()) {
      const auto writer = forms.find(form);
      if (writer == forms.end()) {
        ADD_FAILURE() << "case " << name << ": unknown form " << form;
        continue;
      }
      EXPECT_EQ(writer->second(input), expected.get<std::string>())
          << "case " << name << ", form " << form;
    }
  }
}

TEST(JsonTextForms, PythonFloatRepr) {
  const struct {
    double value;
    const char* repr;
  } table[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {1e-07, "1e-07"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e22, "1e+22"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {100.0, "100.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(python_float_repr(row.value), row.repr) << row.repr;
  }
  // json.dumps writes the non-finite values its own way.
  const Json nonfinite = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(dump_python(nonfinite), "[NaN, Infinity, -Infinity]");
}

TEST(JsonTextForms, EscapingEdgeCases) {
  // U+0000 and U+007F; U+1F600 as a surrogate pair only with ensure_ascii.
  std::string text = "a";
  text += '\0';
  text += "b\x7f\xF0\x9F\x98\x80";
  const Json value = text;
  EXPECT_EQ(dump_python(value), "\"a\\u0000b\x7f\xF0\x9F\x98\x80\"");
  EXPECT_EQ(dump_python(value, {.ensure_ascii = true}), "\"a\\u0000b\\u007f\\ud83d\\ude00\"");
}

}  // namespace
}  // namespace kd::kit
