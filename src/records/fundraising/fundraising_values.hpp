#pragma once

// The value routines that only the fundraising file needs, built on the finance journal's own
// (texts, dates and amounts mean the same in both files), and the small records every operation of
// the fundraising store writes: history events, donor keys and the status sets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/json.hpp"

namespace kd::records::fundraising {

inline constexpr std::array<std::string_view, 4> PROJECT_STATUSES = {"planned", "active",
                                                                     "completed", "cancelled"};
inline constexpr std::array<std::string_view, 6> GRANT_STATUSES = {
    "draft", "applied", "approved", "rejected", "active", "completed"};
inline constexpr std::array<std::string_view, 5> RECEIPT_STATUSES = {"draft", "review", "issued",
                                                                     "void", "corrected"};

// Cents of an optional amount (planned budgets, requested and approved grant amounts): only a
// plain decimal number with a point or a comma; empty and zero give 0. "Der Betrag ist
// ungültig." for anything else (a euro sign or a thousands separator included), "Der Betrag darf
// nicht negativ sein." below zero; other amounts through the strict money parser.
std::int64_t _optional_money_to_cents(const kit::Json& value);

// "" for an empty value, else the normalised date of the finance journal's date rule.
std::string _optional_date(const kit::Json& value, const kit::Clock& clock);

// One entry of a record's history.
kit::Json history_event(const kit::Clock& clock, std::string_view actor, std::string_view action,
                        std::string_view detail = "");

// The key under which a donor is found again: the case-folded e-mail when there is one, else the
// case-folded name and address. The texts are cleaned here.
std::string donor_key(const kit::Json& name, const kit::Json& email, const kit::Json& address);

// The status given (or `fallback` when none), trimmed and lower-cased; `invalid` when it is not
// one of `statuses`.
std::string checked_status(const kit::Json& value, std::string_view fallback,
                           std::span<const std::string_view> statuses, const char* invalid);

// The cleaned text of the first of two keys that holds one.
std::string first_text(const kit::Json& values, std::string_view key, std::string_view alias,
                       std::size_t limit);

}  // namespace kd::records::fundraising
