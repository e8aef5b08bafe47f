/*
 * Checks how role keys are cleaned and compared and how yearly numbers are drawn, on plain values
 * and without a store. The counters object is shared by the draws of its test and changed by them,
 * so their order matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "records/common/roles.hpp"
#include "records/common/yearly_number.hpp"

namespace kd::records::common {
namespace {

using kit::Json;

TEST(RoleKeys, AreTrimmedCutLowerCasedSortedAndUnique) {
  const std::string long_key(100, 'X');
  EXPECT_EQ(clean_role_keys({" Press ", "member", "", "  ", "press", long_key}),
            (std::vector<std::string>{"member", "press", std::string(80, 'x')}));
}

TEST(RoleKeys, HoldsRoleComparesCleanedKeys) {
  constexpr std::array<std::string_view, 2> kSet = {"admin", "board"};
  EXPECT_TRUE(holds_role({"guest", " Board "}, kSet));
  EXPECT_FALSE(holds_role({"guest", "", "boardx"}, kSet));
  EXPECT_FALSE(holds_role({}, kSet));
}

TEST(YearlyNumber, CountsPerKeyAndKeepsFourDigitsAtLeast) {
  Json counters = Json::object();
  EXPECT_EQ(draw_yearly_number(counters, "INT:2025", "KD-INT", "2025", "next_numbers"),
            "KD-INT-2025-0001");
  EXPECT_EQ(draw_yearly_number(counters, "INT:2025", "KD-INT", "2025", "next_numbers"),
            "KD-INT-2025-0002");
  counters["PFLEGE:2025"] = "9999";
  EXPECT_EQ(draw_yearly_number(counters, "PFLEGE:2025", "KD-PFLEGE", "2025", "next_numbers"),
            "KD-PFLEGE-2025-10000");
  // A counter holds the last number drawn, not the next one, and the text "9999" has become the
  // integer 10000.
  EXPECT_EQ(counters, (Json{{"INT:2025", 2}, {"PFLEGE:2025", 10000}}));

  counters["INT:2025"] = Json::array();
  EXPECT_THROW(draw_yearly_number(counters, "INT:2025", "KD-INT", "2025", "next_numbers"),
               kit::ValueError);
  // The stored value is the last number, so INT64_MAX leaves no successor that fits and the draw
  // throws.
  counters["INT:2025"] = INT64_MAX;
  EXPECT_THROW(draw_yearly_number(counters, "INT:2025", "KD-INT", "2025", "next_numbers"),
               kit::ValueError);
}

TEST(YearlyNumber, UtcYearIsTheYearInUtc) {
  // 23:30 at offset -02:00 is 01:30 UTC on the next day, so the year is already 2026.
  EXPECT_EQ(utc_year(*kit::parse_iso_utc("2025-12-31T23:30:00-02:00")), "2026");
  EXPECT_EQ(utc_year(*kit::parse_iso_utc("2025-12-31T23:59:59Z")), "2025");
}

}  // namespace
}  // namespace kd::records::common
