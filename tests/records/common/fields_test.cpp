/*
 * Pins how loosely typed JSON values become the texts, numbers, lists and objects of a record, and
 * which ones are refused with kit::ValueError. Two tables feed clean_text and whole_number_field
 * one row per test; the plain tests cover special cases and the list and object readers. Null
 * counts as nothing given in every reader and yields an empty text, nullopt or an empty container.
 * The tests share no state, so their order does not matter.
 */
#include "records/common/fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/errors.hpp"

namespace kd::records::common {
namespace {

using kit::Json;

struct TextCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  Json value;
  std::size_t limit;
  std::string expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class CleanTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CleanTextTest, GivesTheStoredText) {
  EXPECT_EQ(clean_text(GetParam().value, GetParam().limit, "title"), GetParam().expected);
}

// False, zero and an empty list give an empty text, not "false" or "0", while true becomes "True"
// with a capital. In the last row " ab cd " is trimmed to "ab cd" and then cut to three code
// points, "ab "; it is not trimmed again, so a stored text can end in a blank.
INSTANTIATE_TEST_SUITE_P(
    Values, CleanTextTest,
    ::testing::Values(TextCase{"null", Json(), 10, ""}, TextCase{"false", Json(false), 10, ""},
                      TextCase{"zero", Json(0), 10, ""}, TextCase{"zero_float", Json(0.0), 10, ""},
                      TextCase{"empty_list", Json::array(), 10, ""},
                      TextCase{"true", Json(true), 10, "True"},
                      TextCase{"integer", Json(42), 10, "42"},
                      TextCase{"float", Json(2.5), 10, "2.5"},
                      TextCase{"trimmed", Json(" \t Kanal \n"), 10, "Kanal"},
                      TextCase{"nul_removed", Json(std::string("Ka\0nal", 6)), 10, "Kanal"},
                      // Counted in code points, not bytes; the cut comes after trimming.
                      TextCase{"umlauts", Json("Öffentlichkeit"), 4, "Öffe"},
                      TextCase{"cut_keeps_inner_blank", Json(" ab cd "), 3, "ab "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CleanText, KeepsNulCharactersWhenAsked) {
  // The explicit length 8 is needed: built from the literal alone, the string would end at the
  // NUL. Outer blanks still go in this mode, which leaves 6 characters.
  EXPECT_EQ(clean_text(Json(std::string(" Ka\0nal ", 8)), 10, "title", NulCharacters::kKept),
            std::string("Ka\0nal", 6));
}

TEST(CleanText, RefusesListsAndObjectsWithContentNamingTheField) {
  try {
    // The list needs an element, since an empty one is accepted as an empty text.
    clean_text(Json::array({"a"}), 10, "title");
    ADD_FAILURE() << "accepted";
  } catch (const kit::ValueError& e) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(e.what(), "Der Wert für „title“ muss ein Text sein.");
  }
  EXPECT_THROW(clean_text(Json{{"a", 1}}, 10, "title"), kit::ValueError);
}

struct NumberCase {
  const char* name;
  Json value;
  // Ignored when refused is set; otherwise nullopt means that no number was given, which is not an
  // error.
  std::optional<std::int64_t> expected;
  bool refused;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NumberCase.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class WholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, ReadsOrRefuses) {
  const NumberCase& c = GetParam();
  if (c.refused) {
    EXPECT_THROW(whole_number_field(c.value, "revision"), kit::ValueError);
  } else {
    EXPECT_EQ(whole_number_field(c.value, "revision"), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, WholeNumberTest,
    ::testing::Values(
        NumberCase{"null", Json(), std::nullopt, false},
        NumberCase{"empty_text", Json(""), std::nullopt, false},
        NumberCase{"blank_text", Json("  "), std::nullopt, false},
        NumberCase{"integer", Json(7), 7, false}, NumberCase{"negative", Json(-3), -3, false},
        NumberCase{"text", Json(" 12 "), 12, false},
        NumberCase{"signed_text", Json("-4"), -4, false},
        NumberCase{"whole_float", Json(3.0), 3, false},
        NumberCase{"fraction", Json(3.5), std::nullopt, true},
        NumberCase{"decimal_text", Json("3.0"), std::nullopt, true},
        NumberCase{"word", Json("drei"), std::nullopt, true},
        NumberCase{"sign_only", Json("-"), std::nullopt, true},
        NumberCase{"boolean", Json(true), std::nullopt, true},
        NumberCase{"list", Json::array({1}), std::nullopt, true},
        NumberCase{"beyond_64_bits", Json(18446744073709551615ULL), std::nullopt, true},
        NumberCase{"text_beyond_64_bits", Json("9223372036854775808"), std::nullopt, true},
        NumberCase{"smallest", Json("-9223372036854775808"), INT64_MIN, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CleanTextList, DropsEmptiesAndCaseInsensitiveRepeatsKeepingTheFirstForm) {
  // Entries are compared after trimming and case folding, so "A1", "a1" and "  A1  " are one.
  // "Straße" matches "STRASSE" only if ß folds to ss; plain lowercasing would keep both.
  EXPECT_EQ(clean_text_list(Json::array({"A1", "a1", "  A1  ", "", "Straße", "STRASSE", "b2"}),
                            "animal_ids"),
            Json::array({"A1", "Straße", "b2"}));
  EXPECT_EQ(clean_text_list(Json(), "animal_ids"), Json::array());
  EXPECT_THROW(clean_text_list(Json(5), "animal_ids"), kit::ValueError);
}

TEST(ObjectAndListFields, EmptyValuesGiveTheEmptyContainerAndWrongTypesAreRefused) {
  EXPECT_EQ(object_field(Json(), "meeting_point"), Json::object());
  EXPECT_EQ(list_field(Json(), "materials"), Json::array());
  EXPECT_THROW(object_field(Json::array({1}), "meeting_point"), kit::ValueError);
  EXPECT_THROW(object_field(Json("Kanal"), "meeting_point"), kit::ValueError);
  EXPECT_THROW(list_field(Json(3), "materials"), kit::ValueError);
  EXPECT_THROW(list_field(Json{{"a", 1}}, "materials"), kit::ValueError);
}

TEST(CleanTextEntries, KeepsOrderAndRepeatsAndDropsEmpties) {
  // Unlike clean_text_list, the second "b" stays. The number 0 goes because its cleaned text is
  // empty.
  EXPECT_EQ(clean_text_entries(Json::array({" b ", "", "a", "b", 0, "  "}), 10, "evidence"),
            (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(clean_text_entries(Json(), 10, "evidence"), std::vector<std::string>{});
  EXPECT_THROW(clean_text_entries(Json(3), 10, "evidence"), kit::ValueError);
  EXPECT_THROW(clean_text_entries(Json::array({Json{{"a", 1}}}), 10, "evidence"), kit::ValueError);
}

TEST(ValuesObject, NullIsEmptyAndOtherTypesAreRefused) {
  EXPECT_EQ(values_object(Json()), Json::object());
  EXPECT_EQ(values_object(Json{{"a", 1}}), (Json{{"a", 1}}));
  // Being empty does not excuse the wrong type here: the empty array is refused, although
  // clean_text accepts one.
  for (const Json& value : {Json::array(), Json("x"), Json(1)}) {
    try {
      values_object(value);
      ADD_FAILURE() << value;
    } catch (const kit::ValueError& e) {
      EXPECT_STREQ(e.what(), "Die Angaben müssen ein JSON-Objekt sein.");
    }
  }
}

}  // namespace
}  // namespace kd::records::common
