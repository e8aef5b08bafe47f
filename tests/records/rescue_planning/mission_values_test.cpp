#include "records/rescue_planning/mission_values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "kit/errors.hpp"

namespace kd::records::rescue_planning {
namespace {

using kit::Json;

struct TextCase {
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

TEST(CleanText, RefusesListsAndObjectsWithContent) {
  EXPECT_THROW(clean_text(Json::array({"a"}), 10, "title"), kit::ValueError);
  EXPECT_THROW(clean_text(Json{{"a", 1}}, 10, "title"), kit::ValueError);
}

struct NumberCase {
  const char* name;
  Json value;
  std::optional<std::int64_t> expected;
  bool refused;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class WholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, ReadsOrRefuses) {
  const NumberCase& c = GetParam();
  if (c.refused) {
    EXPECT_THROW(whole_number(c.value, "revision"), kit::ValueError);
  } else {
    EXPECT_EQ(whole_number(c.value, "revision"), c.expected);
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

TEST(NormalizeChecklist, TextsBecomeEntriesAndOtherElementsAreDropped) {
  const Json checklist = normalize_checklist(
      Json::array({"Kescher", "Transportbox", 3, Json{{"title", "  "}},
                   Json{{"id", "c-1"}, {"title", "Decke"}, {"done", 1}, {"extra", true}}}));
  ASSERT_EQ(checklist.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(checklist[i]["id"].get<std::string>().size(), 32u);
    EXPECT_EQ(checklist[i]["required"], true);
    EXPECT_EQ(checklist[i]["done"], false);
  }
  EXPECT_EQ(checklist[0]["title"], "Kescher");
  EXPECT_EQ(checklist[1]["title"], "Transportbox");
  EXPECT_NE(checklist[0]["id"], checklist[1]["id"]);
  EXPECT_EQ(checklist[2], (Json{{"id", "c-1"},
                                {"title", "Decke"},
                                {"required", true},
                                {"done", true},
                                {"done_at", ""},
                                {"done_by", ""}}));
  // A present but empty `required` is false; only its absence means true.
  EXPECT_EQ(normalize_checklist(
                Json::array({Json{{"title", "Zange"}, {"required", nullptr}}}))[0]["required"],
            false);
}

TEST(NormalizeTeam, KeepsOnlyKnownKeysOfEntriesWithAnIdOrName) {
  const Json team = normalize_team(
      Json::array({"Anna", Json{{"user_id", " "}, {"display_name", ""}},
                   Json{{"user_id", "u-1"}, {"phone", "0151"}, {"role", "lead"}},
                   Json{{"display_name", "Helfer ohne Konto"}, {"status", "confirmed"}}}));
  EXPECT_EQ(team, Json::array({Json{{"user_id", "u-1"},
                                    {"display_name", ""},
                                    {"function", ""},
                                    {"status", "invited"},
                                    {"phone", "0151"}},
                               Json{{"user_id", ""},
                                    {"display_name", "Helfer ohne Konto"},
                                    {"function", ""},
                                    {"status", "confirmed"},
                                    {"phone", ""}}}));
}

}  // namespace
}  // namespace kd::records::rescue_planning
