#include "kit/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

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

TEST(JsonParse, ReadsWhatTheOrdinaryParserReads) {
  const std::vector<std::string> texts = {
      R"({"b": 1, "a": [1, 2.5, -3, 18446744073709551615, true, null, "x"], "c": {}})",
      R"({"t": {"z": {"id": "z", "n": [{"k": [[]]}, {}]}, "y": {"id": "y"}}, "ä": "Ümlaut"})",
      // Duplicates: the last value at the place of the first.
      R"({"a": 1, "b": 2, "a": {"x": 1, "x": 2}})",
      R"([{"a": 1}, [{"b": 2}], "s"])",
      R"("text")",
      "42",
      " \n {\"a\": \"\\u00e4\\n\\ud83d\\ude00\"} \n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value());
    const Json expected = Json::parse(text);
    EXPECT_EQ(*parsed, expected);
    EXPECT_EQ(parsed->dump(), expected.dump());
  }
}

TEST(JsonParse, RefusesWhatIsNoJson) {
  for (const std::string& text :
       std::vector<std::string>{"", "{", "{\"a\": 1,}", "{\"a\": 1} x", "[1] [2]",
                                "{\"a\": \"\xff\"}", "NaN", "{'a': 1}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_json(text).has_value());
  }
}

TEST(JsonParse, ManyMembersStayInOrder) {
  std::string text = "{";
  for (int i = 0; i < 20000; ++i) {
    text += (i > 0 ? ", \"" : "\"") + std::to_string(19999 - i) + "\": " + std::to_string(i);
  }
  text += "}";
  const auto parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 20000u);
  EXPECT_EQ(parsed->begin().key(), "19999");
  EXPECT_EQ((*parsed)["0"], 19999);
}

TEST(JsonMembers, AppendingANewKeyIsWhatTheIndexOperatorGives) {
  Json appended = {{"b", 1}};
  append_new_member(appended, "a", {{"x", true}});
  Json indexed = {{"b", 1}};
  indexed["a"] = {{"x", true}};
  EXPECT_EQ(appended.dump(), indexed.dump());
  EXPECT_EQ(appended["a"]["x"], true);

  Json null_value;
  append_new_member(null_value, "a", 1);
  EXPECT_EQ(null_value.dump(), R"({"a":1})");
  Json list = Json::array();
  EXPECT_THROW(append_new_member(list, "a", 1), Json::type_error);
}

TEST(JsonTruth, ReadsLikeATruthTest) {
  const std::vector<std::pair<Json, bool>> cases = {
      {nullptr, false},
      {false, false},
      {true, true},
      {0, false},
      {-1, true},
      {0u, false},
      {18446744073709551615u, true},
      {0.0, false},
      {0.5, true},
      {"", false},
      {"0", true},
      {Json::array(), false},
      {Json::array({0}), true},
      {Json::object(), false},
      {Json{{"a", nullptr}}, true},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(truthy(value), expected) << value.dump();
}

}  // namespace
}  // namespace kd::kit
