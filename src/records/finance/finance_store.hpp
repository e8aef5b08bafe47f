#pragma once

// The association's finance journal on the server side: accounts, categories and bookings in one
// JSON document under a root folder, with every change also appended to a hash-chained journal.
//
// Root folder: finance.json (the document), finance.json.tmp (the temporary sibling of a save),
// journal.jsonl (only ever appended), attachments/ (voucher files) and
// finance.v<N>.backup.json (the document as it stood before it was migrated from version N).
//
// Every public call takes the instance lock, re-reads the document, saves it atomically and
// returns copies; failures are kit::ValueError with the German sentence the studio shows, and
// nothing is saved (and no record number is used up) when a call fails.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::finance {

inline constexpr int kFinanceDocumentVersion = 2;

class FinanceStore final {
 public:
  // Does no input or output.
  explicit FinanceStore(std::filesystem::path root, const kit::Clock& clock = kit::system_clock(),
                        kit::FileSystem& fs = kit::real_file_system());

  FinanceStore(const FinanceStore&) = delete;
  FinanceStore& operator=(const FinanceStore&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& journal_path() const { return journal_path_; }
  const std::filesystem::path& attachments_path() const { return attachments_path_; }

  // Brings the document to the current version: {from_version, to_version, changed, backup}.
  kit::Json migrate(std::string_view actor = "system:migration");

  // Checks the journal's chain: {entries, valid, last_hash}.
  kit::Json journal_status();

  // {accounts, categories, tax_areas}.
  kit::Json configuration();
  kit::Json save_account(const kit::Json& values, std::string_view actor);
  kit::Json save_category(const kit::Json& values, std::string_view actor);

  // Enters a booking as a draft, or booked at once with auto_book. Returns its public form.
  kit::Json create_transaction(const kit::Json& values, std::string_view actor,
                               bool auto_book = false);
  // Edits a draft. Returns its public form.
  kit::Json update_transaction(std::string_view transaction_id, const kit::Json& values,
                               std::string_view actor);
  // The edited record of a draft from the stored one and the given values; no save, no journal.
  kit::Json create_transaction_payload(const kit::Json& document, const kit::Json& current,
                                       const kit::Json& values, std::string_view actor) const;
  kit::Json book(std::string_view transaction_id, std::string_view actor);
  // Also removes the draft's vouchers (records and files), so none is left without its booking.
  void delete_draft(std::string_view transaction_id, std::string_view actor);
  // Enters the counter-booking of a booked entry, dated `reversal_date` (today when empty).
  kit::Json reverse(std::string_view transaction_id, std::string_view actor,
                    std::string_view reason, std::string_view reversal_date = "");
  // Bookings with their derived listing fields, newest first; 0 or "" means no filter.
  kit::Json list_transactions(int year = 0, int month = 0, std::string_view status = "",
                              std::string_view query = "");

 private:
  // The routines below are shared by all operations of the store; where a document is passed,
  // the caller holds the lock and saves the document afterwards.
  kit::Json _empty() const;
  kit::Json _load_unlocked();
  void _save_unlocked(const kit::Json& document);
  std::string _next_number(kit::Json& document, std::string_view kind, std::string_view prefix,
                           int year) const;
  void _append_journal(std::string_view actor, std::string_view action,
                       std::string_view entity_type, std::string_view entity_id,
                       const kit::Json& payload);
  bool _period_is_locked(const kit::Json& document, const kit::Json& date) const;
  void _assert_period_open(const kit::Json& document, const kit::Json& date) const;

  // A parsed document brought to the current form (missing keys filled in, version 2).
  kit::Json normalize_document(kit::Json document) const;
  kit::Json public_transaction(const kit::Json& record) const;
  // Removes every voucher of a booking from the document; returns the removed records.
  kit::Json take_attachments_of(kit::Json& document, std::string_view transaction_id) const;
  void remove_attachment_files(const kit::Json& attachments);

  std::filesystem::path root_;
  std::filesystem::path path_;
  std::filesystem::path journal_path_;
  std::filesystem::path attachments_path_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  // Re-entrant: operations such as the bank import and the month close call other operations.
  mutable std::recursive_mutex mutex_;
};

}  // namespace kd::records::finance
