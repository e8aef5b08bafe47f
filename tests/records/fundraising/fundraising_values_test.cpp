/*
 * Checks how loosely typed JSON input becomes cents, ISO dates and donor keys, with no store or
 * file involved. Each refusal is compared by its German text through error_of, and an empty text
 * marks an accepted value. Only the date check needs a clock, and it gets one that stands still.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fundraising_test_support.hpp"
#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "records/fundraising/fundraising_values.hpp"

namespace kd::records::fundraising {
namespace {

using test::at;
using test::error_of;
using test::kNow;

TEST(FundraisingValuesTest, OptionalAmountsTakeOnlyPlainNumbers) {
  struct Case {
    kit::Json value;
    std::int64_t cents;
    const char* error;
  };
  // The sign and a true zero are judged before rounding: "0,004" is refused because less than half
  // a cent remains, while "0" passes as no amount, and "-0,001" is negative although it would
  // round to zero.
  const Case cases[] = {
      {"12,5", 1250, ""},
      {" 1 000,50 ", 100050, ""},
      {"+7", 700, ""},
      {"1e2", 10000, ""},
      {12.5, 1250, ""},
      {3, 300, ""},
      {"", 0, ""},
      {nullptr, 0, ""},
      {false, 0, ""},
      {"0", 0, ""},
      {"-0,00", 0, ""},
      {"1.234,56", 0, "Der Betrag ist ungültig."},
      {"12,50 €", 0, "Der Betrag ist ungültig."},
      {"zwölf", 0, "Der Betrag ist ungültig."},
      {"1e", 0, "Der Betrag ist ungültig."},
      {true, 0, "Der Betrag ist ungültig."},
      {"-5", 0, "Der Betrag darf nicht negativ sein."},
      {"-0,001", 0, "Der Betrag darf nicht negativ sein."},
      {"-1e20", 0, "Der Betrag darf nicht negativ sein."},
      {"0,004", 0, "Der Betrag muss größer als 0 sein."},
      {"1000000000000", 0, "Der Betrag ist zu groß."},
  };
  for (const Case& c : cases) {
    // No row expects -1, so an accepted value that never reached the assignment would fail.
    std::int64_t cents = -1;
    EXPECT_EQ(error_of([&] { cents = _optional_money_to_cents(c.value); }), c.error) << c.value;
    if (*c.error == '\0') {
      EXPECT_EQ(cents, c.cents) << c.value;
    }
  }
}

TEST(FundraisingValuesTest, OptionalDatesAreEmptyOrValid) {
  const kit::FixedClock clock(at(kNow));
  EXPECT_EQ(_optional_date("", clock), "");
  EXPECT_EQ(_optional_date("   ", clock), "");
  EXPECT_EQ(_optional_date(nullptr, clock), "");
  EXPECT_EQ(_optional_date(" 20250301 ", clock), "2025-03-01");
  EXPECT_EQ(error_of([&] { _optional_date("2025-02-30", clock); }),
            "Das Buchungsdatum ist ungültig.");
}

TEST(FundraisingValuesTest, DonorKeysFoldCaseFully) {
  EXPECT_EQ(donor_key("Ida", " Ida.Berg@Example.ORG ", "Weg 1"), "email:ida.berg@example.org");
  // Without an e-mail the key rests on name and address: double spaces collapse and "ß" folds to
  // "ss".
  EXPECT_EQ(donor_key("Ida  Berg", "", "Lange Straße 5"),
            donor_key("IDA BERG", nullptr, "LANGE STRASSE 5"));
  EXPECT_EQ(donor_key("Ida", "", ""), "name:ida|");
}

}  // namespace
}  // namespace kd::records::fundraising
