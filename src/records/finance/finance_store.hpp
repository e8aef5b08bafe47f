#pragma once

// The association's finance journal on the server side: accounts, categories, bookings,
// donations, membership fees, simple donation receipts and voucher files in one JSON document
// under a root folder, with every change also appended to a hash-chained journal.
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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/clock.hpp"
#include "kit/csv.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::finance {

inline constexpr int kFinanceDocumentVersion = 2;

// The last ZB receipt number that a further counter (the fundraising store's) has issued in a
// year, 0 for none. It is called while this store's lock is held, so it reads its counter without
// taking its own store's lock, which is always taken before this one. A failure fails the draw.
using ReceiptCounterSource = std::function<std::int64_t(int year)>;

struct ReceiptCounterSources;

// Keeps a counter source registered with a FinanceStore; unregisters it when destroyed. Either of
// the two may go first.
class ReceiptCounterRegistration final {
 public:
  ReceiptCounterRegistration() = default;
  ReceiptCounterRegistration(ReceiptCounterRegistration&&) noexcept = default;
  ReceiptCounterRegistration& operator=(ReceiptCounterRegistration&& other) noexcept;
  ReceiptCounterRegistration(const ReceiptCounterRegistration&) = delete;
  ReceiptCounterRegistration& operator=(const ReceiptCounterRegistration&) = delete;
  ~ReceiptCounterRegistration();

  // Unregisters now; the source is not called again once this returns.
  void reset();

 private:
  friend class FinanceStore;
  ReceiptCounterRegistration(std::weak_ptr<ReceiptCounterSources> sources, std::uint64_t id)
      : sources_(std::move(sources)), id_(id) {}

  std::weak_ptr<ReceiptCounterSources> sources_;
  std::uint64_t id_ = 0;
};

// A voucher ready for download: its record and the path of its stored file.
struct ResolvedAttachment {
  kit::Json attachment;
  std::filesystem::path path;
};

// What an audit report covers: a year, or one month (whose year then counts). 0 and "" mean none.
struct AuditScope {
  int year = 0;
  std::string_view period = {};
};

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

  // Checks the journal's chain: {entries, valid, last_hash}. Not valid either when the journal
  // does not end with the line of the books' latest change (a power cut took it).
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

  // Records a donation (SP number) together with its income booking, booked at once.
  kit::Json create_donation(const kit::Json& values, std::string_view actor);
  // Newest donation date first; a year of 0 lists all.
  kit::Json donations(int year = 0);
  // Records an open fee (MB number by the due year); no booking yet.
  kit::Json create_membership_fee(const kit::Json& values, std::string_view actor);
  // Books the payment of an open fee; the payment date is today when empty.
  kit::Json mark_membership_fee_paid(std::string_view fee_id, std::string_view actor,
                                     std::string_view account_id = "bank",
                                     std::string_view payment_date = "");
  // Latest due date first; a year of 0 lists all.
  kit::Json membership_fees(int year = 0);
  // Issues the simple receipt of a donation once (ZB number by the donation's year); a second
  // call returns the same receipt.
  kit::Json issue_donation_receipt(std::string_view donation_id, std::string_view actor);
  // Latest issued first; the year filters by the donation date, 0 lists all.
  kit::Json receipts(int year = 0);

  // ZB numbers are shared by every kind of receipt: a draw takes the higher of the stored counter
  // and what each registered source reports for the year.
  [[nodiscard]] ReceiptCounterRegistration register_receipt_counter_source(
      ReceiptCounterSource source);
  // Draws the next ZB number of the donation date's year for a receipt kept elsewhere (the
  // fundraising approval) and stores the counter at once, with a journal line naming that receipt.
  // A drawn number is never given again, even when the caller's own change then fails.
  std::string draw_receipt_number(std::string_view donation_date, std::string_view actor,
                                  std::string_view receipt_id);

  // Stores a voucher of a booking in attachments/; the same content twice on one booking gives
  // the record stored first.
  kit::Json add_attachment(std::string_view transaction_id, std::string_view filename,
                           std::string_view content, std::string_view actor,
                           std::string_view content_type = "",
                           std::string_view source_kind = "computer",
                           std::string_view source_id = "");
  // Every voucher of a booking, active and void, newest first.
  kit::Json attachments(std::string_view transaction_id);
  // An active voucher and its file, for download.
  ResolvedAttachment resolve_attachment(std::string_view attachment_id);
  // A draft's voucher goes with its file; any other is marked void and its file kept.
  kit::Json void_attachment(std::string_view attachment_id, std::string_view actor,
                            std::string_view reason);

  // Marks a booked entry as matched with a bank statement (dated the booking's date when
  // `statement_date` is empty); a booking matched already returns its active record.
  kit::Json reconcile_transaction(std::string_view transaction_id, std::string_view actor,
                                  std::string_view statement_date = "",
                                  std::string_view reference = "");
  // Voids the active reconciliation of a booking, which can then be matched again.
  kit::Json undo_reconciliation(std::string_view transaction_id, std::string_view actor,
                                std::string_view reason);
  // Compares a statement balance ("1234,56", "-50": only commas become points) with the ledger
  // balance of the account at the cut-off date (today when empty) and records the comparison.
  kit::Json reconcile_account_balance(std::string_view account_id, std::string_view actor,
                                      std::string_view statement_date,
                                      const kit::Json& statement_balance,
                                      std::string_view reference = "");

  // The CSV dialect of a bank statement, detected over its first 4096 characters: delimiter ";",
  // "," or tab; ";" with '"' and doubled quotes when nothing can be detected.
  static kit::CsvDialect _bank_dialect(std::string_view text);
  // Reads a bank statement (UTF-8, at most 5,000,000 bytes) and classifies every row as ready,
  // duplicate of a stored booking or invalid; changes nothing.
  kit::Json preview_bank_csv(std::string_view content, std::string_view account_id = "bank");
  // Enters the statement's new rows as drafts and records the import as a batch, all in one
  // save: a row in a locked month enters nothing, and two commits of one statement enter each row
  // once.
  kit::Json commit_bank_csv(std::string_view content, std::string_view actor,
                            std::string_view account_id = "bank");
  // The commit on the account "bank" with the older answer {created, errors, transactions,
  // import_id}.
  kit::Json import_csv(std::string_view content, std::string_view actor);

  // What still blocks or troubles the close of a month (YYYY-MM), and its figures.
  kit::Json period_close_preview(std::string_view period);
  // Locks a month that has no blockers; a locked month returns its lock as it stands.
  kit::Json lock_period(std::string_view period, std::string_view actor,
                        std::string_view note = "");
  kit::Json unlock_period(std::string_view period, std::string_view actor, std::string_view reason);
  // The technical audit of a year or a month; neither given means this year.
  kit::Json audit_report(const AuditScope& scope = {});
  // The year's figures by month and tax area; 0 means this year.
  kit::Json dashboard(int year = 0);

  // The files for the bookkeeping of a calendar year (1 to 9999), as name and text.
  kit::Json export_bundle(int year);
  // The files of one month, locked or not.
  kit::Json export_period_bundle(std::string_view period);

 private:
  // One journal line still to be written by _commit_unlocked.
  struct JournalEntry {
    std::string action;
    std::string entity_type;
    std::string entity_id;
    kit::Json payload;
  };

  // The routines below are shared by all operations of the store; where a document is passed,
  // the caller holds the lock and saves the document afterwards.
  kit::Json _empty() const;
  kit::Json _load_unlocked();
  void _save_unlocked(const kit::Json& document);
  std::string _next_number(kit::Json& document, std::string_view kind, std::string_view prefix,
                           int year) const;
  // Saves the document, then appends the change's journal lines, both on the disk before it
  // returns. The saved document already names the hash of the last of these lines
  // (`journal_hash`): a power cut between the two leaves books that name a line the journal
  // lacks, which journal_status reports, and the next change chains its line to the named one,
  // so the gap stays visible. Journal first would leave a line for a change the books never got.
  void _commit_unlocked(kit::Json& document, std::string_view actor,
                        const std::vector<JournalEntry>& entries);
  void _commit_unlocked(kit::Json& document, std::string_view actor, std::string_view action,
                        std::string_view entity_type, std::string_view entity_id,
                        const kit::Json& payload);
  // The change's lines, chained on from the line the document names (the journal's last line
  // for books that name none), and the document made to name the last of them.
  std::string _journal_lines_unlocked(kit::Json& document, std::string_view actor,
                                      const std::vector<JournalEntry>& entries);
  void _append_journal_lines(const std::string& lines);
  bool _period_is_locked(const kit::Json& document, const kit::Json& date) const;
  void _assert_period_open(const kit::Json& document, const kit::Json& date) const;
  // A booked income or expense built from `values`, added to the document; tests the month lock
  // only. Returns the stored record.
  kit::Json _create_linked_transaction_unlocked(kit::Json& document, const kit::Json& values,
                                                std::string_view actor);
  // The next ZB number of a year in the passed document, above every registered source's.
  std::string _next_receipt_number(kit::Json& document, int year) const;

  // A new booking checked as create_transaction checks it, in two halves: the values alone
  // (before the lock), then against the document, which receives the record (its number drawn).
  struct CheckedBooking {
    std::string date;
    std::string kind;
    std::int64_t amount_cents = 0;
    std::string description;
  };
  CheckedBooking check_booking_values(const kit::Json& values) const;
  kit::Json enter_booking_unlocked(kit::Json& document, const CheckedBooking& booking,
                                   const kit::Json& values, std::string_view actor, bool auto_book,
                                   const std::string& now) const;

  // The journal's check against the books in `document`, or against the line they name as their
  // latest change's (none for books that name none), the lock held.
  kit::Json journal_status_unlocked(const kit::Json& document);
  kit::Json journal_check_unlocked(const std::optional<std::string>& named);
  // What the listings and reports make of a loaded document; none reads a file.
  kit::Json listed_transactions(const kit::Json& document, int year, int month,
                                std::string_view status = "", std::string_view query = "") const;
  kit::Json dated_records(const kit::Json& document, const char* collection, const char* year_field,
                          const char* sort_field, int year) const;
  // The reports take the listed bookings of their year or month, so a bundle lists them once.
  kit::Json close_preview_of(const kit::Json& document, const kit::Json& journal,
                             const kit::Json& bookings, const std::string& period) const;
  kit::Json audit_report_of(const kit::Json& document, const kit::Json& journal,
                            const kit::Json& bookings, int year, const std::string& period) const;
  kit::Json dashboard_of(const kit::Json& document, const kit::Json& bookings, int year) const;
  kit::Json month_listing(const kit::Json& document, const std::string& period) const;

  // A parsed document brought to the current form (missing keys filled in, version 2).
  kit::Json normalize_document(kit::Json document) const;
  kit::Json public_transaction(const kit::Json& record) const;
  // Removes every voucher of a booking from the document; returns the removed records.
  kit::Json take_attachments_of(kit::Json& document, std::string_view transaction_id) const;
  void remove_attachment_files(const kit::Json& attachments);
  // The file of a voucher record inside attachments/ (only the last component of its stored
  // name counts); empty when the record names none.
  std::filesystem::path stored_attachment_path(const kit::Json& record) const;
  // The records of one collection, year-filtered and sorted newest first outside the lock.
  kit::Json dated_listing(const char* collection, const char* year_field, const char* sort_field,
                          int year);
  // The document and the journal's check, read in one holding of the lock.
  std::pair<kit::Json, kit::Json> read_books();

  std::filesystem::path root_;
  std::filesystem::path path_;
  std::filesystem::path journal_path_;
  std::filesystem::path attachments_path_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  // Re-entrant: operations such as the bank import and the month close call other operations.
  // Taken around every read-change-write; it also holds a lock file, so other instances on the
  // same file (other processes included) take turns too and never issue one number twice.
  mutable kit::RecursiveFileMutex mutex_;
  std::shared_ptr<ReceiptCounterSources> receipt_sources_;
};

}  // namespace kd::records::finance
