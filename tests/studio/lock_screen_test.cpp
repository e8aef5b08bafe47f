/*
 * Checks the local PIN and the lock screen that asks for it. The PIN tests cover which texts are
 * accepted, the form of the stored hash and what happens when the credential store cannot be used;
 * they read and plant entries directly through the fixture's store_. The screen tests enter a text
 * and let the check finish before they look: the PIN is tried first, and in a server session a
 * text that does not match goes on to the server as the password. A failed try puts a growing
 * delay before the next one.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <chrono>
#include <string>
#include <vector>

#include "core/credentials/credential_store.hpp"
#include "kit/errors.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/lock/lock_screen.hpp"
#include "studio/services/local_pin.hpp"

namespace kd::studio::test {
namespace {

using kd::test::FakeResponse;
using lock::LockScreen;
using services::LocalPin;

class LocalPinTest : public RemoteShellTest {
 protected:
  // The raw entry as it lies in the store, or an empty string when there is none.
  std::string stored() {
    return store_->read(LocalPin::SERVICE_NAME, LocalPin::ACCOUNT_NAME).value_or("");
  }
};

TEST_F(LocalPinTest, OnlySixToTwelveDigitsAreAccepted) {
  struct Case {
    std::string pin;
    bool accepted;
  };
  // Five and thirteen digits lie just outside the range, six and twelve on its ends. Surrounding
  // spaces are refused, not trimmed. The Arabic-Indic digits are six characters and twelve bytes
  // in UTF-8, so either way of counting would let their length pass; only a check for ASCII digits
  // refuses them.
  const std::vector<Case> cases = {
      {"12345", false},   {"1234567890123", false}, {"12a456", false},
      {" 123456", false}, {"123456 ", false},       {"١٢٣٤٥٦", false},
      {"", false},        {"123456", true},         {"123456789012", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    // Without this an entry left by an earlier case could make configured() true after a refusal.
    LocalPin::clear();
    if (c.accepted) {
      LocalPin::set(c.pin);
      EXPECT_TRUE(LocalPin::configured());
      EXPECT_TRUE(LocalPin::verify(c.pin));
    } else {
      try {
        LocalPin::set(c.pin);
        ADD_FAILURE() << "accepted";
      } catch (const kit::ValueError& e) {
        EXPECT_STREQ(e.what(), "Die lokale PIN muss aus 6 bis 12 Ziffern bestehen.");
      }
      EXPECT_FALSE(LocalPin::configured());
    }
  }
}

TEST_F(LocalPinTest, EachSetStoresAFreshArgon2idHashThatVerifies) {
  LocalPin::set("246810");
  const std::string first = stored();
  LocalPin::set("246810");
  const std::string second = stored();
  // The prefix pins the cost of a hash: 32768 KiB (32 MiB) of memory, three passes and two lanes.
  EXPECT_EQ(first.rfind("$argon2id$v=19$m=32768,t=3,p=2$", 0), 0u) << first;
  EXPECT_EQ(first.find("246810"), std::string::npos);
  // The same PIN gives another text, as each hash has a salt of its own.
  EXPECT_NE(first, second);
  EXPECT_TRUE(LocalPin::verify("246810"));
  EXPECT_FALSE(LocalPin::verify("246811"));
  // The older entry still verifies once it is put back: salt and parameters are read from the
  // entry itself, and nothing about the last set() is remembered elsewhere.
  store_->write(LocalPin::SERVICE_NAME, LocalPin::ACCOUNT_NAME, first);
  EXPECT_TRUE(LocalPin::verify("246810"));
}

TEST_F(LocalPinTest, MissingOrCorruptEntriesNeverVerify) {
  EXPECT_FALSE(LocalPin::verify("123456"));
  // The first entry is the PIN in plain text, which a simple comparison would accept. The others
  // have stub values for salt and hash, or name another Argon2 variant. Each gives false, not an
  // exception.
  for (const std::string& corrupt :
       {std::string("123456"), std::string("$argon2id$v=19$m=32768,t=3,p=2$bad$bad"),
        std::string("$argon2i$v=19$m=32768,t=3,p=2$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA")}) {
    store_->write(LocalPin::SERVICE_NAME, LocalPin::ACCOUNT_NAME, corrupt);
    EXPECT_FALSE(LocalPin::verify("123456")) << corrupt;
  }
}

TEST_F(LocalPinTest, UnusableStore) {
  LocalPin::set("123456");
  store_->set_unavailable(true);
  EXPECT_FALSE(LocalPin::configured());
  // verify() throws here instead of returning false, so that a caller can tell an unreadable store
  // from a wrong PIN. configured() and clear() keep quiet about the same error.
  EXPECT_THROW(LocalPin::verify("123456"), core::CredentialError);
  EXPECT_NO_THROW(LocalPin::clear());
  try {
    LocalPin::set("654321");
    ADD_FAILURE() << "stored";
  } catch (const core::CredentialError& e) {
    EXPECT_STREQ(e.what(), "Die lokale PIN konnte nicht sicher gespeichert werden.");
  }
  store_->set_unavailable(false);
  // The failed set() has left the earlier PIN in place.
  EXPECT_TRUE(LocalPin::verify("123456"));
}

TEST(LockScreenDelay, FailedTriesWaitLongerUpToThirtySeconds) {
  // The wait doubles from one second: the third failure gives 1000 * 2 * 2 = 4000 ms, the fifth
  // 16000. The sixth would give 32000 and is cut to 30000. The 40 shows that the limit holds where
  // plain doubling in 32 bits would long have overflowed.
  const std::vector<std::pair<int, long long>> cases = {
      {0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {5, 16000}, {6, 30000}, {40, 30000}};
  for (const auto& [failures, ms] : cases) {
    EXPECT_EQ(LockScreen::default_retry_delay(failures).count(), ms) << failures;
  }
}

class LockScreenTest : public LocalPinTest {
 protected:
  // The session belongs to the whole process and has to go, or the next test would start signed
  // in.
  void TearDown() override {
    core::SessionManager::logout();
    LocalPin::clear();
    LocalPinTest::TearDown();
  }
  // For tests with several tries in a row; with the default delay the second try would be turned
  // away unchecked.
  static void no_wait(LockScreen& screen) {
    screen.set_retry_delay([](int) { return std::chrono::milliseconds(0); });
  }
  // Calls try_unlock() directly, so a disabled button does not stop the try. The check is awaited
  // first and its result is then delivered by the event loop; the second pass takes up what the
  // first one may have queued.
  static void attempt(LockScreen& screen, const QString& text) {
    screen.field()->setText(text);
    screen.try_unlock();
    screen.wait_for_check();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  static void local_session() {
    core::SessionManager::login({{"id", 3}, {"display_name", "Lea Kurz"}}, {}, {});
  }
  // The connection and the "remote" mark are what set this apart from local_session(): with them a
  // text that is not the PIN is tried at the server.
  void remote_session() {
    connect();
    core::SessionManager::login({{"id", "u9"}, {"display_name", "Max"}}, {}, {"*"}, false,
                                "remote");
  }
};

TEST_F(LockScreenTest, ActivateShowsTheMemberAndEmptyInputStartsNoCheck) {
  local_session();
  // The window is never shown, so isVisible() would be false throughout. isHidden() tells whether
  // the screen itself was hidden.
  QWidget window;
  LockScreen screen(&window);
  EXPECT_EQ(screen.objectName(), "StudioLockScreen");
  EXPECT_TRUE(screen.isHidden());
  screen.activate();
  EXPECT_FALSE(screen.isHidden());
  EXPECT_EQ(screen.name_label()->text(), "Lea Kurz");
  screen.try_unlock();
  EXPECT_EQ(screen.status()->text(), "Bitte Passwort oder PIN eingeben.");
  EXPECT_FALSE(screen.checking());
  core::SessionManager::logout();
  screen.activate();
  // With nobody signed in the label falls back to the program's name.
  EXPECT_EQ(screen.name_label()->text(), "KavoDrell");
}

TEST_F(LockScreenTest, LocalSessionUnlocksOnlyWithItsPin) {
  local_session();
  QWidget window;
  LockScreen screen(&window);
  no_wait(screen);
  QSignalSpy unlocked(&screen, &LockScreen::unlocked);
  screen.activate();
  // No PIN has been set yet: the refusal reads the same as for a wrong one.
  attempt(screen, "123456");
  EXPECT_EQ(screen.status()->text(), "Die lokale PIN ist ungültig.");

  LocalPin::set("135790");
  attempt(screen, "135791");
  EXPECT_EQ(screen.status()->text(), "Die lokale PIN ist ungültig.");
  // The refused text stays in the field but selected, so the next key replaces it.
  EXPECT_EQ(screen.field()->selectedText(), "135791");
  EXPECT_TRUE(screen.button()->isEnabled());
  EXPECT_EQ(unlocked.count(), 0);
  EXPECT_FALSE(screen.isHidden());

  attempt(screen, "135790");
  EXPECT_EQ(unlocked.count(), 1);
  EXPECT_TRUE(screen.isHidden());
  EXPECT_TRUE(screen.field()->text().isEmpty());
  // The two failed tries before are forgotten once the screen unlocks.
  EXPECT_EQ(screen.failed_attempts(), 0);
}

TEST_F(LockScreenTest, ServerSessionTriesAWrongPinAsThePassword) {
  remote_session();
  LocalPin::set("135790");
  server_.enqueue("POST", "/v1/auth/unlock",
                  FakeResponse::json(403, {{"detail", "Passwort ist falsch."}}));
  server_.enqueue("POST", "/v1/auth/unlock", FakeResponse::json(200, {{"ok", true}}));
  QWidget window;
  LockScreen screen(&window);
  no_wait(screen);
  QSignalSpy unlocked(&screen, &LockScreen::unlocked);
  screen.activate();
  // Six digits, so it could be a PIN; as it does not match, the same text is sent as the password
  // and the server's refusal is what the screen shows.
  attempt(screen, "000000");
  const auto sent = server_.requests_to("POST", "/v1/auth/unlock");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["password"], "000000");
  EXPECT_TRUE(screen.status()->text().contains("Passwort ist falsch."))
      << screen.status()->text().toStdString();
  EXPECT_EQ(unlocked.count(), 0);

  attempt(screen, "geheimes Passwort");
  EXPECT_EQ(unlocked.count(), 1);
  // The right PIN needs no server.
  screen.activate();
  attempt(screen, "135790");
  EXPECT_EQ(unlocked.count(), 2);
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/unlock").size(), 2u);
}

TEST_F(LockScreenTest, AFailedTryMakesTheNextOneWait) {
  local_session();
  LocalPin::set("135790");
  QWidget window;
  LockScreen screen(&window);
  QSignalSpy unlocked(&screen, &LockScreen::unlocked);
  screen.activate();
  // Keeps the default delay: one failure means 1000 ms, so the next attempt falls well inside the
  // wait.
  attempt(screen, "111111");
  EXPECT_EQ(screen.failed_attempts(), 1);
  EXPECT_FALSE(screen.button()->isEnabled());
  EXPECT_TRUE(screen.button()->text().startsWith("Nächster Versuch in"));
  // Even the right PIN is not checked before the wait is over.
  attempt(screen, "135790");
  EXPECT_TRUE(screen.status()->text().startsWith("Zu viele Fehlversuche."));
  EXPECT_EQ(unlocked.count(), 0);
}

TEST_F(LockScreenTest, UnreadableStoreEndsTheCheckWithItsErrorAndIsNoFailedTry) {
  for (const bool server : {false, true}) {
    SCOPED_TRACE(server ? "server session" : "local session");
    // The store has to work again for each round, as the PIN is set before it fails.
    store_->set_unavailable(false);
    LocalPin::set("135790");
    server ? remote_session() : local_session();
    QWidget window;
    LockScreen screen(&window);
    screen.activate();
    store_->set_unavailable(true);
    attempt(screen, "135790");
    EXPECT_EQ(screen.status()->text(),
              "Der sichere Anmeldedatenspeicher des Systems ist nicht verfügbar.");
    // An unreadable store says nothing about the entered text, so it neither counts as a failure
    // nor starts a wait.
    EXPECT_EQ(screen.failed_attempts(), 0);
    EXPECT_TRUE(screen.button()->isEnabled());
    EXPECT_FALSE(screen.isHidden());
    // The text may be the PIN: it never goes to the server as a password.
    EXPECT_TRUE(server_.requests_to("POST", "/v1/auth/unlock").empty());
  }
  store_->set_unavailable(false);
}

}  // namespace
}  // namespace kd::studio::test
