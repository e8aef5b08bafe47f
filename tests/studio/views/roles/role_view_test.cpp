/*
 * Runs the roles page, its editor and its new-role dialog on a local database and compares the
 * widgets with the stored rows. Opening the page loads the cards and puts the first role by name
 * into the editor; a card hands its role to the editor, whose save writes it back and updates that
 * card in place, while creating or deleting reloads the page. Dialogs are answered through
 * on_dialog_, colour choices through color_answers_, and message boxes collect in boxes_. The
 * expected counts rest on the seeded data: eight system roles and 26 permissions.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../local_database_page_test.hpp"
#include "core/roles/role_permission_service.hpp"
#include "core/roles/role_service.hpp"
#include "studio/views/roles/role_card.hpp"
#include "studio/views/roles/role_dialog.hpp"
#include "studio/views/roles/role_editor.hpp"
#include "studio/views/roles/role_view.hpp"
#include "studio/widgets/kd_stat_card.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::roles::KDRoleCard;
using views::roles::RoleDialog;
using views::roles::RoleEditor;
using views::roles::RoleView;

// Gives the names in card order. It asks isHidden rather than isVisible because most tests never
// show the page, and a child of an unshown window is not visible even when the search has not
// hidden it.
QStringList names_of(const RoleView& page, bool visible_only = false) {
  QStringList names;
  for (const KDRoleCard* card : page.cards()) {
    if (visible_only && card->isHidden()) continue;
    names.append(QString::fromStdString(card->role()["name"].get<std::string>()));
  }
  return names;
}

// Reads the four figures in a fixed order: roles, permissions, system roles, custom roles. The
// first is the sum of the last two, as in 9, 26, 8, 1 after one role was added.
QStringList counts_of(const RoleView& page) {
  QStringList counts;
  for (const char* key : {"roles", "permissions", "system", "custom"}) {
    counts.append(page.stat(key)->value_label()->text());
  }
  return counts;
}

class RoleViewTest : public LocalDatabasePageTest {
 protected:
  // Finds a card by its exact role name. An unknown name records a failure and gives null, so
  // callers that use the result at once rely on the name being present. Look the card up again
  // after a reload instead of keeping the pointer.
  static KDRoleCard* card_of(const RoleView& page, const std::string& name) {
    for (KDRoleCard* card : page.cards()) {
      if (card->role()["name"] == name) return card;
    }
    ADD_FAILURE() << "no card " << name;
    return nullptr;
  }

  // Fills the new-role dialog and accepts it; confirmations are accepted too.
  void answer_role_dialog(const QString& name, const QString& icon = QStringLiteral("🛡")) {
    // Name and icon are captured by value because the handler runs later, when the page opens its
    // dialog and the arguments of this helper are gone. The blanks around the description let a
    // test see that they are trimmed.
    on_dialog_ = [name, icon](QDialog& dialog) {
      if (auto* roles = dynamic_cast<RoleDialog*>(&dialog)) {
        roles->name_edit()->setText(name);
        roles->description_edit()->setPlainText("  Pflege der Tiere  ");
        roles->icon_edit()->setText(icon);
      }
      return int(QDialog::Accepted);
    };
  }

  // Asks the database directly, so the result does not depend on whether the page has reloaded.
  static std::int64_t roles_in_database() {
    return db().scalar("SELECT COUNT(*) FROM roles").get<std::int64_t>();
  }
};

TEST_F(RoleViewTest, TheSeededRolesWithTheFirstByNameInTheEditor) {
  RoleView page;
  page.on_open();
  EXPECT_EQ(names_of(page), (QStringList{"Administrator", "Gast", "Kassenwart", "Mitglied",
                                         "Moderator", "Presse", "Schriftführer", "Vorstand"}));
  EXPECT_EQ(counts_of(page), (QStringList{"8", "26", "8", "0"}));
  // Stops the test here if no role was chosen, since the following lines dereference the optional.
  ASSERT_TRUE(page.editor()->role().has_value());
  EXPECT_EQ((*page.editor()->role())["name"], "Administrator");
  EXPECT_EQ(page.editor()->title_label()->text(), "🐋 Administrator");
  EXPECT_EQ(page.editor()->name_edit()->text(), "Administrator");
  // The catalogue by category, Assets first and Species last; Administrator holds everything.
  QStringList categories;
  // The first label found inside a category card is its heading, so the headings are read in the
  // order of the cards.
  for (const QFrame* card : page.editor()->category_cards()) {
    categories.append(card->findChild<QLabel*>()->text());
  }
  EXPECT_EQ(categories, (QStringList{"Assets", "Backup", "Documents", "Logs", "Members", "Roles",
                                     "Settings", "Species"}));
  EXPECT_EQ(page.editor()->checkboxes().size(), 26u);
  for (const auto& [id, box] : page.editor()->checkboxes()) EXPECT_TRUE(box->isChecked()) << id;
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RoleViewTest, ACardClickOrItsEditButtonShowsTheRole) {
  RoleView page;
  page.on_open();
  page.show();
  // The click lands on a label inside the card, not on the card itself, so it has to reach the
  // card from its child.
  QTest::mouseClick(card_of(page, "Presse")->description_label(), Qt::LeftButton);
  EXPECT_EQ((*page.editor()->role())["name"], "Presse");
  EXPECT_EQ(page.editor()->description_edit()->toPlainText(), "Presse- und Öffentlichkeitsarbeit.");
  // Counts the ticks to show that the editor took over the rights of Presse: 5 of 26, after all 26
  // were ticked for Administrator.
  int ticked = 0;
  for (const auto& [id, box] : page.editor()->checkboxes()) ticked += box->isChecked() ? 1 : 0;
  EXPECT_EQ(ticked, 5);
  card_of(page, "Gast")->edit_button()->click();
  EXPECT_EQ((*page.editor()->role())["name"], "Gast");
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(RoleViewTest, SavingReplacesThePermissionSet) {
  RoleView page;
  page.on_open();
  card_of(page, "Presse")->edit_button()->click();
  // The id is taken before the save, because role_id looks the role up by a name that is about to
  // change.
  const std::int64_t press = role_id("Presse");
  RoleEditor& editor = *page.editor();
  // Ticks the boxes whose text starts with "Backup" and unticks the rest, so the rights Presse had
  // before must disappear from the stored set.
  for (const auto& [id, box] : editor.checkboxes())
    box->setChecked(box->text().startsWith("Backup"));
  editor.name_edit()->setText("  Öffentlichkeit ");
  editor.description_edit()->setPlainText(" Presse und Social Media ");
  editor.save_button()->click();
  const auto role = db().query_one("SELECT * FROM roles WHERE id = ?", {press});
  EXPECT_EQ((*role)["name"], "Öffentlichkeit");
  EXPECT_EQ((*role)["description"], "Presse und Social Media");
  // Icon and colour were not edited, and the save must leave them as they were.
  EXPECT_EQ((*role)["icon"], "📣");
  EXPECT_EQ((*role)["color"], "#FF9800");
  const std::int64_t backup =
      db().scalar("SELECT id FROM permissions WHERE permission_key = 'backup.create'")
          .get<std::int64_t>();
  // The stored set is exactly the one ticked permission; merging it with the former rights would
  // give more than one id.
  EXPECT_EQ(core::roles::RolePermissionService::get_permissions(press),
            core::database::IdSet{backup});
  // The cards are not rebuilt by a save; the saved role's card holds what was stored.
  EXPECT_EQ(names_of(page).size(), 8);
  EXPECT_FALSE(names_of(page).contains("Presse"));
  EXPECT_TRUE(boxes_.empty());
}

// After a rename the card, and the editor, hold the stored role: opening the card again and an
// untouched Save never write the old name back.
TEST_F(RoleViewTest, AfterARenameTheCardHoldsTheStoredRole) {
  RoleView page;
  page.on_open();
  // This pointer is used across several saves, which works only because a save updates the card in
  // place instead of rebuilding it.
  KDRoleCard* press = card_of(page, "Presse");
  press->edit_button()->click();
  RoleEditor& editor = *page.editor();
  editor.name_edit()->setText("  Öffentlichkeit ");
  editor.save_button()->click();
  EXPECT_EQ(press->role()["name"], "Öffentlichkeit");
  // The card puts two spaces between icon and name, the editor's title only one.
  EXPECT_EQ(press->title_label()->text(), "📣  Öffentlichkeit");
  EXPECT_EQ((*editor.role())["name"], "Öffentlichkeit");
  EXPECT_EQ(editor.title_label()->text(), "📣 Öffentlichkeit");

  // Going to another role and back makes the editor fill itself from the card again, so a stale
  // name in the card would show up here.
  card_of(page, "Gast")->edit_button()->click();
  press->edit_button()->click();
  EXPECT_EQ(editor.name_edit()->text(), "Öffentlichkeit");
  // Saves without an edit. Had the card kept "Presse", this would write the old name back over the
  // new one.
  editor.save_button()->click();
  EXPECT_EQ(db().scalar("SELECT name FROM roles WHERE id = ?", {role_id("Öffentlichkeit")}),
            "Öffentlichkeit");
  EXPECT_FALSE(db().query_one("SELECT id FROM roles WHERE name = 'Presse'").has_value());
  // The search finds the card by its new name.
  page.search->setText("öffentlich");
  EXPECT_EQ(names_of(page, true), QStringList{"Öffentlichkeit"});
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RoleViewTest, AFailedSaveChangesNothing) {
  RoleView page;
  page.on_open();
  card_of(page, "Presse")->edit_button()->click();
  const std::int64_t press = role_id("Presse");
  // The rights before the attempt are kept for comparison. The save combines a name already taken
  // with an empty permission set, so a failing rename must not leave the rights removed.
  const auto before = core::roles::RolePermissionService::get_permissions(press);
  for (const auto& [id, box] : page.editor()->checkboxes()) box->setChecked(false);
  // Another role holds the name already.
  page.editor()->name_edit()->setText("Vorstand");
  page.editor()->save();
  ASSERT_EQ(boxes_.size(), 1u);
  // Only the start is compared, because the text after the blank line is the detail of the error.
  EXPECT_TRUE(boxes_[0].startsWith("Rollen: Die Rolle konnte nicht gespeichert werden:\n\n"));
  EXPECT_EQ(db().scalar("SELECT name FROM roles WHERE id = ?", {press}), "Presse");
  EXPECT_EQ(core::roles::RolePermissionService::get_permissions(press), before);
}

TEST_F(RoleViewTest, CreatingARoleAndTheDialogsDefaults) {
  RoleView page;
  page.on_open();
  // Moves the editor off Administrator first; otherwise finding Administrator there later would
  // not prove that a reload happened.
  card_of(page, "Vorstand")->edit_button()->click();
  // The name comes with blanks to be trimmed, and the blank icon has to fall back to the default
  // shield.
  answer_role_dialog("  Tierpflege ", "  ");
  page.add_button()->click();
  const auto role = db().query_one("SELECT * FROM roles WHERE name = 'Tierpflege'");
  ASSERT_TRUE(role.has_value());
  EXPECT_EQ((*role)["description"], "Pflege der Tiere");
  EXPECT_EQ((*role)["icon"], "🛡");
  EXPECT_EQ((*role)["color"], "#2196F3");
  EXPECT_EQ((*role)["is_system"], 0);
  EXPECT_EQ(names_of(page).size(), 9);
  EXPECT_EQ(counts_of(page), (QStringList{"9", "26", "8", "1"}));
  // A reload puts the first role by name into the editor.
  EXPECT_EQ((*page.editor()->role())["name"], "Administrator");

  // Blanks only create nothing.
  answer_role_dialog("   ");
  page.create_role();
  EXPECT_EQ(roles_in_database(), 9);
  // Cancelled creates nothing either.
  on_dialog_ = nullptr;
  // Without a handler the dialog counts as cancelled.
  page.create_role();
  EXPECT_EQ(roles_in_database(), 9);
  // All three attempts did open the dialog, so the two that stored nothing were stopped after it
  // and not before.
  EXPECT_EQ(dialogs_, (std::vector<QString>{"Neue Rolle", "Neue Rolle", "Neue Rolle"}));
}

TEST_F(RoleViewTest, TheColourChooserGivesLowerCaseHex) {
  RoleDialog dialog;
  // One answer is used per click: first a cancelled chooser, then a valid colour, then an invalid
  // one.
  color_answers_ = {std::nullopt, QColor(0xAB, 0xCD, 0xEF), QColor()};
  dialog.color_button()->click();
  // The default keeps its upper-case digits, as no colour has been chosen yet; a chosen one is
  // written in lower case.
  EXPECT_EQ(dialog.data()["color"], "#2196F3");
  dialog.color_button()->click();
  EXPECT_EQ(dialog.data()["color"], "#abcdef");
  // An invalid colour keeps the chosen one.
  dialog.color_button()->click();
  EXPECT_EQ(dialog.data()["color"], "#abcdef");
  EXPECT_EQ(dialog.icon_edit()->text(), "🛡");
}

TEST_F(RoleViewTest, DeletingRoles) {
  // Created before the page opens, so it is loaded as the ninth card and the only one that is not
  // a system role.
  const std::int64_t custom = core::roles::RoleService::create("Tierpflege", "", "🐾", "#123456");
  RoleView page;
  page.on_open();
  ASSERT_EQ(names_of(page).size(), 9);

  // A system role is refused without a question.
  card_of(page, "Vorstand")->delete_button()->click();
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Systemrolle: Systemrollen können nicht gelöscht werden."});
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(roles_in_database(), 9);

  // A cancelled confirmation deletes nothing.
  card_of(page, "Gast")->edit_button()->click();
  card_of(page, "Tierpflege")->delete_button()->click();
  EXPECT_EQ(dialogs_, std::vector<QString>{"Rolle löschen"});
  EXPECT_EQ(roles_in_database(), 9);
  // Gast still being in the editor also shows that no reload took place, since that would have
  // brought Administrator back.
  EXPECT_EQ((*page.editor()->role())["name"], "Gast");

  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  card_of(page, "Tierpflege")->delete_button()->click();
  // Searches by id, so the check holds whatever the role is called.
  EXPECT_FALSE(db().query_one("SELECT id FROM roles WHERE id = ?", {custom}).has_value());
  EXPECT_EQ(names_of(page).size(), 8);
  EXPECT_EQ((*page.editor()->role())["name"], "Administrator");
}

TEST_F(RoleViewTest, TheSearchFiltersTheCardsByName) {
  RoleView page;
  page.on_open();
  page.search->setText("VOR");
  // Upper-case input finds "Vorstand", so the search ignores case.
  EXPECT_EQ(names_of(page, true), QStringList{"Vorstand"});
  page.search->setText("");
  EXPECT_EQ(names_of(page, true).size(), 8);
  // The filter also holds for the cards of a reload.
  page.search->setText("gast");
  // Loads the roles anew while the search text stays in place; the fresh cards must come out
  // filtered without another keystroke.
  page.load_roles();
  EXPECT_EQ(names_of(page, true), QStringList{"Gast"});
}

TEST_F(RoleViewTest, WithoutRolesTheEditorStaysEmpty) {
  // The roles go before the page is built, so its first load already finds none.
  db().execute("DELETE FROM roles");
  RoleView page;
  page.on_open();
  EXPECT_TRUE(page.cards().empty());
  EXPECT_FALSE(page.editor()->role().has_value());
  EXPECT_EQ(page.editor()->title_label()->text(), "Keine Rolle ausgewählt");
  // With no role in the editor, saving must do nothing and show no box.
  page.editor()->save_button()->click();
  // The permission figure stays at 26 because only the roles were deleted.
  EXPECT_EQ(counts_of(page), (QStringList{"0", "26", "0", "0"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RoleViewTest, ADatabaseErrorShowsAWarningAndChangesNothing) {
  RoleView page;
  page.on_open();
  card_of(page, "Presse")->edit_button()->click();
  // The table is broken only after the page has opened, so there are cards and a chosen role that
  // the failed reload must keep.
  break_table("roles");
  page.load_roles();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Rollen: Die Rollen konnten nicht geladen werden:\n\n"));
  EXPECT_EQ(names_of(page).size(), 8);
  EXPECT_EQ((*page.editor()->role())["name"], "Presse");

  answer_role_dialog("Tierpflege");
  // The dialog is accepted with a valid name, so the error can only come from storing the role.
  // The boxes add up over this test, which is why the second one is checked here.
  page.create_role();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[1].startsWith("Rollen: Die Rolle konnte nicht angelegt werden:\n\n"));

  // Opening a role also reads its permissions. When that fails, the editor must stay on Presse and
  // not show Gast with the wrong ticks.
  break_table("role_permissions");
  card_of(page, "Gast")->edit_button()->click();
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_TRUE(boxes_[2].startsWith("Rollen: Die Berechtigungen der Rolle konnten nicht geladen"));
  EXPECT_EQ((*page.editor()->role())["name"], "Presse");
}

// The page may go inside its new-role dialog or its deletion's confirmation (the window closed
// meanwhile): the dialog goes with it, nothing of the page is touched afterwards and nothing is
// stored.
TEST_F(RoleViewTest, APageClosedInsideItsDialogsLeavesNothingBehind) {
  // A ninth role that can be deleted. The count must still be 9 after both cases: 10 would mean a
  // role was created, 8 that one was deleted.
  core::roles::RoleService::create("Tierpflege", "", "🐾", "#123456");
  std::unique_ptr<RoleView> page;
  int asked = 0;
  // The name is entered before the page is destroyed, because the dialog goes with the page and
  // must not be touched after the reset. Accepted is returned all the same, to tempt the page into
  // going on.
  on_dialog_ = [&](QDialog& dialog) {
    ++asked;
    if (auto* roles = dynamic_cast<RoleDialog*>(&dialog)) roles->name_edit()->setText("Presse");
    page.reset();
    return int(QDialog::Accepted);
  };
  // The actions take the page as an argument because each round builds a new one. The deletion is
  // given a copy of the role, since the card that holds the original dies together with the page.
  const std::vector<std::pair<const char*, std::function<void(RoleView&)>>> sites = {
      {"create", [](RoleView& shown) { shown.create_role(); }},
      {"delete",
       [](RoleView& shown) { shown.delete_role(Json(card_of(shown, "Tierpflege")->role())); }},
  };
  for (const auto& [name, act] : sites) {
    SCOPED_TRACE(name);
    asked = 0;
    page = std::make_unique<RoleView>();
    page->on_open();
    act(*page);
    // Gives queued events several rounds to run, so that a late access to the destroyed page would
    // happen inside this test.
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    // The handler ran exactly once, so the page did open its dialog and asked nothing more after
    // it was gone.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(roles_in_database(), 9);
  }
}

}  // namespace
}  // namespace kd::studio::test
