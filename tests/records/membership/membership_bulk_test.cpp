/*
 * Covers bulk changes to a membership registry, which take two steps: a preview stores a pending
 * operation and hands out a token, and a commit with that token by the same actor changes the
 * chosen members and ends the operation. The tests read the saved document after each step, so a
 * refusal has to show in the file and not just in the exception. The import of old accounts shares
 * the fixture, since it feeds the same records and number sequence. The last group repeats
 * activation, preview and commit on a store whose save breaks midway, and then once more on
 * working storage.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "membership_fixture.hpp"
#include "records/membership/membership_store.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::membership {
namespace {

using kit::Json;
using testing::MembershipTest;

// One call of the role_sync callback. The defaulted comparison lets a test compare the whole list
// of calls, order included.
struct Synced {
  std::string account_id;
  std::vector<std::string> roles;
  bool operator==(const Synced&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as account and roles
// instead of raw bytes.
void PrintTo(const Synced& s, std::ostream* os) {
  *os << s.account_id << ":" << ::testing::PrintToString(s.roles);
}

// The three ids are what the tests pass to preview(). Carla's record has no account, which is why
// a role sync must skip her.
class BulkTest : public MembershipTest {
 protected:
  // Three applications: Anna and Ben link accounts, Carla does not.
  void SetUp() override {
    MembershipTest::SetUp();
    anna_ = apply_as("Anna", "acc-anna");
    ben_ = apply_as("Ben", "acc-ben");
    carla_ = apply_as("Carla");
  }

  Json preview(const Json& ids, const std::string& action, const Json& payload,
               const std::string& actor = "vorstand") {
    return store_.preview_bulk(ids, action, payload, actor);
  }

  // Takes id and token from the preview's answer, the one place where the token is in clear; the
  // registry keeps its hash. By default the actor is the one preview() uses, and no role_sync is
  // given.
  Json commit(const Json& preview, const std::string& actor = "vorstand",
              const RoleSync& role_sync = {}) {
    return store_.commit_bulk(preview["operation_id"].get<std::string>(),
                              preview["confirmation_token"].get<std::string>(), actor, role_sync);
  }

  // The message of the MembershipAccessError that `call` throws.
  template <typename Call>
  std::string denial(Call&& call) {
    // Without an exception the answer is "accepted", which matches none of the expected messages.
    // Other exception types pass through and fail the test.
    try {
      call();
    } catch (const MembershipAccessError& error) {
      return error.what();
    }
    return "accepted";
  }

  Json operations() const { return document()["operations"]; }

  std::string anna_;
  std::string ben_;
  std::string carla_;
};

// One text for an unknown id, a wrong or empty token and an operation already used up, so the
// answer does not tell which of them it was.
constexpr const char* kInvalid = "Sammelaktion ist ungültig oder nicht bestätigt.";

// ---- Preview ----

TEST_F(BulkTest, APreviewChoosesEachIdOnceAndKeepsOnlyTheTokensHash) {
  // The repeated id, the empty string and the null fall away and the first occurrence sets the
  // order, leaving Ben and then Anna. Unknown payload keys such as "extra" are kept as given.
  const Json answer =
      preview({ben_, anna_, ben_, "", nullptr}, "roles", {{"club_roles", {"board"}}, {"extra", 1}});
  EXPECT_EQ(answer["count"], 2);
  EXPECT_EQ(answer["action"], "roles");
  EXPECT_EQ(answer["payload"], Json({{"club_roles", {"board"}}, {"extra", 1}}));
  // Fifteen minutes after the fixture's time of 08:15:02.25.
  EXPECT_EQ(answer["expires_at"], "2025-03-31T08:30:02.250000+00:00");
  ASSERT_EQ(answer["members"].size(), 2u);
  EXPECT_EQ(answer["members"][0]["id"], ben_);
  EXPECT_EQ(answer["members"][1]["id"], anna_);
  EXPECT_EQ(answer["members"][0]["account"], nullptr);

  const std::string token = answer["confirmation_token"].get<std::string>();
  // 24 bytes give 24 / 3 * 4 = 32 base64url characters, with no padding.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(kit::base64url_decode(token).size(), 24u);
  const std::string id = answer["operation_id"].get<std::string>();
  // Compared as a whole, so a further key, such as the token in clear, would fail here. The search
  // through the file's text below also covers places outside this operation.
  EXPECT_EQ(operations()[id], Json({{"id", id},
                                    {"action", "roles"},
                                    {"member_ids", {ben_, anna_}},
                                    {"payload", answer["payload"]},
                                    {"actor", "vorstand"},
                                    {"created_at", "2025-03-31T08:15:02.250000+00:00"},
                                    {"expires_at", "2025-03-31T08:30:02.250000+00:00"},
                                    {"token_hash", kit::sha256_hex(token)}}));
  EXPECT_EQ(file_text().find(token), std::string::npos);
  // The preview changes no record.
  EXPECT_EQ(stored(anna_)["club_roles"], Json::array({"member"}));
}

TEST_F(BulkTest, RefusedPreviewsStoreNothing) {
  const std::string before = file_text();
  struct Case {
    Json ids;
    const char* action;
    const char* message;
  };
  // The action is judged before the ids are looked up: "x" belongs to nobody, yet the complaint is
  // about the action. Action names are case-sensitive, unlike status values. One unknown id
  // refuses the whole selection, even beside a valid one.
  for (const Case& c :
       {Case{Json::array(), "status", "Für die Sammelaktion wurden keine Mitglieder gewählt."},
        Case{{"", nullptr}, "status", "Für die Sammelaktion wurden keine Mitglieder gewählt."},
        Case{"kein-array", "status", "Für die Sammelaktion wurden keine Mitglieder gewählt."},
        Case{Json::array({"x"}), "delete", "Unbekannte Sammelaktion."},
        Case{Json::array({"x"}), "STATUS", "Unbekannte Sammelaktion."},
        Case{{anna_, "fehlt"}, "status", "Mindestens eine Mitgliedschaft wurde nicht gefunden."}}) {
    SCOPED_TRACE(c.message);
    try {
      preview(c.ids, c.action, {{"status", "active"}});
      ADD_FAILURE() << "accepted";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_EQ(file_text(), before);
}

// ---- Commit ----

TEST_F(BulkTest, ACommitByThePreviewsActorChangesAllAndEndsTheOperation) {
  // Role names are lower-cased and unknown ones dropped, so "Press" and "gast" end as just
  // "press".
  const Json planned = preview({anna_, ben_}, "roles", {{"club_roles", {"Press", "gast"}}});
  clock_.advance(std::chrono::minutes(15));  // the last moment that still counts
  const Json answer = commit(planned);
  EXPECT_EQ(answer["operation_id"], planned["operation_id"]);
  EXPECT_EQ(answer["action"], "roles");
  EXPECT_EQ(answer["count"], 2);
  ASSERT_EQ(answer["members"].size(), 2u);
  EXPECT_EQ(answer["members"][1]["club_roles"], Json::array({"press"}));
  EXPECT_EQ(operations(), Json::object());

  const Json record = stored(anna_);
  EXPECT_EQ(record["club_roles"], Json::array({"press"}));
  // The time and the person are those of the commit, fifteen minutes after the records were made.
  EXPECT_EQ(record["updated_at"], "2025-03-31T08:30:02.250000+00:00");
  EXPECT_EQ(record["updated_by"], "vorstand");
  const Json entry = record["history"].back();
  EXPECT_EQ(entry["action"], "membership.bulk.roles");
  EXPECT_EQ(entry["detail"], "");
  // The history keeps just the field that changed, before and after, not the whole record.
  EXPECT_EQ(entry["before"], Json({{"club_roles", {"member"}}}));
  EXPECT_EQ(entry["after"], Json({{"club_roles", {"press"}}}));
  EXPECT_EQ(stored(carla_)["club_roles"], Json::array({"member"}));

  // The commit used up its operation, so the same token cannot apply the change a second time.
  EXPECT_EQ(denial([&] { commit(planned); }), kInvalid);
}

TEST_F(BulkTest, AWrongTokenOrAnotherActorLeavesTheOperationInPlace) {
  const Json planned = preview({anna_}, "roles", {{"club_roles", {"board"}}});
  const std::string id = planned["operation_id"].get<std::string>();
  const std::string before = file_text();

  std::string wrong = planned["confirmation_token"].get<std::string>();
  // Changes the last character to one that surely differs: an A becomes B, anything else becomes
  // A.
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(denial([&] { store_.commit_bulk(id, wrong, "vorstand"); }), kInvalid);
  EXPECT_EQ(denial([&] { store_.commit_bulk(id, "", "vorstand"); }), kInvalid);
  EXPECT_EQ(denial([&] { store_.commit_bulk("unbekannt", wrong, "vorstand"); }), kInvalid);
  // With the right token the other person gets a message of their own, but the operation stays for
  // the one who made the preview.
  EXPECT_EQ(denial([&] { commit(planned, "kassenwart"); }),
            "Sammelaktion muss von derselben Person bestätigt werden.");
  EXPECT_EQ(file_text(), before);

  // None of the four refusals above may have spent the operation.
  EXPECT_EQ(commit(planned)["count"], 1);
}

TEST_F(BulkTest, AnExpiredOperationIsRemovedAndThenUnknown) {
  const Json planned = preview({anna_}, "roles", {{"club_roles", {"board"}}});
  clock_.advance(std::chrono::minutes(15) + std::chrono::seconds(1));
  // The first late attempt reports the expiry and deletes the operation, so this refusal does
  // write to the file. A second attempt finds nothing and gets the general message.
  EXPECT_EQ(denial([&] { commit(planned); }), "Sammelaktion ist abgelaufen.");
  EXPECT_EQ(operations(), Json::object());
  EXPECT_EQ(stored(anna_)["club_roles"], Json::array({"member"}));
  EXPECT_EQ(denial([&] { commit(planned); }), kInvalid);
}

TEST_F(BulkTest, TheStatusIsLowerCasedButNotTrimmed) {
  // The preview takes the bad status without complaint; it is judged at commit. The leading space
  // makes it unknown, while upper case alone, as in "ACTIVE" below, does not.
  const Json refused = preview({anna_, ben_}, "status", {{"status", " active"}});
  const std::string before = file_text();
  try {
    commit(refused);
    ADD_FAILURE() << "accepted";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Unbekannter Vereinsstatus.");
  }
  EXPECT_EQ(file_text(), before);

  const Json answer = commit(preview({anna_}, "status", {{"status", "ACTIVE"}}));
  EXPECT_EQ(answer["members"][0]["status"], "active");
  const Json entry = stored(anna_)["history"].back();
  // For a status action the new status is appended to the name of the history entry.
  EXPECT_EQ(entry["action"], "membership.bulk.status.active");
  EXPECT_EQ(entry["before"], Json({{"status", "application"}}));
  EXPECT_EQ(entry["after"], Json({{"status", "active"}}));
  // The refused one is still pending.
  EXPECT_TRUE(operations().contains(refused["operation_id"].get<std::string>()));
}

TEST_F(BulkTest, ABulkActivationNumbersAlongTheIdsAndKeepsNotes) {
  const std::string dora = apply_as("Dora");
  store_.set_status(ben_, "inactive", "v", "ruht");
  // Sets the counter behind a number already given out: it says 2 while Dora holds 0005. Numbering
  // must go on from the higher of the two.
  edit_document([&](Json& d) {
    d["next_number"]["2025"] = 2;
    d["members"][dora]["membership_number"] = "KD-2025-0005";
  });
  const Json answer =
      commit(preview({carla_, dora, ben_, anna_}, "status", {{"status", "active"}}));
  EXPECT_EQ(answer["count"], 4);
  // Traced along the ids: Carla gets 5 + 1 = 6, Dora keeps her 5, Ben gets 7 and Anna 8. The
  // counter holds the last number given, so it ends at 8.
  EXPECT_EQ(stored(carla_)["membership_number"], "KD-2025-0006");
  EXPECT_EQ(stored(dora)["membership_number"], "KD-2025-0005");
  EXPECT_EQ(stored(ben_)["membership_number"], "KD-2025-0007");
  EXPECT_EQ(stored(anna_)["membership_number"], "KD-2025-0008");
  EXPECT_EQ(document()["next_number"]["2025"], 8);
  // The bulk action carries no note, and Ben's earlier one must not be wiped by that.
  EXPECT_EQ(stored(ben_)["note"], "ruht");
  EXPECT_EQ(stored(ben_)["started_at"], "2025-03-31T08:15:02.250000+00:00");

  // Leaving sets the end date but keeps the number with the member.
  const Json ended = commit(preview({anna_}, "status", {{"status", "resigned"}}));
  EXPECT_EQ(ended["members"][0]["ended_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(ended["members"][0]["membership_number"], "KD-2025-0008");
}

TEST_F(BulkTest, UnknownRolesBecomeMember) {
  // Nothing known is left of these roles, so "member" takes their place. A payload without
  // club_roles, as in the next commit, ends the same way.
  commit(preview({anna_, carla_}, "roles", {{"club_roles", {"gast", "vip"}}}));
  commit(preview({ben_}, "roles", Json::object()));
  for (const std::string& id : {anna_, ben_, carla_}) {
    EXPECT_EQ(stored(id)["club_roles"], Json::array({"member"}));
  }
}

TEST_F(BulkTest, SyncRolesPassesTheStudioRolesOfLinkedRecordsInTheOrderOfTheIds) {
  const std::string dora = apply_as("Dora", "acc-dora");
  std::vector<Synced> synced;
  const RoleSync record_sync = [&](const std::string& account, const std::vector<std::string>& r) {
    synced.push_back({account, r});
  };
  Json answer =
      commit(preview({ben_, carla_, anna_}, "sync_roles", {{"club_roles", {"volunteer", "board"}}}),
             "vorstand", record_sync);
  EXPECT_EQ(answer["count"], 3);
  // "volunteer" stays in the club record but is not passed to the account, so just "board"
  // arrives. Carla's roles change too, without a call, because she has no account.
  EXPECT_EQ(synced, (std::vector<Synced>{{"acc-ben", {"board"}}, {"acc-anna", {"board"}}}));
  EXPECT_EQ(stored(carla_)["club_roles"], Json::array({"volunteer", "board"}));
  EXPECT_EQ(stored(carla_)["history"].back()["action"], "membership.bulk.sync_roles");

  synced.clear();
  commit(preview({dora}, "sync_roles", {{"club_roles", {"volunteer"}}}), "vorstand", record_sync);
  // When no role is left to pass on, the account gets "member" instead of an empty list.
  EXPECT_EQ(synced, (std::vector<Synced>{{"acc-dora", {"member"}}}));

  // A plain roles action syncs nothing, and a missing role_sync is no error.
  synced.clear();
  commit(preview({anna_}, "roles", {{"club_roles", {"board"}}}), "vorstand", record_sync);
  commit(preview({anna_}, "sync_roles", {{"club_roles", {"board"}}}));
  EXPECT_TRUE(synced.empty());
}

TEST_F(BulkTest, RoleSyncRunsWithoutTheLockAndItsFailureComesAfterTheSave) {
  std::vector<std::string> seen;
  const RoleSync failing = [&](const std::string& account, const std::vector<std::string>&) {
    // Reading the registry from the callback must not deadlock, and it sees the saved change.
    seen.push_back(store_.get_by_account(account).value()["club_roles"][0].get<std::string>());
    throw std::runtime_error("Konto nicht erreichbar");
  };
  const Json planned = preview({anna_, ben_}, "sync_roles", {{"club_roles", {"press"}}});
  try {
    commit(planned, "vorstand", failing);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    // The callback's own exception comes out of commit_bulk unchanged.
    EXPECT_STREQ(error.what(), "Konto nicht erreichbar");
  }
  EXPECT_EQ(seen, std::vector<std::string>{"press"});  // the call for Ben was not made
  // The records were all saved before the first callback ran, so Ben has his new role although his
  // account was never told. The operation is gone as well, and its token cannot repeat the sync.
  EXPECT_EQ(stored(ben_)["club_roles"], Json::array({"press"}));
  EXPECT_EQ(operations(), Json::object());
}

TEST_F(BulkTest, AClearTokenOfAnOlderFileIsCheckedByItsHashAndLeavesTheFile) {
  const std::string old_token = "AltesToken-aus-einer-aelteren-Version";
  // Both operations hold their token in clear, under "token" instead of "token_hash". They expire
  // at 08:25:00, later than the fixture's 08:15:02, so expiry plays no part.
  edit_document([&](Json& d) {
    d["operations"]["op-old"] = {{"id", "op-old"},
                                 {"action", "roles"},
                                 {"member_ids", {anna_}},
                                 {"payload", {{"club_roles", {"board"}}}},
                                 {"actor", "vorstand"},
                                 {"created_at", "2025-03-31T08:10:00+00:00"},
                                 {"expires_at", "2025-03-31T08:25:00+00:00"},
                                 {"token", old_token}};
    d["operations"]["op-other"] = {{"id", "op-other"},
                                   {"action", "roles"},
                                   {"member_ids", {ben_}},
                                   {"actor", "vorstand"},
                                   {"expires_at", "2025-03-31T08:25:00+00:00"},
                                   {"token", old_token + "-2"}};
  });
  EXPECT_EQ(denial([&] { store_.commit_bulk("op-old", old_token + "x", "vorstand"); }), kInvalid);
  EXPECT_EQ(store_.commit_bulk("op-old", old_token, "vorstand")["count"], 1);
  EXPECT_EQ(stored(anna_)["club_roles"], Json::array({"board"}));
  // The save that ended op-old kept only the hash of the other operation's token.
  const std::string text = file_text();
  // The other token starts with the same text, so this one search covers both.
  EXPECT_EQ(text.find(old_token), std::string::npos);
  EXPECT_EQ(operations()["op-other"]["token_hash"], kit::sha256_hex(old_token + "-2"));
  // A converted operation still accepts its token. This one has no payload, which does not stop a
  // roles action.
  EXPECT_EQ(store_.commit_bulk("op-other", old_token + "-2", "vorstand")["count"], 1);
}

TEST_F(BulkTest, AnOperationWithoutTokenOrReadableExpiryConfirmsNothing) {
  // The first operation has no token to compare with and is not yet expired, so an empty token
  // must not count as a match. The second has a matching hash but an unreadable date, which is
  // treated as expired and removes it.
  edit_document([&](Json& d) {
    d["operations"]["no-token"] = {
        {"action", "roles"}, {"actor", "vorstand"}, {"expires_at", "2025-03-31T09:00:00+00:00"}};
    d["operations"]["bad-expiry"] = {{"action", "roles"},
                                     {"actor", "vorstand"},
                                     {"expires_at", "bald"},
                                     {"token_hash", kit::sha256_hex("t")}};
  });
  EXPECT_EQ(denial([&] { store_.commit_bulk("no-token", "", "vorstand"); }), kInvalid);
  EXPECT_EQ(denial([&] { store_.commit_bulk("bad-expiry", "t", "vorstand"); }),
            "Sammelaktion ist abgelaufen.");
  EXPECT_FALSE(operations().contains("bad-expiry"));
}

// ---- Import ----

TEST_F(BulkTest, TheImportTakesEachUnlinkedAccountOnce) {
  const Json accounts = {
      {{"id", "acc-anna"}, {"display_name", "Anna aus dem Konto"}},  // already linked
      {{"display_name", "Ohne Id"}},
      {{"id", "acc-eva"},
       {"display_name", ""},
       {"username", "eva"},
       {"email", "Eva@Example.org"},
       {"roles", {"volunteer", "admin", "Board", "treasurer"}},
       {"created_at", "2023-05-01T10:00:00+00:00"},
       {"membership",
        {{"status", "ACTIVE"},
         {"number", "KD-2023-0042"},
         {"started_at", "2023-05-02T00:00:00+00:00"},
         {"note", "aus 5.6"},
         {"updated_at", "2024-01-01T00:00:00+00:00"},
         {"updated_by", "kassenwart"}}}},
      {{"id", 17}, {"membership", {{"status", "approved"}}}},
      {{"id", "acc-eva"}, {"display_name", "Eva doppelt"}},
  };
  // Two of the five are taken, acc-eva and 17. Anna's account is already linked, one entry has no
  // id, and the second acc-eva repeats an id taken just before.
  EXPECT_EQ(store_.migrate_accounts(accounts), 2);
  const Json saved = document();
  EXPECT_EQ(saved["legacy_accounts_migrated"], true);
  EXPECT_EQ(saved["version"], 2);
  // The imported number from 2023 creates no counter for that year.
  EXPECT_EQ(saved["next_number"], Json::object());

  const Json eva = *store_.get_by_account("acc-eva");
  // The display name is empty, so the username stands in.
  EXPECT_EQ(eva["display_name"], "eva");
  EXPECT_EQ(eva["email"], "Eva@Example.org");
  EXPECT_EQ(eva["status"], "active");
  EXPECT_EQ(eva["membership_number"], "KD-2023-0042");
  // The import does not lower-case roles as the bulk action does: "Board" is dropped along with
  // "admin".
  EXPECT_EQ(eva["club_roles"], Json::array({"volunteer", "treasurer"}));
  EXPECT_EQ(eva["started_at"], "2023-05-02T00:00:00+00:00");
  EXPECT_EQ(eva["ended_at"], "");
  EXPECT_EQ(eva["note"], "aus 5.6");
  EXPECT_EQ(eva["created_at"], "2023-05-01T10:00:00+00:00");
  EXPECT_EQ(eva["created_by"], "migration-6.0");
  // The last change keeps its old time and author, while created_by and the history entry name the
  // migration.
  EXPECT_EQ(eva["updated_at"], "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(eva["updated_by"], "kassenwart");
  ASSERT_EQ(eva["history"].size(), 1u);
  EXPECT_EQ(eva["history"][0]["actor"], "migration-6.0");
  EXPECT_EQ(eva["history"][0]["action"], "legacy_membership.imported");
  EXPECT_EQ(eva["history"][0]["detail"],
            "Vereinsstatus wurde aus dem 5.6-Konto übernommen; Konto und Mitgliedschaft sind ab "
            "jetzt getrennt.");
  EXPECT_EQ(eva["history"][0]["after"], Json({{"status", "active"}}));

  // A numeric id is stored as text. With no name or username the record gets a fixed display name,
  // the status "approved" becomes "application", and the missing creation time is filled with the
  // current one.
  const Json other = *store_.get_by_account("17");
  EXPECT_EQ(other["display_name"], "KavoDrell Mitglied");
  EXPECT_EQ(other["status"], "application");
  EXPECT_EQ(other["club_roles"], Json::array({"member"}));
  EXPECT_EQ(other["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(other["updated_by"], "migration-6.0");

  const std::string before = file_text();
  // The mark set by the first import ends the matter: even an account not seen before is left out
  // and the file is not written.
  EXPECT_EQ(store_.migrate_accounts({{{"id", "acc-neu"}}}), 0);
  EXPECT_EQ(file_text(), before);
}

TEST_F(BulkTest, AnImportedNumberMovesTheAutomaticSequenceOn) {
  store_.migrate_accounts(
      {{{"id", "acc-x"}, {"membership", {{"status", "active"}, {"number", "KD-2025-0030"}}}}});
  // Numbering looks at numbers already held in the same year, so 0030 is followed by 0031 and not
  // by 0001.
  EXPECT_EQ(store_.set_status(anna_, "active", "v")["membership_number"], "KD-2025-0031");
}

TEST_F(BulkTest, AnImportWithNothingToTakeStillMarksTheRegistry) {
  EXPECT_EQ(store_.migrate_accounts(Json::array()), 0);
  EXPECT_EQ(document()["legacy_accounts_migrated"], true);
  // The registry is already marked here, yet the call throws instead of returning 0: the
  // argument's type is judged first.
  EXPECT_THROW(store_.migrate_accounts("kein-array"), kit::ValueError);
}

// ---- Failed saves ----

using kd::test::Fault;
using kd::test::FsOp;

struct SaveFault {
  const char* name;
  Fault fault;
};

// Names the case in the output instead of dumping the bytes of the struct.
void PrintTo(const SaveFault& c, std::ostream* os) { *os << c.name; }

class BulkSaveFaultTest : public BulkTest, public ::testing::WithParamInterface<SaveFault> {
 protected:
  // Runs `call` on a store whose save fails as the parameter says and checks that the file is
  // exactly as before; then runs it again on working storage.
  template <typename Call>
  Json fail_then_retry(Call&& call) {
    const std::string before = file_text();
    kd::test::FaultyFileSystem file_system;
    // Works on the same file and clock as store_, so later checks through store_ see what this
    // store saved. The fault is armed after construction and thus cannot hit the constructor.
    MembershipStore faulty(path_, clock_, file_system);
    file_system.arm(GetParam().fault);
    EXPECT_THROW(call(faulty), std::filesystem::filesystem_error);
    // Shows that the armed step was reached and the exception did not come from somewhere else.
    EXPECT_TRUE(file_system.fired());
    EXPECT_EQ(file_text(), before);
    EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
    file_system.disarm();
    // The retry uses the same store object, so anything the failed save had left in its memory
    // would show up in the result.
    return call(faulty);
  }
};

TEST_P(BulkSaveFaultTest, AnActivationKeepsNumberAndCounter) {
  const Json view = fail_then_retry(
      [&](MembershipStore& store) { return store.set_status(anna_, "active", "v"); });
  // Had the failed attempt used up a number, the retry would give 0002.
  EXPECT_EQ(view["membership_number"], "KD-2025-0001");
  EXPECT_EQ(document()["next_number"]["2025"], 1);
}

TEST_P(BulkSaveFaultTest, APreviewStoresNoOperation) {
  const Json planned = fail_then_retry([&](MembershipStore& store) {
    return store.preview_bulk({anna_}, "status", {{"status", "active"}}, "vorstand");
  });
  EXPECT_EQ(operations().size(), 1u);
  // The retried preview was made by the faulty store and is confirmed through store_, so it must
  // really be in the file.
  EXPECT_EQ(commit(planned)["count"], 1);
}

TEST_P(BulkSaveFaultTest, ACommitKeepsTheOperationAndARetrySucceeds) {
  const Json planned = preview({anna_, ben_}, "status", {{"status", "active"}});
  const Json answer = fail_then_retry([&](MembershipStore& store) {
    return store.commit_bulk(planned["operation_id"].get<std::string>(),
                             planned["confirmation_token"].get<std::string>(), "vorstand");
  });
  EXPECT_EQ(answer["count"], 2);
  // Anna takes 0001 and Ben 0002. Numbers lost in the failed commit would have pushed them to 0003
  // and 0004.
  EXPECT_EQ(stored(ben_)["membership_number"], "KD-2025-0002");
  EXPECT_EQ(document()["next_number"]["2025"], 2);
  EXPECT_EQ(operations(), Json::object());
}

// Breaks the save at three points in turn: while writing, with the disk full; while flushing; and
// at the rename that would put the new file in place. In all three the old file must survive.
INSTANTIATE_TEST_SUITE_P(Steps, BulkSaveFaultTest,
                         ::testing::Values(SaveFault{"partial_write",
                                                     Fault{FsOp::Write, ENOSPC, 0, 64}},
                                           SaveFault{"fsync", Fault{FsOp::Fsync, EIO}},
                                           SaveFault{"rename", Fault{FsOp::Rename, EXDEV}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kd::records::membership
