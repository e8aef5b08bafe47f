/*
 * Follows documents after their creation: metadata changes, submission and decision, deletion into
 * the trash, and the table of rights per role. The tests share a fixture whose clock starts at
 * 2026-12-15T05:08:35.123456 UTC and is advanced by hand, which is where the expected times come
 * from. Refused updates and workflow steps are checked twice, by their message and by the
 * unchanged bytes of index.json. The workflow table describes each starting state by the steps
 * that lead to it, so those steps have to work for the later cases to mean anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "records/documents/document_store.hpp"
#include "store_fixture.hpp"

namespace kd::records::documents::testing {
namespace {

// Passed as the caller's roles. On a document with the fixture's default roles this one may edit,
// submit and delete.
const std::vector<std::string> kSecretary = {"secretary"};
// May read and decide on such a document but not delete it, so the two lists together cover the
// sides of a review.
const std::vector<std::string> kBoard = {"board"};

// --- metadata update -------------------------------------------------------------------------

struct BadUpdate {
  const char* name;
  // Kept as JSON text and parsed in the test, so a case can tell a null value from a key that is
  // not given.
  const char* changes;
  const char* message;
};

class RefusedUpdateTest : public StoreTest, public ::testing::WithParamInterface<BadUpdate> {};

TEST_P(RefusedUpdateTest, LeavesTheRecordUntouched) {
  const std::string id = create_text()["id"];
  const std::string before = read_file(root() / "index.json");
  // Moves the time on, so that a refused update which still wrote a new change time would alter
  // the file.
  clock_.advance(std::chrono::seconds(1));
  try {
    store().update(id, Json::parse(GetParam().changes), "Max", kSecretary);
    FAIL() << "angenommen";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
  EXPECT_EQ(read_file(root() / "index.json"), before);
}

// Several cases put valid changes beside the bad one, and none of them may be kept. Unknown roles
// are dropped before the list is checked, so ["member"] counts as no role at all. For the approve
// and download roles that differs from an explicitly empty list, which an update accepts.
INSTANTIATE_TEST_SUITE_P(
    Documents, RefusedUpdateTest,
    ::testing::Values(
        BadUpdate{"blank_title_with_valid_tags", R"({"tags": ["neu"], "title": "   "})",
                  "Title darf nicht leer sein."},
        BadUpdate{"null_category", R"({"category": null})", "Category darf nicht leer sein."},
        BadUpdate{"unknown_read_roles", R"({"title": "Neu", "read_roles": ["member"]})",
                  "Mindestens eine Leserolle ist erforderlich."},
        BadUpdate{"empty_edit_roles", R"({"edit_roles": []})",
                  "Mindestens eine Bearbeiterrolle ist erforderlich."},
        BadUpdate{"unknown_approve_roles", R"({"approve_roles": ["member"]})",
                  "Mindestens eine berechtigte Rolle ist erforderlich."},
        BadUpdate{"unknown_download_roles", R"({"download_roles": ["guest"]})",
                  "Mindestens eine berechtigte Rolle ist erforderlich."},
        BadUpdate{"late_key_fails_after_early_ones",
                  R"({"title": "Neu", "read_roles": ["press"], "approve_roles": ["x"]})",
                  "Mindestens eine berechtigte Rolle ist erforderlich."}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(StoreTest, UpdateAppliesTheGivenKeys) {
  const Json created = create_text();
  const std::string id = created["id"];
  clock_.advance(std::chrono::seconds(2));
  // Mixes valid values, values that need cleaning, nulls and an unknown key in one call;
  // edit_roles is left out on purpose to see that it stays.
  Json doc = store().update(id, Json::parse(R"({
      "title": "  Satzung ", "category": " Vorstand ", "tags": ["b", " A ", "b"],
      "read_roles": ["PRESS", "member"], "download_roles": [], "approve_roles": [],
      "permissions": null, "folder_id": null, "links": {"case": [" K-1 ", "K-1"]},
      "retention": {"years": 10}, "expires_at": null, "archived": 1, "unbekannt": "x"})"),
                            "Max", kSecretary);
  EXPECT_EQ(doc["title"], "Satzung");
  EXPECT_EQ(doc["category"], "Vorstand");
  // Tags are trimmed, made unique and sorted but keep their case, while the roles below are
  // lower-cased and unknown ones dropped.
  EXPECT_EQ(doc["tags"], Json::parse(R"(["A", "b"])"));
  EXPECT_EQ(doc["read_roles"], Json::parse(R"(["press"])"));
  EXPECT_EQ(doc["download_roles"], Json::parse(R"(["press"])"))
      << "an empty download list follows the new read roles";
  // An empty approve list falls back to these three roles and not, like the download list, to the
  // read roles.
  EXPECT_EQ(doc["approve_roles"], Json::parse(R"(["admin", "board", "secretary"])"));
  // Null clears a field to its empty form: an object here, an empty text for the folder below.
  EXPECT_EQ(doc["permissions"], Json::object());
  EXPECT_EQ(doc["folder_id"], "");
  EXPECT_EQ(doc["links"], Json::parse(R"({"case": ["K-1"]})"));
  EXPECT_EQ(doc["retention"], Json::parse(R"({"years": 10})"));
  // The number 1 was given and is stored as a boolean.
  EXPECT_EQ(doc["archived"], true);
  // Two seconds after the fixture's start, 35 + 2 = 37.
  EXPECT_EQ(doc["archived_at"], "2026-12-15T05:08:37.123456+00:00");
  EXPECT_EQ(doc["updated_by"], "Max");
  EXPECT_FALSE(doc.contains("unbekannt"));
  EXPECT_EQ(doc["edit_roles"], created["edit_roles"]);

  // Taking a document out of the archive clears the date to an empty text, not to null.
  doc = store().update(id, Json::parse(R"({"archived": false})"), "Max", kSecretary);
  EXPECT_EQ(doc["archived"], false);
  EXPECT_EQ(doc["archived_at"], "");
}

// --- review workflow -------------------------------------------------------------------------

enum class Step { Submit, Approve, Reject, Update, AddVersion };

// One transition: the steps that lead to the starting state, the step under test, and its outcome.
// Either status or error is set, and the other is null.
struct WorkflowCase {
  const char* name;
  std::vector<Step> before;
  Step step;
  const char* status;  // after the step, or nullptr when it is refused
  const char* error;
};

class ReviewWorkflowTest : public StoreTest, public ::testing::WithParamInterface<WorkflowCase> {
 protected:
  // Turns a step into the store call, made with a role that has the right for it. A refusal in the
  // table therefore comes from the document's state and not from missing rights.
  Json run(const std::string& id, Step step) {
    switch (step) {
      case Step::Submit:
        return store().submit(id, "Erika", kSecretary);
      case Step::Approve:
        return store().review(id, "Vorstand", kBoard, "", true, "  passt  ");
      case Step::Reject:
        return store().review(id, "Vorstand", kBoard, "", false);
      case Step::Update:
        // An update without any changes still counts as one, which is enough to take an approved
        // document back to draft.
        return store().update(id, Json::object(), "Erika", kSecretary);
      case Step::AddVersion:
        return store().add_version(id, "neu.md", "neu", "Erika", kSecretary);
    }
    // Reached just for a value outside the enum, since the five cases above all return.
    return {};
  }
};

TEST_P(ReviewWorkflowTest, MovesBetweenStates) {
  const WorkflowCase& c = GetParam();
  const std::string id = create_text()["id"];
  // These steps must succeed; an exception here ends the test as a failure.
  for (Step step : c.before) run(id, step);
  if (!c.status) {
    const std::string before = read_file(root() / "index.json");
    try {
      run(id, c.step);
      FAIL() << "angenommen";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
    EXPECT_EQ(read_file(root() / "index.json"), before);
    return;
  }
  const Json doc = run(id, c.step);
  EXPECT_EQ(doc["review"]["status"], c.status);
  // Reads the document again, since the returned record alone would not show that the new status
  // was stored.
  EXPECT_EQ(store().get(id, kBoard)["review"]["status"], c.status);
}

using S = Step;
// Submitting works from draft and rejected, deciding only from review. An update turns approved
// and rejected into draft but leaves a running review alone, while a new version ends the review
// too, because its content is no longer what was submitted.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReviewWorkflowTest,
    ::testing::Values(
        WorkflowCase{"draft_submit", {}, S::Submit, "review", nullptr},
        WorkflowCase{"rejected_submit", {S::Submit, S::Reject}, S::Submit, "review", nullptr},
        WorkflowCase{"review_submit",
                     {S::Submit},
                     S::Submit,
                     nullptr,
                     "Das Dokument ist nicht zur Einreichung verfügbar."},
        WorkflowCase{"approved_submit",
                     {S::Submit, S::Approve},
                     S::Submit,
                     nullptr,
                     "Das Dokument ist nicht zur Einreichung verfügbar."},
        WorkflowCase{"review_approve", {S::Submit}, S::Approve, "approved", nullptr},
        WorkflowCase{"review_reject", {S::Submit}, S::Reject, "rejected", nullptr},
        WorkflowCase{
            "draft_approve", {}, S::Approve, nullptr, "Das Dokument wartet nicht auf Freigabe."},
        WorkflowCase{"approved_approve_again",
                     {S::Submit, S::Approve},
                     S::Approve,
                     nullptr,
                     "Das Dokument wartet nicht auf Freigabe."},
        WorkflowCase{"approved_update", {S::Submit, S::Approve}, S::Update, "draft", nullptr},
        WorkflowCase{"rejected_update", {S::Submit, S::Reject}, S::Update, "draft", nullptr},
        WorkflowCase{"review_update", {S::Submit}, S::Update, "review", nullptr},
        WorkflowCase{"draft_update", {}, S::Update, "draft", nullptr},
        WorkflowCase{
            "approved_add_version", {S::Submit, S::Approve}, S::AddVersion, "draft", nullptr},
        WorkflowCase{"review_add_version", {S::Submit}, S::AddVersion, "draft", nullptr}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(StoreTest, ApprovalFreezesTheLatestVersion) {
  const std::string id = create_text("a.md", "eins")["id"];
  store().add_version(id, "b.md", "zwei", "Erika", kSecretary);
  store().add_version(id, "c.md", "drei", "Erika", kSecretary);
  Json doc = store().submit(id, "Erika", kSecretary);
  EXPECT_EQ(doc["review"]["submitted_by"], "Erika");
  // Separates the decision from the submission by a minute, so reviewed_at becomes 05:09:35 and
  // cannot be confused with the earlier time.
  clock_.advance(std::chrono::minutes(1));
  doc = store().review(id, "Vorstand", kBoard, "", true, "  passt so ");

  EXPECT_EQ(doc["review"]["status"], "approved");
  EXPECT_EQ(doc["review"]["submitted_by"], "Erika") << "the submission stays on record";
  EXPECT_EQ(doc["review"]["reviewed_by"], "Vorstand");
  EXPECT_EQ(doc["review"]["reviewed_at"], "2026-12-15T05:09:35.123456+00:00");
  EXPECT_EQ(doc["review"]["note"], "passt so");
  ASSERT_EQ(doc["approved_versions"].size(), 1u);
  // A copy, not a reference: doc is assigned again below, and this entry is compared with the
  // later state.
  const Json approval = doc["approved_versions"][0];
  // Three versions exist, and the approval names the newest one together with the hash of its
  // content, "drei".
  EXPECT_EQ(approval["version"], 3);
  EXPECT_EQ(approval["sha256"], kit::sha256_hex("drei"));
  EXPECT_EQ(approval["approved_by"], "Vorstand");
  EXPECT_EQ(approval["immutable"], true);

  // Adding a version returns the approved document to draft, without which the next submit would
  // be refused.
  store().add_version(id, "d.md", "vier", "Erika", kSecretary);
  store().submit(id, "Erika", kSecretary);
  doc = store().review(id, "Vorstand", kBoard, "", true, "   ");
  // A note of blanks is stored as null and not as an empty text.
  EXPECT_TRUE(doc["review"]["note"].is_null());
  ASSERT_EQ(doc["approved_versions"].size(), 2u);
  // The second approval is appended, and the first entry stays as it was.
  EXPECT_EQ(doc["approved_versions"][0], approval);
  EXPECT_EQ(doc["approved_versions"][1]["version"], 4);

  // Returns the document to draft without a new version, so that it can be submitted once more and
  // then rejected.
  store().update(id, Json::object(), "Erika", kSecretary);
  store().submit(id, "Erika", kSecretary);
  doc = store().review(id, "Vorstand", kBoard, "", false, "nein");
  EXPECT_EQ(doc["approved_versions"].size(), 2u) << "a rejection freezes nothing";
}

TEST_F(StoreTest, ReviewNeedsItsRights) {
  CreateOptions options;
  // Replaces the default approve roles, so the board loses the right that it has in the other
  // tests.
  options.approve_roles = {"secretary"};
  const std::string id = create_text("a.md", "x", options)["id"];
  try {
    store().submit(id, "Gast", {"press"});
    FAIL();
  } catch (const DocumentAccessError& error) {
    EXPECT_STREQ(error.what(), "Für dieses Dokument fehlt die Bearbeitungsberechtigung.");
  }
  store().submit(id, "Erika", kSecretary);
  try {
    // The document is waiting for a decision, so the missing right is the reason for the refusal.
    // It stays in review, which the approval at the end relies on.
    store().review(id, "Vorstand", kBoard, "", true);
    FAIL();
  } catch (const DocumentAccessError& error) {
    EXPECT_STREQ(error.what(), "Für Dokumentfreigaben fehlt die Berechtigung.");
  }
  // Nothing keeps the submitter from deciding when the approve right allows it.
  EXPECT_EQ(store().review(id, "Erika", kSecretary, "", true)["review"]["status"], "approved");
}

TEST_F(StoreTest, RecordWithoutReviewBlockCanBeSubmitted) {
  // An index in the layout without a "documents" object, holding a record that has no review
  // block.
  write_index(Json::parse(R"({"old": {"id": "old", "title": "Alt", "read_roles": ["board"],
      "edit_roles": ["secretary"], "versions": []}})"));
  EXPECT_EQ(store().get("old", kBoard)["review"]["status"], "approved");
  // Such a record reads as approved and can still be submitted, while a document approved through
  // a review is refused at this point.
  EXPECT_EQ(store().submit("old", "Erika", kSecretary)["review"]["status"], "review");
}

// --- trash -----------------------------------------------------------------------------------

TEST_F(StoreTest, DeleteMovesFilesIntoTheTrashBesideATombstone) {
  // A second document, to show that the deletion leaves other entries in the index alone.
  const std::string keep = create_text("bleibt.md", "x")["id"];
  const std::string id = create_text("weg.md", "weg")["id"];
  try {
    store().delete_document(id, "Gast", kBoard);
    FAIL();
  } catch (const DocumentAccessError& error) {
    EXPECT_STREQ(error.what(), "Für dieses Dokument fehlt die Löschberechtigung.");
  }

  const Json tombstone = store().delete_document(id, "Erika", kSecretary);
  // The trash name joins the id and the clock's time in UTC to the second: 05:08:35.123456 becomes
  // T050835Z.
  const std::string name = id + "-20261215T050835Z";
  EXPECT_EQ(tombstone["trash_path"], name);
  EXPECT_EQ(tombstone["deleted_by"], "Erika");
  EXPECT_EQ(tombstone["deleted_at"], "2026-12-15T05:08:35.123456+00:00");
  EXPECT_EQ(tombstone["id"], id);
  EXPECT_EQ(tombstone["version_count"], 1);

  const fs::path trash = root() / "trash";
  EXPECT_EQ(read_file(trash / name / "000001.md"), "weg");
  EXPECT_FALSE(fs::exists(root() / "files" / id));
  // The tombstone lies beside the folder under the same name plus ".json", and its content equals
  // the record that the call returned.
  const std::string written = read_file(trash / (name + ".json"));
  EXPECT_EQ(Json::parse(written), tombstone);
  EXPECT_EQ(written.back(), '\n');
  // The temporary file used for writing must be gone.
  EXPECT_FALSE(fs::exists(trash / (name + ".json.tmp")));

  const Json documents = index_file()["documents"];
  EXPECT_FALSE(documents.contains(id));
  EXPECT_TRUE(documents.contains(keep));
  // Not even an admin can read it any more: the id is unknown, which is a ValueError and not a
  // matter of rights.
  EXPECT_THROW(store().get(id, {"admin"}), kit::ValueError);
}

TEST_F(StoreTest, DeleteWithoutVersionFolderNamesNoTrashFolder) {
  const std::string id = create_text()["id"];
  // Takes the version files away behind the store's back. The deletion must still work and has no
  // folder to move.
  fs::remove_all(root() / "files" / id);
  const Json tombstone = store().delete_document(id, "Erika", {"admin"});
  EXPECT_TRUE(tombstone["trash_path"].is_null());
  // The tombstone is written all the same, under the usual name.
  EXPECT_TRUE(fs::exists(root() / "trash" / (id + "-20261215T050835Z.json")));
}

// --- permission matrix -----------------------------------------------------------------------

TEST_F(StoreTest, PermissionMatrixAsksTheRuleRoleByRole) {
  CreateOptions options;
  options.read_roles = {"board", "press", "treasurer"};
  options.download_roles = {"treasurer"};
  // The explicit rules overlap with the role lists above on purpose: "read" names a role and a
  // user, "edit" just a user.
  options.permissions =
      Json::parse(R"({"read": {"roles": ["press"], "users": ["u1"]}, "edit": {"users": ["u1"]}})");
  const std::string id = create_text("a.md", "x", options)["id"];
  const Json matrix = store().permission_matrix(id);
  EXPECT_EQ(matrix["document_id"], id);
  EXPECT_EQ(matrix["explicit"], options.permissions);
  // An explicit read rule that names a role replaces read_roles, so board and treasurer lose
  // reading although they are listed there. The edit rule names no role, so secretary keeps the
  // right from the default edit roles. Treasurer may download without being able to read. The user
  // u1 has no row, because the table is asked by role.
  const Json expected = Json::parse(R"({
      "admin": {"read": true, "edit": true, "approve": true, "download": true},
      "board": {"read": false, "edit": false, "approve": true, "download": false},
      "moderator": {"read": false, "edit": false, "approve": false, "download": false},
      "press": {"read": true, "edit": false, "approve": false, "download": false},
      "secretary": {"read": false, "edit": true, "approve": true, "download": false},
      "treasurer": {"read": false, "edit": false, "approve": false, "download": true}})");
  EXPECT_EQ(matrix["roles"], expected);
  // Collected in iteration order, to check that the roles come out alphabetically.
  std::vector<std::string> order;
  for (const auto& item : matrix["roles"].items()) order.push_back(item.key());
  EXPECT_EQ(order, (std::vector<std::string>{"admin", "board", "moderator", "press", "secretary",
                                             "treasurer"}));
  EXPECT_THROW(store().permission_matrix("missing"), kit::ValueError);
}

}  // namespace
}  // namespace kd::records::documents::testing
