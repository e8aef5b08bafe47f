/*
 * Exercises the update feature from version comparison up to the dialog that saves the installer.
 * The download tests run against a fake https server and a temporary folder, and check the
 * returned path, the error, the files left behind and the requests the server saw. The check tests
 * watch signals instead, so they need the event loop to run after a request. The dialog tests
 * build on the download fixture and swap the file chooser, message boxes and browser for handlers
 * that record or answer. Those handlers are global and have to be removed after each test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/update_service.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kd::test::FakeResponse;
using services::UpdateDialog;
using services::UpdateService;

// One offered version and whether it counts as newer than the installed 10.4.1.
struct VersionCase {
  const char* offered;
  bool newer;
};

TEST(UpdateVersionOrder, ComparesDigitRunsAgainstTheInstalledVersion) {
  const std::vector<VersionCase> cases = {
      {"10.4.2", true},   {"10.4.1", false},    {"10.4.1.0", true}, {"10.4", false},
      {"v11", true},      {"beta", false},      {"10.5", true},     {"10.04.01", false},
      {"9.99.99", false}, {"10.4.1-rc2", true}, {"10.10", true},    {"10.4.1.0.9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(services::is_newer_version(c.offered, "10.4.1"), c.newer) << c.offered;
  }
  // Only the first four numbers count.
  EXPECT_FALSE(services::is_newer_version("1.2.3.4.5", "1.2.3.4"));
  // Numbers far beyond any integer type still compare by value.
  EXPECT_TRUE(services::is_newer_version("99999999999999999999999", "99999999999999999999998"));
}

// The flag has to be the JSON value true; the string "yes" or a missing key counts as no update,
// however high the version. No installed version is passed here, so the last two expectations hold
// while the application's own version is at least 10.4.1 and below 99.0.
TEST(UpdateVersionOrder, NeedsTheAvailableFlag) {
  EXPECT_FALSE(services::reports_newer_update({{"available", false}, {"version", "99.0"}}));
  EXPECT_FALSE(services::reports_newer_update({{"available", "yes"}, {"version", "99.0"}}));
  EXPECT_FALSE(services::reports_newer_update({{"version", "99.0"}}));
  EXPECT_TRUE(services::reports_newer_update({{"available", true}, {"version", "99.0"}}));
  EXPECT_FALSE(services::reports_newer_update({{"available", true}, {"version", "10.4.1"}}));
}

// An https server that serves the installer, and a destination in a temporary folder.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  UpdateDownloadTest() : server_(kd::test::FakeServerOptions{{"127.0.0.1"}, false}) {
    // Larger than one block, so the digest runs over several.
    installer_.assign(3 * 1024 * 1024 + 17, 'x');
    // Places a changing byte every 4099 positions, 3 more than 4096, so 4 KiB blocks are not
    // copies of each other and a lost or swapped one alters the digest. The first byte becomes
    // zero, so the content must be handled by length and not as a C string.
    for (std::size_t i = 0; i < installer_.size(); i += 4099) installer_[i] = static_cast<char>(i);
    server_.on("GET", "/setup.exe",
               FakeResponse::text(200, installer_, "application/octet-stream"));
  }

  // Builds a complete descriptor for the served installer; tests vary the checksum and the
  // signature status to provoke one failure at a time.
  kit::Json descriptor(const std::string& sha, const std::string& status = "signed") const {
    return {{"available", true},
            {"version", "10.5.0"},
            {"download_url", server_.url() + "/setup.exe"},
            {"sha256", sha},
            {"signature", {{"status", status}}}};
  }

  fs::path destination() const { return dir_.path() / "KavoDrellStudioSetup.exe"; }
  // Name of the unfinished download beside the destination. Tests expect it to be gone after
  // success and after failure.
  fs::path part() const { return dir_.path() / "KavoDrellStudioSetup.exe.part"; }

  // Passes the fake server's own certificate file, so that the https connection to it can be
  // accepted.
  fs::path download(const kit::Json& d) {
    return UpdateService::download_verified(d, destination(), server_.certificate_file());
  }

  kd::test::FakeServer server_;
  kd::test::TempDir dir_;
  std::string installer_;
};

// The table also fixes the order of the checks. The address and the form of the checksum are
// judged before a request is sent, while the digest and the signature status are judged after the
// transfer, so an unsigned installer is still fetched and then discarded.
TEST_F(UpdateDownloadTest, KeepsTheFileOnlyWhenDigestAndSignatureFit) {
  const std::string sha = kit::sha256_hex(installer_);
  std::string upper = sha;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    kit::Json descriptor;
    std::optional<std::string> error;  // nothing: the download is kept
    // Whether the installer is requested at all; false means the descriptor is refused beforehand.
    bool transfers;
  };
  const std::string https = server_.url() + "/setup.exe";
  std::string http = https;
  // Replaces the five characters of "https", leaving host, port and path the same, so the scheme
  // is the one difference.
  http.replace(0, 5, "http");
  const std::vector<Case> cases = {
      {"signed", descriptor(sha), std::nullopt, true},
      {"upper-case checksum", descriptor(upper), std::nullopt, true},
      {"certificate pending", descriptor(sha, "certificate-pending"), std::nullopt, true},
      {"wrong checksum", descriptor(std::string(64, 'a')),
       "Die Pruefsumme des Updates stimmt nicht. Datei wurde verworfen.", true},
      {"unsigned", descriptor(sha, "unsigned"), "Der Signaturstatus des Updates ist ungueltig.",
       true},
      {"no signature", kit::Json{{"download_url", https}, {"sha256", sha}},
       "Der Signaturstatus des Updates ist ungueltig.", true},
      {"plain http",
       kit::Json{{"download_url", http}, {"sha256", sha}, {"signature", {{"status", "signed"}}}},
       "Updates duerfen nur ueber HTTPS geladen werden.", false},
      {"no address", kit::Json{{"sha256", sha}}, "Updates duerfen nur ueber HTTPS geladen werden.",
       false},
      {"63 digits", descriptor(sha.substr(1)),
       "Das Update besitzt keine gueltige SHA-256-Pruefsumme.", false},
      {"not hex", descriptor(std::string(64, 'g')),
       "Das Update besitzt keine gueltige SHA-256-Pruefsumme.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request count at the end of the loop must cover this case alone.
    server_.clear_requests();
    // An earlier installer sits at the destination; a failure must leave it alone.
    std::ofstream(destination(), std::ios::binary | std::ios::trunc) << "old installer";
    if (c.error) {
      // The message is compared too, so a plain EXPECT_THROW would not do. An exception of another
      // type leaves the loop and fails the test.
      try {
        download(c.descriptor);
        ADD_FAILURE() << "no error";
      } catch (const kit::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), *c.error);
      }
      EXPECT_EQ(kit::read_text_file(destination()).value_or(""), "old installer");
    } else {
      EXPECT_EQ(download(c.descriptor), destination());
      EXPECT_EQ(kit::read_text_file(destination()).value_or(""), installer_);
    }
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(server_.requests_to("GET", "/setup.exe").size(), c.transfers ? 1u : 0u);
  }
}

TEST_F(UpdateDownloadTest, ErrorStatusFailsAndLeavesNoFile) {
  // The queued 404 is used for this request in place of the standing answer set in the
  // constructor.
  server_.enqueue("GET", "/setup.exe", FakeResponse::json(404, {{"detail", "weg"}}));
  EXPECT_THROW(download(descriptor(kit::sha256_hex(installer_))), kit::HttpError);
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(UpdateDownloadTest, AnInstallerLargerThanTheDescriptorSaysIsNotReadOn) {
  kit::Json named = descriptor(kit::sha256_hex(installer_));
  // One byte less than the server sends: 3145744 named against 3145745 served. The digest is
  // right, so the size alone causes the failure.
  named["size"] = installer_.size() - 1;
  try {
    download(named);
    ADD_FAILURE() << "an installer larger than named was kept";
  } catch (const kit::HttpError& error) {
    EXPECT_EQ(error.kind(), kit::HttpErrorKind::TooLarge);
  }
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_FALSE(fs::exists(part()));

  // The named size is an inclusive limit: an installer of exactly that length is kept.
  named["size"] = installer_.size();
  EXPECT_EQ(download(named), destination());
  EXPECT_EQ(kit::read_text_file(destination()).value_or(""), installer_);
}

class UpdateCheckTest : public RemoteShellTest {};

TEST_F(UpdateCheckTest, ReportsANewerVersionAndRunsOneCheckAtATime) {
  connect();
  FakeResponse answer = FakeResponse::json(200, {{"available", true}, {"version", "10.5.0"}});
  // Keeps the first check in flight while the second call arrives and while running() is read.
  // With an instant answer the test could not tell a dropped call from a finished one.
  answer.delay = std::chrono::milliseconds(300);
  server_.on("GET", UpdateService::UPDATE_PATH, answer);
  UpdateService service;
  // Both spies must exist before the check starts, since a spy does not see earlier signals.
  QSignalSpy available(&service, &UpdateService::update_available);
  QSignalSpy checked(&service, &UpdateService::checked);
  service.check_async();
  service.check_async();
  EXPECT_TRUE(service.running());
  ASSERT_TRUE(checked.wait(5000));
  EXPECT_EQ(server_.requests_to("GET", UpdateService::UPDATE_PATH).size(), 1u);
  // The request carries no bearer token, although the shell is connected.
  EXPECT_FALSE(server_.requests_to("GET", UpdateService::UPDATE_PATH)[0].bearer());
  ASSERT_EQ(available.size(), 1);
  EXPECT_EQ(available[0][0].value<kit::Json>()["version"], "10.5.0");
  EXPECT_TRUE(checked[0][0].toBool());
  EXPECT_FALSE(service.running());
}

// A check that finds nothing new still succeeds: checked reports true and update_available stays
// silent.
TEST_F(UpdateCheckTest, NoUpdateWhenNotAvailableWhateverTheVersion) {
  connect();
  server_.on("GET", UpdateService::UPDATE_PATH,
             FakeResponse::json(200, {{"available", false}, {"version", "99.0"}}));
  UpdateService service;
  QSignalSpy available(&service, &UpdateService::update_available);
  QSignalSpy checked(&service, &UpdateService::checked);
  service.check_async();
  ASSERT_TRUE(checked.wait(5000));
  EXPECT_TRUE(checked[0][0].toBool());
  EXPECT_EQ(available.size(), 0);
}

TEST_F(UpdateCheckTest, FailuresReachOnlyALoudCheck) {
  connect();
  server_.on("GET", UpdateService::UPDATE_PATH, FakeResponse::json(500, {{"detail", "kaputt"}}));
  UpdateService service;
  QSignalSpy checked(&service, &UpdateService::checked);
  // The argument true makes the check quiet, so its failure is not signalled.
  service.check_async(true);
  service.wait_for_check();
  // Runs the event loop after the check has ended, so a signal still queued would arrive before
  // the count is read.
  QTest::qWait(50);
  EXPECT_EQ(checked.size(), 0);
  service.check_async(false);
  ASSERT_TRUE(checked.wait(5000));
  EXPECT_FALSE(checked[0][0].toBool());
  // The third signal argument holds the error text, which a loud failure must fill.
  EXPECT_FALSE(checked[0][2].toString().isEmpty());
}

class UpdateDialogTest : public UpdateDownloadTest {
 protected:
  void SetUp() override {
    dialogs::MessageBoxes::set_handler([this](dialogs::MessageBoxes::Kind kind, QWidget*,
                                              const QString& title, const QString& text) {
      // Critical boxes are recorded with title and text, others by title alone, so tests can
      // compare the failure message exactly.
      boxes_.push_back(kind == dialogs::MessageBoxes::Kind::Critical ? title + ": " + text : title);
    });
    dialogs::FileDialogs::set_save_file_handler(
        [this](QWidget*, const QString& caption, const QString& proposed, const QString& filter) {
          EXPECT_EQ(caption, "Verifizierten KavoDrell-Installer speichern");
          EXPECT_EQ(proposed, "KavoDrellStudioSetup.exe");
          EXPECT_EQ(filter, "Programme (*.exe)");
          return save_answer_;
        });
    dialogs::SystemBrowser::set_handler([this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    });
  }

  // The handlers capture this fixture and would outlive it, so a later dialog would call into a
  // destroyed object.
  void TearDown() override {
    dialogs::MessageBoxes::set_handler(nullptr);
    dialogs::FileDialogs::set_save_file_handler(nullptr);
    dialogs::SystemBrowser::set_handler(nullptr);
  }

  void run(UpdateDialog& dialog) {
    dialog.set_certificate_file(server_.certificate_file());
    dialog.download();
    // Waiting ends the transfer, but results posted to this thread are handled in the
    // processEvents call that follows.
    dialog.wait_for_download();
    QCoreApplication::processEvents();
  }

  // Answer of the save chooser; left empty, it stands for a cancelled choice.
  QString save_answer_;
  std::vector<QString> boxes_;
  std::vector<QUrl> opened_;
};

TEST_F(UpdateDialogTest, SavesTheVerifiedInstallerAndOpensItsFolderOnly) {
  save_answer_ = q(destination());
  UpdateDialog dialog(descriptor(kit::sha256_hex(installer_)));
  run(dialog);
  EXPECT_EQ(kit::read_text_file(destination()).value_or(""), installer_);
  EXPECT_EQ(boxes_, std::vector<QString>{"Update verifiziert"});
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(fs::path(opened_[0].toLocalFile().toStdString()), dir_.path());
}

TEST_F(UpdateDialogTest, ShowsTheFailureAndCancelSendsNothing) {
  // The checksum has the right form but does not match, so the second run gets through the early
  // checks and fails after the transfer. The same dialog serves both runs, so a cancel must leave
  // it usable.
  UpdateDialog dialog(descriptor(std::string(64, '0')));
  run(dialog);  // cancelled save dialog
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(server_.requests().empty());
  save_answer_ = q(destination());
  run(dialog);
  EXPECT_EQ(boxes_, std::vector<QString>{"Update-Pruefung: Die Pruefsumme des Updates stimmt "
                                         "nicht. Datei wurde verworfen."});
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(fs::exists(destination()));
}

// The dialog closed inside its chooser or its box: no download starts and no folder opens.
TEST_F(UpdateDialogTest, ADialogClosedInsideItsChooserOrBoxLeavesNothingToFollow) {
  for (const bool in_chooser : {true, false}) {
    SCOPED_TRACE(in_chooser ? "the chooser" : "the success box");
    server_.clear_requests();
    boxes_.clear();
    auto dialog = std::make_unique<UpdateDialog>(descriptor(kit::sha256_hex(installer_)));
    dialog->set_certificate_file(server_.certificate_file());
    dialogs::FileDialogs::set_save_file_handler(
        [&](QWidget*, const QString&, const QString&, const QString&) {
          // Destroys the dialog while its download() is still on the stack. The chooser then
          // returns a valid path, so download() has to notice that the dialog is gone before using
          // its members.
          if (in_chooser) dialog.reset();
          return q(destination());
        });
    dialogs::MessageBoxes::set_handler(
        [&](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString&) {
          boxes_.push_back(title);
          dialog.reset();
        });
    if (in_chooser) {
      dialog->download();
      EXPECT_TRUE(server_.requests().empty());
    } else {
      run(*dialog);
      EXPECT_EQ(boxes_, std::vector<QString>{"Update verifiziert"});
    }
    // Shows that the handler really ran; otherwise the expectations about missing requests and
    // folders could pass for the wrong reason.
    EXPECT_EQ(dialog, nullptr);
    EXPECT_TRUE(opened_.empty());
  }
}

TEST_F(UpdateDialogTest, NotesAreTextWithADefault) {
  UpdateDialog plain(kit::Json{{"version", "10.5"}});
  EXPECT_TRUE(
      plain.notes_html().contains("Stabilitäts-, Sicherheits- und Funktionsaktualisierung."));
  // Markup inside a note must not reach the HTML as a tag, while each plain note becomes a list
  // item.
  UpdateDialog marked(kit::Json{{"notes", {"<img src=x>", "Neu"}}});
  EXPECT_FALSE(marked.notes_html().contains("<img"));
  EXPECT_TRUE(marked.notes_html().contains("<li>Neu</li>"));
  EXPECT_EQ(marked.windowTitle(), "KavoDrell Studio Update");
}

TEST_F(UpdateDialogTest, ClosingDuringTheDownloadReturnsAtOnceAndKeepsNoFile) {
  FakeResponse slow = FakeResponse::text(200, installer_, "application/octet-stream");
  slow.delay = std::chrono::seconds(5);
  server_.enqueue("GET", "/setup.exe", slow);
  save_answer_ = q(destination());
  auto dialog = std::make_unique<UpdateDialog>(descriptor(kit::sha256_hex(installer_)));
  dialog->set_certificate_file(server_.certificate_file());
  dialog->download();
  // The dialog may close only after the request has reached the server, or no transfer would be
  // under way to abandon.
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  // The answer is held back for 5 seconds, so finishing within 500 ms proves that the destructor
  // does not wait for it.
  EXPECT_LT(duration_of([&] { dialog.reset(); }), std::chrono::milliseconds(500));
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_FALSE(fs::exists(part()));
}

}  // namespace
}  // namespace kd::studio::test
