// Documents with folders, templates, versions, review and downloads, the association's letters,
// social insights and the editorial suite, the Orvane platform and the member portal.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table
// The document list passes its flags as the server's own "True"/"False" texts.
const Endpoint kDocuments = get("/v1/documents")
                                .query({"query",
                                        "folder_id",
                                        {"favorites_only", ParamRule::PythonFlag},
                                        {"include_archived", ParamRule::PythonFlag}});
// The flag is a field of the JSON body here, so it needs no PythonFlag rule like the flags in the
// query above. The wanted state is sent explicitly: the same call with false removes the mark.
const Endpoint kFavoriteDocument =
    post("/v1/documents/{document_id}/favorite").object({"favorite"});
const Endpoint kDocumentFolders = get("/v1/document-folders");
const Endpoint kCreateDocumentFolder = post("/v1/document-folders").object({"name", "parent_id"});
const Endpoint kDocumentTemplates = get("/v1/document-templates");
// The template is named in the path and the details of the new document come from the caller's
// record.
const Endpoint kCreateDocumentFromTemplate =
    post("/v1/document-templates/{template_id}/instantiate").record();
const Endpoint kDocumentPermissions = get("/v1/documents/{document_id}/permissions");
const Endpoint kDocumentDownloadAudit = get("/v1/documents/{document_id}/download-audit");
// The file takes up the body, so the metadata travels as a single query value. It therefore adds
// to the length of the URL and should stay small.
const Endpoint kCreateDocument =
    post("/v1/documents").query({"metadata"}).upload().read_at_least(180.0);
const Endpoint kUpdateDocument = patch("/v1/documents/{document_id}").record();
const Endpoint kAddDocumentVersion =
    post("/v1/documents/{document_id}/versions").upload().read_at_least(180.0);
const Endpoint kDeleteDocument = del("/v1/documents/{document_id}");
const Endpoint kSubmitDocument = post("/v1/documents/{document_id}/submit");
// Approval and rejection must keep the same placeholders and body fields, because review_document
// fills either one with the same list of values.
const Endpoint kApproveDocument = post("/v1/documents/{document_id}/approve").object({"note"});
const Endpoint kRejectDocument = post("/v1/documents/{document_id}/reject").object({"note"});
const Endpoint kDownloadDocument =
    get("/v1/documents/{document_id}/content")
        .query({"version"})
        .download("*/*", "Dokument nicht erreichbar: ", true, Wait::AllAtLeast, 120.0);

const Endpoint kAssociationPdfTemplates = get("/v1/association-pdf-templates");
const Endpoint kGenerateAssociationPdf =
    post("/v1/association-pdf-templates/{template_id}/generate").record().read_at_least(30.0);

// Reading and refreshing are two routes with different HTTP methods: the GET reads the figures,
// the POST asks for new ones. Neither takes values, so social_analytics can choose between them
// without a list.
const Endpoint kSocialAnalytics = get("/v1/social/analytics").read_at_least(60.0);
const Endpoint kRefreshSocialAnalytics = post("/v1/social/analytics/refresh").read_at_least(60.0);
// Unlike the analytics, the inbox has one route for both cases and passes the wish for fresh data
// as a query value.
const Endpoint kSocialInbox = get("/v1/social/inbox").query({"refresh"});
const Endpoint kEditorialSuite = get("/v1/social/editorial-suite");
// The PUT needs a package id in its path, while the POST below has no place for one. The two form
// the pair that save_editorial_package hands to endpoint::by_id.
const Endpoint kPutEditorialPackage =
    put("/v1/social/editorial-suite/packages/{package_id}").record();
const Endpoint kPostEditorialPackage = post("/v1/social/editorial-suite/packages").record();
// Two placeholders follow each other, so the list in the method has to name the package first and
// the action second. No set of allowed actions is given here, so a new one needs no change to this
// table.
const Endpoint kEditorialPackageAction =
    post("/v1/social/editorial-suite/packages/{package_id}/{action}").record();

const Endpoint kOrvaneWorkspace = get("/v1/orvane/workspace");
const Endpoint kStageOrvaneItem = post("/v1/orvane/stage").record();
const Endpoint kOrvaneItemAction = post("/v1/orvane/items/{item_key}/{action}");
const Endpoint kUpdateOrvaneIntake = patch("/v1/orvane/intake/{intake_id}").object({"status"});

const Endpoint kMemberPortal = get("/v1/portal/me");
// The three portal requests with a JSON body are the only ones in this table marked utf8(); the
// file upload below has no JSON body and goes without it.
const Endpoint kUpdatePortalProfile = post("/v1/portal/me/profile").record().utf8();
const Endpoint kCreatePortalRequest = post("/v1/portal/me/requests").record().utf8();
const Endpoint kCreatePortalMessage = post("/v1/portal/me/messages").object({"text"}).utf8();
const Endpoint kUploadPortalFile =
    post("/v1/portal/me/files").query({"purpose"}).upload().read_at_least(180.0);

}  // namespace

// folder_id stays an optional up to the endpoint, so "no folder given" and an empty folder id
// remain two different inputs. The two flags are adjacent and of the same type, so their order in
// the list must match the query names: favorites first, archived second.
Json RemoteControlClient::documents(std::string_view query,
                                    std::optional<std::string_view> folder_id, bool favorites_only,
                                    bool include_archived) {
  return endpoint::json(*this, kDocuments, {query, folder_id, favorites_only, include_archived});
}

Json RemoteControlClient::favorite_document(std::string_view document_id, bool favorite) {
  return endpoint::json(*this, kFavoriteDocument, {document_id, favorite});
}

Json RemoteControlClient::document_folders() { return endpoint::json(*this, kDocumentFolders); }

// parent_id is a plain text and not an optional, so a caller without a parent folder still has to
// pass something, and the field takes part in the request either way.
Json RemoteControlClient::create_document_folder(std::string_view name,
                                                 std::string_view parent_id) {
  return endpoint::json(*this, kCreateDocumentFolder, {name, parent_id});
}

Json RemoteControlClient::document_templates() { return endpoint::json(*this, kDocumentTemplates); }

Json RemoteControlClient::create_document_from_template(std::string_view template_id,
                                                        const Json& payload) {
  return endpoint::json(*this, kCreateDocumentFromTemplate, {template_id, payload});
}

Json RemoteControlClient::document_permissions(std::string_view document_id) {
  return endpoint::json(*this, kDocumentPermissions, {document_id});
}

Json RemoteControlClient::document_download_audit(std::string_view document_id) {
  return endpoint::json(*this, kDocumentDownloadAudit, {document_id});
}

// The list turns the parameters around: metadata is a query value and comes before the file. The
// order of the method's own parameters does not count.
Json RemoteControlClient::create_document(const std::filesystem::path& path, const Json& metadata) {
  return endpoint::json(*this, kCreateDocument, {metadata, path});
}

Json RemoteControlClient::update_document(std::string_view document_id, const Json& payload) {
  return endpoint::json(*this, kUpdateDocument, {document_id, payload});
}

// The path names the document and the body is the file, so no metadata can be sent with a new
// version; changes to it go through update_document.
Json RemoteControlClient::add_document_version(std::string_view document_id,
                                               const std::filesystem::path& path) {
  return endpoint::json(*this, kAddDocumentVersion, {document_id, path});
}

Json RemoteControlClient::delete_document(std::string_view document_id) {
  return endpoint::json(*this, kDeleteDocument, {document_id});
}

Json RemoteControlClient::submit_document(std::string_view document_id) {
  return endpoint::json(*this, kSubmitDocument, {document_id});
}

Json RemoteControlClient::association_pdf_templates() {
  return endpoint::json(*this, kAssociationPdfTemplates);
}

// Returns the JSON answer to the generation request, not the bytes of a PDF as a download would.
Json RemoteControlClient::generate_association_pdf(std::string_view template_id,
                                                   const Json& payload) {
  return endpoint::json(*this, kGenerateAssociationPdf, {template_id, payload});
}

Json RemoteControlClient::social_inbox(bool refresh) {
  return endpoint::json(*this, kSocialInbox, {refresh});
}

Json RemoteControlClient::editorial_suite() { return endpoint::json(*this, kEditorialSuite); }

// An action without data still sends a body: a missing payload becomes an empty object.
// Json::object() is spelled out because a default Json would be null, which is a different body. A
// payload that is present but null is passed on as null.
Json RemoteControlClient::editorial_package_action(std::string_view package_id,
                                                   std::string_view action,
                                                   const std::optional<Json>& payload) {
  return endpoint::json(*this, kEditorialPackageAction,
                        {package_id, action, payload.value_or(Json::object())});
}

Json RemoteControlClient::orvane_workspace() { return endpoint::json(*this, kOrvaneWorkspace); }

Json RemoteControlClient::stage_orvane_item(const Json& payload) {
  return endpoint::json(*this, kStageOrvaneItem, {payload});
}

// This request has no body, so everything the server learns about the step is in the item key and
// the action, in that order.
Json RemoteControlClient::orvane_item_action(std::string_view item_key, std::string_view action) {
  return endpoint::json(*this, kOrvaneItemAction, {item_key, action});
}

Json RemoteControlClient::update_orvane_intake(std::string_view intake_id,
                                               std::string_view status) {
  return endpoint::json(*this, kUpdateOrvaneIntake, {intake_id, status});
}

Json RemoteControlClient::member_portal() { return endpoint::json(*this, kMemberPortal); }

Json RemoteControlClient::update_portal_profile(const Json& payload) {
  return endpoint::json(*this, kUpdatePortalProfile, {payload});
}

Json RemoteControlClient::create_portal_request(const Json& payload) {
  return endpoint::json(*this, kCreatePortalRequest, {payload});
}

Json RemoteControlClient::create_portal_message(std::string_view text) {
  return endpoint::json(*this, kCreatePortalMessage, {text});
}

// As with the other uploads that have query values, purpose comes before path in the list although
// the parameters are the other way round.
Json RemoteControlClient::upload_portal_file(const std::filesystem::path& path,
                                             std::string_view purpose) {
  return endpoint::json(*this, kUploadPortalFile, {purpose, path});
}

// One method covers both outcomes of a review. The note is sent for an approval as well as for a
// rejection, and an empty one is not refused here.
Json RemoteControlClient::review_document(std::string_view document_id, bool approved,
                                          std::string_view note) {
  // Both choices are constants of the same type, so the conditional yields a reference to one of
  // them and copies nothing.
  return endpoint::json(*this, approved ? kApproveDocument : kRejectDocument, {document_id, note});
}

// The file goes to destination, and the returned path is the one the download reports; callers
// should use that result instead of assuming it equals their argument.
std::filesystem::path RemoteControlClient::download_document(
    std::string_view document_id, const std::filesystem::path& destination,
    std::optional<std::int64_t> version) {
  // The destination is a separate argument because it is local and no part of the request. Only
  // the document id and the version fill the description, and the version stays an optional so
  // that "none chosen" is not mistaken for a number such as 0.
  return endpoint::download(*this, kDownloadDocument, destination, {document_id, version});
}

// With refresh set, this is a POST and not a plain read, so callers should not pass true for every
// redraw.
Json RemoteControlClient::social_analytics(bool refresh) {
  return endpoint::json(*this, refresh ? kRefreshSocialAnalytics : kSocialAnalytics);
}

// Creates or updates a package through one call. The id is taken from the payload itself, so a
// caller that edits an existing package must leave its id in there.
Json RemoteControlClient::save_editorial_package(const Json& payload) {
  // The PUT description comes first and the POST second. Both have the same type, so exchanging
  // them would compile and send each package to the wrong route.
  return endpoint::by_id(*this, kPutEditorialPackage, kPostEditorialPackage,
                         endpoint::id_text(payload), payload);
}

}  // namespace kd::link
