/*
 * Exercises password hashing first and then the sign-in paths that rest on it, from a stored
 * member row to the session. The services find an account by user name, e-mail or remembered id,
 * and a successful LoginService or IdentityService call fills SessionManager, which the tests read
 * back. That session is static and shared by the whole process, so the fixture signs out around
 * each test, and loops inside a test sign out themselves before the next case. Refusals are
 * expected as false or empty results, not as exceptions.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <regex>

#include "core/identity/authentication_service.hpp"
#include "core/identity/identity_service.hpp"
#include "core/identity/login_service.hpp"
#include "core/logging/logger.hpp"
#include "core/roles/member_role_service.hpp"
#include "kit/errors.hpp"
#include "local_database_fixture.hpp"

namespace kd::core::test {
namespace {

using identity::AuthenticationService;
using identity::IdentityService;
using identity::LoginService;
using identity::PasswordHasher;
using kit::Json;

// --- PasswordHasher ----------------------------------------------------------------------------

TEST(PasswordHasher, HashesAtCostTwelveWithFreshSalt) {
  const std::string first = PasswordHasher::hash("geheim123");
  // The full text has 60 characters: 7 for "$2b$12$" and 53 for the salt (22) and the digest (31).
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\$2b\$12\$[./A-Za-z0-9]{53})"))) << first;
  EXPECT_TRUE(PasswordHasher::verify("geheim123", first));
  EXPECT_FALSE(PasswordHasher::verify("geheim124", first));
  EXPECT_FALSE(PasswordHasher::verify("", first));
  // Equal passwords give different texts because each call draws its own salt. Cost 4 is the
  // lowest bcrypt allows and keeps the case quick.
  EXPECT_NE(PasswordHasher::hash("geheim123", 4), PasswordHasher::hash("geheim123", 4));
}

TEST(PasswordHasher, ForeignStoredHashesNeverMatch) {
  // The first three are real crypt hashes of the very password: DES (what crypt makes of a text
  // without "$"), MD5-crypt and SHA-512-crypt. None may count as a bcrypt match.
  const std::string bcrypt = PasswordHasher::hash("geheim123", 4);
  // The entries built from the good hash are each damaged in one place: cut to 59 characters,
  // lengthened to 61, another variant letter, a cost above bcrypt's limit of 31, a cost that is
  // not a number, and a last character outside the bcrypt alphabet. Each has to come back as
  // false, not as an exception.
  const std::vector<std::string> stored = {
      "abHKVHTgYc7KA",
      "$1$saltsalt$Ui3iDKFz28j/.VO6/nMN//",
      "$6$saltsalt$A8.q/fdEqT8gTCZMC0jrJy2jqqaAi8TnDLPVbwhAkXIv5IxcHfoU/bdLXDhs2dYCfodMdnT4U/"
      "YnWJzLF7T830",
      "",
      "geheim123",
      "*0",
      bcrypt.substr(0, 59),
      bcrypt + "x",
      "$2x$" + bcrypt.substr(4),
      "$2b$99$" + bcrypt.substr(7),
      "$2b$1x$" + bcrypt.substr(7),
      bcrypt.substr(0, 59) + "!",
  };
  for (const std::string& hash : stored) {
    EXPECT_FALSE(PasswordHasher::verify("geheim123", hash)) << hash;
  }
}

TEST(PasswordHasher, OtherBcryptVariantsAndCostsVerify) {
  const std::string hash = PasswordHasher::hash("geheim123", 5);
  // substr(4) drops "$2b$" and keeps cost, salt and digest, so only the variant letter differs.
  // For a short ASCII password these variants compute the same digest.
  for (const char* prefix : {"$2a$", "$2y$"}) {
    EXPECT_TRUE(PasswordHasher::verify("geheim123", prefix + hash.substr(4))) << prefix;
  }
  // Made by another program with a fixed salt.
  EXPECT_TRUE(PasswordHasher::verify(
      "geheim123", "$2b$04$abcdefghijklmnopqrstuuUJR8k9WWKehXiBglNAf2zg7kfcV2wH6"));
}

TEST(PasswordHasher, LongPasswordsAreCutAtSeventyTwoBytesBothWays) {
  // 76 bytes in all, of which bcrypt uses the first 72; the four bytes of "tail" therefore make no
  // difference to the result.
  const std::string long_password = std::string(72, 'a') + "tail";
  const std::string hash = PasswordHasher::hash(long_password, 4);
  EXPECT_TRUE(PasswordHasher::verify(long_password, hash));
  EXPECT_TRUE(PasswordHasher::verify(std::string(72, 'a'), hash));
  // One byte less than the cut does change the digest, so the rule ignores only what comes after
  // byte 72.
  EXPECT_FALSE(PasswordHasher::verify(std::string(71, 'a'), hash));
  // Far beyond crypt's own limit still works by the same rule.
  EXPECT_TRUE(PasswordHasher::verify(std::string(72, 'a') + std::string(1000, 'b'), hash));
}

TEST(PasswordHasher, NulBytesAreRefused) {
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "abc".
  const std::string with_nul("abc\0def", 7);
  // Hashing reports the NUL with an exception, while verify answers false, so code that checks a
  // typed password needs no handler for this case.
  EXPECT_THROW(PasswordHasher::hash(with_nul, 4), kit::ValueError);
  // crypt would stop at the NUL and take this for "abc".
  EXPECT_FALSE(PasswordHasher::verify(with_nul, PasswordHasher::hash("abc", 4)));
}

// --- sign-in paths -----------------------------------------------------------------------------

class LocalAccounts : public LocalDatabaseTest {
 protected:
  // Falls back to a null Json when nobody is signed in, so a failed sign-in shows as a mismatch
  // instead of access to an empty optional.
  static Json member() { return SessionManager::current_member().value_or(Json()); }

  // Gives a member row in the form the session is expected to hold it. The id must exist, since
  // the optional is dereferenced without a check.
  static Json row_without_hash(std::int64_t id) {
    Json row = *database::MemberRepository().get_by_id(id);
    row.erase("password_hash");
    return row;
  }

  // Touches the flag alone. Password hash and e-mail stay valid, so a refusal afterwards can only
  // come from is_active.
  static void deactivate(std::int64_t id) {
    db().execute("UPDATE members SET is_active = 0 WHERE id = ?", {id});
  }
};

TEST_F(LocalAccounts, AuthenticateByExactUserName) {
  const std::int64_t id = add_account("Anna", "anna@example.org", "pw1");
  // Three refusals with one cause each: the letter case of the user name, the password, and an
  // unknown name. None of them may stamp last_login, which is read from the table right after.
  EXPECT_FALSE(AuthenticationService::authenticate("anna", "pw1"));
  EXPECT_FALSE(AuthenticationService::authenticate("Anna", "pw2"));
  EXPECT_FALSE(AuthenticationService::authenticate("Nobody", "pw1"));
  EXPECT_TRUE(database::MemberRepository().get_by_id(id)->at("last_login").is_null());

  const auto row = AuthenticationService::authenticate("Anna", "pw1");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["id"], id);
  EXPECT_TRUE((*row)["last_login"].is_null());  // as it was read
  EXPECT_TRUE(database::MemberRepository().get_by_id(id)->at("last_login").is_string());
}

TEST_F(LocalAccounts, LoginByEmailLoadsRolesAndKeys) {
  // The stored address has capitals, and the one typed below has other capitals plus blanks and a
  // tab. The lookup has to ignore case and trim the typed text for the two to meet.
  const std::int64_t id = add_account("anna", "Anna@Example.org", "pw1");
  roles::MemberRoleService::assign(id, role_id("Moderator"));
  roles::MemberRoleService::assign(id, role_id("Kassenwart"));

  EXPECT_FALSE(LoginService::login("anna@example.org", "wrong"));
  EXPECT_FALSE(SessionManager::is_logged_in());
  ASSERT_TRUE(LoginService::login("  ANNA@EXAMPLE.ORG \t", "pw1"));

  EXPECT_EQ(member(), row_without_hash(id));
  EXPECT_EQ(SessionManager::source(), "local");
  EXPECT_FALSE(SessionManager::remember_me());
  const auto roles = SessionManager::current_roles();
  ASSERT_EQ(roles.size(), 2u);
  // Roles are ordered by name, not by assignment: Moderator was assigned first and comes second.
  EXPECT_EQ(roles[0]["name"], "Kassenwart");
  EXPECT_EQ(roles[1]["name"], "Moderator");
  // Shared keys appear once.
  EXPECT_EQ(SessionManager::permissions(),
            (PermissionSet{"members.view", "documents.view", "documents.edit", "backup.create",
                           "species.view"}));
  // Signing in by e-mail leaves last_login untouched, unlike AuthenticationService::authenticate,
  // which writes it.
  EXPECT_TRUE(database::MemberRepository().get_by_id(id)->at("last_login").is_null());
}

TEST_F(LocalAccounts, AccountWithoutRolesSignsInWithNothing) {
  add_account("anna", "anna@example.org", "pw1");
  // Having no role is no reason for refusal; the session is opened with empty sets.
  ASSERT_TRUE(LoginService::login("anna@example.org", "pw1"));
  EXPECT_TRUE(SessionManager::current_roles().empty());
  EXPECT_TRUE(SessionManager::permissions().empty());
}

TEST_F(LocalAccounts, RememberedLoginRestores) {
  const std::int64_t id = add_account("anna", "anna@example.org", "pw1");
  ASSERT_TRUE(LoginService::login("anna@example.org", "pw1", true));
  // What gets stored is the bare member id, the same kind of value restore_session takes.
  EXPECT_EQ(SessionStorage::load(), Json(id));
  LoginService::logout();
  EXPECT_FALSE(SessionManager::is_logged_in());

  struct Case {
    Json member_id;
    bool restored;
  };
  // An id is accepted as a number or as decimal text. An unknown id, trailing letters as in "7x",
  // empty text, a fraction and null each give false without an exception.
  const std::vector<Case> cases = {
      {Json(id), true},      {Json(std::to_string(id)), true},
      {Json(999999), false}, {Json("7x"), false},
      {Json(""), false},     {Json(1.5), false},
      {Json(), false},
  };
  for (const Case& c : cases) {
    // A failed restore leaves the current session in place, so without this the third case would
    // still find the member of the second one signed in.
    SessionManager::logout();
    EXPECT_EQ(LoginService::restore_session(c.member_id), c.restored) << c.member_id.dump();
    EXPECT_EQ(SessionManager::is_logged_in(), c.restored) << c.member_id.dump();
  }
  ASSERT_TRUE(LoginService::restore_session(id));
  // A restored session counts as remembered although no flag is passed to restore_session.
  EXPECT_TRUE(SessionManager::remember_me());
  EXPECT_EQ(member()["id"], id);
}

TEST_F(LocalAccounts, InactiveAccountIsRefusedOnEveryPath) {
  const std::int64_t bert = add_account("bert", "bert@example.org", "pw2");
  const std::int64_t anna = add_account("anna", "anna@example.org", "pw1");
  deactivate(anna);
  // Another member's session is opened first, so the refusals below have something they could
  // wrongly replace or clear.
  ASSERT_TRUE(LoginService::login("bert@example.org", "pw2"));

  EXPECT_FALSE(AuthenticationService::authenticate("anna", "pw1"));
  EXPECT_FALSE(IdentityService::login("anna", "pw1"));
  EXPECT_FALSE(LoginService::login("anna@example.org", "pw1"));
  EXPECT_FALSE(LoginService::login("anna@example.org", "pw1", true));
  EXPECT_FALSE(LoginService::restore_session(anna));
  // The session stays as it was.
  EXPECT_EQ(member()["id"], bert);
}

TEST_F(LocalAccounts, RestoringADeletedAccountLeavesTheSessionAlone) {
  const std::int64_t bert = add_account("bert", "bert@example.org", "pw2");
  const std::int64_t anna = add_account("anna", "anna@example.org", "pw1");
  ASSERT_TRUE(LoginService::login("bert@example.org", "pw2"));
  ASSERT_TRUE(database::MemberRepository().remove(anna));
  // The id is well formed but its row is gone, as when a remembered account is deleted between two
  // starts.
  EXPECT_FALSE(LoginService::restore_session(anna));
  EXPECT_EQ(member()["id"], bert);
}

TEST_F(LocalAccounts, StoredHashThatIsNotBcryptIsAFailedSignIn) {
  // The DES hash of the very password: crypt alone would let it in.
  const std::vector<std::string> stored = {"abHKVHTgYc7KA", "geheim123", ""};
  for (const std::string& hash : stored) {
    SessionManager::logout();
    // Emptying the table makes the next account the single match for the user name and address
    // that each round reuses.
    db().execute("DELETE FROM members");
    // Goes straight to the repository, which gets the text as it stands; add_account would hash it
    // first.
    const std::int64_t id =
        database::MemberRepository().create("anna", "Anna", "anna@example.org", hash);
    EXPECT_FALSE(AuthenticationService::authenticate("anna", "geheim123")) << hash;
    EXPECT_FALSE(IdentityService::login("anna", "geheim123")) << hash;
    EXPECT_FALSE(LoginService::login("anna@example.org", "geheim123")) << hash;
    EXPECT_FALSE(SessionManager::is_logged_in());
    EXPECT_TRUE(LoginService::restore_session(id));  // no password involved
  }
}

TEST_F(LocalAccounts, FounderFromOnboarding) {
  std::vector<std::string> log_lines;
  // Listening starts before the first identity call, so the search for secrets at the end covers
  // onboarding, the sign-in and the refused attempts.
  const QMetaObject::Connection listener = QObject::connect(
      &Logger::signals(), &LoggerSignals::message,
      [&](const QString&, const QString& line) { log_lines.push_back(line.toStdString()); });
  ::testing::internal::CaptureStdout();

  EXPECT_FALSE(IdentityService::is_initialized());
  onboarding::OnboardingData data;
  data.association_name = "KavoDrell e.V.";
  data.username = "gruenderin";
  data.display_name = "Gründerin";
  data.email = "Gruenderin@Example.org";
  data.password = "Sehr-geheim-2024";
  ASSERT_TRUE(IdentityService::create_founder_from_onboarding(data));

  const auto row = database::MemberRepository().get_by_username("gruenderin");
  ASSERT_TRUE(row);
  const std::string stored_hash = (*row)["password_hash"].get<std::string>();
  // The founder's password is hashed at cost 12, not at the cost 4 of the fixture accounts.
  EXPECT_TRUE(stored_hash.starts_with("$2b$12$"));
  EXPECT_EQ((*row)["display_name"], "Gründerin");
  EXPECT_EQ((*row)["email"], "Gruenderin@Example.org");

  EXPECT_TRUE(IdentityService::is_logged_in());
  Json expected = *row;
  expected.erase("password_hash");
  expected["last_login"] = nullptr;  // the session holds the row as it was before the sign-in
  EXPECT_EQ(*IdentityService::current_member(), expected);
  EXPECT_EQ(SessionManager::source(), "local");
  // Onboarding signs the founder in but grants no role, so the permission set is empty as well.
  EXPECT_TRUE(SessionManager::current_roles().empty());
  EXPECT_TRUE(SessionManager::permissions().empty());
  EXPECT_TRUE(IdentityService::is_initialized());
  EXPECT_EQ((*IdentityService::get_by_email("gruenderin@example.org"))["username"], "gruenderin");

  IdentityService::logout();
  // User name and password are compared with their letter case, whereas the e-mail lookup above
  // ignored it.
  EXPECT_FALSE(IdentityService::login("Gruenderin", data.password));
  EXPECT_FALSE(IdentityService::login("gruenderin", "sehr-geheim-2024"));
  deactivate((*row)["id"].get<std::int64_t>());
  EXPECT_FALSE(IdentityService::login("gruenderin", data.password));
  EXPECT_FALSE(IdentityService::is_logged_in());

  const std::string out = ::testing::internal::GetCapturedStdout();
  QObject::disconnect(listener);
  EXPECT_NE(out.find("Mitglieder gefunden: 0"), std::string::npos);
  EXPECT_NE(out.find("Mitglieder gefunden: 1"), std::string::npos);
  // Neither the password nor its hash (nor the hash's salt) reaches the console or a log line.
  for (const std::string& secret : {data.password, stored_hash, stored_hash.substr(7, 22)}) {
    // substr(7, 22) skips "$2b$12$" and takes the salt. Searching for it alone also finds a hash
    // that was printed only in part.
    EXPECT_EQ(out.find(secret), std::string::npos);
    for (const std::string& line : log_lines) EXPECT_EQ(line.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace kd::core::test
