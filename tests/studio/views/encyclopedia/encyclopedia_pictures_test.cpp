#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <string>

#include "encyclopedia_fixture.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/encyclopedia/new_species_dialog.hpp"

namespace kd::studio::test {
namespace {

using views::encyclopedia::NewSpeciesDialog;

class EncyclopediaPicturesTest : public EncyclopediaTest {
 protected:
  void SetUp() override {
    EncyclopediaTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    EncyclopediaTest::TearDown();
  }
};

TEST_F(EncyclopediaPicturesTest, TheNewSpeciesDialog) {
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    NewSpeciesDialog dialog;
    dialog.german_name()->setText("Großer Tümmler");
    dialog.scientific_name()->setText("Tursiops truncatus");
    dialog.emoji()->setText(QString::fromUtf8("🐬"));
    grab(dialog, std::string("encyclopedia-new-species-") + theme, dialog.sizeHint());
    NewSpeciesDialog empty;
    grab(empty, std::string("encyclopedia-new-species-empty-") + theme, empty.sizeHint());
  }
}

}  // namespace
}  // namespace kd::studio::test
