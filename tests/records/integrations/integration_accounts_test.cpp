/*
 * Exercises the technical accounts of the integration store: creation, token check, rate limit,
 * expiry, revocation and the workspace view. The tests call store_ and then read the file back
 * through document() or file_text(), so what a caller gets and what is stored are checked apart.
 * Time comes from two clocks moved by hand: clock_ gives the timestamps and decides on expiry,
 * monotonic_ drives the rate window. States the store would not produce itself are written with
 * edit_document, which takes effect because the store goes by the file on its next call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "integrations_fixture.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "records/support_store_tests.hpp"

namespace kd::records::integrations::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kNameAndScope = "Name und mindestens ein erlaubter Scope sind erforderlich.";
constexpr const char* kRateLimited = "Rate-Limit fuer dieses technische Konto erreicht.";

class AccountTest : public IntegrationTest {
 protected:
  // The defaults make a valid account without expiry, so a test names just the value it varies.
  // The limit is Json and not int because null, fractions and numbers in text are tried too.
  Json create(const Json& rate_limit = 60, const std::string& expires_at = "") {
    return store_.create_account("Vereinsportal", {"events.write", "status.read"}, expires_at,
                                 "vorstand", rate_limit);
  }
  std::size_t logs_with(const std::string& action) const {
    std::size_t count = 0;
    // The named copy keeps the log alive for the whole loop. A range-for over an element of a
    // returned temporary would be left dangling before C++23.
    const Json stored = document();
    for (const Json& entry : stored["logs"]) count += entry["action"] == action ? 1 : 0;
    return count;
  }
};

TEST_F(AccountTest, ACollectionThatIsNoObjectIsDamageAndTheFileStays) {
  for (const char* collection : {"accounts", "webhooks", "sandbox_events"}) {
    SCOPED_TRACE(collection);
    Json damaged = IntegrationStore::empty();
    // The array holds something that looks like an account, so the type of the container is what
    // is wrong here, not its content.
    damaged[collection] = Json::array({{{"id", "a1"}, {"name", "Altkonto"}}});
    // A writing and a reading call both have to report the damage. A create that took the
    // collection for empty would replace the file and lose what it held.
    store_tests::expect_damage_refused(path_, damaged.dump(),
                                       "Die Integrationsdatei ist beschädigt.",
                                       {[&] { create(); }, [&] { store_.workspace(); }});
  }
}

// The log is a list: one of another type is damage too, or the next change would save the file
// without its audit trail.
TEST_F(AccountTest, ALogThatIsNoListIsDamageAndTheFileStays) {
  // The first value is an object with the key "0", which resembles a list with one entry; the
  // second is plain text. Neither may pass as a log.
  for (const Json& logs : {Json{{"0", {{"action", "account.created"}}}}, Json("kaputt")}) {
    SCOPED_TRACE(logs.dump());
    Json damaged = IntegrationStore::empty();
    damaged["logs"] = logs;
    store_tests::expect_damage_refused(path_, damaged.dump(),
                                       "Die Integrationsdatei ist beschädigt.",
                                       {[&] { create(); }, [&] { store_.workspace(); }});
  }
}

TEST_F(AccountTest, CreationKeepsOnlyTheHashAndHandsTheTokenOutOnce) {
  // The input has blanks around the name, one scope twice, one that is not permitted and a number
  // among the scopes. The trimmed name and a single events.write remain, and the null limit
  // becomes 60. Unusable scopes are dropped without an error as long as one valid scope is left.
  const Json created = store_.create_account("  Vereinsportal  ",
                                             {"events.write", "events.write", "members.delete", 7},
                                             "", "vorstand", nullptr);
  const std::string token = created["token"];
  // Six characters of prefix and 56 more make 62. The hint is what follows position 54, so the
  // last eight characters.
  EXPECT_EQ(token.size(), 62u);
  EXPECT_EQ(token.substr(0, 6), "kdint_");
  EXPECT_EQ(created["token_hint"], token.substr(54));
  EXPECT_EQ(created["name"], "Vereinsportal");
  EXPECT_EQ(created["scopes"], Json({"events.write"}));
  EXPECT_EQ(created["rate_limit_per_minute"], 60);
  EXPECT_FALSE(created.contains("salt"));
  EXPECT_FALSE(created.contains("token_hash"));

  const Json stored = document()["accounts"][created["id"].get<std::string>()];
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  // Comparing the lists pins the order of the keys as well as their names, so a field added,
  // dropped or moved in the stored record fails here.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "scopes", "expires_at", "revoked_at",
                                      "token_hint", "token_hash", "salt", "rate_limit_per_minute",
                                      "created_by", "created_at", "last_used_at"}));
  // The salt is stored as hex and goes into the derivation as bytes. No field of the record holds
  // the iteration count, so under another count the hashes already stored would no longer match
  // their tokens.
  EXPECT_EQ(stored["token_hash"],
            kit::pbkdf2_hmac_sha256_hex(token, kit::hex_decode(stored["salt"].get<std::string>()),
                                        240000));
  EXPECT_EQ(stored["created_at"], "2025-03-31T08:15:02+00:00");
  // The search leaves out the prefix, so a token stored without its "kdint_" would be found too.
  // The stored hint is too short to match.
  EXPECT_THAT(file_text(), Not(HasSubstr(token.substr(6))));
  EXPECT_EQ(document()["logs"][0]["action"], "account.created");
  EXPECT_EQ(document()["logs"][0]["actor"], "vorstand");
}

TEST_F(AccountTest, RefusesAnAccountWithoutNameOrValidScope) {
  // A name of blanks, an unknown scope, an empty list and a bare string in place of the list all
  // end in the same message.
  store_tests::expect_refusals(
      {
          {kNameAndScope, [&] { store_.create_account("   ", {"status.read"}, "", "v"); }},
          {kNameAndScope, [&] { store_.create_account("Portal", {"admin"}, "", "v"); }},
          {kNameAndScope, [&] { store_.create_account("Portal", Json::array(), "", "v"); }},
          {kNameAndScope, [&] { store_.create_account("Portal", "status.read", "", "v"); }},
      },
      {path_});
  EXPECT_THROW(store_.create_account("Portal", {"status.read"}, "", "v", "viele"), kit::ValueError);
  // No refused call may leave a file behind, so the input has to be checked before the first
  // write.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(AccountTest, RateLimitIsAWholeNumberFromOneTo600) {
  // Zero counts as not given and yields 60, while -5 is raised to 1 and 1000 lowered to 600.
  // Fractions are cut off, so 12.9 gives 12, and digits in text are read as a number.
  const std::vector<std::pair<Json, int>> cases = {
      {nullptr, 60}, {0, 60}, {-5, 1}, {1000, 600}, {12.9, 12}, {"30", 30}, {600, 600}};
  for (const auto& [given, limit] : cases) {
    EXPECT_EQ(create(given)["rate_limit_per_minute"], limit) << given;
  }
}

TEST_F(AccountTest, AuthenticatesItsTokenAndNothingElse) {
  const Json created = create();
  const std::string token = created["token"];

  // Altered in the middle (the hint still matches, the hash does not), at the end (the hint no
  // longer matches), without the prefix, or empty: nothing, and nothing written.
  std::string middle = token;
  // The new letter depends on the old one, because a fixed letter would now and then leave the
  // token unchanged. Position 20 lies behind the prefix and well before the last eight characters.
  middle[20] = middle[20] == 'A' ? 'B' : 'A';
  std::string last = token;
  last.back() = last.back() == 'A' ? 'B' : 'A';
  const std::string before = file_text();
  for (const std::string& wrong : {middle, last, token.substr(6), std::string()}) {
    EXPECT_FALSE(store_.authenticate(wrong)) << wrong;
  }
  EXPECT_EQ(file_text(), before);

  // From 08:15:02 the clock moves to 08:16:32, so the last use cannot be mistaken for the creation
  // time.
  clock_.advance(90s);
  const std::optional<TechnicalPrincipal> principal = store_.authenticate(token);
  ASSERT_TRUE(principal);
  EXPECT_EQ(principal->account_id(), created["id"]);
  EXPECT_EQ(principal->name(), "Vereinsportal");
  EXPECT_EQ(principal->scopes(), (std::vector<std::string>{"events.write", "status.read"}));
  EXPECT_TRUE(principal->has_scope("status.read"));
  // Scopes are compared exactly, upper and lower case included.
  EXPECT_FALSE(principal->has_scope("Status.read"));
  EXPECT_FALSE(principal->has_scope("members.read"));

  const Json stored = document();
  EXPECT_EQ(stored["accounts"][created["id"].get<std::string>()]["last_used_at"],
            "2025-03-31T08:16:32+00:00");
  // The creation is logged first, hence back(). A successful check names the account itself as the
  // actor.
  EXPECT_EQ(stored["logs"].back()["action"], "account.authenticated");
  EXPECT_EQ(stored["logs"].back()["actor"], "Vereinsportal");
  EXPECT_EQ(stored["logs"].back()["integration_id"], created["id"]);
  EXPECT_THAT(file_text(), Not(HasSubstr(token.substr(6))));
}

TEST_F(AccountTest, AMatchNeedsTheStoredHint) {
  const Json created = create();
  // The token is right and its hash untouched; just the hint differs. The hint is thus a condition
  // of its own and not a mere shortcut to the hash.
  edit_document([&](Json& document) {
    document["accounts"][created["id"].get<std::string>()]["token_hint"] = "xxxxxxxx";
  });
  EXPECT_FALSE(store_.authenticate(created["token"].get<std::string>()));
}

TEST_F(AccountTest, TokenOfAnotherFormTouchesNoFile) {
  std::filesystem::create_directories(path_.parent_path());
  // A file that cannot be parsed shows whether it was read. Without the prefix the answer comes
  // before any loading; with it the store gets as far as the file and throws. "kdint_abc" is far
  // shorter than an issued token, so length does not stop it earlier.
  kit::atomic_write(path_, "kein JSON");
  EXPECT_FALSE(store_.authenticate("Bearer abc"));
  EXPECT_ANY_THROW(store_.authenticate("kdint_abc"));
}

// The expiry must lie strictly after the clock: at 08:15:02 the token is refused, with 08:15:03 it
// passes. Text that is no date, or a month 13, counts as expired and not as unlimited, while an
// empty expiry sets no end.
TEST_F(AccountTest, ExpiryIsReadAsUtcAndAnUnreadableOneNeverPasses) {
  // The clock stands at 2025-03-31T08:15:02Z.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"2025-03-31T08:15:02+00:00", false},  // now
      {"2025-03-31T08:15:03+00:00", true},
      {"2025-03-31T08:15:01Z", false},
      {"2025-03-31T08:15:03Z", true},
      {"2025-03-31T08:15:03", true},         // no offset: UTC
      {"2025-03-31T10:15:01+02:00", false},  // 08:15:01 UTC
      {"2025-03-31", false},                 // a date alone: its midnight
      {"2025-04-01", true},
      {"2024-12-24T12:00:00+00:00", false},
      {"morgen", false},
      {"2025-13-01", false},
  };
  const Json created = create();
  const std::string id = created["id"];
  const std::string token = created["token"];
  for (const auto& [expires_at, valid] : cases) {
    // One account serves all cases. The monotonic clock stands still, so the accepted checks add
    // up in one rate window; there are five, well below the limit of 60.
    edit_document([&](Json& document) { document["accounts"][id]["expires_at"] = expires_at; });
    EXPECT_EQ(store_.authenticate(token).has_value(), valid) << expires_at;
  }
  // The expiry is taken as given.
  EXPECT_EQ(create(60, "irgendwann")["expires_at"], "irgendwann");
}

TEST_F(AccountTest, RateWindowCountsAcceptedChecksPerInstanceOnTheMonotonicClock) {
  const Json created = create(2);
  const std::string token = created["token"];
  const Json other = create(2);

  EXPECT_TRUE(store_.authenticate(token));
  monotonic_.advance(30s);
  EXPECT_TRUE(store_.authenticate(token));
  const std::string before = file_text();
  // The exception is caught by hand because its message is compared, which EXPECT_THROW does not
  // do.
  try {
    store_.authenticate(token);
    ADD_FAILURE() << "third check within 60 s accepted";
  } catch (const kit::PermissionError& error) {
    EXPECT_STREQ(error.what(), kRateLimited);
  }
  // A refused check neither counts, nor is logged, nor changes the last use.
  EXPECT_EQ(file_text(), before);
  // The window is the account's own.
  EXPECT_TRUE(store_.authenticate(other["token"].get<std::string>()));

  // The wall clock does not move the window.
  clock_.advance(24h);
  EXPECT_THROW(store_.authenticate(token), kit::PermissionError);
  monotonic_.advance(30s);  // the first check is 60 s old now
  // The window slides and does not reset. The first check drops out at exactly 60 s, the second is
  // 30 s old and still counts, so one place is free and the next check is refused again.
  EXPECT_TRUE(store_.authenticate(token));
  EXPECT_THROW(store_.authenticate(token), kit::PermissionError);

  // A new instance starts with an empty window.
  IntegrationStore fresh(path_, clock_, monotonic_, resolver_);
  // The instance shares file and clocks with store_, so a count kept in the file would refuse
  // these checks.
  EXPECT_TRUE(fresh.authenticate(token));
  EXPECT_TRUE(fresh.authenticate(token));
  EXPECT_THROW(fresh.authenticate(token), kit::PermissionError);
  // Three accepted checks of the first account through store_, one of the other account and two
  // through the new instance make six. The four refused ones left no entry.
  EXPECT_EQ(logs_with("account.authenticated"), 6u);
}

TEST_F(AccountTest, RevokedTokenNoLongerAuthenticates) {
  const Json created = create();
  const std::string id = created["id"];
  EXPECT_TRUE(store_.authenticate(created["token"].get<std::string>()));

  const Json revoked = store_.revoke_account(id, "kassenwart");
  EXPECT_EQ(revoked["revoked_at"], "2025-03-31T08:15:02+00:00");
  EXPECT_FALSE(revoked.contains("token_hash"));
  EXPECT_FALSE(store_.authenticate(created["token"].get<std::string>()));
  const Json stored = document()["accounts"][id];
  // Revoking empties the hash besides setting the date. The salt stays, 32 hex digits for 16
  // bytes.
  EXPECT_EQ(stored["token_hash"], "");
  EXPECT_EQ(stored["salt"].get<std::string>().size(), 32u);

  clock_.advance(5s);
  // Revoking twice is not refused: the date moves on by the five seconds and a second log entry is
  // written.
  EXPECT_EQ(store_.revoke_account(id, "kassenwart")["revoked_at"], "2025-03-31T08:15:07+00:00");
  EXPECT_EQ(logs_with("account.revoked"), 2u);
  store_tests::expect_refusals(
      {{"Technisches Konto nicht gefunden.", [&] { store_.revoke_account("nope", "v"); }}}, {});
}

TEST_F(AccountTest, WorkspaceShowsPublicAccountsByNameAndTheNewest300Logs) {
  // Creation order would put beta first, so Alpha in front below shows that the workspace sorts.
  store_.create_account("beta", {"status.read"}, "", "v");
  store_.create_account("Alpha", {"status.read"}, "", "v");
  store_.create_account("gamma", {"status.read"}, "", "v");
  edit_document([](Json& document) {
    Json logs = Json::array();
    for (int i = 0; i < 3000; ++i) logs.push_back({{"id", std::to_string(i)}});
    document["logs"] = logs;
  });
  store_.save_webhook({{"events", {"member.created"}}}, "v", "hook-1");  // the 3001st entry

  const Json stored = document();
  ASSERT_EQ(stored["logs"].size(), 3000u);
  // The log holds at most 3000 entries. The ids ran from 0 to 2999, so the added entry pushes out
  // id 0, the oldest, and 1 comes first.
  EXPECT_EQ(stored["logs"][0]["id"], "1");
  EXPECT_EQ(stored["logs"].back()["action"], "webhook.saved");

  const Json workspace = store_.workspace();
  EXPECT_EQ(workspace["api_version"], "v1");
  EXPECT_EQ(workspace["scopes"].size(), 7u);
  EXPECT_EQ(workspace["scopes"][0], "events.write");
  ASSERT_EQ(workspace["accounts"].size(), 3u);
  EXPECT_EQ(workspace["accounts"][0]["name"], "Alpha");
  EXPECT_EQ(workspace["accounts"][2]["name"], "gamma");
  EXPECT_EQ(workspace["webhooks"].size(), 1u);
  ASSERT_EQ(workspace["logs"].size(), 300u);
  // The file lists the oldest entry first, the workspace the newest. The save therefore stands at
  // index 0 and id 2999 right behind it.
  EXPECT_EQ(workspace["logs"][0]["action"], "webhook.saved");
  EXPECT_EQ(workspace["logs"][1]["id"], "2999");
  EXPECT_EQ(workspace["documentation"], IntegrationStore::documentation());
  // Searching the whole text finds a salt or hash at any depth, not just in the account records.
  const std::string text = workspace.dump();
  EXPECT_THAT(text, Not(HasSubstr("salt")));
  EXPECT_THAT(text, Not(HasSubstr("token_hash")));
}

}  // namespace
}  // namespace kd::records::integrations::testing
