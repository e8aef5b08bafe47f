/*
 * Stores tickets as one JSON object keyed by channel id and converts entries to typed records for
 * callers. Each operation loads the whole file under the mutex; changes edit that copy and write
 * it back before the lock is released, so changes made through one store do not overwrite each
 * other. Reads treat a damaged file as empty, while changes refuse it, because saving over it
 * would wipe the tickets it still holds. The resolved path is the only state kept between calls.
 */
#include "bot/tickets/store.hpp"

#include <algorithm>
#include <charconv>

#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::bot::tickets {

namespace {

using records::common::text_of;

// Returns a reference in both cases: to the entry inside `stored`, which must outlive it, or to a
// static null that stands for an absent key.
const kit::Json& stored_value(const kit::Json& stored, const char* key) {
  static const kit::Json kAbsent;
  auto it = stored.find(key);
  return it == stored.end() ? kAbsent : *it;
}

// Null and empty text mean "not set" and give 0. Anything else that is no whole number throws,
// with the field named in the message.
std::int64_t stored_id(const kit::Json& value, std::string_view what) {
  if (value.is_null() || value == "") return 0;
  try {
    return records::common::whole_number(value);
  } catch (const kit::ValueError&) {
    throw kit::ValueError("Die Ticketdatei enthält eine ungültige Nummer für " + std::string(what) +
                          ": " + text_of(value));
  }
}

std::string text_or(const kit::Json& value, std::string_view fallback) {
  std::string text = text_of(value);
  return text.empty() ? std::string(fallback) : text;
}

// Any status other than these two, even an unknown one, counts as open in summary().
bool is_closed(const std::string& status) {
  return status == STATUS_CLOSED || status == STATUS_ARCHIVED;
}

}  // namespace

// Reduces the stored claimant to null, a number or a text. Null, 0, false and the empty string
// mean unclaimed; summary() relies on getting null for these.
kit::Json public_claimed_by(const kit::Json& value) {
  if (value.is_null() || (value.is_number() && value == 0) || value == false ||
      (value.is_string() && value.get_ref<const std::string&>().empty())) {
    return nullptr;
  }
  const std::string text = text_of(value);
  // Only plain digits become a number: "123" gives 123, while "12a" and "-5" stay text.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  std::int64_t id = 0;
  if (digits) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), id);
    // A digit string beyond the 64-bit range, such as "9223372036854775808", fails to convert and
    // falls through to be returned as text.
    if (result.ec == std::errc{}) return id;
  }
  return text;
}

TicketRecord TicketRecord::from_stored(std::string_view key, const kit::Json& stored) {
  TicketRecord record;
  // The id comes from the document key, not from the entry, so a key that is no whole number
  // throws.
  record.channel_id = stored_id(kit::Json(std::string(key)), "channel_id");
  record.guild_id = stored_id(stored_value(stored, "guild_id"), "guild_id");
  record.channel_name = text_of(stored_value(stored, "channel_name"));
  record.creator = stored_id(stored_value(stored, "creator"), "creator");
  record.creator_name = text_of(stored_value(stored, "creator_name"));
  record.type = text_or(stored_value(stored, "type"), DEFAULT_TICKET_TYPE);
  record.status = text_or(stored_value(stored, "status"), STATUS_OPEN);
  record.claimed_by = public_claimed_by(stored_value(stored, "claimed_by"));
  record.claimed_by_name = text_of(stored_value(stored, "claimed_by_name"));
  record.info_message = stored_id(stored_value(stored, "info_message"), "info_message");
  record.created_at = text_of(stored_value(stored, "created_at"));
  // Depends on created_at being set just above: a ticket without an update time shows its creation
  // time.
  record.updated_at = text_or(stored_value(stored, "updated_at"), record.created_at);
  record.closed_at = text_of(stored_value(stored, "closed_at"));
  return record;
}

kit::Json TicketRecord::to_json() const {
  return {{"channel_id", channel_id},
          {"guild_id", guild_id},
          {"channel_name", channel_name},
          {"creator", creator},
          {"creator_name", creator_name},
          {"type", type},
          {"status", status},
          {"claimed_by", claimed_by},
          {"claimed_by_name", claimed_by_name},
          {"info_message", info_message},
          {"created_at", created_at},
          {"updated_at", updated_at},
          {"closed_at", closed_at}};
}

kit::Json TicketSummary::to_json() const {
  return {{"open", open}, {"unclaimed", unclaimed}, {"waiting", waiting}, {"closed", closed}};
}

TicketStore::TicketStore(std::optional<std::filesystem::path> path, const kit::Clock& clock,
                         kit::FileSystem& file_system, std::optional<std::filesystem::path> legacy)
    : path_(std::move(path)),
      legacy_(std::move(legacy)),
      clock_(clock),
      file_system_(&file_system) {}

// An explicit path wins and needs no lock. Otherwise the location is resolved once and cached
// until reset_ticket_store(). Most callers already hold mutex_ when they get here, so the mutex
// has to be recursive.
std::filesystem::path TicketStore::path() const {
  if (path_) return *path_;
  std::lock_guard lock(mutex_);
  if (!resolved_) {
    const std::string name(FILE_NAME);
    resolved_ = core::KDPaths::user_file(
        *file_system_, name, legacy_.value_or(core::KDPaths::program() / "data" / name));
  }
  return *resolved_;
}

// A missing file is an empty document in both modes. `damaged` matters only when the file cannot
// be read or is not a JSON object: then readers get an empty document and writers an exception.
kit::Json TicketStore::load_locked(const std::filesystem::path& file, Damaged damaged) const {
  std::optional<std::string> text;
  try {
    text = kit::read_text_file(*file_system_, file);
  } catch (const std::filesystem::filesystem_error&) {
    if (damaged == Damaged::read_as_empty) return kit::Json::object();
    throw kit::ValueError("Die Ticketdatei " + std::string(FILE_NAME) +
                          " kann nicht gelesen werden; sie bleibt unverändert.");
  }
  if (!text) return kit::Json::object();
  std::optional<kit::Json> document = kit::parse_json(*text);
  if (document && document->is_object()) return std::move(*document);
  if (damaged == Damaged::read_as_empty) return kit::Json::object();
  throw kit::ValueError("Die Ticketdatei " + std::string(FILE_NAME) +
                        " ist kein gültiges JSON-Objekt; sie bleibt unverändert.");
}

// Writes the complete document, so it must come from a load under the same lock. The nesting check
// runs first and leaves the file alone when it throws.
void TicketStore::save_locked(const std::filesystem::path& file, const kit::Json& document) {
  // A change nested past what the reader takes would leave every later read without tickets.
  records::common::check_nesting(document);
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;  // tickets.json.tmp
  options.create_parent_directories = true;
  kit::atomic_write(*file_system_, file, kit::dump_pretty(document, 2, true), options);
}

TicketRecord TicketStore::create(const ChannelKey& channel, std::int64_t creator,
                                 std::string_view ticket_type, std::int64_t info_message,
                                 const TicketMetadata& metadata) {
  const std::string now = kit::iso_utc_trimmed(clock_.now());
  const kit::Json stored = {
      {"guild_id", metadata.guild_id},
      {"channel_name", metadata.channel_name},
      {"creator", creator},
      {"creator_name", metadata.creator_name},
      {"type", ticket_type.empty() ? DEFAULT_TICKET_TYPE : ticket_type},
      {"status", STATUS_OPEN},
      {"claimed_by", nullptr},
      {"claimed_by_name", ""},
      {"info_message", info_message},
      {"created_at", now},
      {"updated_at", now},
  };
  std::lock_guard lock(mutex_);
  const std::filesystem::path file = path();
  kit::Json document = load_locked(file, Damaged::refuse);
  // An existing entry for the channel is replaced as a whole, not merged.
  document[channel.text()] = stored;
  save_locked(file, document);
  return TicketRecord::from_stored(channel.text(), stored);
}

std::optional<kit::Json> TicketStore::get(const ChannelKey& channel) const {
  // front() is valid because get_many() returns exactly one slot per requested channel.
  return get_many({channel}).front();
}

// Loads the file once for all channels. Results match the request in order and length, with
// repeated channels answered twice; an absent, non-object or empty entry leaves its slot without a
// value.
std::vector<std::optional<kit::Json>> TicketStore::get_many(
    const std::vector<ChannelKey>& channels) const {
  kit::Json document;
  {
    std::lock_guard lock(mutex_);
    document = load_locked(path(), Damaged::read_as_empty);
  }
  std::vector<std::optional<kit::Json>> found;
  found.reserve(channels.size());
  for (const ChannelKey& channel : channels) {
    const auto it = document.find(channel.text());
    if (it == document.end() || !it->is_object() || it->empty()) {
      found.emplace_back();
    } else {
      found.emplace_back(*it);
    }
  }
  return found;
}

std::optional<TicketRecord> TicketStore::update(const ChannelKey& channel,
                                                const kit::Json& changes) {
  if (!changes.is_object()) {
    throw kit::ValueError("Die Änderungen eines Tickets müssen ein JSON-Objekt sein.");
  }
  std::lock_guard lock(mutex_);
  const std::filesystem::path file = path();
  kit::Json document = load_locked(file, Damaged::refuse);
  auto it = document.find(channel.text());
  if (it == document.end() || !it->is_object()) return std::nullopt;
  // A null among the changes is stored as null; it does not remove the key. The timestamp is set
  // after this loop, so an "updated_at" passed by the caller is overridden.
  for (const auto& [key, value] : changes.items()) (*it)[key] = value;
  (*it)["updated_at"] = kit::iso_utc_trimmed(clock_.now());
  // Converting before saving means that a change with an invalid id throws while the file is still
  // untouched.
  const TicketRecord record = TicketRecord::from_stored(channel.text(), *it);
  save_locked(file, document);
  return record;
}

bool TicketStore::delete_(const ChannelKey& channel) {
  std::lock_guard lock(mutex_);
  const std::filesystem::path file = path();
  kit::Json document = load_locked(file, Damaged::refuse);
  // Nothing is written when the channel had no entry.
  if (document.erase(channel.text()) == 0) return false;
  save_locked(file, document);
  return true;
}

// Sorts newest first by comparing the creation times as text; records with equal times keep the
// document's order. Entries that are not objects are skipped. The lock covers only the load, since
// the rest works on a private copy.
std::vector<TicketRecord> TicketStore::list() const {
  kit::Json document;
  {
    std::lock_guard lock(mutex_);
    document = load_locked(path(), Damaged::read_as_empty);
  }
  std::vector<TicketRecord> records;
  records.reserve(document.size());
  for (const auto& [key, value] : document.items()) {
    if (value.is_object()) records.push_back(TicketRecord::from_stored(key, value));
  }
  // An empty creation time sorts below every other, so such records come last.
  std::stable_sort(
      records.begin(), records.end(),
      [](const TicketRecord& a, const TicketRecord& b) { return a.created_at > b.created_at; });
  return records;
}

// Unclaimed and waiting are subsets of open and can overlap. Of five tickets with one closed and
// one archived, open is 3 and closed is 5 - 3 = 2.
TicketSummary TicketStore::summary() const {
  const std::vector<TicketRecord> records = list();
  TicketSummary summary;
  for (const TicketRecord& record : records) {
    if (is_closed(record.status)) continue;
    ++summary.open;
    if (record.claimed_by.is_null()) ++summary.unclaimed;
    if (record.status == STATUS_WAITING) ++summary.waiting;
  }
  summary.closed = static_cast<int>(records.size()) - summary.open;
  return summary;
}

TicketStore& ticket_store() {
  static TicketStore store;
  return store;
}

// Drops only the cached path, so the next path() call resolves it again; the ticket file is not
// touched.
void reset_ticket_store() {
  TicketStore& store = ticket_store();
  std::lock_guard lock(store.mutex_);
  store.resolved_.reset();
}

}  // namespace kd::bot::tickets
