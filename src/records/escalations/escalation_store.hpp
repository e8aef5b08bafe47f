#pragma once

// Who is told about an event of the association's work, on which channel and when, and who is
// told next when nobody reacts in time: per-user notification preferences, substitutes, rules with
// stages of recipients by role, the events and their delivery records in one JSON document. The
// store sends nothing; a delivery states what is due, held for a digest or escalated for whom.
// Of an event's detail only its SHA-256 fingerprint is kept.

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::escalations {

inline constexpr std::array<std::string_view, 3> CHANNELS = {"email", "studio", "discord"};
// In rising rank: an event carries the highest rank among its matched rules.
inline constexpr std::array<std::string_view, 4> PRIORITIES = {"low", "normal", "high", "critical"};

// How many events and deliveries the workspace shows, newest first.
inline constexpr std::size_t kWorkspaceEvents = 200;
inline constexpr std::size_t kWorkspaceDeliveries = 300;

// The SHA-256 hex of `detail` as sorted, ASCII-escaped one-line JSON text; null counts as {}.
std::string content_fingerprint(const kit::Json& detail);

// Whether `moment` (on the UTC clock) lies in the quiet hours of `preferences`. The times are
// compared as HH:MM texts; a start after the end spans midnight, equal ones are never quiet.
bool in_quiet_hours(const kit::Json& preferences, kit::TimePoint moment);

class EscalationStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit EscalationStore(std::filesystem::path path,
                           const kit::Clock& clock = kit::system_clock(),
                           kit::FileSystem& file_system = kit::real_file_system());

  EscalationStore(const EscalationStore&) = delete;
  EscalationStore& operator=(const EscalationStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  static kit::Json empty();
  // What counts for every user without stored preferences (a 15-minute digest).
  static kit::Json default_preferences();

  // {preferences, rules, events, deliveries, substitutes}; without `can_manage` only what concerns
  // `username` and neither rules nor substitutes.
  kit::Json workspace(std::string_view username, bool can_manage = false);

  // Cleans `value` and replaces the user's preferences. Unlike the defaults, a missing digest is 0
  // and missing categories are none, which stops every first-stage delivery to the user.
  kit::Json save_preferences(std::string_view username, const kit::Json& value);

  // `substitute` receives in place of `username` up to and including the day `until`.
  kit::Json set_substitute(std::string_view username, std::string_view substitute,
                           std::string_view until, std::string_view actor);

  // A new rule, or the one with `rule_id` replaced (keeping its creation).
  kit::Json save_rule(const kit::Json& value, std::string_view actor,
                      std::string_view rule_id = {});

  // Records an event and the first-stage deliveries of its matched rules for `users` (a list of
  // {username, roles}); answers the event with its `deliveries`.
  kit::Json emit(std::string_view event, std::string_view title, std::string_view reference,
                 const kit::Json& users, const kit::Json& detail = nullptr);

  // Ends the escalation of the event for everybody; only a recipient may.
  kit::Json acknowledge(std::string_view event_id, std::string_view username);

  // Escalates every open event whose later stages are due, each stage of each rule once; answers
  // the deliveries created.
  kit::Json process_due(const kit::Json& users);

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::escalations
