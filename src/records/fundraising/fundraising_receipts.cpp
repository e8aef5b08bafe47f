// The donation-receipt workflow: draft, review, approval with its ZB number, void and correction.

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "kit/errors.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_values.hpp"
#include "records/fundraising/fundraising_forms.hpp"
#include "records/fundraising/fundraising_internal.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "records/fundraising/fundraising_values.hpp"

namespace kd::records::fundraising {

namespace {

using common::member;
using finance::text_field;

// The traces left by submit, approve and void. They are blanked in every new draft; a correction
// starts as a copy of an issued receipt and would otherwise appear already reviewed and issued.
constexpr const char* kReviewFields[] = {"reviewed_at", "reviewed_by", "issued_at",  "issued_by",
                                         "voided_at",   "voided_by",   "void_reason"};

// The year and counter of a drawn "ZB-2025-00007".
struct DrawnNumber {
  std::string year;
  std::int64_t counter = 0;
};

// Splits at the first and the last hyphen: in "ZB-2025-00007" these are at positions 2 and 7,
// which gives the year "2025" and, from "00007", the counter 7.
DrawnNumber parse_drawn(const std::string& number) {
  const std::size_t first = number.find('-');
  const std::size_t last = number.rfind('-');
  DrawnNumber drawn;
  // Two different hyphens are needed. "ZB-7" has only one, so first and last are equal and the
  // number is refused.
  if (first == std::string::npos || last <= first) {
    throw kit::ValueError(kDamaged);
  }
  drawn.year = number.substr(first + 1, last - first - 1);
  const char* begin = number.data() + last + 1;
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(begin, end, drawn.counter);
  // The counter must be digits up to the end; an empty rest or trailing characters count as
  // damaged.
  if (error != std::errc{} || stop != end) {
    throw kit::ValueError(kDamaged);
  }
  return drawn;
}

// A fresh value of the donor or donation, or the corrected receipt's when there is none now.
kit::Json fresh_or(const kit::Json* record, const char* key, const kit::Json& old_snapshot,
                   const char* old_key) {
  if (record != nullptr) {
    // An emptied field is treated like a missing record: a donor whose address was deleted since
    // then keeps the address of the old snapshot in the correction.
    const std::string text = text_field(*record, key);
    if (!text.empty()) {
      return text;
    }
  }
  return text_field(old_snapshot, old_key);
}

}  // namespace

// Creates the draft and links donation and receipt in both directions within one save, so neither
// is stored without the other.
kit::Json FundraisingStore::create_receipt_draft(std::string_view donation_id,
                                                 std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json* donation = find_record(document, "donations", donation_id);
  if (donation == nullptr) {
    throw kit::ValueError("Die Spende wurde nicht gefunden.");
  }
  if (finance::truth_value(member(*donation, "anonymous"))) {
    throw kit::ValueError(
        "Für eine anonyme Spende kann keine Zuwendungsbestätigung erstellt werden.");
  }
  // A donation has one current receipt. While that one is not void it is returned unchanged and
  // nothing is saved, so a repeated call makes no second draft; after a void a new draft is
  // allowed.
  if (const kit::Json* current =
          find_record(document, "receipts", text_field(*donation, "receipt_id"));
      current != nullptr && text_field(*current, "status") != "void") {
    return forms::receipt_form(*current);
  }
  const kit::Json* donor = find_record(document, "donors", text_field(*donation, "donor_id"));
  // A missing donor gives an empty address and is refused below, which is why the snapshot may
  // read through the donor pointer without another check.
  const std::string address = donor ? text_field(*donor, "address") : std::string();
  if (address.empty()) {
    throw kit::ValueError(
        "Vor der Bescheinigung muss die vollständige Spenderanschrift hinterlegt werden.");
  }
  const std::string id = kit::uuid4_hex();
  // The snapshot copies the donor and donation data as they are now. The receipt forms read only
  // this copy, so later edits reach a receipt only through a correction.
  kit::Json receipt = {
      {"id", id},
      {"number", ""},
      {"donation_id", std::string(donation_id)},
      {"status", "draft"},
      {"revision", 1},
      {"corrects_receipt_id", ""},
      {"corrected_by_receipt_id", ""},
      {"snapshot",
       {{"donor", text_field(*donor, "name")},
        {"donor_address", address},
        {"amount_cents", finance::stored_cents(*donation, "amount_cents")},
        {"donation_date", text_field(*donation, "date")},
        {"purpose", text_field(*donation, "purpose")},
        {"restriction", text_field(*donation, "restriction")}}},
      {"created_at", finance::_now(clock_)},
      {"created_by", actor},
  };
  for (const char* key : kReviewFields) {
    receipt[key] = "";
  }
  receipt["history"] = kit::Json::array({history_event(clock_, actor, "draft_created")});
  (*donation)["receipt_id"] = id;
  // Built before the receipt is moved into the document, because afterwards the local copy no
  // longer holds its fields.
  kit::Json result = forms::receipt_form(receipt);
  document["receipts"][id] = std::move(receipt);
  _save_unlocked(document);
  return result;
}

// Moves a receipt through its states: submit takes draft to review, approve takes review to
// issued, void ends any of these three, and correct replaces an issued receipt with a new draft.
// No action leads out of "void" or "corrected". Three of the branches share the save at the end,
// while correct saves by itself.
kit::Json FundraisingStore::receipt_action(std::string_view receipt_id, std::string_view action,
                                           std::string_view actor, std::string_view reason) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json* found = find_record(document, "receipts", receipt_id);
  if (found == nullptr) {
    throw kit::ValueError("Die Zuwendungsbestätigung wurde nicht gefunden.");
  }
  kit::Json& receipt = *found;
  const std::string now = finance::_now(clock_);
  const std::string status = text_field(receipt, "status");
  const std::string cleaned_reason = finance::_clean_text(reason, 500);
  // Each refusal throws before the save, so the stored document stays as it was even if the loaded
  // copy has already been changed.
  const auto require = [](bool allowed, const char* refusal) {
    if (!allowed) {
      throw kit::ValueError(refusal);
    }
  };

  if (action == "submit") {
    require(status == "draft", "Nur Entwürfe können geprüft werden.");
    receipt["status"] = "review";
    receipt["reviewed_at"] = now;
    receipt["reviewed_by"] = actor;
    append_history(receipt, history_event(clock_, actor, "submit", cleaned_reason));
  } else if (action == "approve") {
    require(status == "review", "Nur geprüfte Bestätigungen können freigegeben werden.");
    // Comes before the number is drawn because it throws when the stored history is no list; in
    // the other order that refusal would use up a number.
    append_history(receipt, history_event(clock_, actor, "approve", cleaned_reason));
    // Drawn last, once nothing else can refuse the approval: the finance store keeps the number
    // at once, so a save that fails after this leaves a gap, never a number given twice.
    const std::string number = finance_.draw_receipt_number(
        text_field(member(receipt, "snapshot"), "donation_date"), actor, receipt_id);
    const DrawnNumber drawn = parse_drawn(number);
    kit::Json& counter = document["sequences"]["receipt"][drawn.year];
    // Keeps the document's counter from going backwards: with 6 stored and 7 drawn it becomes 7,
    // with 9 stored it stays 9.
    counter = std::max(common::whole_number(counter), drawn.counter);
    receipt["number"] = number;
    receipt["status"] = "issued";
    receipt["issued_at"] = now;
    receipt["issued_by"] = actor;
  } else if (action == "void") {
    require(status == "draft" || status == "review" || status == "issued",
            "Diese Bestätigung kann nicht aufgehoben werden.");
    require(!cleaned_reason.empty(), "Für die Aufhebung ist ein Grund erforderlich.");
    // The number and the donation's link to this receipt are kept. create_receipt_draft follows
    // that link, sees the void status and then allows a new draft.
    receipt["status"] = "void";
    receipt["voided_at"] = now;
    receipt["voided_by"] = actor;
    receipt["void_reason"] = cleaned_reason;
    append_history(receipt, history_event(clock_, actor, "void", cleaned_reason));
  } else if (action == "correct") {
    require(status == "issued", "Nur freigegebene Bestätigungen können korrigiert werden.");
    require(!cleaned_reason.empty(), "Für die Korrektur ist ein Grund erforderlich.");
    // Donation and donor may both be gone by now. The correction is still possible, because each
    // missing value is then taken from the old snapshot.
    kit::Json* donation = find_record(document, "donations", text_field(receipt, "donation_id"));
    const kit::Json* donor =
        donation ? find_record(document, "donors", text_field(*donation, "donor_id")) : nullptr;
    const kit::Json& old_snapshot = member(receipt, "snapshot");
    const kit::Json& revision = member(receipt, "revision");
    // A revision that is missing, no integer or below 1 counts as 1, so the correction of such a
    // receipt becomes revision 2.
    const std::int64_t old_revision =
        revision.is_number_integer() && revision.get<std::int64_t>() > 0
            ? revision.get<std::int64_t>()
            : 1;
    // Zero means that there is no current amount, as with a missing donation; the snapshot below
    // then keeps the old one. With 5000 cents in the old snapshot and no donation, the correction
    // also says 5000.
    const std::int64_t fresh_cents =
        donation ? finance::stored_cents(*donation, "amount_cents") : 0;

    const std::string id = kit::uuid4_hex();
    // Starts from a full copy, so fields not reset below, such as donation_id, carry over. Any
    // field that belongs to one receipt alone must be reset here.
    kit::Json correction = receipt;
    correction["id"] = id;
    // The correction does not reuse the old number; it draws its own when it is approved.
    correction["number"] = "";
    correction["status"] = "draft";
    correction["revision"] = old_revision + 1;
    correction["corrects_receipt_id"] = std::string(receipt_id);
    correction["corrected_by_receipt_id"] = "";
    correction["snapshot"] = {
        {"donor", fresh_or(donor, "name", old_snapshot, "donor")},
        {"donor_address", fresh_or(donor, "address", old_snapshot, "donor_address")},
        {"amount_cents",
         fresh_cents != 0 ? fresh_cents : finance::stored_cents(old_snapshot, "amount_cents")},
        {"donation_date", fresh_or(donation, "date", old_snapshot, "donation_date")},
        {"purpose", fresh_or(donation, "purpose", old_snapshot, "purpose")},
        {"restriction", fresh_or(donation, "restriction", old_snapshot, "restriction")}};
    correction["created_at"] = now;
    correction["created_by"] = actor;
    for (const char* key : kReviewFields) {
      correction[key] = "";
    }
    // The correction begins its own history, while the old receipt keeps its events and gains a
    // "corrected" one. The two id fields link the receipts in both directions.
    correction["history"] =
        kit::Json::array({history_event(clock_, actor, "correction_created", cleaned_reason)});

    receipt["status"] = "corrected";
    receipt["corrected_by_receipt_id"] = id;
    append_history(receipt, history_event(clock_, actor, "corrected", cleaned_reason));
    // From now on the correction is the donation's current receipt, so create_receipt_draft
    // returns it and not the corrected one.
    if (donation != nullptr) {
      (*donation)["receipt_id"] = id;
    }
    kit::Json result = forms::receipt_form(correction);
    // Inserted last: it may move the other receipts, `receipt` among them.
    document["receipts"][id] = std::move(correction);
    // Saves the old receipt, the correction and the donation's link together, so that they cannot
    // disagree in the stored document.
    _save_unlocked(document);
    return result;
  } else {
    throw kit::ValueError("Unbekannte Bescheinigungsaktion.");
  }
  // The reference is still valid here, because the branches that arrive at this point insert
  // nothing into the receipts collection.
  kit::Json result = forms::receipt_form(receipt);
  _save_unlocked(document);
  return result;
}

kit::Json FundraisingStore::receipts(int year) {
  return forms::receipt_listing(read_document(), year);
}

}  // namespace kd::records::fundraising
