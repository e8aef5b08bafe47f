/*
 * Tests the setup wizard from single pages up to the full run that stores the founder, makes the
 * folders and signs the founder in. Pages check their own fields in validate() and copy them into
 * a shared record with save(); the view calls these on a press of next, and the finish page's
 * button starts the real work as a task. Tests of the whole view mostly install an immediate
 * transition, then walk forward with the fill helpers. Each page accepts a move forward only with
 * valid fields, so the helpers must run in page order. Tests of the finish wait for the view's
 * tasks before they look at the database, the session or the disk.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../shell_fixture.hpp"
#include "../page_test.hpp"
#include "core/database/database_manager.hpp"
#include "core/database/member_repository.hpp"
#include "core/identity/password_hasher.hpp"
#include "core/session/session_manager.hpp"
#include "core/system/paths.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/program_files.hpp"
#include "studio/views/onboarding/onboarding_controller.hpp"
#include "studio/views/onboarding/onboarding_pages.hpp"
#include "studio/views/onboarding/onboarding_view.hpp"
#include "studio/widgets/navigation/kd_wizard_progress.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using views::onboarding::AssociationPage;
using views::onboarding::FinishPage;
using views::onboarding::FounderPage;
using views::onboarding::LoadingPage;
using views::onboarding::OnboardingData;
using views::onboarding::OnboardingState;
using views::onboarding::OnboardingView;
using views::onboarding::StoragePage;
using views::onboarding::WelcomePage;
using widgets::navigation::KDWizardProgress;

// Switches at once, as the page transition does after its fade.
void immediate(QStackedWidget* stack, KDWizardProgress* progress, int index,
               std::function<void()> switched) {
  // The callback comes last, once stack and progress row agree on the new index. Because it runs
  // before this function returns, a test can press next again on the following line without the
  // press being ignored as one made during a transition.
  stack->setCurrentIndex(index);
  progress->set_current_step(index);
  switched();
}

// The wizard on the fresh local database of each page test, with its folders in a temporary folder.
class OnboardingTest : public PageTest {
 protected:
  // Counts rows straight from the table, so a founder stored twice would show up even if the
  // wizard's own state looked right.
  static std::int64_t members() {
    return core::database::DatabaseManager::connection()
        .scalar("SELECT COUNT(*) FROM members")
        .get<std::int64_t>();
  }
  // An account made with a cheap hash, so the founder's user name is taken.
  static void add_member(const std::string& username) {
    core::database::MemberRepository().create(username, username, username + "@example.org",
                                              core::identity::PasswordHasher::hash("geheim", 4));
  }

  // Only builds a path and creates nothing. Each test decides what already exists on disk before
  // the wizard runs.
  std::filesystem::path folder(const std::string& name) const { return dir_.path() / name; }

  // Sets the fields without pressing next, so the caller chooses when the page is checked. The
  // name is a parameter because it is the one field here the page refuses when blank.
  static void fill_association(OnboardingView& view, const QString& name = "Pfotenhilfe e.V.") {
    view.association_page()->name_field()->setText(name);
    view.association_page()->location_field()->setText("Lübeck");
    view.association_page()->website_field()->setText("https://pfotenhilfe.example");
    view.association_page()->description_field()->setPlainText("Katzen und Hunde in Not");
  }
  // Both password fields get the same text, which leaves the user name as the only value that can
  // make the page refuse. Tests pass a padded or a taken name to use that.
  static void fill_founder(OnboardingView& view, const QString& username = "anna") {
    FounderPage& page = *view.founder_page();
    page.username_field()->setText(username);
    page.display_name_field()->setText("Anna Vorstand");
    page.email_field()->setText("anna@pfotenhilfe.example");
    page.password_field()->setText("Katze#2026");
    page.repeat_field()->setText("Katze#2026");
  }
  void fill_storage(OnboardingView& view) const {
    StoragePage& page = *view.storage_page();
    page.media_field()->setText(QString::fromStdString(folder("Medien").string()));
    // A nested path, so the finish has to create the parent folder "Akten" as well as "2026"
    // inside it.
    page.documents_field()->setText(QString::fromStdString(folder("Akten/2026").string()));
    page.backups_field()->setText(QString::fromStdString(folder("Sicherungen").string()));
  }
  // Through every page to the finish page.
  void walk_to_finish(OnboardingView& view) const {
    // Four presses lead from the welcome page over association, founder and storage to the finish
    // page, each page filled before the press that leaves it. The closing ASSERT ends only this
    // helper, not the calling test, so a failed walk is reported and the caller still runs on.
    view.go_next();
    fill_association(view);
    view.go_next();
    fill_founder(view);
    view.go_next();
    fill_storage(view);
    view.go_next();
    ASSERT_EQ(view.controller().current(), OnboardingState::FINISH);
  }

  static int shown(const OnboardingView& view) { return view.stack()->currentIndex(); }

  // Lives as long as the fixture object, so the folder outlasts the views that tests create as
  // local variables.
  kd::test::TempDir dir_;
};

TEST_F(OnboardingTest, NavigationButtonsFollowTheStep) {
  OnboardingView view;
  view.set_transition(immediate);
  EXPECT_FALSE(view.back_button()->isEnabled());
  EXPECT_EQ(view.next_button()->text(), "Weiter →");
  EXPECT_EQ(view.progress_row()->steps(),
            QStringList({"Willkommen", "Verein", "Gründung", "Speicher", "Fertig"}));
  // One more page than there are steps: indices 0 to 4 match the five named steps, and the sixth
  // page, at index 5, is the loading page, which has no step of its own.
  EXPECT_EQ(view.stack()->count(), 6);

  view.go_next();
  EXPECT_EQ(shown(view), 1);
  EXPECT_TRUE(view.back_button()->isEnabled());
  EXPECT_EQ(view.progress_row()->current_step(), 1);

  // The association page refuses an empty name and keeps the wizard where it is.
  view.go_next();
  EXPECT_EQ(shown(view), 1);
  EXPECT_EQ(view.controller().current(), OnboardingState::ASSOCIATION);
  EXPECT_FALSE(view.association_page()->error_line()->isHidden());
  EXPECT_EQ(view.association_page()->error_line()->text(), "Bitte einen Vereinsnamen eingeben.");

  fill_association(view);
  view.go_next();
  EXPECT_EQ(shown(view), 2);
  fill_founder(view);
  view.go_next();
  fill_storage(view);
  view.go_next();
  EXPECT_EQ(shown(view), 4);
  EXPECT_EQ(view.next_button()->text(), "🚀 Studio starten");
  EXPECT_TRUE(view.back_button()->isEnabled());
  EXPECT_TRUE(view.finish_page()->summary()->text().contains("Pfotenhilfe e.V."));

  view.go_back();
  EXPECT_EQ(shown(view), 3);
  EXPECT_EQ(view.controller().current(), OnboardingState::STORAGE);
  EXPECT_EQ(view.next_button()->text(), "Weiter →");
  EXPECT_EQ(view.progress_row()->current_step(), 3);
  // From the storage page at index 3, three steps back end at index 0. The extra go_back() below
  // then has to leave the wizard on the welcome page instead of running to a negative index.
  for (int step = 0; step < 3; ++step) view.go_back();
  EXPECT_EQ(shown(view), 0);
  EXPECT_FALSE(view.back_button()->isEnabled());
  view.go_back();
  EXPECT_EQ(view.controller().current(), OnboardingState::WELCOME);
}

TEST_F(OnboardingTest, TypedFounderValuesStayAndAreCheckedAgain) {
  OnboardingView view;
  view.set_transition(immediate);
  view.go_next();
  fill_association(view);
  view.go_next();
  // The padding separates the two places a value lives in: the record gets the trimmed "anna",
  // while the field keeps the text exactly as typed.
  fill_founder(view, "  anna  ");
  view.go_next();
  ASSERT_EQ(view.controller().current(), OnboardingState::STORAGE);
  EXPECT_EQ(view.controller().data().username, "anna");

  // Two steps back, from storage over founder to association, so that the founder page is really
  // left and entered again before its fields are compared.
  view.go_back();
  view.go_back();
  ASSERT_EQ(view.controller().current(), OnboardingState::ASSOCIATION);
  view.go_next();
  FounderPage& page = *view.founder_page();
  EXPECT_EQ(page.username_field()->text(), "  anna  ");
  EXPECT_EQ(page.password_field()->text(), "Katze#2026");
  EXPECT_EQ(page.repeat_field()->text(), "Katze#2026");

  // Leaving the page checks it again: meanwhile the name was taken.
  add_member("anna");
  // The same text passed on the first visit. It fails now because validate() looks the name up in
  // the database at each press and does not rely on an earlier result.
  view.go_next();
  EXPECT_EQ(view.controller().current(), OnboardingState::FOUNDER);
  EXPECT_EQ(page.error_line()->text(), "Der Benutzername existiert bereits.");
  page.username_field()->setText("anna.v");
  view.go_next();
  EXPECT_EQ(view.controller().current(), OnboardingState::STORAGE);
  EXPECT_EQ(view.controller().data().username, "anna.v");
}

// A press while the stack still fades to the next page would pass that page unchecked.
TEST_F(OnboardingTest, PressesDuringATransitionAreIgnored) {
  OnboardingView view;
  // No transition is installed here, so the view's own fade runs and there is a time span in which
  // a second press can arrive.
  view.show();
  view.go_next();
  EXPECT_TRUE(view.transitioning());
  view.go_next();
  EXPECT_EQ(view.controller().current(), OnboardingState::ASSOCIATION);
  // Stack and progress row are compared only after the fade has ended. Index 1 then shows that the
  // second press was dropped, not queued for later.
  ASSERT_TRUE(eventually([&] { return !view.transitioning(); }));
  EXPECT_EQ(shown(view), 1);
  EXPECT_EQ(view.progress_row()->current_step(), 1);
  // The association page was never checked, so it shows no error.
  EXPECT_TRUE(view.association_page()->error_line()->isHidden());
}

TEST_F(OnboardingTest, AssociationPageTrimsAndRefusesBlanks) {
  AssociationPage page;
  // Three spaces must count as empty, so the check has to work on the trimmed text.
  page.name_field()->setText("   ");
  EXPECT_FALSE(page.validate());
  EXPECT_EQ(page.error_line()->text(), "Bitte einen Vereinsnamen eingeben.");

  page.name_field()->setText("   P");
  page.location_field()->setText(" Kiel ");
  page.website_field()->setText(" https://p.example ");
  page.description_field()->setPlainText("\n Tierschutz \n");
  // A single letter is enough for a name. The same page object was refused just before, so this
  // also shows that a successful check hides the old error line.
  EXPECT_TRUE(page.validate());
  EXPECT_TRUE(page.error_line()->isHidden());
  OnboardingData record;
  page.save(record);
  EXPECT_EQ(record.association_name, "P");
  EXPECT_EQ(record.association_location, "Kiel");
  EXPECT_EQ(record.website, "https://p.example");
  EXPECT_EQ(record.association_description, "Tierschutz");
}

TEST_F(OnboardingTest, FounderChecksInOrder) {
  add_member("anna");
  struct Case {
    const char* username;
    const char* display_name;
    const char* email;
    const char* password;
    const char* repeat;
    const char* error;  // null: accepted
  };
  // Each row gets one check further than the reason before it, and later fields are often wrong
  // too, which shows that the first failing check decides. "ben" with a blank display name and no
  // address reports only the display name. The last two rows mark limits: "Anna" passes beside the
  // stored "anna" because case counts, and a password of one space passes because passwords are
  // not trimmed.
  const Case cases[] = {
      {"", "", "", "", "", "Bitte einen Benutzernamen eingeben."},
      {"  ", "Anna", "a@x", "pw", "pw", "Bitte einen Benutzernamen eingeben."},
      {"ben", " ", "", "", "", "Bitte einen Anzeigenamen eingeben."},
      {"ben", "Ben", "  ", "", "x", "Bitte eine E-Mail-Adresse eingeben."},
      {"ben", "Ben", "b@x", "", "", "Bitte ein Passwort vergeben."},
      {"ben", "Ben", "b@x", "pw", "pW", "Die Passwörter stimmen nicht überein."},
      {"anna", "Anna", "a@x", "pw", "pw", "Der Benutzername existiert bereits."},
      {"  anna ", "Anna", "a@x", "pw", "pw", "Der Benutzername existiert bereits."},
      {"Anna", "Anna", "a@x", "pw", "pw", nullptr},
      {"ben", "Ben", "b@x", " ", " ", nullptr},
  };
  FounderPage page;
  // One page serves all rows, so an accepted row must also clear the error left by the row before
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.username) + "/" + c.password + "/" + c.repeat);
    page.username_field()->setText(c.username);
    page.display_name_field()->setText(c.display_name);
    page.email_field()->setText(c.email);
    page.password_field()->setText(c.password);
    page.repeat_field()->setText(c.repeat);
    EXPECT_EQ(page.validate(), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_FALSE(page.error_line()->isHidden());
      EXPECT_EQ(page.error_line()->text(), QString::fromUtf8(c.error));
    } else {
      EXPECT_TRUE(page.error_line()->isHidden());
    }
  }
  // The password fields still hold the single space from the last row. That is why the saved
  // record below has " " as its password, while the padded name and address come out trimmed.
  page.username_field()->setText(" ben ");
  page.display_name_field()->setText(" Ben Beispiel ");
  page.email_field()->setText(" ben@example.org ");
  OnboardingData record;
  page.save(record);
  EXPECT_EQ(record.username, "ben");
  EXPECT_EQ(record.display_name, "Ben Beispiel");
  EXPECT_EQ(record.email, "ben@example.org");
  EXPECT_EQ(record.password, " ");
  EXPECT_EQ(page.password_field()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page.repeat_field()->echoMode(), QLineEdit::Password);

  // A database that cannot be asked refuses on the page instead of failing the press.
  core::database::ConnectionManager::use_file(dir_.path() / "fehlt" / "kavodrell.db");
  EXPECT_FALSE(page.validate());
  EXPECT_TRUE(
      page.error_line()->text().startsWith("Der Benutzername konnte nicht geprüft werden: "))
      << page.error_line()->text().toStdString();
}

TEST_F(OnboardingTest, StorageDefaultsChecksAndFolderChooser) {
  StoragePage page;
  // The expected paths are built from the current home folder, so the test holds for whichever
  // home it runs under.
  const QString base = QDir::homePath() + "/Documents/KavoDrell/";
  EXPECT_EQ(page.media_field()->text(), base + "Media");
  EXPECT_EQ(page.documents_field()->text(), base + "Documents");
  EXPECT_EQ(page.backups_field()->text(), base + "Backups");
  EXPECT_TRUE(page.validate());

  // Each field is examined only once the ones before it are filled.
  struct Case {
    QString media, documents, backups;
    const char* error;
  };
  // The rows fill one more field each time: media alone, then documents, then backups. The paths
  // need not exist, since "/m", "/d" and "/b" are accepted; this page checks only that something
  // was entered.
  const Case cases[] = {
      {" ", "", "", "Bitte einen Media-Ordner auswählen."},
      {"/m", " ", "", "Bitte einen Dokumenten-Ordner auswählen."},
      {"/m", "/d", "  ", "Bitte einen Backup-Ordner auswählen."},
      {"/m", "/d", "/b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error == nullptr ? "accepted" : c.error);
    page.media_field()->setText(c.media);
    page.documents_field()->setText(c.documents);
    page.backups_field()->setText(c.backups);
    EXPECT_EQ(page.validate(), c.error == nullptr);
    EXPECT_EQ(page.error_line()->isHidden(), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(page.error_line()->text(), QString::fromUtf8(c.error));
    }
  }
  page.documents_field()->setText("  /srv/akten  ");
  OnboardingData record;
  page.save(record);
  EXPECT_EQ(record.media_path, "/m");
  EXPECT_EQ(record.documents_path, "/srv/akten");
  EXPECT_EQ(record.backup_path, "/b");

  // The chooser starts at the field's text; a chosen folder replaces it, cancelling keeps it.
  std::vector<QString> asked;
  std::vector<QString> answers = {"/srv/medien", ""};
  // The handler stands in for the folder dialog, notes what it was asked and hands out the
  // prepared answers from the front. There are two answers, so exactly two clicks may reach it;
  // front() on an empty vector is undefined. It holds references to local variables and must not
  // be called after this test body.
  dialogs::FileDialogs::set_folder_handler(
      [&](QWidget*, const QString& caption, const QString& start) {
        asked.push_back(caption + " @ " + start);
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
      });
  // Button numbers follow the field order: 0 is media and 2 is backups. The start texts noted in
  // asked, "/m" and "/b", prove that each button reads its own field.
  page.browse_button(0)->click();
  EXPECT_EQ(page.media_field()->text(), "/srv/medien");
  page.browse_button(2)->click();
  EXPECT_EQ(page.backups_field()->text(), "/b");
  EXPECT_EQ(asked, std::vector<QString>({"Ordner auswählen @ /m", "Ordner auswählen @ /b"}));
  EXPECT_EQ(page.browse_button(1)->width(), 40);
}

TEST_F(OnboardingTest, SummaryOfARecordWithoutWebsite) {
  OnboardingData record;
  record.association_name = "Pfotenhilfe e.V.";
  record.association_location = "Lübeck";
  record.display_name = "Anna Vorstand";
  record.username = "anna";
  record.email = "anna@example.org";
  record.media_path = "/srv/medien";
  record.documents_path = "/srv/akten";
  record.backup_path = "/srv/backup";
  // The separator is 28 box-drawing line characters. The website is never set in this record, and
  // a dash takes its place in the summary so the heading does not stand alone.
  const QString rule(28, QChar(0x2500));
  const QStringList elements = {"🏛 Verein",
                                "Pfotenhilfe e.V.",
                                "📍 Sitz",
                                "Lübeck",
                                "🌐 Website",
                                "-",
                                rule,
                                "👤 Gründungsvorstand",
                                "Anna Vorstand",
                                "(anna)",
                                "anna@example.org",
                                rule,
                                "📁 Speicherorte",
                                "Media",
                                "/srv/medien",
                                "Dokumente",
                                "/srv/akten",
                                "Backups",
                                "/srv/backup"};
  // A blank line separates the elements, with one line break before the first and after the last.
  // The text thus begins "\n🏛 Verein\n\nPfotenhilfe e.V.\n\n📍 Sitz".
  const QString expected = "\n" + elements.join("\n\n") + "\n";
  EXPECT_EQ(FinishPage::summary_text(record), expected);
  FinishPage page;
  page.update_summary(record);
  EXPECT_EQ(page.summary()->text(), expected);
  // Plain text keeps a label from reading typed names or paths as markup; a name with angle
  // brackets appears as it was entered.
  EXPECT_EQ(page.summary()->textFormat(), Qt::PlainText);
}

TEST_F(OnboardingTest, LoadingPageProgress) {
  struct Case {
    int value;
    std::optional<QString> text;
    QString status;
  };
  // The order matters, as each row starts from the status the previous one left. A value without
  // text keeps the status, so 45 still shows the text set at 20. At 100 the closing text wins even
  // over "Fast fertig", and 130 is cut to 100.
  const Case cases[] = {
      {20, QString("Einstellungen werden gespeichert..."), "Einstellungen werden gespeichert..."},
      {45, std::nullopt, "Einstellungen werden gespeichert..."},
      {100, QString("KavoDrell Studio wird gestartet..."), "KavoDrell Studio wird gestartet..."},
      {100, QString("Fast fertig"), "KavoDrell Studio wird gestartet..."},
      {130, std::nullopt, "KavoDrell Studio wird gestartet..."},
  };
  LoadingPage page;
  EXPECT_EQ(page.progress()->value(), 0);
  EXPECT_FALSE(page.progress()->isTextVisible());
  EXPECT_EQ(page.status()->text(), "Bitte warten...");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    page.set_progress(c.value, c.text);
    EXPECT_EQ(page.progress()->value(), std::min(c.value, 100));
    EXPECT_EQ(page.status()->text(), c.status);
  }
}

TEST_F(OnboardingTest, WelcomeLogoFromTheProgramFiles) {
  {
    WelcomePage page;
    // A comparison with the key of an empty pixmap tells whether a picture was loaded at all,
    // before its size is looked at.
    ASSERT_NE(page.logo()->pixmap().cacheKey(), QPixmap().cacheKey());
    EXPECT_EQ(page.logo()->pixmap().size(), QSize(420, 420));
  }
  kd::test::TempDir empty;
  // The override must be in place before the page is built. It is declared after the folder it
  // points to and is therefore destroyed before that folder. With no logo to find, the label falls
  // back to text and the page still lets the user go on.
  const services::ProgramFiles::ScopedOverride elsewhere(empty.path());
  WelcomePage page;
  EXPECT_EQ(page.logo()->text(), "KavoDrell Logo");
  EXPECT_TRUE(page.validate());
}

// The whole run on a temporary database and home: the founder is signed in locally, the folders
// exist (one did already), and completed() follows four loading intervals after the press.
TEST_F(OnboardingTest, FinishSignsTheFounderInAndMakesTheFolders) {
  // One target folder exists beforehand, so the run covers both creating a folder and accepting
  // one that is already there.
  std::filesystem::create_directories(folder("Sicherungen"));
  OnboardingView view;
  view.set_transition(immediate);
  EXPECT_EQ(view.loading_timer()->interval(), 500);
  EXPECT_EQ(OnboardingView::LOADING_STEP_MS * 4, 2000);
  // The real interval is checked above, then cut from 500 to 5 milliseconds so the test need not
  // wait the full two seconds.
  view.set_loading_interval(5);
  walk_to_finish(view);

  std::vector<std::pair<int, QString>> steps;
  QProgressBar* bar = view.loading_page()->progress();
  // Connected before the click, because the first step is shown as soon as loading starts. Each
  // value is stored with the status text at that moment, so the expected pairs also require the
  // text to be set before the bar moves.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    steps.emplace_back(value, view.loading_page()->status()->text());
  });
  QSignalSpy completed(&view, &OnboardingView::completed);
  view.next_button()->click();
  // Storing the founder and making the folders run as a task behind the press. Database, session
  // and folders may be examined only once that task has ended.
  ASSERT_TRUE(settle(view.tasks()));

  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(core::SessionManager::source(), "local");
  const auto member = core::SessionManager::current_member();
  ASSERT_TRUE(member.has_value());
  EXPECT_EQ((*member)["username"], "anna");
  EXPECT_EQ((*member)["display_name"], "Anna Vorstand");
  EXPECT_FALSE(core::SessionManager::remember_me());
  EXPECT_EQ(members(), 1);
  for (const char* name : {"Medien", "Akten/2026", "Sicherungen"}) {
    EXPECT_TRUE(std::filesystem::is_directory(folder(name))) << name;
  }
  EXPECT_TRUE(view.loading());
  EXPECT_EQ(shown(view), OnboardingView::LOADING_PAGE);
  EXPECT_TRUE(view.progress_row()->isHidden());
  EXPECT_TRUE(view.back_button()->isHidden());
  EXPECT_TRUE(view.next_button()->isHidden());
  EXPECT_EQ(completed.count(), 0);

  ASSERT_TRUE(eventually([&] { return completed.count() == 1; }));
  // Only after one more interval than the last step; the sequence never repeats.
  const std::vector<std::pair<int, QString>> expected = {
      {20, "Einstellungen werden gespeichert..."},
      {45, "Benutzer werden eingerichtet..."},
      {70, "Module werden geladen..."},
      {100, "KavoDrell Studio wird gestartet..."}};
  // Comparing the whole list catches a skipped step, a doubled one and a wrong order alike.
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(view.loading_page()->status()->text(), "KavoDrell Studio wird gestartet...");
  EXPECT_FALSE(view.loading_timer()->isActive());
  // Once loading has begun there is no way back into the wizard; even direct calls, with the
  // buttons hidden, leave the loading page in place.
  view.go_next();
  view.go_back();
  EXPECT_EQ(shown(view), OnboardingView::LOADING_PAGE);
}

TEST_F(OnboardingTest, LoadingStepsComeInOrderAndCompletedOneIntervalAfterTheLast) {
  OnboardingView view;
  std::vector<int> values;
  QObject::connect(view.loading_page()->progress(), &QProgressBar::valueChanged,
                   [&](int value) { values.push_back(value); });
  QSignalSpy completed(&view, &OnboardingView::completed);
  view.set_loading_interval(5);
  // Called directly, without filling any page, to test the sequence apart from the work of the
  // finish.
  view.start_loading();
  // The first step appears inside the call itself, before the timer ticks. So 45, 70 and 100
  // follow after one, two and three intervals and completed() after the fourth, which makes 2000
  // milliseconds at the normal 500.
  EXPECT_EQ(values, std::vector<int>({20}));
  ASSERT_TRUE(eventually([&] { return values.size() == 4; }));
  EXPECT_EQ(values, std::vector<int>({20, 45, 70, 100}));
  EXPECT_EQ(completed.count(), 0);
  ASSERT_TRUE(eventually([&] { return completed.count() == 1; }));
}

// A failed finish used to leave the user without a word; now it says why, keeps the wizard on
// the finish page, and a further press never creates the founder again.
TEST_F(OnboardingTest, FailingFolderWarnsAndTheFounderIsCreatedOnce) {
  // A plain file takes the place of a folder. No folder can be made below it, so "belegt/Medien"
  // fails reliably whatever rights the test runs with.
  std::ofstream(folder("belegt")) << "keine Ordner hier";
  OnboardingView view;
  view.set_transition(immediate);
  walk_to_finish(view);
  const QString blocked = QString::fromStdString((folder("belegt") / "Medien").string());
  view.storage_page()->media_field()->setText(blocked);
  // The field was changed while the finish page was showing, and the record still holds the path
  // saved during the walk. Going back to storage and forward again saves the blocked path into it.
  view.go_back();
  view.go_next();
  ASSERT_EQ(view.controller().current(), OnboardingState::FINISH);
  QSignalSpy completed(&view, &OnboardingView::completed);

  view.next_button()->click();
  ASSERT_TRUE(settle(view.tasks()));
  const QString warning =
      "Einrichtung: Die Einrichtung konnte nicht abgeschlossen werden:\n\n"
      "Der Ordner „" +
      blocked +
      "“ konnte nicht angelegt werden: der Pfad enthält eine Datei statt "
      "eines Ordners.";
  EXPECT_EQ(boxes_, std::vector<QString>({warning}));
  // The account stays although the folders failed. The wizard therefore has to remember that it
  // stored the founder, which stored_founder() shows below.
  EXPECT_EQ(members(), 1);
  EXPECT_EQ(shown(view), 4);
  EXPECT_FALSE(view.loading());
  EXPECT_FALSE(view.next_button()->isHidden());
  EXPECT_EQ(view.controller().data().username, "anna");
  EXPECT_EQ(view.controller().stored_founder(), std::optional<std::string>("anna"));

  // Pressed again as it is: the same warning, still one account.
  view.next_button()->click();
  ASSERT_TRUE(settle(view.tasks()));
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(members(), 1);

  // The stored account's values are fixed now, and its name is the wizard's own.
  view.go_back();
  view.go_back();
  ASSERT_EQ(view.controller().current(), OnboardingState::FOUNDER);
  EXPECT_TRUE(view.founder_page()->username_field()->isReadOnly());
  // "anna" is in the database by now, and that made the founder page refuse in an earlier test.
  // Here the press passes, because the account found is the one this wizard stored.
  view.go_next();
  ASSERT_EQ(view.controller().current(), OnboardingState::STORAGE);
  view.storage_page()->media_field()->setText(QString::fromStdString(folder("Medien").string()));
  view.go_next();
  // Signing out first makes the session checks below meaningful: the local session they find can
  // only come from the last press, which signs the existing founder in without creating a second
  // one.
  core::SessionManager::logout();
  view.next_button()->click();
  ASSERT_TRUE(settle(view.tasks()));
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(members(), 1);
  EXPECT_TRUE(view.loading());
  EXPECT_EQ(core::SessionManager::source(), "local");
  ASSERT_TRUE(core::SessionManager::current_member().has_value());
  EXPECT_EQ((*core::SessionManager::current_member())["username"], "anna");
  EXPECT_TRUE(std::filesystem::is_directory(folder("Medien")));
}

// A view closed inside its failure box goes quietly, and no wait cursor is left behind.
TEST_F(OnboardingTest, AViewClosedInsideItsBoxGoesQuietly) {
  std::ofstream(folder("belegt")) << "keine Ordner hier";
  // Held by a pointer so that the message box handler can destroy the view while the view's own
  // failure handling is still under way.
  auto view = std::make_unique<OnboardingView>();
  view->set_transition(immediate);
  walk_to_finish(*view);
  view->storage_page()->media_field()->setText(
      QString::fromStdString((folder("belegt") / "Medien").string()));
  view->go_back();
  view->go_next();
  int boxes = 0;
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        // The wait cursor must be gone before the box opens, not just after it closes, or the user
        // would face the message with a busy pointer.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        view.reset();
      });
  view->next_button()->click();
  // Waits for the pointer to become null instead of for the view's tasks, since those can no
  // longer be asked once the view is destroyed.
  ASSERT_TRUE(eventually([&] { return view == nullptr; }));
  // Several rounds of event handling give late callbacks a chance to run. One that still used the
  // destroyed view, or opened a second box, would show up here.
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kd::studio::test
