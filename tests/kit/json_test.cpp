#include "kit/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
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

// The same tree, node by node: types included (nlohmann's == takes 1 and 1u, 0 and -0.0 as
// equal), doubles bit for bit, members in order.
::testing::AssertionResult same_tree(const Json& a, const Json& b) {
  if (a.type() != b.type()) {
    return ::testing::AssertionFailure() << a.type_name() << " against " << b.type_name();
  }
  if (a.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    if (std::memcmp(&x, &y, sizeof x) != 0) {
      return ::testing::AssertionFailure() << x << " against " << y;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.is_object() || a.is_array()) {
    if (a.size() != b.size()) {
      return ::testing::AssertionFailure() << a.size() << " items against " << b.size();
    }
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (a.is_object() && x.key() != y.key()) {
        return ::testing::AssertionFailure() << "key " << x.key() << " against " << y.key();
      }
      if (auto inner = same_tree(*x, *y); !inner) {
        return inner;
      }
    }
    return ::testing::AssertionSuccess();
  }
  if (a != b) {
    return ::testing::AssertionFailure() << a.dump() << " against " << b.dump();
  }
  return ::testing::AssertionSuccess();
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\": ";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// An object of `count` members (more than a small object holds without its table), where
// `repeat` names keys that come again at the end with a new value.
std::string wide_object(int count, const std::vector<int>& repeat) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    text += (i > 0 ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  }
  for (const int i : repeat) text += ", \"k" + std::to_string(i) + "\": \"again\"";
  return text + "}";
}

// parse_json against nlohmann's own parser over one table: both read a text to the same tree
// (types, key order, duplicates, numbers) or both refuse it with the same error; only nesting
// deeper than the limit is refused by parse_json alone.
TEST(JsonParse, ReadsExactlyWhatNlohmannReads) {
  enum Outcome { kSame, kRefused, kTooDeep };
  const std::vector<std::pair<std::string, Outcome>> table = {
      {R"({"b": 1, "a": [1, 2.5, -3, 18446744073709551615, true, null, "x"], "c": {}})", kSame},
      {R"({"t": {"z": {"id": "z", "n": [{"k": [[]]}, {}]}, "y": {"id": "y"}}, "ä": "Ümlaut"})",
       kSame},
      {R"([{"a": 1}, [{"b": 2}], "s"])", kSame},
      {R"("text")", kSame},
      {"42", kSame},
      {"-7", kSame},
      {"true", kSame},
      {"null", kSame},
      {" \t\r\n{ \"a\" :\n[ 1 , 2 ] } \n", kSame},
      // Duplicate keys: the last value at the place of the first, in small and large objects,
      // and keys that look alike to the small objects' filter but differ.
      {R"({"a": 1, "b": 2, "a": {"x": 1, "x": 2}})", kSame},
      {R"({"axb": 1, "ayb": 2, "a": [1], "a": [2]})", kSame},
      {wide_object(40, {3, 39, 3}), kSame},
      {wide_object(16, {0}), kSame},
      // Nesting up to the limit, and beyond it.
      {nested(512), kSame},
      {nested_objects(512), kSame},
      {nested(513), kTooDeep},
      {nested_objects(513), kTooDeep},
      {"{\"deep\": " + nested(100000) + ", \"next\": 1}", kTooDeep},
      // Numbers: 64-bit integers stay integers, the rest are doubles as strtod reads them.
      {"[18446744073709551615, 18446744073709551616, 9223372036854775807]", kSame},
      {"[-9223372036854775808, -9223372036854775809, 123456789012345678901234567890]", kSame},
      {"[1.0, -0, -0.0, 0, 0.1, 1E+2, -1.5e-3, 1e308, 5e-324, 2.2250738585072011e-308]", kSame},
      {"[1e-400, -1e-400, 0e0, 1e-320]", kSame},
      // Beyond a double's range: nlohmann refuses the number (with an out_of_range error).
      {"1e309", kRefused},
      {"[-1e400]", kRefused},
      {"1.0", kSame},
      {"-0", kSame},
      // Strings: escapes, surrogate pairs, every valid UTF-8 length; a NUL escape.
      {R"(["\u00e4\n\ud83d\ude00", "\uD83D\uDE00", "\/\"\\\b\f\r\t", "\u0000"])", kSame},
      {"[\"\x7f\", \"\xc3\xa4\", \"\xe2\x82\xac\", \"\xf0\x9f\x98\x80\", \"\xf4\x8f\xbf\xbf\"]",
       kSame},
      {"\xEF\xBB\xBF{\"a\": 1}", kSame},
      {R"(["\ud83d"])", kRefused},
      {R"(["\ude00"])", kRefused},
      {R"(["\ud83d\u0041"])", kRefused},
      {R"(["\ud83dx"])", kRefused},
      {R"(["\u12"])", kRefused},
      {R"(["\x"])", kRefused},
      {"[\"a\tb\"]", kRefused},
      {"[\"\x01\"]", kRefused},
      {"{\"a\": \"\xff\"}", kRefused},
      {"[\"\xc0\xaf\"]", kRefused},
      {"[\"\xed\xa0\x80\"]", kRefused},
      {"[\"\xe2\x82\"]", kRefused},
      {"[\"\xf4\x90\x80\x80\"]", kRefused},
      {"[\"\x80\"]", kRefused},
      {"\"abc", kRefused},
      // Byte-order marks anywhere but at the start, or cut short.
      {" \xEF\xBB\xBF{}", kRefused},
      {"\xEF\xBB{}", kRefused},
      {"\xEF\xBB\xBF", kRefused},
      // Trailing garbage.
      {"{\"a\": 1} x", kRefused},
      {"[1] [2]", kRefused},
      {"1 2", kRefused},
      {"{\"a\": 1}}", kRefused},
      // nlohmann reads a NUL byte outside a string as the end of the text.
      {std::string("{}\0 x", 5), kSame},
      {std::string("12\0"
                   "3",
                   4),
       kSame},
      {std::string("[\"a\0\"]", 6), kRefused},
      // No JSON at all.
      {"", kRefused},
      {" ", kRefused},
      {"{", kRefused},
      {"[1,]", kRefused},
      {"{\"a\": 1,}", kRefused},
      {"{'a': 1}", kRefused},
      {"{\"a\" 1}", kRefused},
      {"{1: 2}", kRefused},
      {"[1 2]", kRefused},
      {"NaN", kRefused},
      {"Infinity", kRefused},
      {"01", kRefused},
      {"1.", kRefused},
      {".5", kRefused},
      {"+1", kRefused},
      {"-", kRefused},
      {"1e", kRefused},
      {"1e+", kRefused},
      {"tru", kRefused},
      {"nul", kRefused},
      {nested(100) + "]", kRefused},
  };
  for (const auto& [text, outcome] : table) {
    SCOPED_TRACE(text.size() > 80 ? text.substr(0, 80) + "..." : text);
    const std::optional<Json> ours = parse_json(text);
    const Json theirs = Json::parse(text, nullptr, false);
    switch (outcome) {
      case kSame:
        ASSERT_TRUE(ours.has_value());
        ASSERT_FALSE(theirs.is_discarded());
        EXPECT_TRUE(same_tree(*ours, theirs));
        EXPECT_EQ(dump_python(*ours), dump_python(theirs));
        EXPECT_EQ(ours->dump(), theirs.dump());
        EXPECT_TRUE(same_tree(parse_json_or_throw(text), theirs));
        break;
      case kRefused: {
        EXPECT_FALSE(ours.has_value());
        EXPECT_TRUE(theirs.is_discarded());
        std::string expected = "nlohmann reads it";
        try {
          [[maybe_unused]] const Json read = Json::parse(text);
        } catch (const Json::exception& error) {
          expected = error.what();
        }
        try {
          static_cast<void>(parse_json_or_throw(text));
          ADD_FAILURE() << "parse_json_or_throw read it";
        } catch (const Json::exception& error) {
          EXPECT_EQ(error.what(), expected);
        }
        break;
      }
      case kTooDeep:
        EXPECT_FALSE(ours.has_value());
        // nlohmann reads it (the object type moves a deep value as the object grows; the old
        // one copied it recursively and overflowed the stack). Its own dump would recurse, so
        // only the size is looked at.
        EXPECT_FALSE(theirs.is_discarded());
        EXPECT_THAT([&] { static_cast<void>(parse_json_or_throw(text)); },
                    ::testing::ThrowsMessage<Json::parse_error>(
                        ::testing::HasSubstr("nesting depth 513 exceeds the limit of 512")));
        break;
    }
  }
}

TEST(JsonParse, TooDeepANestingNamesWhere) {
  try {
    static_cast<void>(parse_json_or_throw("{\"a\":\n  " + nested(600)));
    FAIL() << "read";
  } catch (const Json::parse_error& error) {
    // The object is the first level, so the 512th bracket opens the 513th: line 2, after two
    // spaces and 511 brackets.
    EXPECT_THAT(error.what(), ::testing::HasSubstr("at line 2, column 514"));
    EXPECT_EQ(error.byte, 520u);
  }
}

// The fault offset is where a text stops being JSON: what stands before it reads up to its own
// end. A bad escape is at fault at its first wrong byte, as nlohmann counts it too.
TEST(JsonParse, FaultOffsetIsWhereTheTextStopsBeingJson) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> table = {
      {"{\"a\": [1, 2]}", std::nullopt},
      {"", 0},
      {"[1,]", 3},
      {"{\"a\": 1} x", 9},
      {"\"abc", 4},
      {"[1e309]", 6},
      {nested(513), 512},
      {R"(["\u12x4"])", 6},
      {R"(["\u12"])", 6},
      {R"(["\u"])", 4},
      {R"(["\x"])", 3},
      {R"(["\ud83dx"])", 8},
  };
  for (const auto& [text, offset] : table) {
    EXPECT_EQ(json_fault_offset(text), offset) << text;
  }
}

// The depth of a tree and the limit of the reader agree: a tree written at the limit reads back,
// one level more does not, and json_too_deep tells that refusal from a syntax error.
TEST(JsonParse, DepthOfATreeMatchesWhatTheReaderTakes) {
  EXPECT_EQ(json_depth(Json(5)), 0u);
  EXPECT_EQ(json_depth(Json::array()), 1u);
  EXPECT_EQ(json_depth(Json{{"a", 1}, {"b", Json::array({Json::object()})}}), 3u);
  EXPECT_EQ(json_depth(*parse_json(nested(7, "1, [2]"))), 8u);
  for (const std::size_t depth : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
    // Arrays and objects in turn, with scalars beside them.
    Json tree = Json::array({"wide", 1});
    Json* inner = &tree;
    for (std::size_t level = 1; level < depth; ++level) {
      if (inner->is_array()) {
        inner->push_back(Json::object({{"n", level}}));
        inner = &inner->back();
      } else {
        inner = &((*inner)["x"] = Json::array({true}));
      }
    }
    ASSERT_EQ(json_depth(tree), depth);
    const std::string text = dump_pretty(tree, 2, true);
    EXPECT_EQ(parse_json(text).has_value(), depth <= kMaxJsonDepth) << depth;
    EXPECT_EQ(json_too_deep(text), depth > kMaxJsonDepth) << depth;
  }
  EXPECT_FALSE(json_too_deep("[1, ]"));
  EXPECT_FALSE(json_too_deep(nested(512)));
  EXPECT_TRUE(json_too_deep(nested(513, "kaputt")));
  EXPECT_FALSE(json_too_deep("{\"a\": [} " + nested(600)));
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

// Trees nested far deeper than any parsed one, built in code: every text form writes them and
// they go away without using the call stack.
TEST(JsonTextForms, WriteTreesOfAnyDepth) {
  constexpr int kDepth = 100000;
  Json root = Json::object();
  Json* inner = &root;
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2 == 0) {
      inner = &((*inner)["k"] = Json::array());
    } else {
      inner->push_back(Json::object());
      inner = &inner->back();
    }
  }
  const std::string canonical = dump_canonical(root);
  EXPECT_EQ(canonical.size(), kDepth / 2 * std::string_view("{\"k\":[]}").size() + 2);
  EXPECT_EQ(canonical.substr(0, 12), "{\"k\":[{\"k\":[");
  EXPECT_EQ(dump_python(root, {.sort_keys = true, .ensure_ascii = true}).substr(0, 13),
            "{\"k\": [{\"k\": ");
  // Indent 0: a newline per item, so the text stays as small as the tree.
  const std::string pretty = dump_pretty(root, 0, true);
  EXPECT_EQ(pretty.substr(0, 10), "{\n\"k\": [\n{");
  EXPECT_EQ(pretty.substr(pretty.size() - 6), "}\n]\n}\n");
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
