#include "kit/money.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kit/errors.hpp"

namespace kd::kit {
namespace {

constexpr const char* kInvalid = "Der Betrag ist ungültig.";
constexpr const char* kNotPositive = "Der Betrag muss größer als 0 sein.";
constexpr const char* kTooLarge = "Der Betrag ist zu groß.";

// The German sentence of the ValueError `call` throws, or "" when it returns.
template <typename Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const ValueError& error) {
    return error.what();
  }
  return "";
}

struct ParseCase {
  std::string text;
  std::int64_t cents = 0;  // when error is empty
  std::string error;
};

TEST(MoneyParse, PositiveAmounts) {
  const std::vector<ParseCase> cases = {
      {"25", 2500, ""},
      {"1.234,56 €", 123456, ""},
      {"€ 12,50", 1250, ""},
      {" 12 , 50 ", 1250, ""},
      {"1\u00a0234,50\u202f€", 123450, ""},
      // With both marks the points are thousands separators, whatever the order.
      {"1,234.56", 123, ""},
      // A lone point is the decimal mark.
      {"1.234", 123, ""},
      {"1,5", 150, ""},
      {".5", 50, ""},
      {"5.", 500, ""},
      {"+7", 700, ""},
      {"1e2", 10000, ""},
      {"1E+2", 10000, ""},
      {"125e-2", 125, ""},
      // Half a cent rounds up, exactly; a double would see 1.005 as 1.00499...
      {"0,005", 1, ""},
      {"1.005", 101, ""},
      {"0,0049999999999999999999", 0, kNotPositive},
      {"0,004", 0, kNotPositive},
      {"0", 0, kNotPositive},
      {"-0", 0, kNotPositive},
      {"-5", 0, kNotPositive},
      {"-1e20", 0, kNotPositive},
      {"1e-999999999999999999999", 0, kNotPositive},
      {"0e999999999999999999999", 0, kNotPositive},
      {"999999999,99", 99'999'999'999, ""},
      {"999.999.999,99 €", 99'999'999'999, ""},
      {"000000000000000999999999,99", 99'999'999'999, ""},
      {"999999999,995", 0, kTooLarge},
      {"1000000000", 0, kTooLarge},
      {"1e999999999", 0, kTooLarge},
      {"1e999999999999999999999", 0, kTooLarge},
      {"", 0, kInvalid},
      {"   ", 0, kInvalid},
      {"€", 0, kInvalid},
      {"abc", 0, kInvalid},
      {"1.2.3", 0, kInvalid},
      {"1,2,3", 0, kInvalid},
      {".", 0, kInvalid},
      {"-", 0, kInvalid},
      {"1e", 0, kInvalid},
      {"e5", 0, kInvalid},
      {"1e2.5", 0, kInvalid},
      {"12 EUR", 0, kInvalid},
      {"1_000", 0, kInvalid},
      {"inf", 0, kInvalid},
      {"NaN", 0, kInvalid},
      {"0x10", 0, kInvalid},
      {"12\t50", 0, kInvalid},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t cents = 0;
    EXPECT_EQ(error_of([&] { cents = money_to_cents(c.text); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(cents, c.cents);
    }
  }
}

TEST(MoneyParse, SignedAmounts) {
  const std::vector<ParseCase> cases = {
      {"0", 0, ""},
      {"-0,004", 0, ""},
      {"-0,005", -1, ""},
      {"-1.234,56 €", -123456, ""},
      {"12,50", 1250, ""},
      {"-999999999,99", -99'999'999'999, ""},
      {"-1000000000", 0, kTooLarge},
      {"-1e999999999", 0, kTooLarge},
      {"--1", 0, kInvalid},
      {"", 0, kInvalid},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t cents = 0;
    EXPECT_EQ(error_of([&] { cents = signed_money_to_cents(c.text); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(cents, c.cents);
    }
  }
}

// Whole euros are rounded once from all the digits, halves to the even neighbour.
TEST(MoneyParse, WholeEurosHalfToEven) {
  const std::vector<ParseCase> cases = {
      {"3.499", 3, ""},
      {"1.495", 1, ""},
      {"2.5", 2, ""},
      {"3.5", 4, ""},
      {"2.50000001", 3, ""},
      {"-2.5", -2, ""},
      {"-3.5", -4, ""},
      {"1.234,50", 1234, ""},
      {"1234,5", 1234, ""},
      {"0.4", 0, ""},
      {"1e2", 100, ""},
      {"999999999,49", 999'999'999, ""},
      // The range is the money reading's: every amount it accepts is shown, the top ones rounded
      // up to a billion.
      {"999.999.999,50 €", 1'000'000'000, ""},
      {"999.999.999,99 €", 1'000'000'000, ""},
      {"999999999,994", 1'000'000'000, ""},
      {"-999999999,5", -1'000'000'000, ""},
      {"999999999,995", 0, kTooLarge},
      {"1000000000", 0, kTooLarge},
      {"abc", 0, kInvalid},
      {"", 0, kInvalid},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t euros = 0;
    EXPECT_EQ(error_of([&] { euros = money_to_whole_euros(c.text); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(euros, c.cents);
    }
  }
}

// What people type into an amount field: one German rule, and nothing read as another amount.
TEST(MoneyParse, TypedAmountsFollowTheGermanRule) {
  const std::vector<ParseCase> cases = {
      // A comma is the decimal mark; points group the euros in threes.
      {"12,50", 1250, ""},
      {"12,5", 1250, ""},
      {"0,99", 99, ""},
      {"1.234,50", 123450, ""},
      {"1.234.567,89", 123456789, ""},
      {"10.000", 1000000, ""},
      {"1.500", 150000, ""},
      {"1.234.567", 123456700, ""},
      {"999.999.999,99", 99'999'999'999, ""},
      // A single point followed by one or two digits is a decimal mark.
      {"12.50", 1250, ""},
      {"12.5", 1250, ""},
      {"0.99", 99, ""},
      {"1234.56", 123456, ""},
      {"25", 2500, ""},
      {"0", 0, ""},
      {"007", 700, ""},
      // A minus; blanks around the number and a trailing euro sign.
      {"-12,50", -1250, ""},
      {"-1.234", -123400, ""},
      {"  12,50 €  ", 1250, ""},
      {"12,50€", 1250, ""},
      {"\u00a01.234,50\u202f\u20ac", 123450, ""},
      {"-0,01 €", -1, ""},
      // Everything else is refused.
      {"1,234.56", 0, kInvalid},
      {"1.234.56,7", 0, kInvalid},
      {"1.234.56", 0, kInvalid},
      {"12,345", 0, kInvalid},
      {"1.2345", 0, kInvalid},
      {"0,005", 0, kInvalid},
      {"1e3", 0, kInvalid},
      {"1E3", 0, kInvalid},
      {"abc", 0, kInvalid},
      {"12a", 0, kInvalid},
      {"1.23.456", 0, kInvalid},
      {"1.2.3", 0, kInvalid},
      {"12.3456.789", 0, kInvalid},
      {"1234.567,00", 0, kInvalid},
      {"0.500", 0, kInvalid},
      {"012.345", 0, kInvalid},
      {"1,2,3", 0, kInvalid},
      {"12,", 0, kInvalid},
      {",50", 0, kInvalid},
      {".5", 0, kInvalid},
      {"5.", 0, kInvalid},
      {"1..000", 0, kInvalid},
      {"+12", 0, kInvalid},
      {"--12", 0, kInvalid},
      {"- 12", 0, kInvalid},
      {"1 234,50", 0, kInvalid},
      {"12\t50", 0, kInvalid},
      {"\u20ac 12", 0, kInvalid},
      {"12 EUR", 0, kInvalid},
      {"12 € €", 0, kInvalid},
      {"0x10", 0, kInvalid},
      {"inf", 0, kInvalid},
      {"", 0, kInvalid},
      {"  ", 0, kInvalid},
      {"€", 0, kInvalid},
      {"-", 0, kInvalid},
      // Beyond the range: refused with the bound, never cut.
      {"1.000.000.000", 0, "Der Betrag darf höchstens 999.999.999,99 € betragen."},
      {"999999999,995", 0, kInvalid},
      {"-1.000.000.000,00", 0, "Der Betrag muss mindestens -999.999.999,99 € betragen."},
      {"99999999999999999999999", 0, "Der Betrag darf höchstens 999.999.999,99 € betragen."},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t cents = 0;
    EXPECT_EQ(error_of([&] { cents = typed_money_to_cents(c.text); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(cents, c.cents);
    }
  }
}

TEST(MoneyParse, TypedAmountsKeepToTheFieldsRange) {
  struct Case {
    std::string text;
    MoneyRange range;
    std::int64_t cents;
    std::string error;
  };
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const std::vector<Case> cases = {
      {"0,01", {1, kMaxMoneyCents}, 1, ""},
      {"0", {1, kMaxMoneyCents}, 0, kNotPositive},
      {"-5", {1, kMaxMoneyCents}, 0, kNotPositive},
      {"0", {0, kMaxMoneyCents}, 0, ""},
      {"-5", {0, kMaxMoneyCents}, 0, "Der Betrag darf nicht negativ sein."},
      {"-0", {0, kMaxMoneyCents}, 0, "Der Betrag darf nicht negativ sein."},
      {"999.999,00", {0, 99'999'900}, 99'999'900, ""},
      {"999.999,01", {0, 99'999'900}, 0, "Der Betrag darf höchstens 999.999,00 € betragen."},
      {"4,99", {500, 1000}, 0, "Der Betrag muss mindestens 5,00 € betragen."},
      // The widest range still refuses what 64 bits cannot hold, and keeps its ends exact.
      {"92.233.720.368.547.758,07", {kLeast, kMost}, kMost, ""},
      {"-92.233.720.368.547.758,08", {kLeast, kMost}, kLeast, ""},
      {"92.233.720.368.547.758,08",
       {kLeast, kMost},
       0,
       "Der Betrag darf höchstens 92.233.720.368.547.758,07 € betragen."},
      {"184467440737095516,16",
       {kLeast, kMost},
       0,
       "Der Betrag darf höchstens 92.233.720.368.547.758,07 € betragen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t cents = 0;
    EXPECT_EQ(error_of([&] { cents = typed_money_to_cents(c.text, c.range); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(cents, c.cents);
    }
  }
}

// The core takes a number's text as it is: no blanks, no euro sign, no German separators.
TEST(MoneyParse, DecimalTextIsTakenLiterally) {
  EXPECT_EQ(decimal_text_to_cents("12.5"), 1250);
  EXPECT_EQ(decimal_text_to_cents("1e-05"), 0);
  EXPECT_EQ(decimal_text_to_cents("-2.345"), -235);
  EXPECT_EQ(error_of([] { decimal_text_to_cents(" 12.5"); }), kInvalid);
  EXPECT_EQ(error_of([] { decimal_text_to_cents("12,5"); }), kInvalid);
  EXPECT_EQ(error_of([] { decimal_text_to_cents("0.001", AmountSign::kPositive); }), kNotPositive);
}

TEST(MoneyFormat, TextAndGermanDisplay) {
  struct Case {
    std::int64_t cents;
    std::string text;
    std::string german;
  };
  const std::vector<Case> cases = {
      {0, "0.00", "0,00 €"},
      {5, "0.05", "0,05 €"},
      {-5, "-0.05", "-0,05 €"},
      {1250, "12.50", "12,50 €"},
      {99999, "999.99", "999,99 €"},
      {100000, "1000.00", "1.000,00 €"},
      {-123456, "-1234.56", "-1.234,56 €"},
      {99'999'999'999, "999999999.99", "999.999.999,99 €"},
      {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08",
       "-92.233.720.368.547.758,08 €"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cents);
    EXPECT_EQ(cents_to_text(c.cents), c.text);
    EXPECT_EQ(format_cents_german(c.cents), c.german);
  }
}

TEST(MoneyFormat, TextReadsBackToTheSameCents) {
  for (const std::int64_t cents :
       {std::int64_t{1}, std::int64_t{-1}, std::int64_t{1250}, std::int64_t{-99'999'999'999}}) {
    EXPECT_EQ(signed_money_to_cents(cents_to_text(cents)), cents);
    EXPECT_EQ(signed_money_to_cents(format_cents_german(cents)), cents);
  }
}

}  // namespace
}  // namespace kd::kit
