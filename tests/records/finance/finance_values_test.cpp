/*
 * Runs tables of raw input through the finance value helpers and compares the normalised result or
 * the text of the kit::ValueError they throw. In tables that mix both outcomes a nullptr column
 * tells the loop which of the two to expect, and error_of turns the refusal into a comparable
 * string. Helpers that fall back on today get a FixedClock set to kNow, so results do not move
 * with the calendar. Nothing here touches a store or a file.
 */
#include "records/finance/finance_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/errors.hpp"

namespace kd::records::finance {
namespace {

using test::at;
using test::error_of;
using test::kNow;
using test::kToday;

// The refusals are compared word for word, so a changed text in the helpers has to be changed here
// too. error_of gives "" for a call that returns, which matches none of these.
constexpr const char* kInvalid = "Der Betrag ist ungültig.";
constexpr const char* kNotPositive = "Der Betrag muss größer als 0 sein.";
constexpr const char* kTooLarge = "Der Betrag ist zu groß.";
constexpr const char* kBadDate = "Das Buchungsdatum ist ungültig.";
constexpr const char* kBadPeriod = "Der Abrechnungsmonat muss dem Format JJJJ-MM entsprechen.";
constexpr const char* kBadBankDate = "Das Bank-Buchungsdatum ist ungültig.";

// In refused rows cents is a filler 0 that the loop does not read.
struct MoneyCase {
  kit::Json input;
  std::int64_t cents;
  const char* error;  // nullptr when accepted
};

TEST(FinanceMoney, PositiveAmounts) {
  // With a comma present, dots are dropped and the comma is the decimal mark: "1.234,56" is
  // 1234.56, but "1,234.56" becomes 1.23456 and so 123 cents. A lone dot is decimal. Half a cent
  // rounds up, so "0,005" gives 1, while "0,004" rounds to 0 and is refused as not positive. The
  // upper limit also applies after rounding: "999999999,995" would be 100000000000 cents, one
  // above the largest accepted value. 0.29 guards against truncation, as 0.29 * 100 is slightly
  // below 29 in binary floating point.
  const std::vector<MoneyCase> cases = {
      {"12,50", 1250, nullptr},
      {"12.50", 1250, nullptr},
      {"€12,50", 1250, nullptr},
      {"12.50 €", 1250, nullptr},
      {"  12,50  ", 1250, nullptr},
      {"1.234,56", 123456, nullptr},
      {"1.234", 123, nullptr},
      {"1,234", 123, nullptr},
      {"1,234.56", 123, nullptr},
      {"1 234,56", 123456, nullptr},
      {"0,005", 1, nullptr},
      {"999999999,99", 99999999999, nullptr},
      {"1e2", 10000, nullptr},
      {12.5, 1250, nullptr},
      {25, 2500, nullptr},
      {0.29, 29, nullptr},
      {"0,004", 0, kNotPositive},
      {"-5", 0, kNotPositive},
      {0, 0, kNotPositive},
      {0.0, 0, kNotPositive},
      {"999999999,995", 0, kTooLarge},
      {"1e30", 0, kTooLarge},
      {"1e9", 0, kTooLarge},
      {1e30, 0, kTooLarge},
      // An exponent of any size is judged by its digit count, never by scaling it out.
      {"1e999999999999999999999999", 0, kTooLarge},
      {"1e-999999999999999999999999", 0, kNotPositive},
      {true, 0, kInvalid},
      {false, 0, kInvalid},
      {nullptr, 0, kInvalid},
      {"", 0, kInvalid},
      {" € ", 0, kInvalid},
      {"abc", 0, kInvalid},
      {"1.2.3", 0, kInvalid},
      {"NaN", 0, kInvalid},
      {"inf", 0, kInvalid},
      {std::numeric_limits<double>::quiet_NaN(), 0, kInvalid},
      {kit::Json::array({1}), 0, kInvalid},
  };
  for (const MoneyCase& c : cases) {
    SCOPED_TRACE(c.input.dump());
    if (c.error == nullptr) {
      EXPECT_EQ(_money_to_cents(c.input), c.cents);
    } else {
      EXPECT_EQ(error_of([&] { _money_to_cents(c.input); }), c.error);
    }
  }
}

TEST(FinanceMoney, SignedAmountsAndText) {
  EXPECT_EQ(_signed_money_to_cents("-12,50"), -1250);
  EXPECT_EQ(_signed_money_to_cents("0"), 0);
  EXPECT_EQ(_signed_money_to_cents("-999999999,99"), -99999999999);
  // Rounding goes away from zero on the negative side too, which takes this amount one cent past
  // the limit.
  EXPECT_EQ(error_of([] { _signed_money_to_cents("-999999999,995"); }), kTooLarge);
  EXPECT_EQ(error_of([] { _signed_money_to_cents(true); }), kInvalid);
  EXPECT_EQ(_cents_to_text(1250), "12.50");
  // Integer division of -5 by 100 gives 0 and loses the sign, so the minus has to be put in
  // separately.
  EXPECT_EQ(_cents_to_text(-5), "-0.05");
  EXPECT_EQ(_cents_to_text(0), "0.00");
  EXPECT_EQ(_cents_to_text(99999999999), "999999999.99");
}

TEST(FinanceText, CleanText) {
  struct Case {
    kit::Json input;
    std::size_t limit;
    std::string expected;
  };
  // Falsy values give "", yet true gives "True". A NUL is removed without leaving a space, and its
  // row needs the explicit length because a plain literal would end there. The limit counts
  // characters, not bytes: "Hündi" is five characters in six bytes. It applies after whitespace is
  // collapsed and the result is not trimmed again, so "ab  cd" becomes "ab cd" and then "ab ".
  const std::vector<Case> cases = {
      {"  Futter \t für\n\n Katzen  ", 500, "Futter für Katzen"},
      {std::string("Na\0pf", 5), 500, "Napf"},
      {"a\u3000\u00a0b", 500, "a b"},
      {nullptr, 500, ""},
      {"", 500, ""},
      {0, 500, ""},
      {false, 500, ""},
      {12, 500, "12"},
      {2.5, 500, "2.5"},
      {true, 500, "True"},
      {"Hündin Ärger", 5, "Hündi"},
      {"ab  cd", 3, "ab "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    EXPECT_EQ(_clean_text(c.input, c.limit), c.expected);
  }
  // Without a second argument the limit is 500.
  EXPECT_EQ(_clean_text(std::string(600, 'x')).size(), 500u);
}

TEST(FinanceTime, NowDropsAZeroFraction) {
  kit::FixedClock clock(at(kNow));
  EXPECT_EQ(_now(clock), kNow);
  clock.set(at("2025-03-15T12:00:00+00:00"));
  EXPECT_EQ(_now(clock), "2025-03-15T12:00:00+00:00");
}

TEST(FinanceDates, ValidDate) {
  const kit::FixedClock clock(at(kNow));
  struct Case {
    kit::Json input;
    const char* expected;  // nullptr when refused
  };
  // Falsy input means today, but "   " is not falsy and is refused. Numbers are read as their
  // digits. A week without a day means its Monday, and the calendar year may differ: week 1 of
  // 2025 starts on 2024-12-30. Week 53 exists in 2026 but not in 2025. Hyphens must be used
  // throughout or not at all, so "2025-0331" and "2025W14-1" fail.
  const std::vector<Case> cases = {
      {nullptr, kToday},
      {"", kToday},
      {false, kToday},
      {0, kToday},
      {"2025-03-31", "2025-03-31"},
      {"  2025-03-31 ", "2025-03-31"},
      {"20250331", "2025-03-31"},
      {20250331, "2025-03-31"},
      {"2025-W14-1", "2025-03-31"},
      {"2025-W14", "2025-03-31"},
      {"2025W147", "2025-04-06"},
      {"2025-W01-1", "2024-12-30"},
      {"2026-W53-1", "2026-12-28"},
      {"2024-02-29", "2024-02-29"},
      {"   ", nullptr},
      {"2025-02-30", nullptr},
      {"2023-02-29", nullptr},
      {"2025-00-10", nullptr},
      {"0000-01-01", nullptr},
      {"2025-3-31", nullptr},
      {"2025-03-31x", nullptr},
      {"2025033199", nullptr},
      {"2025-0331", nullptr},
      {"2025-W53", nullptr},
      {"2025-W00", nullptr},
      {"2025-W14-8", nullptr},
      {"2025W14-1", nullptr},
      {"31.03.2025", nullptr},
      {true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    if (c.expected != nullptr) {
      EXPECT_EQ(_valid_date(c.input, clock), c.expected);
    } else {
      EXPECT_EQ(error_of([&] { _valid_date(c.input, clock); }), kBadDate);
    }
  }
  // The period comes from the normalised date, so an empty date means the clock's month and the
  // compact form works as well.
  EXPECT_EQ(_period_for_date("", clock), "2025-03");
  EXPECT_EQ(_period_for_date("20241105", clock), "2024-11");
}

TEST(FinanceDates, ValidPeriod) {
  EXPECT_EQ(_valid_period("2025-3"), "2025-03");
  EXPECT_EQ(_valid_period(" 2025-12 "), "2025-12");
  // Unlike a booking date, an empty or null period has no default and is refused.
  for (const kit::Json& bad : std::vector<kit::Json>{"2025-13", "2025-0", "2025-003", "25-03",
                                                     "2025/03", "2025-03-01", "", nullptr}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(error_of([&] { _valid_period(bad); }), kBadPeriod);
  }
}

TEST(FinanceDates, BankDate) {
  struct Case {
    const char* input;
    const char* expected;  // nullptr when refused
  };
  // Day comes before month, so "01/02/2025" is 1 February. Both separators must be the same, the
  // year needs four digits, and the year-first form takes hyphens but not slashes. Empty input
  // does not fall back on today.
  const std::vector<Case> cases = {
      {"1.2.2025", "2025-02-01"},
      {"01.02.2025", "2025-02-01"},
      {"2025-02-01", "2025-02-01"},
      {"2025-2-1", "2025-02-01"},
      {"01/02/2025", "2025-02-01"},
      {"1-2-2025", "2025-02-01"},
      {" 31.12.2024 ", "2024-12-31"},
      {"29.02.2024", "2024-02-29"},
      {"01.02.25", nullptr},
      {"30.02.2025", nullptr},
      {"32.01.2025", nullptr},
      {"00.01.2025", nullptr},
      {"01.13.2025", nullptr},
      {"001.02.2025", nullptr},
      {"2025/02/01", nullptr},
      {"01.02/2025", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.expected != nullptr) {
      EXPECT_EQ(_parse_bank_date(c.input), c.expected);
    } else {
      EXPECT_EQ(error_of([&] { _parse_bank_date(c.input); }), kBadBankDate);
    }
  }
}

TEST(FinanceFiles, SafeFilename) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // What follows the last slash counts, with a trailing slash ignored. A backslash is not a
  // separator: it is dropped like other unwanted characters, which joins the parts of a Windows
  // path. Leading dots go as well, and if nothing is left the name is "beleg".
  const std::vector<Case> cases = {
      {"../../etc/passwd", "passwd"},
      {"...", "beleg"},
      {"  .pdf", "pdf"},
      {"Rechnung März 2025.PDF", "Rechnung März 2025.PDF"},
      {"ordner/unterordner/", "unterordner"},
      {"C:\\Belege\\Quittung.pdf", "CBelegeQuittung.pdf"},
      {"Tier<arzt>|?*.pdf", "Tierarzt.pdf"},
      {"Beleg_2025-03 Nr²", "Beleg_2025-03 Nr²"},
      {std::string("a\0b.txt", 7), "ab.txt"},
      {"", "beleg"},
      {"/", "beleg"},
      {"..", "beleg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(_safe_filename(c.input), c.expected);
  }
  EXPECT_EQ(_safe_filename("???", "datei"), "datei");
  // The cut at 180 characters does not spare the extension: of 204 characters the first 180 are
  // all "a", and ".pdf" is lost.
  EXPECT_EQ(_safe_filename(std::string(200, 'a') + ".pdf"), std::string(180, 'a'));
}

}  // namespace
}  // namespace kd::records::finance
