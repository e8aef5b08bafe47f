/*
 * Keeps the finance books as one JSON document and accounts for changes in a hash-chained journal
 * beside it. A change works on a document loaded and normalised in memory, draws its numbers from
 * counters inside that document and hands it to _commit_unlocked, which chains the journal lines,
 * saves the books and then appends the lines. Since the counters travel with the document, a
 * number drawn for a change that is not saved is not used up. The `_unlocked` routines rely on
 * their caller holding `mutex_`. Receipt numbers also depend on outside counter sources, whose
 * list has a mutex of its own.
 */
#include "records/finance/finance_store.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/document_file.hpp"
#include "records/finance/finance_journal.hpp"
#include "records/finance/finance_tables.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

constexpr const char* kDamaged = "Der Finanzdatenbestand ist beschädigt.";
// A file that is no JSON at all gets a sentence of its own, so the operator looks at the file.
constexpr const char* kUnreadable = "Der Finanzdatenbestand kann nicht gelesen werden.";
// The hash of the journal line of the document's latest change.
constexpr const char* kJournalHashKey = "journal_hash";

// The journal line that `document` names as its latest change's, if any.
std::optional<std::string> named_journal_hash(const kit::Json& document) {
  const auto named = document.find(kJournalHashKey);
  if (named == document.end() || !named->is_string()) {
    return std::nullopt;
  }
  return named->get<std::string>();
}

// The same from the stored text, without building the whole document: every save writes each
// top-level key on a line of its own behind two blanks, which no nested key and no text can be
// (texts hold no raw line feeds). A file laid out otherwise is parsed.
std::optional<std::string> named_journal_hash_in_text(std::string_view text) {
  // For a line `  "journal_hash": "ab12",` the match ends just past the opening quote of the
  // value, and the next quote closes it, so the result is ab12.
  constexpr std::string_view kLine = "\n  \"journal_hash\": \"";
  const std::size_t found = text.rfind(kLine);
  if (found != std::string_view::npos) {
    const std::size_t begin = found + kLine.size();
    const std::size_t end = text.find('"', begin);
    if (end != std::string_view::npos) {
      return std::string(text.substr(begin, end - begin));
    }
  }
  // Without the quoted key anywhere the costly parse is skipped. A hit may still be a nested key,
  // so the top level of the parsed document decides.
  if (text.find("\"journal_hash\"") == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<kit::Json> document = kit::parse_json(text);
  // Text that does not parse, or is no object, names no line here instead of throwing as
  // parse_document does, so journal_status can still check the journal beside damaged books.
  return document && document->is_object() ? named_journal_hash(*document) : std::nullopt;
}

// The stored document as an object; anything else fails the call.
kit::Json parse_document(std::string_view text) {
  std::optional<kit::Json> document = kit::parse_json(text);
  if (!document) {
    throw kit::ValueError(kUnreadable);
  }
  if (!document->is_object()) {
    throw kit::ValueError(kDamaged);
  }
  return std::move(*document);
}

// The version a stored document claims: its `version`, or 1 for the older form without one.
int stored_version(const kit::Json& document) {
  // A value that cannot be read as a number ends as 1 as well. That is below the current version,
  // so migrate backs such a document up before rewriting it.
  const auto found = document.find("version");
  if (found == document.end() || !is_given(*found)) {
    return 1;
  }
  const kit::Json& version = *found;
  constexpr auto kMin = std::numeric_limits<int>::min();
  constexpr auto kMax = std::numeric_limits<int>::max();
  // is_number_integer() is also true for unsigned values, which therefore have to be excluded here
  // and get a branch of their own.
  if (version.is_number_integer() && !version.is_number_unsigned()) {
    const auto value = version.get<std::int64_t>();
    return value < kMin ? kMin : value > kMax ? kMax : static_cast<int>(value);
  }
  // Clamping keeps a huge version from looking old: 4294967297 becomes the largest int, whereas a
  // plain cast to a 32-bit int would give 1.
  if (version.is_number_unsigned()) {
    const auto value = version.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<int>(value);
  }
  if (version.is_number_float()) {
    const double value = version.get<double>();
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. The fraction is cut off, so 1.9 counts as 1.
    if (std::isfinite(value) && value > kMin && value < kMax) {
      return static_cast<int>(value);
    }
    return 1;
  }
  if (version.is_string()) {
    const std::string_view text = kit::strip(version.get_ref<const std::string&>());
    int value = 0;
    // from_chars skips no leading blanks and stops at the first foreign character, hence the strip
    // before it and the test of `end` after it: "2" gives 2, while "2.0" stops at the point and
    // falls through to 1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc{} && end == text.data() + text.size()) {
      return value;
    }
  }
  return 1;
}

// The counter stored under a year: a whole number, or text holding one.
std::int64_t stored_counter(const kit::Json& value) {
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Below 1e15 a double holds every whole number exactly, so the cast loses nothing: 12.0 gives
    // 12, while 12.5 falls through to the refusal.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15) {
      return static_cast<std::int64_t>(number);
    }
  }
  if (value.is_string()) {
    const std::string_view text = kit::strip(value.get_ref<const std::string&>());
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text has to be the number: "17" gives 17, while "17a", an empty text and a value
    // beyond 64 bits are refused.
    if (error == std::errc{} && end == text.data() + text.size()) {
      return number;
    }
  }
  // Guessing a counter could issue a number twice; refusing keeps the sequence unique.
  throw kit::ValueError(kDamaged);
}

// The per-year counters of one number kind, created empty when missing.
kit::Json& sequence_counters(kit::Json& document, std::string_view kind) {
  // Returns a reference into `document`, so what a caller writes to it is part of the next save. A
  // missing "sequences" is created as null by operator[] and then refused; documents that went
  // through normalize_document or _empty have the key.
  kit::Json& sequences = document["sequences"];
  if (!sequences.is_object()) {
    throw kit::ValueError(kDamaged);
  }
  kit::Json& counters = sequences[std::string(kind)];
  // A kind not used so far has just been inserted as null and starts without any year. Another
  // type is refused, because starting over would issue numbers again from 1.
  if (counters.is_null()) {
    counters = kit::Json::object();
  }
  if (!counters.is_object()) {
    throw kit::ValueError(kDamaged);
  }
  return counters;
}

// The last number issued in a year; 0 for a year without an entry makes the first draw 1.
std::int64_t counter_of(const kit::Json& counters, const std::string& year_key) {
  const auto found = counters.find(year_key);
  return found == counters.end() ? 0 : stored_counter(*found);
}

}  // namespace

// The store owns this through a shared_ptr and registrations point to it weakly, so a registration
// that outlives the store simply finds it gone. `mutex` guards both the ids and the list. Ids
// start at 1, which leaves 0 to mean "not registered".
struct ReceiptCounterSources {
  std::mutex mutex;
  std::uint64_t last_id = 0;
  std::vector<std::pair<std::uint64_t, ReceiptCounterSource>> sources;

  // Held while the sources are asked, so a registration that ends waits until none is running.
  std::int64_t highest(int year) {
    // The mutex is not recursive, so a source must not register or unregister anything while it is
    // being asked. An exception from a source passes through to the draw. With no sources the
    // result is 0, which raises no counter.
    std::lock_guard lock(mutex);
    std::int64_t highest = 0;
    for (const auto& [id, source] : sources) {
      highest = std::max(highest, source(year));
    }
    return highest;
  }
};

// Ends the present registration before taking over the other one; otherwise its source would stay
// in the list with nothing left to remove it. The other object is left empty, so its destructor
// unregisters nothing. Without the self test, a move onto itself would drop the live registration.
ReceiptCounterRegistration& ReceiptCounterRegistration::operator=(
    ReceiptCounterRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    sources_ = std::move(other.sources_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ReceiptCounterRegistration::~ReceiptCounterRegistration() { reset(); }

// Taking the mutex waits for a running highest() to finish, so what the source refers to may be
// destroyed after this returns. The local shared_ptr keeps the list and its mutex alive meanwhile,
// even if the store goes away. Calling it again, or on an empty registration, does nothing.
void ReceiptCounterRegistration::reset() {
  if (const std::shared_ptr<ReceiptCounterSources> sources = sources_.lock()) {
    std::lock_guard lock(sources->mutex);
    std::erase_if(sources->sources, [&](const auto& entry) { return entry.first == id_; });
  }
  sources_.reset();
  id_ = 0;
}

// Members are initialised in the order of their declaration, so `root_` has to stay declared
// before the paths, and `path_` before `mutex_`. The clock and the file system are held by
// reference and must outlive the store.
FinanceStore::FinanceStore(std::filesystem::path root, const kit::Clock& clock, kit::FileSystem& fs)
    : root_(std::move(root)),
      path_(root_ / "finance.json"),
      journal_path_(root_ / "journal.jsonl"),
      attachments_path_(root_ / "attachments"),
      clock_(clock),
      fs_(fs),
      mutex_(path_),
      receipt_sources_(std::make_shared<ReceiptCounterSources>()) {}

// The result has to be kept: dropping it unregisters the source at once. Ids are not reused, so an
// old registration cannot remove a later source.
ReceiptCounterRegistration FinanceStore::register_receipt_counter_source(
    ReceiptCounterSource source) {
  std::lock_guard lock(receipt_sources_->mutex);
  const std::uint64_t id = ++receipt_sources_->last_id;
  receipt_sources_->sources.emplace_back(id, std::move(source));
  return ReceiptCounterRegistration(receipt_sources_, id);
}

// Serves both as the content of new books and as the pattern for normalize_document: a key added
// here is filled into older documents on load, and its type is what their value is checked
// against.
kit::Json FinanceStore::_empty() const {
  const auto account = [](std::string_view id, std::string_view name) {
    return kit::Json{{"id", id}, {"name", name}, {"type", id}, {"iban", ""}, {"active", true}};
  };
  kit::Json document = kit::Json::object();
  document["version"] = kFinanceDocumentVersion;
  document["sequences"] = {{"document", kit::Json::object()},
                           {"donation", kit::Json::object()},
                           {"receipt", kit::Json::object()},
                           {"member_fee", kit::Json::object()}};
  document["accounts"] =
      kit::Json::array({account("cash", "Vereinskasse"), account("bank", "Vereinskonto")});
  document["categories"] = default_category_records();
  for (const char* key :
       {"transactions", "donations", "membership_fees", "receipts", "attachments",
        "reconciliations", "account_reconciliations", "period_locks", "bank_imports"}) {
    document[key] = kit::Json::object();
  }
  return document;
}

// Adds only what is absent and sets the version, so applying it to a document already in the
// current form changes nothing. It works in memory; the result reaches the disk with the next
// save.
kit::Json FinanceStore::normalize_document(kit::Json document) const {
  const kit::Json empty = _empty();
  // A key that is present keeps its value, even a null, and is left to the check of types below.
  // Missing "accounts" bring back the two default accounts.
  for (const auto& [key, value] : empty.items()) {
    if (key != "version" && !document.contains(key)) {
      document[key] = value;
    }
  }
  document["version"] = kFinanceDocumentVersion;
  // Books, accounts, categories and the rest: one of another type is damage, never an empty start.
  common::require_collections(document, empty, kDamaged);
  kit::Json& transactions = document["transactions"];
  if (transactions.is_object()) {
    for (auto& [id, record] : transactions.items()) {
      // Passed over because contains() is false for a non-object, and operator[] with a text key
      // would then throw, or turn a null into an object.
      if (!record.is_object()) {
        continue;
      }
      for (const char* key : {"bank_fingerprint", "bank_import_id", "external_reference"}) {
        if (!record.contains(key)) {
          record[key] = "";
        }
      }
    }
  }
  kit::Json& accounts = document["accounts"];
  if (accounts.is_array()) {
    for (kit::Json& account : accounts) {
      if (account.is_object() && !account.contains("opening_balance_cents")) {
        account["opening_balance_cents"] = 0;
      }
    }
  }
  return document;
}

// A document that is not there counts as new books, and nothing is written yet. One that is there
// but unreadable throws instead, so no later save can replace damaged books with empty ones.
kit::Json FinanceStore::_load_unlocked() {
  const std::optional<std::string> text = kit::read_text_file(fs_, path_);
  if (!text) {
    return _empty();
  }
  return normalize_document(parse_document(*text));
}

void FinanceStore::_save_unlocked(const kit::Json& document) {
  common::save_document(fs_, path_, document, kit::TempName::AppendTmp);
}

// Raises the counter in `document` and formats the result. With prefix "ZB", year 2024 and a
// stored 41, it stores 42 and returns ZB-2024-00042. Five digits are the minimum width, so 123456
// is written in full. The number is secured only once the caller saves the document.
std::string FinanceStore::_next_number(kit::Json& document, std::string_view kind,
                                       std::string_view prefix, int year) const {
  kit::Json& counters = sequence_counters(document, kind);
  const std::string year_key = std::to_string(year);
  const std::int64_t next = counter_of(counters, year_key) + 1;
  counters[year_key] = next;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "-%d-%05lld", year, static_cast<long long>(next));
  return std::string(prefix) + buffer;
}

// Lifts the stored counter to the highest reported number before the ordinary draw, and does not
// lower it. With 7 stored and 9 reported the draw gives 10; with 5 reported it gives 8.
std::string FinanceStore::_next_receipt_number(kit::Json& document, int year) const {
  kit::Json& counters = sequence_counters(document, "receipt");
  const std::string year_key = std::to_string(year);
  const std::int64_t further = receipt_sources_->highest(year);
  if (further > counter_of(counters, year_key)) {
    counters[year_key] = further;
  }
  return _next_number(document, "receipt", "ZB", year);
}

void FinanceStore::_commit_unlocked(kit::Json& document, std::string_view actor,
                                    std::string_view action, std::string_view entity_type,
                                    std::string_view entity_id, const kit::Json& payload) {
  _commit_unlocked(
      document, actor,
      {{std::string(action), std::string(entity_type), std::string(entity_id), payload}});
}

void FinanceStore::_commit_unlocked(kit::Json& document, std::string_view actor,
                                    const std::vector<JournalEntry>& entries) {
  // A save without a change to record, as migrate makes for current books: the journal gets no
  // line and the document keeps the hash it names.
  if (entries.empty()) {
    _save_unlocked(document);
    return;
  }
  // Has to run before the save, because it writes the new `journal_hash` into the document being
  // saved.
  const std::string lines = _journal_lines_unlocked(document, actor, entries);
  _save_unlocked(document);
  _append_journal_lines(lines);
}

std::string FinanceStore::_journal_lines_unlocked(kit::Json& document, std::string_view actor,
                                                  const std::vector<JournalEntry>& entries) {
  std::string previous = previous_journal_hash(fs_, journal_path_);
  // A broken chain keeps its marker as the previous hash. Taking the hash named by the books
  // instead would link the new line as if the journal were intact.
  if (previous != kJournalChainBroken) {
    // Normally the journal's last line; after a cut that lost it, the line the books name.
    if (std::optional<std::string> named = named_journal_hash(document)) {
      previous = std::move(*named);
    }
  }
  const std::string cleaned_actor = _clean_text(actor, 120);
  std::string lines;
  for (const JournalEntry& item : entries) {
    kit::Json entry = kit::Json::object();
    entry["timestamp"] = _now(clock_);
    entry["actor"] = cleaned_actor;
    entry["action"] = _clean_text(item.action, 120);
    entry["entity_type"] = _clean_text(item.entity_type, 80);
    entry["entity_id"] = _clean_text(item.entity_id, 120);
    entry["payload"] = item.payload.is_null() ? kit::Json::object() : item.payload;
    // The link goes in before the entry is hashed and the hash itself after, so each hash covers
    // the one before it but not itself. With two entries, the second carries the first one's hash
    // as its `previous_hash`; changing this order would alter the hashes.
    entry["previous_hash"] = std::move(previous);
    previous = journal_entry_hash(entry);
    entry["hash"] = previous;
    if (!lines.empty()) {
      lines.push_back('\n');
    }
    lines += journal_line_text(entry);
  }
  // Only the last hash is named; the earlier lines of the same change are reached through their
  // links.
  document[kJournalHashKey] = previous;
  return lines;
}

void FinanceStore::_append_journal_lines(const std::string& lines) {
  fs_.create_directories(root_);
  kit::append_line(fs_, journal_path_, lines);
}

// The presence of the month's key is the lock; the record stored under it is not looked at.
// Unlocking therefore has to remove the key.
bool FinanceStore::_period_is_locked(const kit::Json& document, const kit::Json& date) const {
  const std::string period = _period_for_date(date, clock_);
  const auto locks = document.find("period_locks");
  return locks != document.end() && locks->is_object() && locks->contains(period);
}

// Belongs before the commit: it throws for a locked month, and the edited document is then simply
// dropped.
void FinanceStore::_assert_period_open(const kit::Json& document, const kit::Json& date) const {
  if (_period_is_locked(document, date)) {
    throw kit::ValueError("Der Abrechnungsmonat " + _period_for_date(date, clock_) +
                          " ist abgeschlossen und gesperrt.");
  }
}

kit::Json FinanceStore::migrate(std::string_view actor) {
  std::lock_guard lock(mutex_);
  const std::optional<std::string> raw = kit::read_text_file(fs_, path_);
  int from_version = 0;
  kit::Json document;
  if (raw) {
    document = parse_document(*raw);
    // The version has to be taken before normalize_document, which overwrites it with the current
    // one.
    from_version = stored_version(document);
    document = normalize_document(std::move(document));
  } else {
    document = _empty();
  }
  // Without a file the version is 0, so 0 < 2 counts as a change but leaves nothing to back up.
  // Version 1 is changed and backed up. Version 2 is not changed: the normalised document is still
  // saved below, but without a journal line.
  const bool changed = from_version < kFinanceDocumentVersion;

  std::string backup;
  if (raw && changed) {
    // The backup holds the text exactly as read and is written before the commit replaces it. A
    // backup already there for that version, such as finance.v1.backup.json, is kept rather than
    // overwritten, and its path is still returned.
    const std::filesystem::path backup_path =
        root_ / ("finance.v" + std::to_string(from_version) + ".backup.json");
    if (!fs_.exists(backup_path)) {
      kit::atomic_write(fs_, backup_path, *raw,
                        {.temp_name = kit::TempName::AppendTmp, .mode = 0600});
    }
    backup = backup_path.string();
  }

  std::vector<JournalEntry> entries;
  if (changed) {
    entries.push_back({"finance.schema_migrated",
                       "finance_store",
                       "finance",
                       {{"from_version", from_version},
                        {"to_version", kFinanceDocumentVersion},
                        {"backup", !backup.empty()}}});
  }
  _commit_unlocked(document, actor, entries);
  fs_.create_directories(attachments_path_);
  // The books are already saved here, so a folder whose permissions cannot be set does not fail
  // the call. This step goes to the real file system directly, not through `fs_`.
  std::error_code ignored;
  std::filesystem::permissions(attachments_path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  return {{"from_version", from_version},
          {"to_version", kFinanceDocumentVersion},
          {"changed", changed},
          {"backup", backup}};
}

kit::Json FinanceStore::journal_status() {
  // The lock spans the reading of both the books and the journal; otherwise a commit between its
  // save and its append would look like a lost line.
  const kit::ReadingTurn lock(mutex_);
  // Books that cannot be read name no line.
  const std::optional<std::string> text = kit::read_text_file(fs_, path_);
  return journal_check_unlocked(text ? named_journal_hash_in_text(*text) : std::nullopt);
}

kit::Json FinanceStore::journal_status_unlocked(const kit::Json& document) {
  return journal_check_unlocked(named_journal_hash(document));
}

kit::Json FinanceStore::journal_check_unlocked(const std::optional<std::string>& named) {
  const std::optional<std::string> text = kit::read_text_file(fs_, journal_path_);
  JournalCheck check = text ? check_journal_text(*text) : JournalCheck{};
  // Books whose latest change the journal does not end with: its line was lost (or the books
  // were put back by hand), and either way the journal no longer accounts for the books.
  if (check.valid && named && *named != check.last_hash) {
    check.valid = false;
  }
  return {{"entries", check.entries}, {"valid", check.valid}, {"last_hash", check.last_hash}};
}

std::pair<kit::Json, kit::Json> FinanceStore::read_books() {
  const kit::ReadingTurn lock(mutex_);
  kit::Json document = _load_unlocked();
  // Needs the loaded document, so it has to come before the document is moved into the result.
  kit::Json journal = journal_status_unlocked(document);
  return {std::move(document), std::move(journal)};
}

}  // namespace kd::records::finance
