/*
 * Checks the desktop seams: prompts, file dialogs, clipboard, confirmations, media picker and
 * message boxes. A modal call blocks in an event loop of its own, so a test that acts on a real
 * box first queues a zero-delay timer, which fires inside that loop and works on the active modal
 * widget. Other tests install a handler or scheduler that answers in place of the desktop. Those
 * hooks, like the lock gate, are static state shared by the whole process, and the tests that
 * install a callback take it out again at their end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/widgets/dialogs/kd_confirm_dialog.hpp"

namespace kd::studio::test {
namespace {

using dialogs::Prompts;

// The real item prompt answers by position: of two entries with one label, the second is named.
TEST(PromptsTest, ItemChoiceAnswersTheIndex) {
  // Queued before the call below because get_item returns only once the dialog is closed; run
  // directly, the lambda would find no active modal widget.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Index 2 is the second "Kasse". An answer found by looking up the chosen label would stop at
    // the first one and give 0.
    dialog->findChild<QComboBox*>()->setCurrentIndex(2);
    dialog->accept();
  });
  EXPECT_EQ(Prompts::get_item(nullptr, "Rolle", "Rolle wählen", {"Kasse", "Vorstand", "Kasse"}, 0),
            std::optional<int>(2));
}

// A member's name in a prompt's label ("Neuer Status für <name>:") is shown as written.
TEST(PromptsTest, PromptLabelsArePlainText) {
  // The tags make the check count: Qt's automatic text format would take this label for rich text
  // and draw a heading.
  const QString label = QStringLiteral("Neuer Status für <h1>Max</h1>:");
  // A single-shot timer closes one dialog, so this is called anew before each prompt. The label is
  // captured by value, as the inner lambda runs after this one has returned.
  const auto check_and_close = [label](bool accept) {
    QTimer::singleShot(0, [label, accept] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      int shown = 0;
      for (const QLabel* each : dialog->findChildren<QLabel*>()) {
        if (each->text() != label) continue;
        ++shown;
        EXPECT_EQ(each->textFormat(), Qt::PlainText);
      }
      // Exactly one label must match. Without the count the loop would also pass when no label
      // carried the text and no format was checked.
      EXPECT_EQ(shown, 1);
      EXPECT_EQ(dialog->labelText(), label);
      accept ? dialog->accept() : dialog->reject();
    });
  };
  check_and_close(false);
  EXPECT_FALSE(Prompts::get_item(nullptr, "Status", label, {"Aktiv", "Inaktiv"}, 0).has_value());
  check_and_close(false);
  EXPECT_FALSE(Prompts::get_text(nullptr, "Status", label).has_value());
  check_and_close(false);
  EXPECT_FALSE(Prompts::get_multiline_text(nullptr, "Status", label).has_value());
  check_and_close(false);
  EXPECT_FALSE(Prompts::get_int(nullptr, "Status", label, 1, 0, 9).has_value());
  check_and_close(false);
  EXPECT_FALSE(Prompts::get_double(nullptr, "Status", label, 1, 0, 9, 2).has_value());
}

TEST(PromptsTest, QuestionIsPlainTextAndNoIsTheDefault) {
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "<b>Termin</b> löschen?");
    // defaultButton() gives a QPushButton and button() a QAbstractButton, hence the cast to the
    // common base before the pointers are compared.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
    box->defaultButton()->click();
  });
  EXPECT_FALSE(Prompts::question(nullptr, "Löschen", "<b>Termin</b> löschen?"));
}

TEST(ClipboardTest, ASecretIsMarkedAndTakenOffAfterThirtySeconds) {
  using dialogs::Clipboard;
  // The scheduler only records the delay and the callback, so the test runs the clearing itself
  // instead of waiting half a minute.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  Clipboard::set_scheduler([&](std::chrono::milliseconds delay, std::function<void()> clear) {
    scheduled.emplace_back(delay, std::move(clear));
  });
  QClipboard* clipboard = QApplication::clipboard();
  Clipboard::set_secret("JBSWY3DP");
  ASSERT_NE(clipboard->mimeData(), nullptr);
  EXPECT_EQ(clipboard->mimeData()->text(), "JBSWY3DP");
  EXPECT_EQ(clipboard->mimeData()->data(Clipboard::SECRET_HINT_FORMAT), "secret");
  ASSERT_EQ(scheduled.size(), 1u);
  // The units differ but chrono converts them: 30 s equals a recorded delay of 30000 ms.
  EXPECT_EQ(scheduled[0].first, std::chrono::seconds(30));
  scheduled[0].second();
  EXPECT_EQ(clipboard->text(), "");

  // What was copied after the secret stays, also when the secret's time is up.
  Clipboard::set_secret("r-1111\nr-2222");
  Clipboard::set_text("Spendenaufruf");
  // Two entries for two secrets: the ordinary text in between has scheduled no clearing of its
  // own.
  ASSERT_EQ(scheduled.size(), 2u);
  scheduled[1].second();
  EXPECT_EQ(clipboard->text(), "Spendenaufruf");
  // Ordinary texts carry no mark and stay.
  EXPECT_FALSE(clipboard->mimeData()->hasFormat(Clipboard::SECRET_HINT_FORMAT));
  // The installed lambda refers to the local vector, so it must be gone before the vector is.
  Clipboard::set_scheduler(nullptr);
}

TEST(ModalDialogsTest, ConfirmationsRunThroughTheHook) {
  QString seen;
  // The handler answers in place of a user and no box waits for a click. QDialog::Accepted is 1,
  // which is the value confirm() is expected to hand back.
  dialogs::ModalDialogs::set_handler([&](QDialog& dialog) {
    seen = dialog.windowTitle();
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(widgets::dialogs::KDConfirmDialog::confirm(nullptr, "Rolle löschen", "Sicher?"), 1);
  dialogs::ModalDialogs::set_handler(nullptr);
  EXPECT_EQ(seen, "Rolle löschen");
}

TEST(MediaPickerTest, WithoutALibraryNothingIsListedOrPicked) {
  // Even with no picker installed, instance() has to give an object that can be called: it counts
  // 0 entries and picks nothing.
  dialogs::MediaPicker::set_instance(nullptr);
  const dialogs::MediaPickRequest request{nullptr, "Bild wählen", {"image"}, false, {}};
  EXPECT_EQ(dialogs::MediaPicker::instance().entry_count(request), 0);
  EXPECT_FALSE(dialogs::MediaPicker::instance().pick(request).has_value());
}

// The window of a prompt's opener may close while the prompt is open (a lock, a finished
// sign-in): the prompt goes with its opener, answers as cancelled, and nothing is freed twice.
TEST(PromptsTest, APromptWhoseOpenerGoesWhileItIsOpenAnswersNothing) {
  using dialogs::FileDialogs;
  struct Case {
    const char* what;
    std::function<bool(QWidget*)> answered;  // true when the prompt gave an answer
  };
  // Each case boils its prompt's answer down to a bool: an optional by has_value(), a file or
  // folder by being non-empty, the question by its own result. The starting values are valid ones,
  // such as index 1 of two items, so a prompt wrongly taken as accepted would show up as answered.
  const std::vector<Case> cases = {
      {"text", [](QWidget* p) { return Prompts::get_text(p, "T", "L", "x").has_value(); }},
      {"multiline",
       [](QWidget* p) { return Prompts::get_multiline_text(p, "T", "L", "x").has_value(); }},
      {"item",
       [](QWidget* p) {
         return Prompts::get_item(p, "T", "L", {"a", "b"}, 1).has_value();
       }},
      {"int", [](QWidget* p) { return Prompts::get_int(p, "T", "L", 1, 0, 9).has_value(); }},
      {"double",
       [](QWidget* p) { return Prompts::get_double(p, "T", "L", 1, 0, 9, 2).has_value(); }},
      {"question", [](QWidget* p) { return Prompts::question(p, "T", "Wirklich?"); }},
      {"colour", [](QWidget* p) { return Prompts::get_color(p, "T", Qt::red).has_value(); }},
      {"open file",
       [](QWidget* p) { return !FileDialogs::get_open_file_name(p, "T", "*.txt").isEmpty(); }},
      {"open files",
       [](QWidget* p) { return !FileDialogs::get_open_file_names(p, "T", "*.txt").isEmpty(); }},
      {"save file",
       [](QWidget* p) {
         return !FileDialogs::get_save_file_name(p, "T", "a.txt", "*.txt").isEmpty();
       }},
      {"folder",
       [](QWidget* p) { return !FileDialogs::get_existing_directory(p, "T", "/").isEmpty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On the heap, because the timer deletes it while the prompt is still open.
    auto* opener = new QWidget();
    opener->show();
    bool gone = false;
    // Once the prompt runs its loop, its opener goes (as a window closed from inside it would).
    QTimer::singleShot(0, [&] {
      // A failed assertion leaves only this lambda; the opener then stays alive and the check of
      // `gone` fails as well.
      ASSERT_NE(QApplication::activeModalWidget(), nullptr);
      delete opener;
      gone = true;
    });
    EXPECT_FALSE(c.answered(opener));
    // Proves that the prompt really ran its loop; one that returned at once without an answer
    // would pass the check above.
    EXPECT_TRUE(gone);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A modal that something opens while the studio is locked (a late answer) comes up only after the
// unlock; one whose opener goes meanwhile never comes up. The same for a replaced prompt.
TEST(PromptsTest, AModalOpenedWhileTheStudioIsLockedWaitsForTheUnlock) {
  using dialogs::MessageBoxes;
  bool locked = true;
  // The gate reads the local flag by reference, so setting `locked` below takes effect at the next
  // question to the gate.
  MessageBoxes::set_lock_gate([&] { return locked; });
  auto* opener = new QWidget();
  opener->show();
  // Works in two steps. The first timer sees that no modal is up, opens the gate and announces the
  // unlock; `then` waits for another turn of the loop, by which time the held-back modal is up.
  // `then` is copied since this parameter is gone when the timer fires.
  const auto unlock_then = [&](std::function<void()> then) {
    QTimer::singleShot(0, [&, then] {
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      locked = false;
      MessageBoxes::unlocked();
      QTimer::singleShot(0, then);
    });
  };

  unlock_then([] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(Prompts::question(opener, "T", "Wirklich?"));

  locked = true;
  {
    dialogs::OwnedDialog<QDialog> dialog(opener);
    unlock_then([&] {
      ASSERT_EQ(QApplication::activeModalWidget(), &*dialog);
      dialog->accept();
    });
    EXPECT_EQ(dialog.run(), std::optional<int>(QDialog::Accepted));
  }

  locked = true;
  int asked = 0;
  // With a handler in place no box appears, so the moment of asking is checked instead: the gate
  // must be open by then.
  Prompts::set_question_handler([&](const Prompts::QuestionRequest&) {
    ++asked;
    EXPECT_FALSE(locked);
    return true;
  });
  // Nothing to do after the unlock, as the handler gives the answer.
  unlock_then([] {});
  EXPECT_TRUE(Prompts::question(opener, "T", "Wirklich?"));
  EXPECT_EQ(asked, 1);

  locked = true;
  // No unlock this time: the opener's end alone must finish the wait. `asked` stays at 1, so the
  // handler was not consulted.
  QTimer::singleShot(0, [&] { delete opener; });
  EXPECT_FALSE(Prompts::question(opener, "T", "Wirklich?"));
  EXPECT_EQ(asked, 1);

  Prompts::set_question_handler({});
  MessageBoxes::set_lock_gate({});
}

// The lock closes the boxes that are open; what follows such a box waits for the unlock.
TEST(PromptsTest, WhatFollowsABoxTheLockClosedWaitsForTheUnlock) {
  using dialogs::MessageBoxes;
  bool locked = false;
  MessageBoxes::set_lock_gate([&] { return locked; });
  QWidget opener;
  int followed = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // The gate shuts before the box does, so whatever follows the box already finds the studio
    // locked.
    locked = true;
    box->reject();
  });
  MessageBoxes::warning(&opener, "T", "Achtung", [&] { ++followed; });
  EXPECT_EQ(followed, 0);
  locked = false;
  // The gate is opened first, then the unlock announced. The follow-up has to run within this
  // call, because the count is checked with no event loop in between.
  MessageBoxes::unlocked();
  EXPECT_EQ(followed, 1);
  MessageBoxes::set_lock_gate({});
}

}  // namespace
}  // namespace kd::studio::test
