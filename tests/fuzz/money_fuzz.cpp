// Money: any text is read as an amount or refused with one of the three German sentences; the
// readings agree (whole euros are shown for every amount read, within half a euro of its cents);
// every amount formatted, in either form, reads back as the same cents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "kit/errors.hpp"
#include "kit/money.hpp"

namespace {

using kd::kit::kMaxMoneyCents;

template <typename Read>
std::optional<std::int64_t> attempt(Read read) {
  try {
    return read();
  } catch (const kd::kit::ValueError& error) {
    const std::string_view what = error.what();
    KD_FUZZ_CHECK(what == "Der Betrag ist ungültig." ||
                  what == "Der Betrag muss größer als 0 sein." ||
                  what == "Der Betrag ist zu groß.");
    return std::nullopt;
  }
}

void check_reading(std::string_view text) {
  const auto cents = attempt([&] { return kd::kit::signed_money_to_cents(text); });
  const auto positive = attempt([&] { return kd::kit::money_to_cents(text); });
  const auto euros = attempt([&] { return kd::kit::money_to_whole_euros(text); });
  if (cents) {
    KD_FUZZ_CHECK(*cents >= -kMaxMoneyCents && *cents <= kMaxMoneyCents);
    KD_FUZZ_CHECK(positive.has_value() == (*cents > 0));
    KD_FUZZ_CHECK(!positive || *positive == *cents);
    // Each rounds the exact amount once: to the cent, and to the euro.
    KD_FUZZ_CHECK(euros.has_value());
    const std::int64_t distance = *euros * 100 - *cents;
    KD_FUZZ_CHECK(distance >= -50 && distance <= 50);
  } else {
    KD_FUZZ_CHECK(!positive && !euros);
  }
}

// Whole euros of `cents`, halves to the even neighbour.
std::int64_t whole_euros(std::int64_t cents) {
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  std::int64_t euros = magnitude / 100;
  const std::int64_t rest = magnitude % 100;
  if (rest > 50 || (rest == 50 && euros % 2 != 0)) ++euros;
  return cents < 0 ? -euros : euros;
}

void check_formats(std::int64_t cents) {
  const std::string german = kd::kit::format_cents_german(cents);
  const std::string plain = kd::kit::cents_to_text(cents);
  KD_FUZZ_CHECK(kd::kit::signed_money_to_cents(german) == cents);
  KD_FUZZ_CHECK(kd::kit::signed_money_to_cents(plain) == cents);
  KD_FUZZ_CHECK(kd::kit::decimal_text_to_cents(plain) == cents);
  KD_FUZZ_CHECK(kd::kit::money_to_whole_euros(german) == whole_euros(cents));
  if (cents > 0) KD_FUZZ_CHECK(kd::kit::money_to_cents(german) == cents);
}

}  // namespace

KD_FUZZ_TARGET(money) {
  check_reading(input);
  kd::fuzz::InputReader reader(input);
  // Any amount in the range, its edges and zero among them.
  const std::uint64_t span = 2 * static_cast<std::uint64_t>(kMaxMoneyCents) + 1;
  check_formats(static_cast<std::int64_t>(reader.u64() % span) - kMaxMoneyCents);
}
