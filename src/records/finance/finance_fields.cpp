/*
 * Reads single fields out of loosely typed JSON records and turns whatever is there into a plain
 * value, with a neutral result such as "", 0, -1 or nullptr where the field does not fit. The
 * lookups build on text_field, so a record with an unusable id is passed over. Only
 * booking_or_throw treats a miss as an error.
 */
#include "records/finance/finance_fields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "kit/errors.hpp"
#include "kit/money.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

using common::member;

bool has_member(const kit::Json& object, std::string_view key) {
  return object.is_object() && object.find(key) != object.end();
}

std::string text_field(const kit::Json& record, std::string_view key) {
  const kit::Json& value = member(record, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::int64_t stored_cents(const kit::Json& record, std::string_view key) {
  const kit::Json& value = member(record, key);
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  // Whole-number amounts are taken as they are. A fraction is cut toward zero, 1250.9 becoming
  // 1250; the range check comes first because converting a NaN or an oversized double to an
  // integer is undefined.
  if (value.is_number_float() && std::isfinite(value.get<double>()) &&
      std::fabs(value.get<double>()) <= static_cast<double>(kit::kMaxMoneyCents)) {
    return static_cast<std::int64_t>(value.get<double>());
  }
  return 0;
}

kit::Json with_amount(const kit::Json& record) {
  kit::Json form = record;
  form["amount"] = _cents_to_text(stored_cents(record, "amount_cents"));
  return form;
}

int year_of(std::string_view date) {
  int year = 0;
  // Parsing stops at the first non-digit within the first four characters; without a leading
  // number the 0 stays.
  std::from_chars(date.data(), date.data() + std::min<std::size_t>(4, date.size()), year);
  return year;
}

int date_part(std::string_view date, std::size_t pos, std::size_t count) {
  if (date.size() < pos + count) {
    return -1;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(date.data() + pos, date.data() + pos + count, value);
  // All `count` characters must be used up: from "2024-03-15", position 5 and count 2 give 3,
  // while "3-" gives -1.
  return error == std::errc{} && end == date.data() + pos + count ? value : -1;
}

bool is_active(const kit::Json& record) {
  return !has_member(record, "active") || truth_value(member(record, "active"));
}

bool is_booked_status(std::string_view status) {
  return status == "booked" || status == "reversed";
}

const kit::Json* find_by_id(const kit::Json& list, std::string_view id) {
  if (!list.is_array()) {
    return nullptr;
  }
  for (const kit::Json& record : list) {
    if (record.is_object() && text_field(record, "id") == id) {
      return &record;
    }
  }
  return nullptr;
}

kit::Json& booking_or_throw(kit::Json& document, std::string_view transaction_id) {
  kit::Json& transactions = document["transactions"];
  if (transactions.is_object()) {
    const auto found = transactions.find(transaction_id);
    if (found != transactions.end() && found->is_object()) {
      // A reference into `document`, so changes made through it change the document.
      return *found;
    }
  }
  throw kit::ValueError("Die Buchung wurde nicht gefunden.");
}

}  // namespace kd::records::finance
