/*
 * Checks how a German species name becomes a folder id, first through the generator alone and then
 * through the dialog, which refills its read-only id field as the name changes. The dialog is
 * never run modally: each test sets the fields directly or by key clicks, then reads the button,
 * the result or the collected data.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "../page_test.hpp"
#include "studio/views/encyclopedia/folder_name_generator.hpp"
#include "studio/views/encyclopedia/new_species_dialog.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::encyclopedia::FolderNameGenerator;
using views::encyclopedia::NewSpeciesDialog;

// Umlauts and ß are spelled out, accents are dropped, and characters without a replacement vanish.
// Blanks become underscores last in effect: in "Wal ø Hai" the ø goes, its two neighbouring blanks
// meet and give one underscore.
TEST(FolderNameGeneratorTest, NamesBecomeIdsOfLowerCaseLettersDigitsAndUnderscores) {
  struct Case {
    const char* name;
    const char* id;
  };
  for (const Case& c : {
           Case{"Großer Tümmler", "grosser_tuemmler"},
           Case{"Gewöhnlicher Schweinswal", "gewoehnlicher_schweinswal"},
           Case{"Orca (Schwertwal)", "orca_schwertwal"},
           Case{"Dünnschnabel-Delfin", "duennschnabeldelfin"},
           Case{"ÄÖÜ-Insel", "aeoeueinsel"},
           Case{"Île Crête", "ile_crete"},
           Case{"Søren", "sren"},
           Case{"ẞæ Wal", "_wal"},
           Case{" Blauwal", "_blauwal"},
           Case{"Kegelrobbe  2", "kegelrobbe_2"},
           Case{"Tab\tund\n\nZeile", "tab_und_zeile"},
           Case{"Wal ø Hai", "wal_hai"},
           Case{"?!-.()", ""},
           Case{"🐋", ""},
           Case{"2024", "2024"},
       }) {
    EXPECT_EQ(FolderNameGenerator::generate(c.name), c.id) << c.name;
  }
}

class NewSpeciesDialogTest : public PageTest {};

TEST_F(NewSpeciesDialogTest, OkNeedsBothNamesAndAnId) {
  NewSpeciesDialog dialog;
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Neue Tierart anlegen");
  EXPECT_GE(dialog.minimumWidth(), 440);
  EXPECT_TRUE(dialog.folder_name()->isReadOnly());
  EXPECT_TRUE(dialog.folder_name()->text().isEmpty());
  EXPECT_FALSE(dialog.accept_button()->isEnabled());
  EXPECT_EQ(dialog.focusWidget(), dialog.german_name());

  QTest::keyClicks(dialog.german_name(), "Weißer Hai");
  EXPECT_EQ(dialog.folder_name()->text(), "weisser_hai");
  EXPECT_FALSE(dialog.accept_button()->isEnabled());
  dialog.scientific_name()->setText("Carcharodon carcharias");
  EXPECT_TRUE(dialog.accept_button()->isEnabled());
  dialog.scientific_name()->clear();
  EXPECT_FALSE(dialog.accept_button()->isEnabled());
  dialog.scientific_name()->setText("Carcharodon carcharias");
  // A name that gives no id keeps OK off, whatever else is filled.
  dialog.german_name()->setText("?!");
  EXPECT_TRUE(dialog.folder_name()->text().isEmpty());
  EXPECT_FALSE(dialog.accept_button()->isEnabled());
  // Calling accept() goes past the disabled button, so the dialog has to refuse by itself. A
  // dialog that has not ended also reports Rejected, so only the visibility check below shows that
  // it stayed open.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(NewSpeciesDialogTest, TheDataAreTrimmedButTheIdKeepsTheUnderscoresOfBlanks) {
  NewSpeciesDialog dialog;
  dialog.german_name()->setText(" Blauwal ");
  dialog.scientific_name()->setText("  Balaenoptera musculus ");
  dialog.emoji()->insert(QString::fromUtf8("🐋"));
  // The id is made from the untrimmed name, so the blank at each end of " Blauwal " becomes an
  // underscore, while german_name itself is trimmed.
  EXPECT_EQ(dialog.get_data(), (Json{{"german_name", "Blauwal"},
                                     {"scientific_name", "Balaenoptera musculus"},
                                     {"folder_name", "_blauwal_"},
                                     {"emoji", "🐋"}}));
}

TEST_F(NewSpeciesDialogTest, TheEmojiTakesAtMostSixteenCharacters) {
  NewSpeciesDialog dialog;
  QString whales;
  // One whale takes two QChars, so sixteen make a QString of length 32. A limit counted in QChars
  // would already stop after eight.
  for (int i = 0; i < 16; ++i) whales += QString::fromUtf8("🐋");
  dialog.emoji()->insert(whales);
  dialog.emoji()->insert(QString::fromUtf8("🐬"));
  EXPECT_EQ(dialog.emoji()->text(), whales);
  dialog.emoji()->clear();
  QTest::keyClicks(dialog.emoji(), "abcdefghijklmnopqrst");
  EXPECT_EQ(dialog.emoji()->text(), "abcdefghijklmnop");
}

}  // namespace
}  // namespace kd::studio::test
