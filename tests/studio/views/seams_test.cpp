#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/widgets/dialogs/kd_confirm_dialog.hpp"

namespace kd::studio::test {
namespace {

using dialogs::Prompts;

// The real item prompt answers by position: of two entries with one label, the second is named.
TEST(PromptsTest, ItemChoiceAnswersTheIndex) {
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QComboBox*>()->setCurrentIndex(2);
    dialog->accept();
  });
  EXPECT_EQ(Prompts::get_item(nullptr, "Rolle", "Rolle wählen", {"Kasse", "Vorstand", "Kasse"}, 0),
            std::optional<int>(2));
}

TEST(PromptsTest, QuestionIsPlainTextAndNoIsTheDefault) {
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "<b>Termin</b> löschen?");
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
    box->defaultButton()->click();
  });
  EXPECT_FALSE(Prompts::question(nullptr, "Löschen", "<b>Termin</b> löschen?"));
}

TEST(ModalDialogsTest, ConfirmationsRunThroughTheHook) {
  QString seen;
  dialogs::ModalDialogs::set_handler([&](QDialog& dialog) {
    seen = dialog.windowTitle();
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(widgets::dialogs::KDConfirmDialog::confirm(nullptr, "Rolle löschen", "Sicher?"), 1);
  dialogs::ModalDialogs::set_handler(nullptr);
  EXPECT_EQ(seen, "Rolle löschen");
}

TEST(MediaPickerTest, WithoutALibraryNothingIsListedOrPicked) {
  dialogs::MediaPicker::set_instance(nullptr);
  const dialogs::MediaPickRequest request{nullptr, "Bild wählen", {"image"}, false, {}};
  EXPECT_EQ(dialogs::MediaPicker::instance().entry_count(request), 0);
  EXPECT_FALSE(dialogs::MediaPicker::instance().pick(request).has_value());
}

}  // namespace
}  // namespace kd::studio::test
