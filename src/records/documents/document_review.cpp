// Changes after creation: metadata and rights, the review workflow, deletion into the trash and
// the permission matrix.

#include <cctype>
#include <utility>

#include "kit/text.hpp"
#include "records/documents/document_store.hpp"
#include "records/documents/document_support.hpp"

namespace kd::records::documents {

using kit::Json;
using namespace detail;

namespace {

// Yields `when_missing` both when the record has no review object and when that object has no
// status. Each caller picks the fallback that suits its own test: update passes "approved", submit
// "draft" and review an empty string, so one old record without review data is handled differently
// by each of them.
std::string review_status(const Json& record, const char* when_missing) {
  if (!record.contains("review") || !record["review"].is_object()) return when_missing;
  const Json& review = record["review"];
  return review.contains("status") ? text_or_empty(review["status"]) : when_missing;
}

// Reads `changes[key]` without a check of its own, so the caller must have made sure that the key
// exists. The message is built from the key with its first letter raised: a title of only spaces
// gives "Title darf nicht leer sein."
std::string required_text(const Json& changes, const char* key) {
  std::string value = trimmed(text_or_empty(changes[key]));
  if (value.empty()) {
    std::string label = key;
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    throw kit::ValueError(label + " darf nicht leer sein.");
  }
  return value;
}

// The fallback goes into normalize_roles together with the given roles, and only an empty result
// is refused. With an empty fallback, as for read and edit roles, there is nothing to stand in for
// a list that yields no role, so the caller's message is thrown.
std::vector<std::string> roles_or_throw(const Json& given, const std::vector<std::string>& fallback,
                                        const char* message) {
  std::vector<std::string> roles = normalize_roles(text_list(given), fallback);
  if (roles.empty()) throw kit::ValueError(message);
  return roles;
}

// Only null turns into an empty object; any other value is returned as given. permission_matrix
// therefore tests the type of the stored permissions itself.
Json object_or_empty(const Json& value) { return value.is_null() ? Json::object() : value; }

}  // namespace

// Changes only the fields named in `changes`; anything but an object counts as no changes. Even
// then updated_at and updated_by are set and a decided review is reset, because those steps do not
// depend on which keys were sent.
Json DocumentStore::update(std::string_view document_id, const Json& changes,
                           std::string_view actor, const std::vector<std::string>& roles,
                           std::string_view user_id) {
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  // A reference into `index`, not a copy: assigning to it further down is what puts the new record
  // into the index that is written.
  Json& stored = record_or_throw(index, document_id);
  if (!allows(stored, roles, user_id, "edit")) {
    throw DocumentAccessError("Für dieses Dokument fehlt die Bearbeitungsberechtigung.");
  }
  const std::string now = kit::now_iso(clock_);
  // Worked on a copy, so a refused value leaves the record exactly as it was.
  Json record = stored;
  const Json empty = Json::object();
  const Json& given = changes.is_object() ? changes : empty;
  // Tests for the key alone, so a key sent with null still counts as a change. For permissions and
  // retention that means they are emptied, while a missing key leaves them as they are.
  const auto has = [&](const char* key) { return given.contains(key); };

  if (has("title")) record["title"] = required_text(given, "title");
  if (has("category")) record["category"] = required_text(given, "category");
  if (has("tags")) record["tags"] = normalize_tags(text_list(given["tags"]));
  if (has("read_roles")) {
    record["read_roles"] = role_array(
        roles_or_throw(given["read_roles"], {}, "Mindestens eine Leserolle ist erforderlich."));
  }
  if (has("edit_roles")) {
    record["edit_roles"] = role_array(roles_or_throw(
        given["edit_roles"], {}, "Mindestens eine Bearbeiterrolle ist erforderlich."));
  }
  if (has("approve_roles")) {
    record["approve_roles"] =
        role_array(roles_or_throw(given["approve_roles"], role_vector(DEFAULT_APPROVE_ROLES),
                                  "Mindestens eine berechtigte Rolle ist erforderlich."));
  }
  // Must come after the read_roles step: the fallback is taken from the working copy, so a call
  // that changes both lists falls back to the new read roles and not to the stored ones.
  if (has("download_roles")) {
    const std::vector<std::string> read_roles = record.contains("read_roles")
                                                    ? text_list(record["read_roles"])
                                                    : std::vector<std::string>{};
    record["download_roles"] =
        role_array(roles_or_throw(given["download_roles"], read_roles,
                                  "Mindestens eine berechtigte Rolle ist erforderlich."));
  }
  if (has("permissions")) record["permissions"] = object_or_empty(given["permissions"]);
  if (has("folder_id")) record["folder_id"] = text_or_empty(given["folder_id"]);
  if (has("links")) record["links"] = normalize_links(given["links"]);
  if (has("retention")) record["retention"] = object_or_empty(given["retention"]);
  if (has("expires_at")) record["expires_at"] = text_or_empty(given["expires_at"]);
  // Sending true again for an archived document moves archived_at to the present time; sending
  // false clears it to an empty string.
  if (has("archived")) {
    const bool archived = truthy(given["archived"]);
    record["archived"] = archived;
    record["archived_at"] = archived ? now : "";
  }
  record["updated_at"] = now;
  record["updated_by"] = std::string(actor);
  // A decided review covered the old metadata; a pending one still covers the file under review.
  const std::string status = review_status(record, "approved");
  // A record without review data was read as "approved" above, so it gets a blank review here too.
  // Any other status, "review" included, keeps its review data untouched.
  if (status == "approved" || status == "rejected") record["review"] = blank_review();

  stored = std::move(record);
  // The returned view is made from the record as it goes into the index, but it reaches the caller
  // only if the write succeeds; a failed write throws and the changed index in memory is dropped.
  const Json result = public_view(stored);
  write_index_locked(index);
  return result;
}

// Moves a document from "draft" or "rejected" to "review", the one status that review accepts. It
// asks for the edit right, whereas the decision asks for the approve right.
Json DocumentStore::submit(std::string_view document_id, std::string_view actor,
                           const std::vector<std::string>& roles, std::string_view user_id) {
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  Json& record = record_or_throw(index, document_id);
  if (!allows(record, roles, user_id, "edit")) {
    throw DocumentAccessError("Für dieses Dokument fehlt die Bearbeitungsberechtigung.");
  }
  // Records without review data count as drafts, so they can be submitted. A document already in
  // review or approved is refused; an approved one becomes available again through update, which
  // blanks a decided review.
  const std::string status = review_status(record, "draft");
  if (status != "draft" && status != "rejected") {
    throw kit::ValueError("Das Dokument ist nicht zur Einreichung verfügbar.");
  }
  const std::string now = kit::now_iso(clock_);
  // Starts from a blank review instead of the old one, so the reviewer, time and note of an
  // earlier rejection do not carry over into the new round.
  Json review = blank_review();
  review["status"] = "review";
  review["submitted_by"] = std::string(actor);
  review["submitted_at"] = now;
  record["review"] = std::move(review);
  record["updated_at"] = now;
  record["updated_by"] = std::string(actor);
  const Json result = public_view(record);
  write_index_locked(index);
  return result;
}

// Decides a pending review. Rights are checked before the status, so a caller without the approve
// right gets the access error whatever state the document is in. An approval also adds an entry to
// approved_versions; a rejection changes only the review and the update fields.
Json DocumentStore::review(std::string_view document_id, std::string_view actor,
                           const std::vector<std::string>& roles, std::string_view user_id,
                           bool approved, std::string_view note) {
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  Json& record = record_or_throw(index, document_id);
  if (!allows(record, roles, user_id, "approve")) {
    throw DocumentAccessError("Für Dokumentfreigaben fehlt die Berechtigung.");
  }
  // The empty fallback can never equal "review", so a record without review data is refused. Past
  // this check record["review"] is known to be an object and can be copied.
  if (review_status(record, "") != "review") {
    throw kit::ValueError("Das Dokument wartet nicht auf Freigabe.");
  }
  const std::string now = kit::now_iso(clock_);
  // Copied rather than built anew, so that submitted_by and submitted_at stay beside the decision.
  Json review = record["review"];
  review["status"] = approved ? "approved" : "rejected";
  review["reviewed_by"] = std::string(actor);
  review["reviewed_at"] = now;
  const std::string clean_note = trimmed(note);
  // A note that is empty after trimming is stored as null, not as an empty string.
  review["note"] = clean_note.empty() ? Json(nullptr) : Json(clean_note);
  record["review"] = std::move(review);

  const bool has_versions =
      record.contains("versions") && record["versions"].is_array() && !record["versions"].empty();
  if (approved && has_versions) {
    // The approval is tied to the last entry of the versions list. Its number and hash are copied,
    // with 0 and an empty string where they are missing, so the entry still tells what was
    // approved after newer versions are appended.
    const Json& latest = record["versions"].back();
    Json approval = Json::object();
    approval["version"] =
        latest.is_object() && latest.contains("version") ? latest["version"] : Json(0);
    approval["sha256"] =
        latest.is_object() && latest.contains("sha256") ? latest["sha256"] : Json("");
    approval["approved_by"] = std::string(actor);
    approval["approved_at"] = now;
    approval["immutable"] = true;
    // Created on the first approval, and replaced if the stored value is not a list; later
    // approvals are appended, so the earlier ones stay in order.
    if (!record.contains("approved_versions") || !record["approved_versions"].is_array()) {
      record["approved_versions"] = Json::array();
    }
    record["approved_versions"].push_back(std::move(approval));
  }
  record["updated_at"] = now;
  record["updated_by"] = std::string(actor);
  const Json result = public_view(record);
  write_index_locked(index);
  return result;
}

// Takes the document out of the index, moves its version folder into the trash and writes a
// tombstone beside it. The returned tombstone is the same data that is stored there.
Json DocumentStore::delete_document(std::string_view document_id, std::string_view actor,
                                    const std::vector<std::string>& roles,
                                    std::string_view user_id) {
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  const Json& record = record_or_throw(index, document_id);
  if (!allows(record, roles, user_id, "edit")) {
    throw DocumentAccessError("Für dieses Dokument fehlt die Löschberechtigung.");
  }
  // Has to be taken before the erase, since `record` refers into the index and is invalid
  // afterwards.
  Json tombstone = public_view(record);
  const std::string id(document_id);
  index.documents.erase(id);
  // Written before any file moves: if this write fails, the version folder is still in its place
  // and the stored index still lists the document.
  write_index_locked(index);

  const kit::TimePoint instant = clock_.now();
  // One name serves both the moved folder and its ".json" tombstone, so the two can be matched.
  // The time stamp in it comes from the same instant as deleted_at.
  const std::string trash_name = id + "-" + compact_utc(instant);
  fs_.create_directories(trash_dir_);
  const std::filesystem::path version_dir = files_dir_ / id;
  // Stays null when the document had no version folder; otherwise it holds the folder's name
  // relative to the trash, not a full path.
  Json trash_path = nullptr;
  if (fs_.exists(version_dir)) {
    fs_.rename(version_dir, trash_dir_ / trash_name);
    trash_path = trash_name;
  }
  tombstone["deleted_at"] = kit::iso_utc(instant);
  tombstone["deleted_by"] = std::string(actor);
  tombstone["trash_path"] = std::move(trash_path);
  // Through a temporary sibling: the tombstone is the only record left of the document.
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  kit::atomic_write(fs_, trash_dir_ / (trash_name + ".json"), pretty(tombstone), options);
  return tombstone;
}

// Works out the rights by asking `allows` for each role on its own, with an empty user id. The
// result thus shows what a single role gives, not what a certain user with several roles may do;
// the stored permissions are returned next to it under "explicit".
Json DocumentStore::permission_matrix(std::string_view document_id) {
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  const Json& record = record_or_throw(index, document_id);
  Json matrix = Json::object();
  matrix["document_id"] = std::string(document_id);
  Json by_role = Json::object();
  for (std::string_view role : DOCUMENT_ROLES) {
    const std::vector<std::string> only{std::string(role)};
    Json rights = Json::object();
    for (const char* action : {"read", "edit", "approve", "download"}) {
      rights[action] = allows(record, only, "", action);
    }
    by_role[std::string(role)] = std::move(rights);
  }
  matrix["roles"] = std::move(by_role);
  matrix["explicit"] = record.contains("permissions") && record["permissions"].is_object()
                           ? record["permissions"]
                           : Json::object();
  return matrix;
}

}  // namespace kd::records::documents
