#pragma once

// The vocabularies of the membership registry and the routines that turn the server's loosely
// typed values into record fields, views and membership numbers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kit/errors.hpp"
#include "kit/json.hpp"

namespace kd::records::membership {

inline constexpr std::array<std::string_view, 5> MEMBERSHIP_STATUSES = {
    "application", "active", "inactive", "rejected", "resigned"};
inline constexpr std::array<std::string_view, 6> CLUB_ROLES = {
    "board", "press", "member", "secretary", "treasurer", "volunteer"};
// The club roles that a studio account can hold as well.
inline constexpr std::array<std::string_view, 5> SYNCABLE_STUDIO_ROLES = {
    "board", "press", "member", "secretary", "treasurer"};
// 1 to 32 characters: an ASCII letter or digit, then letters, digits, ".", "_", "/" or "-".
inline constexpr std::string_view MEMBERSHIP_NUMBER_PATTERN = "^[A-Za-z0-9][A-Za-z0-9._/-]{0,31}$";

// A change that lacks a valid confirmation: the number correction, the bulk commit.
class MembershipAccessError final : public kit::PermissionError {
 public:
  using kit::PermissionError::PermissionError;
};

inline constexpr std::string_view kDamaged = "Die Vereinsmitgliederkartei ist beschädigt.";
inline constexpr std::string_view kNotFound = "Vereinsmitgliedschaft wurde nicht gefunden.";
inline constexpr std::string_view kUnknownStatus = "Unbekannter Vereinsstatus.";
inline constexpr std::string_view kNotAnObject = "Die Angaben müssen ein JSON-Objekt sein.";
inline constexpr std::string_view kNotAList = "Die Angaben müssen eine Liste sein.";

[[noreturn]] void refuse(std::string_view message);
[[noreturn]] void deny(std::string_view message);

// Whether `number` matches MEMBERSHIP_NUMBER_PATTERN.
bool is_membership_number(std::string_view number);

// The member `key` of a record as text (common::text_of; empty when missing).
std::string field_text(const kit::Json& record, std::string_view key);

// The record's status, "application" when it has none.
std::string effective_status(const kit::Json& record);

// The texts of a list, each trimmed and in lower case, without empty ones and repeats, in the
// given order. null gives []; anything else that is no list is refused.
kit::Json normalised_list(const kit::Json& values);

// normalised_list restricted to CLUB_ROLES; ["member"] when nothing remains.
kit::Json normalised_club_roles(const kit::Json& values);

// Consent name to truth value. null gives {}; anything else that is no object is refused.
kit::Json consents_of(const kit::Json& values);

// A copy of a contact object. null gives {}; anything else that is no object is refused.
kit::Json contact_of(const kit::Json& values);

// The summary of the account that the server's lookup found; null for none.
kit::Json account_summary(const std::optional<kit::Json>& account);

// The record with `account`, `linked` and `membership` added.
kit::Json public_view(const kit::Json& record, kit::Json account = nullptr);

// {id, at, actor ("system" when empty), action, detail, before, after}, appended to the record's
// history.
void add_history(kit::Json& record, const std::string& now, std::string_view actor,
                 std::string_view action, std::string_view detail, kit::Json before,
                 kit::Json after);

// A new document: version 2, not yet migrated, no counters, records or operations.
kit::Json empty_document();

// The record stored under `member_id`; refused with kNotFound when there is none.
kit::Json& record_or_refuse(kit::Json& document, std::string_view member_id);

class NumberSequence;

// What entering `status` does to the record's number and dates: active keeps or draws a number,
// keeps or sets the start and clears the end; rejected and resigned keep or set the end.
void enter_status(kit::Json& record, const std::string& status, const std::string& now,
                  NumberSequence& numbers);

// The automatic membership numbers "KD-<year>-<nnnn>" of one change. The registry is scanned for
// the year's highest number (compared with case) and the numbers held (case-folded) only once,
// at the first draw: every number drawn after it is the highest of its year anyway, so
// activating many records costs one scan. A number that the uniqueness rule of the correction
// calls taken (one held in another case, "kd-2026-0002") is skipped, never handed out twice.
class NumberSequence final {
 public:
  NumberSequence(kit::Json& document, std::string year)
      : document_(document), year_(std::move(year)) {}

  // The next number; `next_number` of the document then holds its value for the year.
  std::string draw();

 private:
  // The highest number of the year in the records; fills taken_.
  std::int64_t scan_records();

  kit::Json& document_;
  std::string year_;
  std::optional<std::int64_t> last_;
  std::unordered_set<std::string> taken_;  // case-folded
};

}  // namespace kd::records::membership
