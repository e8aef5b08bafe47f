// The voucher files of bookings, kept in the store's protected attachments/ folder.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

using common::member;

// 25 MiB.
constexpr std::size_t kMaxVoucherBytes = 26'214'400;

// Compared as a whole with what suffix_of returns, so each entry needs its leading point and lower
// case; ".PDF" in this list would never match.
constexpr std::array<std::string_view, 14> kVoucherSuffixes = {
    ".csv", ".doc", ".docx", ".gif", ".jpeg", ".jpg", ".ods",
    ".odt", ".pdf", ".png",  ".txt", ".webp", ".xls", ".xlsx",
};

constexpr const char* kVoucherNotFound = "Der Beleg wurde nicht gefunden.";

// The lower-case suffix of a safe file name from its last point, "" without one.
std::string suffix_of(std::string_view name) {
  // The last point decides: "rechnung.2024.PDF" gives ".pdf" and "daten.tar.gz" gives ".gz", which
  // the list above does not hold. The suffix keeps its point, so it can be appended to an id as it
  // is.
  const std::size_t point = name.rfind('.');
  return point == std::string_view::npos ? std::string() : common::lower(name.substr(point));
}

}  // namespace

// An empty path is the answer for a record whose stored name is unusable; callers have to test for
// it before they touch the file system, as resolve_attachment does.
std::filesystem::path FinanceStore::stored_attachment_path(const kit::Json& record) const {
  // Only the last component counts, so a tampered record cannot reach outside the folder.
  const std::filesystem::path name =
      std::filesystem::path(text_field(record, "stored_name")).filename();
  // filename() still returns ".." for "x/.." and an empty name for "x/", so both need this check;
  // joined to the folder they would name a directory and not a voucher.
  if (name.empty() || name == "." || name == "..") {
    return {};
  }
  return attachments_path_ / name;
}

// Everything that depends on the arguments alone, the hashing included, is done before the lock is
// taken. Under the lock follow the booking check, the search for the same content, the file and
// the document.
kit::Json FinanceStore::add_attachment(std::string_view transaction_id, std::string_view filename,
                                       std::string_view content, std::string_view actor,
                                       std::string_view content_type, std::string_view source_kind,
                                       std::string_view source_id) {
  if (content.empty()) {
    throw kit::ValueError("Die Belegdatei ist leer.");
  }
  // The limit is inclusive: exactly 26,214,400 bytes still pass.
  if (content.size() > kMaxVoucherBytes) {
    throw kit::ValueError("Die Belegdatei darf höchstens 25 MB groß sein.");
  }
  const std::string safe_name = _safe_filename(std::string(filename));
  // Taken from the cleaned name and not from the caller's, because this suffix becomes part of the
  // stored name further down.
  const std::string suffix = suffix_of(safe_name);
  if (!common::contains(kVoucherSuffixes, suffix)) {
    throw kit::ValueError(
        "Nicht unterstütztes Belegformat. Erlaubt sind PDF, Bilder, CSV/Text sowie gängige "
        "Office-Dokumente.");
  }
  std::string kind = lower_keyword(std::string(source_kind));
  if (kind.empty()) {
    kind = "computer";
  }
  if (kind != "computer" && kind != "studio_media") {
    throw kit::ValueError("Die Belegquelle ist ungültig.");
  }
  // Hashed before the lock, so a large voucher does not keep other callers of the store waiting.
  const std::string digest = kit::sha256_hex(content);

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  booking_or_throw(document, transaction_id);
  kit::Json& attachments = document["attachments"];
  // Adding the same bytes to the same booking again answers the existing record, even under
  // another file name, and writes nothing. A voided record does not count, so the file can be
  // attached anew after a removal; another booking gets its own copy.
  for (const auto& [key, existing] : attachments.items()) {
    if (text_field(existing, "transaction_id") == transaction_id &&
        text_field(existing, "status") == "active" && text_field(existing, "sha256") == digest) {
      return existing;
    }
  }

  const std::string id = kit::uuid4_hex();
  // The file on disk is named after the fresh id, so two vouchers called "rechnung.pdf" do not
  // collide; the cleaned original name lives only in the record.
  const kit::Json record = {
      {"id", id},
      {"transaction_id", transaction_id},
      {"filename", safe_name},
      {"stored_name", id + suffix},
      {"content_type", _clean_text(std::string(content_type), 120)},
      {"size", content.size()},
      {"sha256", digest},
      {"source_kind", kind},
      {"source_id", _clean_text(std::string(source_id), 120)},
      {"status", "active"},
      {"created_by", actor},
      {"created_at", _now(clock_)},
      {"voided_by", ""},
      {"voided_at", ""},
      {"void_reason", ""},
  };
  const std::filesystem::path file = attachments_path_ / (id + suffix);
  // Mode 0600 leaves reading and writing to the owner alone. The folder is created on demand, so
  // the first voucher needs no preparation.
  kit::atomic_write(
      fs_, file, content,
      {.temp_name = kit::TempName::AppendTmp, .mode = 0600, .create_parent_directories = true});
  attachments[id] = record;
  // The voucher file first, then the document naming it, then the journal line.
  const std::string lines = _journal_lines_unlocked(document, actor,
                                                    {{"attachment.added",
                                                      "finance_attachment",
                                                      id,
                                                      {{"transaction_id", transaction_id},
                                                       {"filename", safe_name},
                                                       {"sha256", digest},
                                                       {"size", content.size()},
                                                       {"source_kind", kind}}}});
  try {
    _save_unlocked(document);
  } catch (...) {
    // A file without its record would never be listed or removed. The save can also fail after
    // its rename (the folder sync), and then the stored record needs its file: look before
    // removing.
    bool recorded = true;
    try {
      // Loaded afresh on purpose: the document in memory already holds the record and would say
      // nothing about what reached the disk.
      recorded = member(member(_load_unlocked(), "attachments"), id).is_object();
    } catch (const std::exception&) {
      // Unknown whether the record landed: keeping the file loses nothing.
    }
    if (!recorded) {
      try {
        fs_.unlink(file);
      } catch (const std::system_error&) {
        // The save's own failure is the one to report.
      }
    }
    // The caller gets the save's own error whether or not the file was removed.
    throw;
  }
  _append_journal_lines(lines);
  return record;
}

// Lists the booking's vouchers whatever their status, so voided ones appear too, while those
// deleted from a draft are gone. Records can be moved out because the loaded document is a local
// value that is dropped afterwards.
kit::Json FinanceStore::attachments(std::string_view transaction_id) {
  std::vector<kit::Json> found;
  {
    const kit::ReadingTurn lock(mutex_);
    kit::Json document = _load_unlocked();
    booking_or_throw(document, transaction_id);
    kit::Json& attachments = document["attachments"];
    if (attachments.is_object()) {
      for (auto& [key, record] : attachments.items()) {
        if (text_field(record, "transaction_id") == transaction_id) {
          found.push_back(std::move(record));
        }
      }
    }
  }
  // Newest first. The times are compared as texts, so created_at must keep a form whose text order
  // is its time order; the stable sort leaves records of the same time in document order.
  std::stable_sort(found.begin(), found.end(), [](const kit::Json& a, const kit::Json& b) {
    return text_field(a, "created_at") > text_field(b, "created_at");
  });
  kit::Json result = kit::Json::array();
  for (kit::Json& record : found) {
    result.push_back(std::move(record));
  }
  return result;
}

// Answers the record together with the path of its file. A voided voucher is refused with the same
// message as an unknown id, although voiding leaves its file in place.
ResolvedAttachment FinanceStore::resolve_attachment(std::string_view attachment_id) {
  const kit::ReadingTurn lock(mutex_);
  const kit::Json document = _load_unlocked();
  const kit::Json& record = member(member(document, "attachments"), attachment_id);
  if (!record.is_object() || text_field(record, "status") != "active") {
    throw kit::ValueError(kVoucherNotFound);
  }
  std::filesystem::path path = stored_attachment_path(record);
  if (path.empty() || !fs_.exists(path)) {
    throw kit::ValueError("Die Belegdatei fehlt im geschützten Speicher.");
  }
  return {record, std::move(path)};
}

// The booking's status chooses between two outcomes: for a draft the record and its file
// disappear, for any other booking both stay and the record is marked void. In the draft case the
// answer is the record as it last stood, still "active".
kit::Json FinanceStore::void_attachment(std::string_view attachment_id, std::string_view actor,
                                        std::string_view reason) {
  const std::string cleaned_reason = _clean_text(std::string(reason), 500);
  if (cleaned_reason.empty()) {
    throw kit::ValueError("Für das Entfernen ist eine Begründung erforderlich.");
  }
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json& attachments = document["attachments"];
  // Without an object to search, the end iterator stands for "not found", so one condition below
  // covers both cases.
  const auto found = attachments.is_object() ? attachments.find(attachment_id) : attachments.end();
  if (found == attachments.end() || !found->is_object() ||
      text_field(*found, "status") != "active") {
    throw kit::ValueError("Der aktive Beleg wurde nicht gefunden.");
  }
  // A copy, because erase() destroys the stored record while its data is still needed for removing
  // the file and for the answer.
  kit::Json record = *found;
  const std::string transaction_id = text_field(record, "transaction_id");
  const kit::Json& booking = member(member(document, "transactions"), transaction_id);
  if (!booking.is_object()) {
    throw kit::ValueError("Die zugehörige Buchung wurde nicht gefunden.");
  }
  const bool draft = text_field(booking, "status") == "draft";
  if (draft) {
    attachments.erase(found);
  } else {
    record["status"] = "void";
    record["voided_by"] = actor;
    record["voided_at"] = _now(clock_);
    record["void_reason"] = cleaned_reason;
    *found = record;
  }
  // The reason goes into the journal in both cases; for a draft that is the only place that keeps
  // it, since the record is erased.
  _commit_unlocked(document, actor, draft ? "attachment.draft_deleted" : "attachment.voided",
                   "finance_attachment", attachment_id,
                   {{"transaction_id", transaction_id}, {"reason", cleaned_reason}});
  if (draft) {
    // The file goes only once the document no longer names it, so a failed save loses nothing.
    remove_attachment_files(kit::Json::array({record}));
  }
  return record;
}

}  // namespace kd::records::finance
