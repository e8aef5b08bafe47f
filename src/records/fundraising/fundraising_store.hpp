#pragma once

// The fundraising side of the association's finances in one JSON document beside the finance
// journal: the donor file (donors found again by e-mail, or by name and address), the fundraising
// data of each finance donation, funded projects with their uses of funds and balances, grant files
// with their evidence lists, the donation-receipt workflow and the fundraising export.
//
// The finance journal stays the record of the money: this store reads its donations only in
// `migrate` and otherwise only draws receipt numbers from it, so the simple receipts of the finance
// journal and the receipts approved here share one ZB counter per year. Where both stores' locks
// are held, this store's is taken first.
//
// Every public call takes the instance lock, re-reads the document, saves it atomically and
// returns copies; failures are kit::ValueError with the German sentence the studio shows, and a
// failed call saves nothing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/finance/finance_store.hpp"

namespace kd::records::fundraising {

inline constexpr int kFundraisingDocumentVersion = 1;

class FundraisingStore final {
 public:
  // Does no input or output. Registers this file's receipt counters with `finance` for as long as
  // the store lives; `finance` must outlive it.
  FundraisingStore(std::filesystem::path path, finance::FinanceStore& finance,
                   const kit::Clock& clock = kit::system_clock(),
                   kit::FileSystem& fs = kit::real_file_system());

  FundraisingStore(const FundraisingStore&) = delete;
  FundraisingStore& operator=(const FundraisingStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Takes over the finance donations that this file does not hold yet, with their donors; always
  // saves. Returns the summary counts.
  kit::Json migrate(std::string_view actor = "system:migration");

  // Edits the donor with that id, or (without id) finds the donor of the values' key or creates
  // one. Returns the donor record.
  kit::Json save_donor(const kit::Json& values, std::string_view actor,
                       std::string_view donor_id = "");
  // Donors with their donation counts and totals, by name regardless of case; a search text keeps
  // those whose name, e-mail, address, phone or notes contain it.
  kit::Json donors(std::string_view search = "");

  // Records the fundraising data of a donation that `FinanceStore::create_donation` returned.
  kit::Json register_donation(const kit::Json& finance_donation, const kit::Json& values,
                              std::string_view actor);
  // Newest date first; a year of 0 lists all.
  kit::Json donations(int year = 0);

  kit::Json save_project(const kit::Json& values, std::string_view actor,
                         std::string_view project_id = "");
  // Projects with their balances, by title regardless of case.
  kit::Json projects();
  kit::Json add_project_use(std::string_view project_id, const kit::Json& values,
                            std::string_view actor);

  kit::Json save_grant(const kit::Json& values, std::string_view actor,
                       std::string_view grant_id = "");
  // Returns the new evidence record.
  kit::Json add_grant_evidence(std::string_view grant_id, const kit::Json& values,
                               std::string_view actor);
  // By next deadline (none counts as "9999-12-31"), then by title regardless of case.
  kit::Json grants();

  // The summary counts of a loaded document.
  static kit::Json summary_unlocked(const kit::Json& document);
  // The summary counts and `donation_total`.
  kit::Json dashboard();

  // The donation's draft receipt; the current receipt instead when there is one that is not void.
  kit::Json create_receipt_draft(std::string_view donation_id, std::string_view actor);
  // "submit", "approve", "void" or "correct" (the last two with a reason). Returns the receipt,
  // or for "correct" the new correction draft.
  kit::Json receipt_action(std::string_view receipt_id, std::string_view action,
                           std::string_view actor, std::string_view reason = "");
  // Newest draft first; a year of 0 lists all, else receipts of other donation years are left out.
  kit::Json receipts(int year = 0);

  // {year, generated_at, files, summary}: the five CSV tables and the notice text of a year,
  // built from one reading of the document. The year is a whole number or a text of one.
  kit::Json export_bundle(const kit::Json& year);

 private:
  kit::Json _load_unlocked();
  void _save_unlocked(const kit::Json& document);
  // The document under the lock, released before the caller builds its forms.
  kit::Json read_document();
  // Takes the receipt counters of a document into `known_counters_`.
  void note_counters(const kit::Json& document);
  // What the finance store asks for before it draws a ZB number; reads the file only the first
  // time, while this store's lock may be held by the thread that draws.
  std::int64_t stored_receipt_counter(int year);

  std::filesystem::path path_;
  finance::FinanceStore& finance_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  // Taken around every read-change-write; it also holds a lock file, so other instances on the
  // same file (other processes included) take turns too and never issue one number twice.
  kit::FileMutex mutex_;

  // The highest receipt counter per year this file has held, guarded apart from `mutex_`.
  std::mutex counters_mutex_;
  bool counters_known_ = false;
  std::map<int, std::int64_t> known_counters_;

  // Last, so it is ended (and no draw is using the counters any more) before the rest goes.
  finance::ReceiptCounterRegistration registration_;
};

}  // namespace kd::records::fundraising
