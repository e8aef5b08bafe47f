/*
 * Drives the sound library dialog against real preferences and WAV files: the tests store
 * preferences, build the dialog, call its methods or use its cell widgets, then compare the stored
 * entries, the table and the sound service with what is expected. The service is one instance for
 * the whole process, so an effect cached by one step is still there for the next. The questions
 * the dialog would put to the user are answered by static handlers, which have to be set before
 * choose() runs. The test of broken WAV files also guards its steps with a second thread, because
 * a hang could not be reported otherwise.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QSoundEffect>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell_fixture.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/sound_library_dialog.hpp"

namespace kd::studio::test {
namespace {

using dialogs::FileDialogs;
using dialogs::SoundLibraryDialog;
using kit::Json;
using services::SoundService;

// Counted from 0: the row that the listing test expects to read "Erfolgreich gespeichert".
constexpr int kSuccessRow = 3;

class SoundLibraryTest : public ProgramFilesTest {
 protected:
  void SetUp() override {
    ProgramFilesTest::SetUp();
    write_all_sounds();
    // The name holds a space, so the path and URL comparisons below cover that as well.
    own_file_ = write_wav("../mine/Meine Fanfare.wav");
  }

  // The handler is static but captures this fixture, which lives for one test only; left in place,
  // it would point to a destroyed object in the next test.
  void TearDown() override {
    FileDialogs::set_open_file_handler({});
    ProgramFilesTest::TearDown();
  }

  // The file dialog answers with this path (empty: the user cancels) and records its question.
  void answer_file_dialog(const QString& path) {
    FileDialogs::set_open_file_handler(
        [this, path](QWidget*, const QString& caption, const QString& filter) {
          // Caption and filter are joined, so one comparison checks both.
          asked_ = caption + " | " + filter;
          return path;
        });
  }

  // Column 1 holds a plain table item, while columns 2 to 4 hold widgets and are reached through
  // cellWidget().
  static QString current_sound(SoundLibraryDialog& dialog, int row) {
    return dialog.table()->item(row, 1)->text();
  }

  // Null when the cell holds no combo box. Ask again after a change, since a refresh puts a new
  // box into the cell and the old pointer may dangle.
  static QComboBox* combo(SoundLibraryDialog& dialog, int row) {
    return qobject_cast<QComboBox*>(dialog.table()->cellWidget(row, 2));
  }

  // Gives JSON null both when the key holds no object and when the object lacks the event, so
  // is_null() in the tests reads as "nothing stored".
  static Json stored(const char* key, const char* event) {
    const Json object = link::UserPreferences::get(key);
    return object.is_object() && object.contains(event) ? object.at(event) : Json(nullptr);
  }

  fs::path own_file_;
  QString asked_;
};

TEST_F(SoundLibraryTest, ListsTheEightEventsInTableOrderWithTheirCells) {
  SoundLibraryDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "KavoDrell Soundbibliothek");
  EXPECT_EQ(dialog.minimumSize(), QSize(760, 480));
  QTableWidget* table = dialog.table();
  ASSERT_EQ(table->rowCount(), 8);
  ASSERT_EQ(table->columnCount(), 5);
  QStringList headers;
  for (int column = 0; column < 5; ++column) {
    headers.append(table->horizontalHeaderItem(column)->text());
  }
  EXPECT_EQ(headers, QStringList({"Ereignis", "Aktueller Sound", "KavoDrell-Auswahl", "Vorschau",
                                  "Eigene Datei"}));
  EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());

  QStringList labels;
  for (int row = 0; row < 8; ++row) labels.append(table->item(row, 0)->text());
  EXPECT_EQ(labels,
            QStringList({"Studio-Start", "Anmeldung", "Entsperren", "Erfolgreich gespeichert",
                         "Warnhinweis", "Fehlermeldung", "Bot gestartet", "Bot gestoppt"}));

  QComboBox* presets = combo(dialog, kSuccessRow);
  // An assertion rather than an expectation, because the next lines use the pointer.
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(presets->count(), 3);
  EXPECT_EQ(presets->itemText(0), "KavoDrell Standard");
  EXPECT_EQ(presets->itemText(2), "Aurora");
  auto* listen = qobject_cast<QPushButton*>(table->cellWidget(kSuccessRow, 3));
  ASSERT_NE(listen, nullptr);
  EXPECT_EQ(listen->text(), "▶ Anhören");
  QStringList own_buttons;
  // findChildren() keeps the order of the children; the combo box test relies on it when it takes
  // the second button as the reset.
  for (auto* button : table->cellWidget(kSuccessRow, 4)->findChildren<QPushButton*>()) {
    own_buttons.append(button->text());
  }
  EXPECT_EQ(own_buttons, QStringList({"Datei wählen", "Zurücksetzen"}));
}

// The own file wins over the ocean preset of the same event, and the combo box then stands at 0.
// The unknown name "forest" shows the standard, " Ocean " is matched without its blanks and its
// capital, and row 0 has no entry at all.
TEST_F(SoundLibraryTest, CurrentSoundAndPresetSelectionFollowThePreferences) {
  preferences({{"sound_files", {{"success", q(own_file_).toStdString()}}},
               {"sound_presets",
                {{"success", "ocean"},
                 {"warning", "aurora"},
                 {"error", "forest"},
                 {"bot_start", " Ocean "}}}});
  SoundLibraryDialog dialog;
  struct Row {
    int row;
    const char* sound;
    int preset_index;
  };
  for (const Row& r :
       {Row{kSuccessRow, "Meine Fanfare.wav", 0}, Row{4, "Aurora", 2},
        Row{5, "KavoDrell Standard", 0}, Row{6, "Ocean", 1}, Row{0, "KavoDrell Standard", 0}}) {
    EXPECT_EQ(current_sound(dialog, r.row), QString::fromUtf8(r.sound)) << r.row;
    EXPECT_EQ(combo(dialog, r.row)->currentIndex(), r.preset_index) << r.row;
  }
}

// A combo box also signals a change when code sets its index, so filling the table could store
// what it only shows. The unchanged write time proves that neither the constructor nor refresh()
// does.
TEST_F(SoundLibraryTest, BuildingTheTableWritesNothing) {
  preferences({{"sound_presets", {{"warning", "aurora"}}}});
  const auto before = fs::last_write_time(link::UserPreferences::path());
  SoundLibraryDialog dialog;
  dialog.refresh();
  // Lets queued work run first, so a write put off to the event loop would be noticed too.
  QCoreApplication::processEvents();
  EXPECT_EQ(fs::last_write_time(link::UserPreferences::path()), before);
  EXPECT_EQ(stored("sound_presets", "warning"), "aurora");
}

TEST_F(SoundLibraryTest, ChoosingAnOwnFileReplacesThePresetAndTakesEffectAtOnce) {
  preferences({{"sound_presets", {{"success", "ocean"}}}});
  SoundLibraryDialog dialog;
  ASSERT_TRUE(SoundService::instance().play("success"));  // caches the ocean effect
  answer_file_dialog(q(own_file_));

  dialog.choose("success");
  EXPECT_EQ(asked_, "Sound auswählen | Audiodateien (*.wav)");
  EXPECT_EQ(stored("sound_files", "success"), q(own_file_).toStdString());
  EXPECT_TRUE(stored("sound_presets", "success").is_null());
  EXPECT_EQ(current_sound(dialog, kSuccessRow), "Meine Fanfare.wav");
  EXPECT_EQ(combo(dialog, kSuccessRow)->currentText(), "KavoDrell Standard");
  // The preview after the choice already plays the new file.
  const QSoundEffect* effect = SoundService::instance().cached_effect("success");
  ASSERT_NE(effect, nullptr);
  // This would still be the ocean file if the choice had left the effect cached by play() in
  // place.
  EXPECT_EQ(effect->source(), QUrl::fromLocalFile(q(own_file_)));
}

TEST_F(SoundLibraryTest, CancelledFileDialogChangesNothing) {
  preferences({{"sound_presets", {{"success", "ocean"}}}});
  SoundLibraryDialog dialog;
  answer_file_dialog(QString());
  dialog.choose("success");
  EXPECT_EQ(stored("sound_presets", "success"), "ocean");
  EXPECT_TRUE(stored("sound_files", "success").is_null());
}

TEST_F(SoundLibraryTest, ChoosingAPresetDropsTheOwnFile) {
  preferences({{"sound_files", {{"success", q(own_file_).toStdString()}, {"error", "/x.wav"}}}});
  SoundLibraryDialog dialog;
  // Two keys change together: the own file has to go, because it would otherwise keep its
  // precedence and the new preset would never be heard.
  dialog.choose_preset("success", "aurora");
  EXPECT_TRUE(stored("sound_files", "success").is_null());
  EXPECT_EQ(stored("sound_files", "error"), "/x.wav");  // other events keep theirs
  EXPECT_EQ(stored("sound_presets", "success"), "aurora");
  EXPECT_EQ(SoundService::instance().sound_path("success"),
            q(resources() / "sounds" / "presets" / "aurora" / "success.wav"));
  EXPECT_EQ(current_sound(dialog, kSuccessRow), "Aurora");

  // The empty name stands for the standard sound and removes the entry instead of storing an empty
  // string.
  dialog.choose_preset("success", "");
  EXPECT_TRUE(stored("sound_presets", "success").is_null());
  EXPECT_EQ(current_sound(dialog, kSuccessRow), "KavoDrell Standard");
}

// Both entries are set on purpose: if only the own file were removed, the ocean preset behind it
// would come back in place of the standard sound.
TEST_F(SoundLibraryTest, ResetReturnsToTheStandardSound) {
  preferences({{"sound_files", {{"error", q(own_file_).toStdString()}}},
               {"sound_presets", {{"error", "ocean"}}}});
  SoundLibraryDialog dialog;
  dialog.reset("error");
  EXPECT_TRUE(stored("sound_files", "error").is_null());
  EXPECT_TRUE(stored("sound_presets", "error").is_null());
  EXPECT_EQ(SoundService::instance().sound_path("error"), q(resources() / "sounds" / "error.wav"));
}

// The cell widgets act from the event loop: the refresh that a change causes replaces the very
// combo box whose signal ran.
TEST_F(SoundLibraryTest, PickingInTheComboBoxStoresThePreset) {
  SoundLibraryDialog dialog;
  // A QPointer turns null when its object is destroyed, so it can still be asked after the
  // refresh, where a plain pointer could dangle.
  QPointer<QComboBox> presets = combo(dialog, 6);
  presets->setCurrentIndex(1);
  // The change is handled from the event loop, so the entry may not be there yet when
  // setCurrentIndex() returns. qWaitFor() keeps the loop running until it is, for 3 seconds at the
  // longest.
  ASSERT_TRUE(
      QTest::qWaitFor([] { return stored("sound_presets", "bot_start") == "ocean"; }, 3000));
  EXPECT_EQ(stored("sound_presets", "bot_start"), "ocean");
  // The old box is either destroyed already or still waiting for its deletion; in both cases the
  // cell must hold another one.
  EXPECT_TRUE(presets.isNull() || presets != combo(dialog, 6));
  EXPECT_EQ(combo(dialog, 6)->currentText(), "Ocean");

  // Fetched only now, after the refresh has replaced the cell widgets; index 1 is "Zurücksetzen".
  auto* reset = dialog.table()->cellWidget(6, 4)->findChildren<QPushButton*>().at(1);
  QTest::mouseClick(reset, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return stored("sound_presets", "bot_start").is_null(); }, 3000));
  EXPECT_TRUE(stored("sound_presets", "bot_start").is_null());
}

TEST_F(SoundLibraryTest, DeletedOwnFileLeavesTheEventSilent) {
  SoundLibraryDialog dialog;
  answer_file_dialog(q(own_file_));
  dialog.choose("unlock");
  // The file has to exist while it is chosen, since choose() refuses one that is not a whole WAV.
  // It disappears only afterwards.
  fs::remove(own_file_);
  // choose() has already cached an effect for this file, and a cached effect is not looked up
  // again; without this line play() could start it although the file is gone.
  SoundService::instance().invalidate("unlock");
  EXPECT_FALSE(SoundService::instance().play("unlock"));
  EXPECT_FALSE(SoundService::instance().preview("unlock"));
}

// Ends the test program when the guarded steps take longer than their time: a step that hangs for
// ever would otherwise never report.
class Watchdog final {
 public:
  // The time starts with the construction and ends with the enclosing block, so the guarded steps
  // are exactly those between the object and the closing brace.
  Watchdog(std::chrono::milliseconds limit, std::string what)
      : thread_([this, limit, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          // False only when done_ is still unset at the limit. The predicate makes a spurious
          // wake-up harmless and returns at once if the destructor was faster than this thread.
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "Watchdog: %s took longer than %lld ms\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            // The main thread is stuck in the guarded step and cannot return to the test
            // framework, so a failed expectation would not end the program.
            std::abort();
          }
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      // Setting the flag under the lock keeps the wake-up from falling between the thread's check
      // of done_ and its wait, where it would be lost.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    // Destroying a thread that was not joined ends the program, and the thread uses the members
    // until it returns.
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Declared last because members are initialised in this order and the thread uses the other
  // three as soon as it starts.
  std::thread thread_;
};

// A file that holds no whole WAV is refused when chosen and stays silent when it was stored before
// (an older studio took any file); nothing afterwards waits for Qt's loader: not a reset, not the
// deletion of every effect the application holds, as at the quit.
TEST_F(SoundLibraryTest, AFileWithoutAWholeWavIsRefusedAndNothingHangs) {
  const std::string whole = wav_bytes();
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A WAV file begins with 12 bytes, "RIFF", a size and "WAVE"; in a plain PCM file the next 24,
  // bytes 12 to 35, are the format chunk. The cases end before, at or after these marks, cut that
  // chunk out, or keep all chunks and change only "WAVE" to "AVI ".
  const Case cases[] = {
      {"empty", ""},
      {"header_only", whole.substr(0, 12)},
      {"cut_in_the_samples", whole.substr(0, whole.size() / 2)},
      {"no_format_chunk", whole.substr(0, 12) + whole.substr(36)},
      {"riff_without_wave", "RIFF" + whole.substr(4, 4) + "AVI " + whole.substr(12)},
  };
  std::vector<QString> boxes;
  dialogs::MessageBoxes::set_handler(
      [&boxes](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
        boxes.push_back(title + ": " + text);
      });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file =
        write_resource(fs::path("..") / "downloads" / (std::string(c.name) + ".wav"), c.bytes);
    // Emptied for each case, so the comparison below also proves that exactly one box appeared.
    boxes.clear();
    SoundLibraryDialog dialog;
    {
      const Watchdog watchdog(std::chrono::seconds(2), std::string(c.name) + ": choosing");
      answer_file_dialog(q(file));
      dialog.choose("success");
      EXPECT_EQ(boxes,
                std::vector<QString>{"Sound auswählen: Die Datei ist keine vollständige "
                                     "WAV-Datei und kann nicht als Sound verwendet werden."});
      EXPECT_TRUE(stored("sound_files", "success").is_null());

      // Stored before the check existed: played as no file at all.
      preferences({{"sound_files", {{"success", q(file).toStdString()}}}});
      EXPECT_FALSE(SoundService::instance().preview("success"));
      EXPECT_FALSE(SoundService::instance().play("success"));
      // No effect is kept for the refused file, so there is none that could still be loading when
      // the reset comes.
      EXPECT_EQ(SoundService::instance().cached_effect("success"), nullptr);
    }
    // Another event's sound, loaded meanwhile: deleting it was what waited for ever behind a
    // file that Qt's loader never finishes.
    ASSERT_TRUE(SoundService::instance().preview("error"));
    // Ready and Error both end the wait; what matters is that this effect is no longer loading
    // when it is deleted below.
    ASSERT_TRUE(eventually(
        [] {
          const QSoundEffect* effect = SoundService::instance().cached_effect("error");
          return effect != nullptr && effect->status() != QSoundEffect::Loading;
        },
        std::chrono::seconds(2), "the standard sound's samples"));
    {
      const Watchdog watchdog(std::chrono::seconds(2), std::string(c.name) + ": resetting");
      dialog.reset("success");
      SoundService::instance().invalidate();
      // Carries out pending deleteLater() calls here, within the watchdog's time, instead of at a
      // later return to the event loop.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // What the application's end does with the effects it owns.
      qDeleteAll(qApp->findChildren<QSoundEffect*>(Qt::FindDirectChildrenOnly));
    }
  }
  // A whole one is still taken, also with a chunk of odd length (padded) before its format.
  boxes.clear();
  // The chunk states a length of 3, but its data takes 4 bytes with the padding. The next chunk
  // therefore starts at 12 + 8 + 4 = 24; a reader that skipped only the stated length would look
  // at 23 and miss the format. The explicit length of 4 keeps the zero bytes of the literal.
  const fs::path tagged =
      write_resource("tagged.wav", whole.substr(0, 12) + "LIST" + std::string("\x03\0\0\0", 4) +
                                       "abc" + std::string(1, '\0') + whole.substr(12));
  SoundLibraryDialog dialog;
  answer_file_dialog(q(tagged));
  dialog.choose("success");
  EXPECT_EQ(boxes, std::vector<QString>{});
  EXPECT_EQ(stored("sound_files", "success"), q(tagged).toStdString());
  EXPECT_TRUE(SoundService::instance().play("success"));
  dialogs::MessageBoxes::set_handler({});
}

}  // namespace
}  // namespace kd::studio::test
