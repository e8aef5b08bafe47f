#pragma once

// One record per open ticket channel in tickets.json of the per-user data folder: the common
// ticket source of the bot and of the remote control server's threads. Every call reads the whole
// file again; nothing is cached.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::tickets {

inline constexpr std::string_view STATUS_OPEN = "Offen";
inline constexpr std::string_view STATUS_WAITING = "Wartet auf Nutzer";
inline constexpr std::string_view DEFAULT_TICKET_TYPE = "Allgemeine Frage";
// The statuses that count as closed; every other one counts as open.
inline constexpr std::string_view STATUS_CLOSED = "Geschlossen";
inline constexpr std::string_view STATUS_ARCHIVED = "Archiviert";

// A ticket channel as callers name it: a Discord id, or its decimal text as the server's requests
// carry it. The file's key is always the text.
class ChannelKey final {
 public:
  template <std::integral Id>
  ChannelKey(Id id) : text_(std::to_string(id)) {}          // NOLINT(google-explicit-constructor)
  ChannelKey(std::string text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  ChannelKey(const char* text) : text_(text) {}             // NOLINT(google-explicit-constructor)

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The claim as the public form shows it: none for null, 0, false and the empty text; the member
// id for a number or a text of decimal digits; any other text as it is.
kit::Json public_claimed_by(const kit::Json& stored);

// The public form of a ticket: exactly these thirteen keys, whatever else is stored.
struct TicketRecord {
  std::int64_t channel_id = 0;
  std::int64_t guild_id = 0;
  std::string channel_name;
  std::int64_t creator = 0;
  std::string creator_name;
  std::string type;
  std::string status;
  // null when unclaimed, a member id (integer), or the text another writer stored.
  kit::Json claimed_by;
  std::string claimed_by_name;
  std::int64_t info_message = 0;
  std::string created_at;
  std::string updated_at;
  std::string closed_at;

  // The public form of the object stored under `key`. A stored id that is no whole number fails
  // with kit::ValueError.
  static TicketRecord from_stored(std::string_view key, const kit::Json& stored);
  kit::Json to_json() const;

  bool operator==(const TicketRecord&) const = default;
};

struct TicketSummary {
  int open = 0;
  int unclaimed = 0;
  int waiting = 0;
  int closed = 0;

  kit::Json to_json() const;
  bool operator==(const TicketSummary&) const = default;
};

// What `create` takes by name besides the ids.
struct TicketMetadata {
  std::int64_t guild_id = 0;
  std::string channel_name;
  std::string creator_name;
};

class TicketStore final {
 public:
  static constexpr std::string_view FILE_NAME = "tickets.json";

  // Without a path the store uses tickets.json in the per-user data folder, found once, at the
  // store's first use: copied there from `legacy` (by default tickets.json in the program folder's
  // data folder) when it does not exist yet. A file deleted later stays gone; no old copy comes
  // back.
  explicit TicketStore(std::optional<std::filesystem::path> path = std::nullopt,
                       const kit::Clock& clock = kit::system_clock(),
                       kit::FileSystem& file_system = kit::real_file_system(),
                       std::optional<std::filesystem::path> legacy = std::nullopt);

  std::filesystem::path path() const;

  // Writes a new record with status "Offen" and no claim under the channel's key, replacing any
  // earlier one of that channel.
  TicketRecord create(const ChannelKey& channel, std::int64_t creator, std::string_view ticket_type,
                      std::int64_t info_message, const TicketMetadata& metadata = {});

  // The stored object as it is (no defaults added), or none when there is none or it is empty.
  std::optional<kit::Json> get(const ChannelKey& channel) const;
  // get() for several channels with one read of the file, in the order asked.
  std::vector<std::optional<kit::Json>> get_many(const std::vector<ChannelKey>& channels) const;

  // Merges `changes` (an object) into the record and stamps `updated_at`; none, and no write, when
  // the channel has no record.
  std::optional<TicketRecord> update(const ChannelKey& channel, const kit::Json& changes);

  // Removes the record; false, and no write, when there is none.
  bool delete_(const ChannelKey& channel);

  // Newest first by `created_at`; equal times keep the file's order, none comes last.
  std::vector<TicketRecord> list() const;
  TicketSummary summary() const;

 private:
  // Readers take a file that cannot be read or parsed as holding no tickets; writers refuse it
  // with kit::ValueError, so the tickets it holds are never written over.
  enum class Damaged { read_as_empty, refuse };
  kit::Json load_locked(const std::filesystem::path& file, Damaged damaged) const;
  void save_locked(const std::filesystem::path& file, const kit::Json& document);

  std::optional<std::filesystem::path> path_;
  std::optional<std::filesystem::path> legacy_;
  const kit::Clock& clock_;
  kit::FileSystem* file_system_;
  mutable std::recursive_mutex mutex_;
  mutable std::optional<std::filesystem::path> resolved_;  // under mutex_

  friend void reset_ticket_store();
};

// The process-wide store that the bot and the server's threads share.
TicketStore& ticket_store();
// Makes the process-wide store find its file anew at its next use (tests, which change the data
// folder between cases). The store itself stays, so references to it stay valid.
void reset_ticket_store();

}  // namespace kd::bot::tickets
