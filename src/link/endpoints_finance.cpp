// The finance centre and its fundraising panel: overview, configuration, bookings with their
// vouchers, donations, fees, imports, reconciliation, month close, audit and exports.

#include <system_error>
#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// The year is an optional query parameter. With 2024 the request ends in ?year=2024; without a
// value the parameter is left out, which is different from sending an empty or zero year.
const Endpoint kFinanceDashboard =
    get("/v1/finance/dashboard").query({{"year", ParamRule::WhenGiven}});
const Endpoint kFinanceConfiguration = get("/v1/finance/configuration");
const Endpoint kSaveFinanceAccount = post("/v1/finance/accounts").record();
const Endpoint kSaveFinanceCategory = post("/v1/finance/categories").record();

const Endpoint kFundraisingDashboard = get("/v1/finance/fundraising/dashboard");
const Endpoint kFundraisingWorkspace =
    get("/v1/finance/fundraising/workspace").query({{"year", ParamRule::WhenGiven}});
// A query parameter that happens to be called query: the outer name is the builder call, the inner
// one the name sent to the server.
const Endpoint kFinanceDonors = get("/v1/finance/donors").query({"query"});
const Endpoint kCreateFinanceDonor = post("/v1/finance/donors").record();
const Endpoint kUpdateFinanceDonor = patch("/v1/finance/donors/{donor_id}").record();
const Endpoint kFinanceProjects = get("/v1/finance/projects");
const Endpoint kCreateFinanceProject = post("/v1/finance/projects").record();
const Endpoint kUpdateFinanceProject = patch("/v1/finance/projects/{project_id}").record();
const Endpoint kAddFinanceProjectUse = post("/v1/finance/projects/{project_id}/uses").record();
const Endpoint kFundraisingReceipts =
    get("/v1/finance/fundraising/receipts").query({{"year", ParamRule::WhenGiven}});
// The donation id travels in the body as {"donation_id": ...}, so the caller passes a plain id and
// no Json record.
const Endpoint kCreateFundraisingReceipt =
    post("/v1/finance/fundraising/receipts").object({"donation_id"});
// The action is a segment of the path and the reason is the body. Values are matched in the order
// receipt, action, reason.
const Endpoint kFundraisingReceiptAction =
    post("/v1/finance/fundraising/receipts/{receipt_id}/{action}").object({"reason"});
const Endpoint kFinanceGrants = get("/v1/finance/grants");
const Endpoint kCreateFinanceGrant = post("/v1/finance/grants").record();
const Endpoint kUpdateFinanceGrant = patch("/v1/finance/grants/{grant_id}").record();
const Endpoint kAddFinanceGrantEvidence = post("/v1/finance/grants/{grant_id}/evidence").record();
// Here the year is part of the path and not a filter, so it cannot be left out; the method
// accordingly takes a plain number and no optional. The wait for the answer is raised to at least
// 120 seconds.
const Endpoint kExportFundraising =
    get("/v1/finance/fundraising/export/{year}").read_at_least(120.0);

// The four filters are matched by position, so this list and the argument list of
// finance_transactions must keep the same order. Year and month are dropped independently of each
// other when they have no value; the two text filters use the default rule for parameters instead.
const Endpoint kFinanceTransactions = get("/v1/finance/transactions")
                                          .query({{"year", ParamRule::WhenGiven},
                                                  {"month", ParamRule::WhenGiven},
                                                  "item_status",
                                                  "query"});
const Endpoint kCreateFinanceTransaction = post("/v1/finance/transactions").record();
const Endpoint kUpdateFinanceTransaction =
    patch("/v1/finance/transactions/{transaction_id}").record();
const Endpoint kDeleteFinanceTransaction = del("/v1/finance/transactions/{transaction_id}");
// Shared by the booking and the reversal entry, so that an unknown action gives the same message
// through either. It is a compile-time constant and is thus ready when the entries below are
// constructed.
constexpr std::string_view kBookingVerbMessage = "Unbekannte Buchungsaktion.";
// Same path as the reversal entry below, but with a caller-built record as the body. The verb list
// limits what may be filled in for {action}, which would otherwise be free text in the path.
const Endpoint kBookFinanceTransaction = post("/v1/finance/transactions/{transaction_id}/{action}")
                                             .record()
                                             .verbs({"book", "reverse"}, kBookingVerbMessage);
// A separate entry because the body differs: a reversal sends its reason as a named field, while a
// booking sends an empty object. A new verb has to be added to both lists and to the choice made
// in finance_transaction_action.
const Endpoint kReverseFinanceTransaction =
    post("/v1/finance/transactions/{transaction_id}/{action}")
        .object({"reason"})
        .verbs({"book", "reverse"}, kBookingVerbMessage);
// Gives /v1/finance/transactions/12/reconcile for transaction 12, with the statement date and the
// reference as the two body fields.
const Endpoint kReconcileFinanceTransaction =
    post("/v1/finance/transactions/{transaction_id}/reconcile")
        .object({"statement_date", "reference"});
const Endpoint kUnreconcileFinanceTransaction =
    post("/v1/finance/transactions/{transaction_id}/unreconcile").object({"reason"});

const Endpoint kFinanceDonations =
    get("/v1/finance/donations").query({{"year", ParamRule::WhenGiven}});
const Endpoint kCreateFinanceDonation = post("/v1/finance/donations").record();
// A POST without a body, since the donation id in the path says everything. The fundraising
// receipt entry above differs in that it sends the donation id in the body.
const Endpoint kIssueFinanceReceipt = post("/v1/finance/donations/{donation_id}/receipt");
const Endpoint kFinanceReceipts =
    get("/v1/finance/receipts").query({{"year", ParamRule::WhenGiven}});
const Endpoint kFinanceMembershipFees =
    get("/v1/finance/membership-fees").query({{"year", ParamRule::WhenGiven}});
const Endpoint kCreateFinanceMembershipFee = post("/v1/finance/membership-fees").record();
const Endpoint kMarkFinanceMembershipFeePaid =
    post("/v1/finance/membership-fees/{fee_id}/paid").record();

// The CSV text is sent inside a JSON object under "content", not as a file upload. The answer may
// take at least 120 seconds before the client gives up.
const Endpoint kImportFinanceCsv =
    post("/v1/finance/import").object({"content"}).read_at_least(120.0);
const Endpoint kPreviewFinanceBankCsv =
    post("/v1/finance/bank-import/preview").object({"content", "account_id"}).read_at_least(120.0);
// Takes the same two fields as the preview and refers to no earlier preview. The full text is sent
// a second time, so the caller must keep the content and account it previewed and pass them again
// unchanged.
const Endpoint kCommitFinanceBankCsv =
    post("/v1/finance/bank-import/commit").object({"content", "account_id"}).read_at_least(120.0);

const Endpoint kFinanceAttachments = get("/v1/finance/transactions/{transaction_id}/attachments");
// Values are matched as transaction id for the path, then the two query parameters, then the file.
// The source fields go into the query because the body is taken up by the upload.
const Endpoint kUploadFinanceAttachment =
    post("/v1/finance/transactions/{transaction_id}/attachments")
        .query({"source_kind", "source_id"})
        .upload()
        .read_at_least(120.0);
// The voucher download connects within the usual 5.0 s; only the answer may take long.
const Endpoint kDownloadFinanceAttachment =
    get("/v1/finance/attachments/{attachment_id}/content")
        .download("*/*", "Beleg nicht erreichbar: ", true, Wait::ReadAtLeast, 120.0);
// An attachment is voided by a POST that carries a reason, unlike a transaction, which has a
// DELETE entry without one.
const Endpoint kVoidFinanceAttachment =
    post("/v1/finance/attachments/{attachment_id}/void").object({"reason"});

// Works on a whole account and its statement balance, whereas the reconcile entry further up works
// on a single transaction.
const Endpoint kReconcileFinanceAccount =
    post("/v1/finance/accounts/{account_id}/reconcile")
        .object({"statement_date", "statement_balance", "reference"});
const Endpoint kPreviewFinancePeriod = get("/v1/finance/periods/{period}/preview");
const Endpoint kLockFinancePeriod = post("/v1/finance/periods/{period}/lock").object({"note"});
// Locking sends a "note" and unlocking sends a "reason". The field names differ, so the two
// entries cannot be merged by swapping the last path segment.
const Endpoint kUnlockFinancePeriod =
    post("/v1/finance/periods/{period}/unlock").object({"reason"});
// The year is listed by its bare name here and not with ParamRule::WhenGiven as in the other year
// filters, so the default parameter rule applies to it.
const Endpoint kFinanceAudit = get("/v1/finance/audit").query({"year", "period"});
const Endpoint kExportFinanceYear = get("/v1/finance/export/{year}").read_at_least(120.0);
// Has a path of its own beside the yearly export, so a period is never taken for a year.
const Endpoint kExportFinancePeriod =
    get("/v1/finance/export-period/{period}").read_at_least(120.0);

}  // namespace

// An empty optional still counts as one value in the list, so positions stay aligned; the rule in
// the entry decides that it is not sent.
Json RemoteControlClient::finance_dashboard(std::optional<std::int64_t> year) {
  return endpoint::json(*this, kFinanceDashboard, {year});
}

Json RemoteControlClient::finance_configuration() {
  return endpoint::json(*this, kFinanceConfiguration);
}

Json RemoteControlClient::save_finance_account(const Json& payload) {
  return endpoint::json(*this, kSaveFinanceAccount, {payload});
}

Json RemoteControlClient::save_finance_category(const Json& payload) {
  return endpoint::json(*this, kSaveFinanceCategory, {payload});
}

Json RemoteControlClient::fundraising_dashboard() {
  return endpoint::json(*this, kFundraisingDashboard);
}

Json RemoteControlClient::fundraising_workspace(std::optional<std::int64_t> year) {
  return endpoint::json(*this, kFundraisingWorkspace, {year});
}

Json RemoteControlClient::finance_donors(std::string_view query) {
  return endpoint::json(*this, kFinanceDonors, {query});
}

Json RemoteControlClient::create_finance_donor(const Json& payload) {
  return endpoint::json(*this, kCreateFinanceDonor, {payload});
}

Json RemoteControlClient::update_finance_donor(std::string_view donor_id, const Json& payload) {
  return endpoint::json(*this, kUpdateFinanceDonor, {donor_id, payload});
}

Json RemoteControlClient::finance_projects() { return endpoint::json(*this, kFinanceProjects); }

Json RemoteControlClient::create_finance_project(const Json& payload) {
  return endpoint::json(*this, kCreateFinanceProject, {payload});
}

Json RemoteControlClient::update_finance_project(std::string_view project_id, const Json& payload) {
  return endpoint::json(*this, kUpdateFinanceProject, {project_id, payload});
}

Json RemoteControlClient::add_finance_project_use(std::string_view project_id,
                                                  const Json& payload) {
  return endpoint::json(*this, kAddFinanceProjectUse, {project_id, payload});
}

Json RemoteControlClient::fundraising_receipts(std::optional<std::int64_t> year) {
  return endpoint::json(*this, kFundraisingReceipts, {year});
}

// Passes the bare id; the entry wraps it into the JSON body.
Json RemoteControlClient::create_fundraising_receipt(std::string_view donation_id) {
  return endpoint::json(*this, kCreateFundraisingReceipt, {donation_id});
}

Json RemoteControlClient::fundraising_receipt_action(std::string_view receipt_id,
                                                     std::string_view action,
                                                     std::string_view reason) {
  return endpoint::json(*this, kFundraisingReceiptAction, {receipt_id, action, reason});
}

Json RemoteControlClient::finance_grants() { return endpoint::json(*this, kFinanceGrants); }

Json RemoteControlClient::create_finance_grant(const Json& payload) {
  return endpoint::json(*this, kCreateFinanceGrant, {payload});
}

Json RemoteControlClient::update_finance_grant(std::string_view grant_id, const Json& payload) {
  return endpoint::json(*this, kUpdateFinanceGrant, {grant_id, payload});
}

Json RemoteControlClient::add_finance_grant_evidence(std::string_view grant_id,
                                                     const Json& payload) {
  return endpoint::json(*this, kAddFinanceGrantEvidence, {grant_id, payload});
}

// The export comes back as parsed Json, not as file bytes, so a caller who wants a file has to
// write it out.
Json RemoteControlClient::export_fundraising(std::int64_t year) {
  return endpoint::json(*this, kExportFundraising, {year});
}

// With year 2024, no month and both texts set, the values are still passed as four, in the order
// of the entry's query list. Leaving one out of the braces would shift the later filters onto the
// wrong names.
Json RemoteControlClient::finance_transactions(std::optional<std::int64_t> year,
                                               std::optional<std::int64_t> month,
                                               std::string_view item_status,
                                               std::string_view query) {
  return endpoint::json(*this, kFinanceTransactions, {year, month, item_status, query});
}

Json RemoteControlClient::create_finance_transaction(const Json& payload) {
  return endpoint::json(*this, kCreateFinanceTransaction, {payload});
}

Json RemoteControlClient::update_finance_transaction(std::string_view transaction_id,
                                                     const Json& payload) {
  return endpoint::json(*this, kUpdateFinanceTransaction, {transaction_id, payload});
}

Json RemoteControlClient::delete_finance_transaction(std::string_view transaction_id) {
  return endpoint::json(*this, kDeleteFinanceTransaction, {transaction_id});
}

// Date and reference are both text and are not parsed here. Exchanging them would compile and send
// each under the other's name.
Json RemoteControlClient::reconcile_finance_transaction(std::string_view transaction_id,
                                                        std::string_view statement_date,
                                                        std::string_view reference) {
  return endpoint::json(*this, kReconcileFinanceTransaction,
                        {transaction_id, statement_date, reference});
}

Json RemoteControlClient::unreconcile_finance_transaction(std::string_view transaction_id,
                                                          std::string_view reason) {
  return endpoint::json(*this, kUnreconcileFinanceTransaction, {transaction_id, reason});
}

Json RemoteControlClient::finance_donations(std::optional<std::int64_t> year) {
  return endpoint::json(*this, kFinanceDonations, {year});
}

Json RemoteControlClient::create_finance_donation(const Json& payload) {
  return endpoint::json(*this, kCreateFinanceDonation, {payload});
}

// Contrast with create_fundraising_receipt, which takes the same kind of id but calls another
// path.
Json RemoteControlClient::issue_finance_receipt(std::string_view donation_id) {
  return endpoint::json(*this, kIssueFinanceReceipt, {donation_id});
}

Json RemoteControlClient::finance_receipts(std::optional<std::int64_t> year) {
  return endpoint::json(*this, kFinanceReceipts, {year});
}

Json RemoteControlClient::finance_membership_fees(std::optional<std::int64_t> year) {
  return endpoint::json(*this, kFinanceMembershipFees, {year});
}

Json RemoteControlClient::create_finance_membership_fee(const Json& payload) {
  return endpoint::json(*this, kCreateFinanceMembershipFee, {payload});
}

Json RemoteControlClient::mark_finance_membership_fee_paid(std::string_view fee_id,
                                                           const Json& payload) {
  return endpoint::json(*this, kMarkFinanceMembershipFeePaid, {fee_id, payload});
}

Json RemoteControlClient::import_finance_csv(std::string_view content) {
  return endpoint::json(*this, kImportFinanceCsv, {content});
}

// Meant to come before commit_finance_bank_csv, but the client keeps nothing between the two calls
// and does not enforce the order.
Json RemoteControlClient::preview_finance_bank_csv(std::string_view content,
                                                   std::string_view account_id) {
  return endpoint::json(*this, kPreviewFinanceBankCsv, {content, account_id});
}

Json RemoteControlClient::commit_finance_bank_csv(std::string_view content,
                                                  std::string_view account_id) {
  return endpoint::json(*this, kCommitFinanceBankCsv, {content, account_id});
}

Json RemoteControlClient::finance_attachments(std::string_view transaction_id) {
  return endpoint::json(*this, kFinanceAttachments, {transaction_id});
}

Json RemoteControlClient::void_finance_attachment(std::string_view attachment_id,
                                                  std::string_view reason) {
  return endpoint::json(*this, kVoidFinanceAttachment, {attachment_id, reason});
}

// The balance is passed as text, so this method neither parses nor rounds the amount. All four
// values are string views, which makes their order the one thing that ties each to its field.
Json RemoteControlClient::reconcile_finance_account(std::string_view account_id,
                                                    std::string_view statement_date,
                                                    std::string_view statement_balance,
                                                    std::string_view reference) {
  return endpoint::json(*this, kReconcileFinanceAccount,
                        {account_id, statement_date, statement_balance, reference});
}

Json RemoteControlClient::preview_finance_period(std::string_view period) {
  return endpoint::json(*this, kPreviewFinancePeriod, {period});
}

Json RemoteControlClient::lock_finance_period(std::string_view period, std::string_view note) {
  return endpoint::json(*this, kLockFinancePeriod, {period, note});
}

Json RemoteControlClient::unlock_finance_period(std::string_view period, std::string_view reason) {
  return endpoint::json(*this, kUnlockFinancePeriod, {period, reason});
}

// Either filter can be combined with the other; the method does not check that the period lies in
// the given year.
Json RemoteControlClient::finance_audit(std::optional<std::int64_t> year, std::string_view period) {
  return endpoint::json(*this, kFinanceAudit, {year, period});
}

Json RemoteControlClient::export_finance_year(std::int64_t year) {
  return endpoint::json(*this, kExportFinanceYear, {year});
}

Json RemoteControlClient::export_finance_period(std::string_view period) {
  return endpoint::json(*this, kExportFinancePeriod, {period});
}

Json RemoteControlClient::finance_transaction_action(std::string_view transaction_id,
                                                     std::string_view action,
                                                     std::string_view reason) {
  // Only a reversal carries its reason; booking sends an empty object whatever the caller gave.
  if (action == "reverse") {
    // Three values: two for the path and the reason for the body. Transaction 12 gives
    // /v1/finance/transactions/12/reverse with {"reason": ...}.
    return endpoint::json(*this, kReverseFinanceTransaction, {transaction_id, action, reason});
  }
  // Every action other than the exact word "reverse" arrives here, including misspelt ones and
  // "Reverse" with a capital. The entry's verb list is what tells "book" from an unknown action.
  return endpoint::json(*this, kBookFinanceTransaction, {transaction_id, action, Json::object()});
}

Json RemoteControlClient::upload_finance_attachment(std::string_view transaction_id,
                                                    const std::filesystem::path& path,
                                                    std::string_view source_kind,
                                                    std::string_view source_id) {
  // With an error code, is_regular_file reports a failed lookup as false instead of throwing a
  // filesystem_error. A missing file, a directory and an unreadable path thus all end in the same
  // RemoteControlError below, before any request is made.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw RemoteControlError("Belegdatei nicht gefunden: " + path.string());
  }
  // The file is passed as a path and comes last, after the values for the URL.
  return endpoint::json(*this, kUploadFinanceAttachment,
                        {transaction_id, source_kind, source_id, path});
}

// The destination is a separate argument and not part of the braces, because it is a local path
// and fills nothing in the request. Callers should use the returned path.
std::filesystem::path RemoteControlClient::download_finance_attachment(
    std::string_view attachment_id, const std::filesystem::path& destination) {
  return endpoint::download(*this, kDownloadFinanceAttachment, destination, {attachment_id});
}

}  // namespace kd::link
