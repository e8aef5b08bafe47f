/*
 * Turns loosely typed input into the texts, amounts and keys that fundraising records store.
 * Values are cleaned first; then a default fills an empty one or a check refuses a wrong one with
 * kit::ValueError. Amounts pass two stages, a scan of the written form here and then the finance
 * journal's parser. Nothing is kept between calls.
 */
#include "records/fundraising/fundraising_values.hpp"

#include <algorithm>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::fundraising {

namespace {

using finance::_clean_text;

constexpr const char* kInvalidAmount = "Der Betrag ist ungültig.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What the scan learns besides validity. zero starts true and is cleared by the first digit other
// than 0.
struct PlainNumber {
  bool negative = false;
  bool zero = true;
};

// [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits], the whole text; nothing else.
bool read_plain_number(std::string_view text, PlainNumber& number) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  std::size_t digits = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    if (is_digit(text[pos])) {
      ++digits;
      // Exponent digits are read further down and do not count here, so "0e5" is zero and "0.001"
      // is not.
      number.zero = number.zero && text[pos] == '0';
    } else if (text[pos] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "+" do
  // not.
  if (digits == 0) {
    return false;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      ++pos;
    }
    const std::size_t exponent_begin = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      ++pos;
    }
    // An exponent mark needs digits after it, so "1e" and "1e-" are refused.
    if (pos == exponent_begin) {
      return false;
    }
  }
  return pos == text.size();
}

}  // namespace

std::int64_t _optional_money_to_cents(const kit::Json& value) {
  std::string text(kit::strip(finance::value_text(value)));
  std::erase(text, ' ');
  // "1 250,50" becomes "1250.50" and passes; "1.250,50" becomes "1.250.50", whose second point
  // ends the scan early and gets it refused.
  std::replace(text.begin(), text.end(), ',', '.');
  if (text.empty()) {
    return 0;
  }
  PlainNumber number;
  if (!read_plain_number(text, number)) {
    throw kit::ValueError(kInvalidAmount);
  }
  // The sign is judged on the number as written: -0,001 is negative, not zero cents.
  if (number.negative && !number.zero) {
    throw kit::ValueError("Der Betrag darf nicht negativ sein.");
  }
  // Zero in any spelling, "-0" included, is answered here and does not reach the strict parser.
  if (number.zero) {
    return 0;
  }
  return finance::_money_to_cents(text);
}

std::string _optional_date(const kit::Json& value, const kit::Clock& clock) {
  const std::string text(kit::strip(finance::value_text(value)));
  return text.empty() ? std::string() : finance::_valid_date(text, clock);
}

kit::Json history_event(const kit::Clock& clock, std::string_view actor, std::string_view action,
                        std::string_view detail) {
  std::string by = _clean_text(actor, 160);
  if (by.empty()) {
    by = "system";
  }
  return {{"at", finance::_now(clock)},
          {"by", std::move(by)},
          {"action", _clean_text(action, 80)},
          {"detail", _clean_text(detail, 500)}};
}

std::string donor_key(const kit::Json& name, const kit::Json& email, const kit::Json& address) {
  const std::string cleaned_email = _clean_text(email, 200);
  // With an e-mail present, name and address play no part, so a donor who moves keeps the same
  // key. The prefixes keep the two kinds of key from colliding.
  if (!cleaned_email.empty()) {
    return "email:" + kit::casefold(cleaned_email);
  }
  return "name:" + kit::casefold(_clean_text(name, 200)) + "|" +
         kit::casefold(_clean_text(address, 500));
}

std::string checked_status(const kit::Json& value, std::string_view fallback,
                           std::span<const std::string_view> statuses, const char* invalid) {
  std::string status = finance::lower_keyword(value);
  if (status.empty()) {
    status = fallback;
  }
  // The fallback is checked as well, so it has to be one of the allowed statuses.
  if (!common::contains(statuses, status)) {
    throw kit::ValueError(invalid);
  }
  return status;
}

std::string first_text(const kit::Json& values, std::string_view key, std::string_view alias,
                       std::size_t limit) {
  std::string text = _clean_text(common::member(values, key), limit);
  return text.empty() ? _clean_text(common::member(values, alias), limit) : text;
}

}  // namespace kd::records::fundraising
