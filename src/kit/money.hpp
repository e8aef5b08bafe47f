#pragma once

// Money is integer cents everywhere; a double would turn 0.29 into 28 cents somewhere.

#include <cstdint>
#include <string>
#include <string_view>

namespace kd::kit {

// The largest amount any store accepts: 999.999.999,99 €.
inline constexpr std::int64_t kMaxMoneyCents = 99'999'999'999;

enum class AmountSign {
  kSigned,    // zero and negatives allowed (corrections, balances)
  kPositive,  // must be more than 0 (payments, donations, fees)
};

// Cents of a plain decimal number: optional sign, digits with at most one point (".5" and "5."
// count), optional exponent ("1e2"). Exact, rounded half away from zero to whole cents.
// Throws ValueError "Der Betrag ist ungültig." for any other text, "Der Betrag muss größer als 0
// sein." for kPositive and a result <= 0, "Der Betrag ist zu groß." beyond kMaxMoneyCents.
// For a JSON number, pass its shortest text; the caller must refuse a boolean before that.
std::int64_t decimal_text_to_cents(std::string_view text, AmountSign sign = AmountSign::kSigned);

// Cents of an amount typed by a person: "1.234,56 €", "12,50", "25", "0.5". Blanks and "€" are
// ignored; with both comma and point the points are German thousands separators; a lone comma
// or point is the decimal mark. Must be more than 0. Errors as decimal_text_to_cents.
std::int64_t money_to_cents(std::string_view text);

// As money_to_cents, but zero and negative amounts are allowed.
std::int64_t signed_money_to_cents(std::string_view text);

// Whole euros of an amount, read as signed_money_to_cents reads it but exact to the last digit,
// halves to the even neighbour: "3.499" gives 3, "1.495" gives 1, "2.5" gives 2, "3.5" gives 4,
// "1.234,50" gives 1234. For figures shown rounded; errors as decimal_text_to_cents, so every
// amount signed_money_to_cents reads is shown (999.999.999,50 € to 999.999.999,99 € as
// 1000000000).
std::int64_t money_to_whole_euros(std::string_view text);

// The amounts a field takes, in cents, both ends included.
struct MoneyRange {
  std::int64_t minimum = -kMaxMoneyCents;
  std::int64_t maximum = kMaxMoneyCents;
};

// Cents of an amount a person typed into a field, by the one German rule of every amount field:
// - a comma is the decimal mark, with one or two digits after it, and points group the euros in
//   threes: "12,50", "1.234,50", "10.000" (ten thousand), "1.234.567,89";
// - without a comma, a single point followed by one or two digits is a decimal mark, since people
//   type it so: "12.50", "12.5", "0.99";
// - a minus in front, blanks around the number and a trailing "€" are allowed.
// Everything else throws ValueError "Der Betrag ist ungültig." and is never read as another
// amount: mixed marks ("1,234.56"), three or more decimals ("12,345", "1.2345"), exponents,
// letters, a group that is not three digits ("1.23.456"), an empty text. An amount outside
// `range` throws a sentence naming the bound ("Der Betrag darf höchstens 999.999.999,99 €
// betragen.", "Der Betrag darf nicht negativ sein.", "Der Betrag muss größer als 0 sein."), so
// nothing is ever cut to fit.
std::int64_t typed_money_to_cents(std::string_view text, MoneyRange range = {});

// "12.50", "-0.05", "0.00": two decimals, a point, no thousands separators.
std::string cents_to_text(std::int64_t cents);

// "1.234,56 €", "-0,05 €": the German display form.
std::string format_cents_german(std::int64_t cents);

}  // namespace kd::kit
