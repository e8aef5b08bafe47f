/*
 * Checks the document store's main path: who may do what, which uploads are taken, how the index
 * is read and written, how documents are listed, and how versions and favourites change a record.
 * Cases about normal use go through create_text and the store's own calls, then compare the
 * returned view with the files under root(). Cases about old, edited or damaged data write
 * index.json directly, since the store would not produce such records itself. Refusals are checked
 * by message or exception type, often together with proof that nothing on disk changed. Time comes
 * from the fixture's clock_, which moves only when a test advances it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/documents/document_store.hpp"
#include "store_fixture.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::documents::testing {
namespace {

using ::testing::HasSubstr;

// --- the access rule -------------------------------------------------------------------------

struct AccessCase {
  // Becomes part of the gtest name, so it must be unique in the table and consist of letters,
  // digits and underscores.
  const char* name;
  const char* extra;  // keys merged into the base record
  std::vector<std::string> roles;
  std::string user_id;
  std::string action;
  bool allowed;
};

class AccessRuleTest : public StoreTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessRuleTest, DecidesOneAction) {
  const AccessCase& c = GetParam();
  // The base record has no approve or download roles, so cases that add none show what the store
  // falls back to.
  Json record = Json::parse(R"({"id": "doc", "title": "T", "read_roles": ["board", "press"],
                                "edit_roles": ["secretary"], "versions": []})");
  // update replaces whole top-level keys and leaves the others, so a case names only what differs
  // from the base record.
  record.update(Json::parse(c.extra));
  // Writing the index directly skips the clean-up that create does. That is how a stored role
  // "Press" or a user id 42 reaches the access rule unchanged.
  write_index(Json{{"doc", record}});
  if (c.allowed) {
    EXPECT_NO_THROW(store().get("doc", c.roles, c.user_id, c.action));
  } else {
    EXPECT_THROW(store().get("doc", c.roles, c.user_id, c.action), DocumentAccessError);
  }
  // can_edit judges the raw record without going through the index, and must come to the same
  // answer as get.
  if (c.action == "edit") {
    EXPECT_EQ(DocumentStore::can_edit(record, c.roles, c.user_id), c.allowed);
  }
}

const char* const kDenyU7 = R"({"permissions": {"read": {"denied_users": ["u7"]}}})";

// The cases fix the order of the rule. Admin passes first, even against a denial or for an unknown
// action. Then a denied user is refused, even if also listed, and a listed user is let in without
// a role. Only then do roles count: a non-empty list under permissions, else the record's own list
// for the action, else a default. With download_roles ["board"] and explicit roles ["press"],
// press may download and board may not. The caller's roles are trimmed and lowered, the stored
// explicit ones are not.
INSTANTIATE_TEST_SUITE_P(
    Documents, AccessRuleTest,
    ::testing::Values(
        AccessCase{"admin_without_listed_role", "{}", {" Admin "}, "", "edit", true},
        AccessCase{"admin_beats_denial", kDenyU7, {"admin"}, "u7", "read", true},
        AccessCase{"admin_any_action", "{}", {"admin"}, "", "archive", true},
        AccessCase{"denied_user_with_board", kDenyU7, {"board"}, "u7", "read", false},
        AccessCase{"denial_is_per_user", kDenyU7, {"board"}, "u8", "read", true},
        AccessCase{"denial_is_per_action", kDenyU7, {"secretary"}, "u7", "edit", true},
        AccessCase{"denied_beats_listed_user",
                   R"({"permissions": {"read": {"users": ["u7"], "denied_users": ["u7"]}}})",
                   {"board"},
                   "u7",
                   "read",
                   false},
        AccessCase{"listed_user_without_role",
                   R"({"permissions": {"edit": {"users": ["u7"]}}})",
                   {"member"},
                   "u7",
                   "edit",
                   true},
        AccessCase{"user_ids_compare_as_text",
                   R"({"permissions": {"edit": {"users": [42]}}})",
                   {},
                   "42",
                   "edit",
                   true},
        AccessCase{"empty_user_id_is_no_user",
                   R"({"permissions": {"edit": {"users": [""]}}})",
                   {"member"},
                   "",
                   "edit",
                   false},
        AccessCase{"roles_are_trimmed_and_lowered", "{}", {" BOARD "}, "", "read", true},
        AccessCase{"per_action_list_edit", "{}", {"board"}, "", "edit", false},
        AccessCase{"per_action_list_edit_allowed", "{}", {"secretary"}, "", "edit", true},
        AccessCase{
            "explicit_roles_replace_download_roles",
            R"({"download_roles": ["board"], "permissions": {"download": {"roles": ["press"]}}})",
            {"board"},
            "",
            "download",
            false},
        AccessCase{
            "explicit_roles_allow_their_role",
            R"({"download_roles": ["board"], "permissions": {"download": {"roles": ["press"]}}})",
            {"press"},
            "",
            "download",
            true},
        AccessCase{"explicit_roles_are_taken_as_stored",
                   R"({"permissions": {"read": {"roles": ["Press"]}}})",
                   {"press"},
                   "",
                   "read",
                   false},
        AccessCase{"empty_explicit_roles_fall_back",
                   R"({"permissions": {"read": {"roles": []}}})",
                   {"press"},
                   "",
                   "read",
                   true},
        AccessCase{"explicit_download_list",
                   R"({"download_roles": ["press"]})",
                   {"board"},
                   "",
                   "download",
                   false},
        AccessCase{"no_download_roles_means_read_roles", "{}", {"board"}, "", "download", true},
        AccessCase{"no_approve_roles_means_default_board", "{}", {"board"}, "", "approve", true},
        AccessCase{
            "no_approve_roles_means_default_not_press", "{}", {"press"}, "", "approve", false},
        AccessCase{"stored_approve_roles",
                   R"({"approve_roles": ["press"]})",
                   {"board"},
                   "",
                   "approve",
                   false},
        AccessCase{"unknown_action", "{}", {"board", "press", "secretary"}, "", "archive", false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(StoreTest, RefusalNamesTheAction) {
  const Json doc = create_text();
  try {
    // The default roles do not include member, so the call is refused, and the message must quote
    // the action asked for.
    store().get(doc["id"].get<std::string>(), roles({"member"}), "", "download");
    FAIL() << "kein Fehler";
  } catch (const DocumentAccessError& error) {
    EXPECT_STREQ(error.what(), "Für dieses Dokument fehlt die Berechtigung 'download'.");
  }
  EXPECT_THROW(
      {
        try {
          store().get("missing", roles({"admin"}));
        } catch (const kit::ValueError& error) {
          EXPECT_STREQ(error.what(), "Das Dokument wurde nicht gefunden.");
          // Thrown again so that EXPECT_THROW sees it. Without the outer check, a call that threw
          // nothing would pass.
          throw;
        }
      },
      kit::ValueError);
}

TEST(DocumentRoles, HasRoleTakesAdminOrAnAllowedRole) {
  // Admin suffices even when the list of allowed roles is empty, and is recognised after trimming
  // and lowering.
  EXPECT_TRUE(DocumentStore::_has_role({" ADMIN"}, {}));
  EXPECT_TRUE(DocumentStore::_has_role({"press"}, {"board", "press"}));
  EXPECT_FALSE(DocumentStore::_has_role({"member"}, {"board"}));
}

// --- uploads ---------------------------------------------------------------------------------

struct UploadCase {
  // The name as the uploader sends it, possibly with folders in front.
  const char* filename;
  const char* stored_name;  // nullptr: refused with the format message
  const char* content_type;
  // Expected title when the upload gives none: the file name without folders and suffix.
  const char* title;
};

class UploadNameTest : public StoreTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadNameTest, AcceptsOnlyKnownSuffixes) {
  const UploadCase& c = GetParam();
  // A refused case leaves the other expectations null too, so the test must return before it
  // compares them.
  if (!c.stored_name) {
    try {
      create_text(c.filename, "x");
      FAIL() << "angenommen";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(),
                   "Nicht unterstütztes Dokumentformat. Erlaubt sind PDF, Office-, OpenDocument-, "
                   "Text- und gängige Bilddateien.");
    }
    EXPECT_FALSE(fs::exists(root())) << "nothing is written for a refused upload";
    return;
  }
  const Json doc = create_text(c.filename, "x");
  const Json& version = doc["latest_version"];
  // The stored name is built from the version number in six digits and the lowered suffix, so
  // "Protokoll.PDF" becomes "000001.pdf". Nothing else of the uploaded name reaches the disk.
  EXPECT_EQ(version["stored_name"], c.stored_name);
  EXPECT_EQ(version["content_type"], c.content_type);
  EXPECT_EQ(doc["title"], c.title);
  EXPECT_TRUE(fs::exists(root() / "files" / doc["id"].get<std::string>() / c.stored_name));
}

// Both slashes and backslashes end a folder part, so a Windows path yields the title "Liste". A
// name that is only a suffix, an empty one and one ending in a slash are refused like an unknown
// format.
INSTANTIATE_TEST_SUITE_P(
    Documents, UploadNameTest,
    ::testing::Values(UploadCase{"Protokoll.PDF", "000001.pdf", "application/pdf", "Protokoll"},
                      UploadCase{"ordner/unter/Bericht.docx", "000001.docx",
                                 "application/vnd.openxmlformats-officedocument."
                                 "wordprocessingml.document",
                                 "Bericht"},
                      UploadCase{"C:\\Users\\kasse\\Liste.CSV", "000001.csv", "text/csv", "Liste"},
                      UploadCase{"foto.jpeg", "000001.jpeg", "image/jpeg", "foto"},
                      UploadCase{"logo.svg", "000001.svg", "image/svg+xml", "logo"},
                      UploadCase{"notes.exe", nullptr, nullptr, nullptr},
                      UploadCase{".pdf", nullptr, nullptr, nullptr},
                      UploadCase{"", nullptr, nullptr, nullptr},
                      UploadCase{"ordner/", nullptr, nullptr, nullptr},
                      UploadCase{"archiv.tar.gz", nullptr, nullptr, nullptr}));

TEST_F(StoreTest, UploadSizeBounds) {
  EXPECT_THROW(
      {
        try {
          create_text("leer.txt", "");
        } catch (const kit::ValueError& error) {
          EXPECT_STREQ(error.what(), "Das Dokument ist leer.");
          throw;
        }
      },
      kit::ValueError);

  // The limit itself is still allowed; only the byte added further down goes beyond it. The .pdf
  // name also keeps this large content out of the search text, and so out of the index.
  std::string content(MAX_DOCUMENT_BYTES, 'a');
  const Json doc = create_text("gross.pdf", content);
  EXPECT_EQ(doc["latest_version"]["size"], MAX_DOCUMENT_BYTES);
  EXPECT_EQ(fs::file_size(root() / "files" / doc["id"].get<std::string>() / "000001.pdf"),
            MAX_DOCUMENT_BYTES);

  content.push_back('a');
  try {
    // The second upload goes through add_version, which shows that the limit holds for later
    // versions as well as for the first.
    store().add_version(doc["id"].get<std::string>(), "gross.pdf", content, "Erika",
                        roles({"admin"}));
    FAIL() << "angenommen";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Das Dokument ist größer als 100 MB.");
  }
  // The refused upload must not count as a version.
  EXPECT_EQ(store().get(doc["id"].get<std::string>(), roles({"admin"}))["version_count"], 1);
}

TEST_F(StoreTest, CreateWritesTheVersionFileAndTheRecord) {
  CreateOptions options;
  // Tags are trimmed, blank ones are dropped and repeats removed, so " zeta " and "zeta" become
  // one. "Beta" and "beta" both stay, because the comparison respects case.
  options.tags = {" zeta ", "Alpha", "", "beta", "zeta", "Beta"};
  // Link values are cleaned in the same way, and a single text is turned into a list of one.
  options.links = Json::parse(R"({"case": [" K-1 ", "", "K-2", "K-1"], "7": "einzeln"})");
  options.permissions = Json::parse(R"({"read": {"users": ["u1"]}})");
  const Json doc = create_text("ordner/Bericht 2026.txt", "Hallo Welt", options);

  // An id has the length of a UUID in its usual text form.
  EXPECT_EQ(doc["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(doc["title"], "Bericht 2026");
  EXPECT_EQ(doc["category"], "Allgemein");
  EXPECT_EQ(doc["tags"], Json::parse(R"(["Alpha", "Beta", "beta", "zeta"])"));
  EXPECT_EQ(doc["links"], Json::parse(R"({"case": ["K-1", "K-2"], "7": ["einzeln"]})"));
  EXPECT_EQ(doc["permissions"], options.permissions);
  EXPECT_EQ(doc["read_roles"],
            Json::parse(R"(["admin", "board", "moderator", "press", "secretary", "treasurer"])"));
  EXPECT_EQ(doc["edit_roles"], Json::parse(R"(["admin", "secretary"])"));
  EXPECT_EQ(doc["approve_roles"], Json::parse(R"(["admin", "board", "secretary"])"));
  // Without download roles of its own, a document may be downloaded by those who may read it.
  EXPECT_EQ(doc["download_roles"], doc["read_roles"]);
  EXPECT_EQ(doc["review"], Json::parse(R"({"status": "draft", "submitted_by": null,
      "submitted_at": null, "reviewed_by": null, "reviewed_at": null, "note": null})"));
  EXPECT_EQ(doc["created_at"], "2026-12-15T05:08:35.123456+00:00");
  EXPECT_EQ(doc["updated_by"], "Erika");
  EXPECT_EQ(doc["search_text"], "Hallo Welt");
  EXPECT_EQ(doc["version_count"], 1);

  const Json& version = doc["latest_version"];
  EXPECT_EQ(version["version"], 1);
  EXPECT_EQ(version["filename"], "Bericht 2026.txt");
  EXPECT_EQ(version["size"], 10);
  EXPECT_EQ(version["sha256"], kit::sha256_hex("Hallo Welt"));
  EXPECT_EQ(read_file(root() / "files" / doc["id"].get<std::string>() / "000001.txt"),
            "Hallo Welt");

  const Json stored = index_file()["documents"][doc["id"].get<std::string>()];
  EXPECT_FALSE(stored.contains("version_count")) << "the public view is not stored";
  // The record's keys keep the order in which they were written. Sorted by name, approve_roles
  // would come before id.
  EXPECT_EQ(stored.begin().key(), "id");
}

TEST_F(StoreTest, CreateNormalisesRoleLists) {
  CreateOptions options;
  // "member" is no role a document can be opened to, so it is dropped and the given list ends up
  // empty. That is an error, unlike a list that was empty from the start.
  options.read_roles = {"member"};
  try {
    create_text("a.md", "x", options);
    FAIL();
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Mindestens eine Leserolle ist erforderlich.");
  }
  // An empty list asks for the default read roles, so this attempt gets past them and fails on the
  // edit roles.
  options.read_roles = {};
  options.edit_roles = {"guest"};
  try {
    create_text("a.md", "x", options);
    FAIL();
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Mindestens eine Bearbeiterrolle ist erforderlich.");
  }
  EXPECT_FALSE(fs::exists(root())) << "role errors come before the file is written";

  options = {};
  // After trimming, lowering and removing repeats, only board and press remain. The download roles
  // are copied from this cleaned list.
  options.read_roles = {"Board", "board", " press ", "member"};
  // Approve roles may end up empty: the result is stored as an empty list, neither refused nor
  // replaced by the defaults.
  options.approve_roles = {"member"};
  const Json doc = create_text("a.md", "x", options);
  EXPECT_EQ(doc["read_roles"], Json::parse(R"(["board", "press"])"));
  EXPECT_EQ(doc["download_roles"], Json::parse(R"(["board", "press"])"));
  EXPECT_EQ(doc["approve_roles"], Json::array());
}

TEST_F(StoreTest, SearchTextComesOnlyFromTextFormats) {
  // Holds one byte that is not UTF-8 and two three-byte letters cut short, one in the middle and
  // one at the end. They are left out while the complete "ä" stays. The literal is split after
  // \xff because the "c" that follows would be read as another hex digit.
  const Json text = create_text("a.md",
                                "Fu\xff"
                                "chs und Ha\xe2\x82"
                                "se \xc3\xa4\xe2\x82");
  EXPECT_EQ(text["search_text"], "Fuchs und Hase \xc3\xa4");
  EXPECT_EQ(create_text("a.pdf", "Fuchs")["search_text"], "");

  // The text is cut at 2,097,152 bytes. The letter takes up the last byte before the cut and the
  // first one after it, so its remaining half is dropped and 2,097,151 bytes are left.
  std::string big(2'097'152 - 1, 'x');
  big += "\xc3\xa4tail";  // the cut falls inside the two-byte letter
  EXPECT_EQ(create_text("big.txt", big)["search_text"], std::string(2'097'152 - 1, 'x'));
}

// --- reading the index -----------------------------------------------------------------------

TEST_F(StoreTest, OlderRecordsReadWithDefaults) {
  // The earliest index layout was the mapping of records alone, without a review block.
  write_file(root() / "index.json", R"({"old": {"id": "old", "title": "Alt",
      "read_roles": ["board"], "versions": [{"version": 1, "stored_name": "000001.pdf"}]}})");
  // A record without a review block counts as approved, whereas a newly created document starts as
  // a draft. Its missing download roles follow the read roles, here board alone.
  const Json doc = store().get("old", roles({"board"}));
  EXPECT_EQ(doc["review"]["status"], "approved");
  EXPECT_TRUE(doc["review"]["note"].is_null());
  EXPECT_EQ(doc["folder_id"], "");
  EXPECT_EQ(doc["archived"], false);
  EXPECT_EQ(doc["favorite_for"], Json::array());
  EXPECT_EQ(doc["approve_roles"], Json::parse(R"(["admin", "board", "secretary"])"));
  EXPECT_EQ(doc["download_roles"], Json::parse(R"(["board"])"));
  EXPECT_EQ(doc["permissions"], Json::object());
  EXPECT_EQ(doc["version_count"], 1);
  EXPECT_EQ(doc["latest_version"]["stored_name"], "000001.pdf");
  EXPECT_FALSE(Json::parse(read_file(root() / "index.json"))["old"].contains("review"))
      << "defaults are not written back by a read";
}

TEST_F(StoreTest, BrokenIndexFailsEveryCall) {
  // Each text parses as JSON or is at least well formed, but has the wrong shape. In the last one
  // the 600 brackets are balanced, so only the depth is at fault.
  const std::vector<std::string> broken = {
      R"([1, 2])", R"({"documents": []})", R"({"version": 1, "documents": "x"})",
      R"({"documents": {"d": )" + std::string(600, '[') + std::string(600, ']') + "}}"};
  for (const std::string& text : broken) {
    SCOPED_TRACE(text);
    write_file(root() / "index.json", text);
    try {
      store().list(roles({"admin"}));
      FAIL();
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), "Der Dokumentenindex ist beschädigt.");
    }
  }
  write_file(root() / "index.json", "{nicht json");
  EXPECT_THROW(store().list(roles({"admin"})), kit::ValueError);
  // Creating must fail too, since writing a new index over the unreadable one would lose the
  // records in it.
  EXPECT_THROW(create_text(), kit::ValueError);
  EXPECT_EQ(read_file(root() / "index.json"), "{nicht json");
}

// Permissions and retention are kept as given: such a value as deep as the server's reader takes
// would put the index beyond it. Refused before the version file is written.
TEST_F(StoreTest, ValuesTooDeepForTheIndexAreRefused) {
  const auto read = [&] { store().list(roles({"admin"})); };
  CreateOptions deep;
  deep.retention = store_tests::deeply_nested();
  store_tests::expect_too_deep_refused(
      root() / "index.json", [&] { create_text("a.md", "eins", deep); }, read);
  // This has to be checked before the next create_text, which succeeds and makes the folder.
  EXPECT_FALSE(fs::exists(root() / "files"));
  // update needs a stored document to work on, so one is created with ordinary values first.
  const std::string id = create_text()["id"];
  store_tests::expect_too_deep_refused(
      root() / "index.json",
      [&] {
        store().update(id, {{"permissions", store_tests::deeply_nested()}}, "Erika",
                       roles({"admin"}));
      },
      read);
}

TEST_F(StoreTest, IndexIsPrivateSortedAndKeepsUnknownKeys) {
  // "owner" is a key the store does not know. It has to survive the five rewrites of the index
  // that follow.
  write_file(root() / "index.json", R"({"version": 1, "documents": {}, "owner": "kasse"})");
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(create_text()["id"].get<std::string>());

  struct stat info {};
  ASSERT_EQ(::stat((root() / "index.json").c_str(), &info), 0);
  // The mask removes the file type bits; what remains allows reading and writing for the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The index is written to a temporary file and renamed into place, so none may be left after
  // success.
  EXPECT_FALSE(fs::exists(root() / "index.json.tmp"));

  const std::string text = read_file(root() / "index.json");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_THAT(text, HasSubstr("\n  \"documents\": {\n    \""));  // two-space indentation
  const Json top = Json::parse(text);
  EXPECT_EQ(top["owner"], "kasse");
  std::vector<std::string> written;
  for (const auto& item : top["documents"].items()) written.push_back(item.key());
  // Documents need not be created in the order of their ids, so the list is sorted before it is
  // compared with the order in the file.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(written, ids);
}

TEST_F(StoreTest, FailedIndexWriteLeavesTheIndexAsItWas) {
  create_text();
  const std::string before = read_file(root() / "index.json");
  test::FaultyFileSystem faulty;
  // A second store on the same folder uses the faulty file system. The first document was created
  // without it, so only the renames of the next create are counted.
  DocumentStore store_with_faults(root(), clock_, faulty);
  // The version file is the first rename; the index the second.
  test::Fault fault;
  fault.at = test::FsOp::Rename;
  fault.skip = 1;
  faulty.arm(fault);
  EXPECT_THROW(store_with_faults.create("b.md", "y", "Erika"), std::filesystem::filesystem_error);
  // Makes sure the error came from the planned fault and not from an earlier step.
  EXPECT_TRUE(faulty.fired());
  EXPECT_EQ(read_file(root() / "index.json"), before);
  // The temporary file must be removed when its rename fails, too.
  EXPECT_FALSE(fs::exists(root() / "index.json.tmp"));
}

// --- listing ---------------------------------------------------------------------------------

TEST_F(StoreTest, ListFiltersAndSortsNewestFirst) {
  CreateOptions in_folder;
  in_folder.folder_id = "f1";
  in_folder.title = "Beta";
  const std::string beta = create_text("b.md", "x", in_folder)["id"];
  CreateOptions plain;
  plain.title = "Alpha";
  const std::string alpha = create_text("a.md", "Straße am Deich", plain)["id"];
  // Beta stays at the earlier time. Gamma, Archiv and Alpha are all last changed five seconds
  // later, so their order rests on the title, descending: Gamma, Archiv, Alpha.
  clock_.advance(std::chrono::seconds(5));
  CreateOptions newest;
  newest.title = "Gamma";
  newest.tags = {"Kasse"};
  // Leaves out board, so the cases with that role must not list this document.
  newest.read_roles = {"treasurer"};
  const std::string gamma = create_text("Jahresbericht.pdf", "x", newest)["id"];
  store().update(alpha, Json{{"archived", false}}, "Erika", roles({"admin"}));  // now newest
  CreateOptions archived;
  archived.title = "Archiv";
  const std::string old = create_text("c.md", "x", archived)["id"];
  store().update(old, Json{{"archived", true}}, "Erika", roles({"admin"}));
  // Marking a favourite does not change the time of the last update; otherwise Beta would move up
  // from the end of the lists below.
  store().set_favorite(beta, "u1", true, roles({"board"}));

  // The folder has three meanings: nullopt takes documents from any folder, an empty text only
  // those in no folder, and an id only those in that folder.
  const auto options = [](std::optional<std::string> folder, std::string user = "",
                          bool favorites = false, bool archived_too = false) {
    ListOptions result;
    result.folder_id = std::move(folder);
    result.user_id = std::move(user);
    result.favorites_only = favorites;
    result.include_archived = archived_too;
    return result;
  };
  const auto ids = [](const std::vector<Json>& views) {
    std::vector<std::string> result;
    for (const Json& view : views) result.push_back(view["id"]);
    return result;
  };
  struct Case {
    const char* name;
    std::vector<std::string> roles;
    std::string search;
    ListOptions options;
    std::vector<std::string> expected;
  };
  // The expected ids are compared in order. Each search aims at one field: "  STRASSE " is trimmed
  // and folded so that it finds "Straße" in the content, and "jahresbericht" can only match the
  // file name, as that document is titled Gamma.
  const std::vector<Case> cases = {
      {"newest_first_then_title_descending",
       {"admin"},
       "",
       options(std::nullopt, "", false, true),
       {gamma, old, alpha, beta}},
      {"archived_hidden", {"board"}, "", {}, {alpha, beta}},
      {"archived_on_request",
       {"board"},
       "",
       options(std::nullopt, "", false, true),
       {old, alpha, beta}},
      {"read_right_counts", {"treasurer"}, "", {}, {gamma, alpha, beta}},
      {"any_folder", {"admin"}, "", options(std::nullopt), {gamma, alpha, beta}},
      {"no_folder_only", {"admin"}, "", options(""), {gamma, alpha}},
      {"one_folder", {"admin"}, "", options("f1"), {beta}},
      {"favourites_of_user", {"admin"}, "", options(std::nullopt, "u1", true), {beta}},
      {"favourites_of_other_user", {"admin"}, "", options(std::nullopt, "u2", true), {}},
      {"search_in_content_case_folded", {"admin"}, "  STRASSE ", {}, {alpha}},
      {"search_in_tags", {"admin"}, "kasse", {}, {gamma}},
      {"search_in_file_name", {"admin"}, "jahresbericht", {}, {gamma}},
      {"search_in_category", {"admin"}, "allgemein", {}, {gamma, alpha, beta}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(store().list(c.roles, c.search, c.options)), c.expected);
  }
}

// --- files and versions ----------------------------------------------------------------------

TEST_F(StoreTest, ContentPathFindsTheVersionFile) {
  const std::string id = create_text("a.md", "eins")["id"];
  store().add_version(id, "b.txt", "zwei", "Erika", roles({"secretary"}));

  // Without a version number the newest version is taken.
  const ContentLocation latest = store().content_path(id, roles({"board"}));
  EXPECT_EQ(latest.path, root() / "files" / id / "000002.txt");
  EXPECT_EQ(latest.version["version"], 2);
  EXPECT_EQ(read_file(latest.path), "zwei");
  // The version entry keeps the uploaded name "a.md", while the file on disk is called after the
  // version number.
  EXPECT_EQ(store().content_path(id, roles({"board"}), 1).version["filename"], "a.md");

  try {
    store().content_path(id, roles({"board"}), 7);
    FAIL();
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Die Dokumentversion wurde nicht gefunden.");
  }
  // The index still lists the version, so a file missing on disk needs a message different from
  // that of an unknown version.
  fs::remove(latest.path);
  try {
    store().content_path(id, roles({"board"}));
    FAIL();
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Die Dokumentdatei fehlt.");
  }
  // Board may still read the document but no longer download it. Version 1 still has its file, so
  // the refusal can only come from the missing right.
  store().update(id, Json::parse(R"({"download_roles": ["press"]})"), "Erika", roles({"admin"}));
  EXPECT_THROW(store().content_path(id, roles({"board"}), 1), DocumentAccessError);

  // A stored name from an edited index never leads out of the document's folder.
  kit::atomic_write(root() / "files" / "geheim.txt", "geheim");
  // The target file really exists, so the refusal is due to the stored name and not to a missing
  // file.
  write_index(Json::parse(R"({"tampered": {"id": "tampered", "read_roles": ["board"],
      "versions": [{"version": 1, "stored_name": "../geheim.txt"}]}})"));
  try {
    store().content_path("tampered", roles({"board"}));
    FAIL();
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Der gespeicherte Dateiname der Dokumentversion ist ungültig.");
  }
  write_index(
      Json::parse(R"({"empty": {"id": "empty", "read_roles": ["board"], "versions": []}})"));
  try {
    store().content_path("empty", roles({"board"}));
    FAIL();
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Das Dokument besitzt keine Dateiversion.");
  }
}

// Ids from the index name the documents' folders: one that is no plain name (an edited or
// tampered index) is damage, so neither a download nor a deletion ever reaches outside the store.
TEST_F(StoreTest, IdsThatAreNoPlainNamesAreDamage) {
  // Lies beside the store's folder: from files/<id>, the id "../../outside" leads exactly here.
  // The file carries the stored name used below, so a path built from that id would hit a real
  // file.
  const fs::path outside = root().parent_path() / "outside";
  write_file(outside / "000001.md", "geheim");
  // The last id contains a null character, so its length is passed along; without it the text
  // would end after "a" and be a plain name.
  for (const std::string& id : {std::string("../../outside"), std::string(".."), std::string("a/b"),
                                std::string("a\\b"), std::string(""), std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    // Board gets both the read and the edit right, so the calls cannot fail for lack of permission
    // before the id matters.
    Json record = Json::parse(R"({"read_roles": ["board"], "edit_roles": ["board"],
        "versions": [{"version": 1, "stored_name": "000001.md"}]})");
    record["id"] = id;
    write_index({{id, record}});
    // Listing is included because a single bad id makes the whole index count as damaged, even for
    // calls that open no file.
    const std::vector<std::function<void()>> calls = {
        [&] { store().content_path(id, roles({"board"})); },
        [&] { store().delete_document(id, "Erika", roles({"board"})); },
        [&] { store().list(roles({"board"})); }};
    for (const auto& call : calls) {
      try {
        call();
        ADD_FAILURE() << "taken";
      } catch (const kit::ValueError& error) {
        EXPECT_STREQ(error.what(), "Der Dokumentenindex ist beschädigt.");
      }
    }
    EXPECT_EQ(read_file(outside / "000001.md"), "geheim");
    // The deletion must fail before it moves anything, so no trash folder may appear.
    EXPECT_FALSE(fs::exists(root() / "trash"));
  }
}

// A record's versions are a list: one of another type would be dropped by a new version.
TEST_F(StoreTest, VersionsOfAnotherTypeAreDamage) {
  // The versions form a mapping instead of a list. The role has the edit right, so the call gets
  // as far as the versions.
  write_index(Json::parse(R"({"d": {"id": "d", "edit_roles": ["secretary"],
      "versions": {"1": {"version": 1, "stored_name": "000001.md"}}}})"));
  const std::string before = read_file(root() / "index.json");
  try {
    store().add_version("d", "b.md", "zwei", "Erika", roles({"secretary"}));
    FAIL() << "taken";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Der Dokumentenindex ist beschädigt.");
  }
  // The old versions must still be in the file exactly as they were.
  EXPECT_EQ(read_file(root() / "index.json"), before);
}

TEST_F(StoreTest, AddVersionResetsTheReviewAndKeepsApprovals) {
  const std::string id = create_text("a.md", "eins")["id"];
  // Submitting and approving first gives the document a finished review, which the new version
  // then has to reset.
  store().submit(id, "Erika", roles({"secretary"}));
  store().review(id, "Vorstand", roles({"board"}), "", true);
  // One second is enough to tell the times apart: the new version must move updated_at from :35 to
  // :36.
  clock_.advance(std::chrono::seconds(1));

  const Json doc = store().add_version(id, "neu.pdf", "zwei", "Max", roles({"secretary"}));
  EXPECT_EQ(doc["review"]["status"], "draft");
  EXPECT_TRUE(doc["review"]["reviewed_by"].is_null());
  EXPECT_EQ(doc["version_count"], 2);
  EXPECT_EQ(doc["latest_version"]["stored_name"], "000002.pdf");
  // The review returns to draft, but the record of the earlier approval stays.
  EXPECT_EQ(doc["approved_versions"].size(), 1u);
  EXPECT_EQ(doc["search_text"], "") << "the search text follows the newest file";
  EXPECT_EQ(doc["updated_by"], "Max");
  EXPECT_EQ(doc["updated_at"], "2026-12-15T05:08:36.123456+00:00");

  try {
    // Board may read and approve by default but not edit, so it cannot add a version.
    store().add_version(id, "x.md", "drei", "Max", roles({"board"}));
    FAIL();
  } catch (const DocumentAccessError& error) {
    EXPECT_STREQ(error.what(), "Für dieses Dokument fehlt die Bearbeitungsberechtigung.");
  }
  EXPECT_THROW(store().add_version("missing", "x.md", "drei", "Max", roles({"admin"})),
               kit::ValueError);
}

TEST_F(StoreTest, FavouritesAreSortedAndTouchNothingElse) {
  const Json created = create_text();
  const std::string id = created["id"];
  // With the clock an hour ahead, a favourite that wrongly touched updated_at would show.
  clock_.advance(std::chrono::hours(1));
  // Press has no edit right; being allowed to read is enough to mark a favourite.
  store().set_favorite(id, "u2", true, roles({"press"}));
  store().set_favorite(id, "u1", true, roles({"press"}));
  // Marking the same user a second time adds no second entry, and the list comes out sorted
  // although u2 was added first.
  Json doc = store().set_favorite(id, "u2", true, roles({"press"}));
  EXPECT_EQ(doc["favorite_for"], Json::parse(R"(["u1", "u2"])"));
  EXPECT_EQ(doc["updated_at"], created["updated_at"]);
  doc = store().set_favorite(id, "u1", false, roles({"press"}));
  EXPECT_EQ(doc["favorite_for"], Json::parse(R"(["u2"])"));

  try {
    // Member is not among the default read roles, so the mark is refused with the message about
    // reading.
    store().set_favorite(id, "u3", true, roles({"member"}));
    FAIL();
  } catch (const DocumentAccessError& error) {
    EXPECT_STREQ(error.what(), "Für dieses Dokument fehlt die Leseberechtigung.");
  }
}

}  // namespace
}  // namespace kd::records::documents::testing
