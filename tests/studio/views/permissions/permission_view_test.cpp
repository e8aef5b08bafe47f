/*
 * Drives PermissionView against the seeded local database and reads back what the page shows as
 * plain string lists, so one comparison covers a whole set of cards. The tests change the tables
 * with SQL between two loads, and the expected lists tell what the new read must have found or,
 * after a failure, what must have stayed. A last test needs no fixture and pins the labels of
 * SourcesDashboard.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "../local_database_page_test.hpp"
#include "studio/views/permissions/permission_view.hpp"
#include "studio/views/sources/sources_dashboard.hpp"
#include "studio/widgets/kd_stat_card.hpp"

namespace kd::studio::test {
namespace {

using views::permissions::PermissionView;

// The order of the keys below is the order of the expected lists: {"27", "9", "26", "1"} reads as
// 27 permissions in nine categories, 26 of them system rows and one custom.
QStringList counts_of(const PermissionView& page) {
  QStringList counts;
  for (const char* key : {"permissions", "categories", "system", "custom"}) {
    counts.append(page.stat(key)->value_label()->text());
  }
  return counts;
}

// The category titles, or the labels of one category's card.
QStringList titles_of(const PermissionView& page) {
  // Relies on the title being the first label that findChild meets in a card.
  QStringList titles;
  for (const QFrame* card : page.category_cards())
    titles.append(card->findChild<QLabel*>()->text());
  return titles;
}

// The counterpart of titles_of: it drops the first label as the title, so a card must hold at
// least one label.
QStringList labels_of(const QFrame* card) {
  QStringList labels;
  for (const QLabel* label : card->findChildren<QLabel*>()) labels.append(label->text());
  labels.removeFirst();
  return labels;
}

using PermissionViewTest = LocalDatabasePageTest;

TEST_F(PermissionViewTest, TheSeededCatalogue) {
  PermissionView page;
  page.on_open();
  // Seeded permissions are system rows.
  EXPECT_EQ(counts_of(page), (QStringList{"26", "8", "26", "0"}));
  EXPECT_EQ(titles_of(page), (QStringList{"Assets", "Backup", "Documents", "Logs", "Members",
                                          "Roles", "Settings", "Species"}));
  // Display names in code-point order, as the catalogue is read.
  EXPECT_EQ(
      labels_of(page.category_cards()[4]),
      (QStringList{"• Mitglieder Rollen verwalten", "• Mitglieder anzeigen",
                   "• Mitglieder bearbeiten", "• Mitglieder erstellen", "• Mitglieder löschen"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PermissionViewTest, RefreshReadsTheCatalogueAgain) {
  PermissionView page;
  page.on_open();
  // Role assignments do not show here.
  db().execute("DELETE FROM role_permissions");
  page.refresh_button()->click();
  EXPECT_EQ(counts_of(page), (QStringList{"26", "8", "26", "0"}));

  // A row with is_system 0 in a category of its own moves three counts by one and leaves the
  // system count at 26. "Animals" also sorts before "Assets", so the new card must come first.
  db().execute(
      "INSERT INTO permissions (permission_key, display_name, category, is_system, created_at) "
      "VALUES ('animals.view', 'Tiere anzeigen', 'Animals', 0, '2026-01-01T00:00:00')");
  page.refresh_button()->click();
  EXPECT_EQ(counts_of(page), (QStringList{"27", "9", "26", "1"}));
  EXPECT_EQ(titles_of(page).front(), "Animals");

  db().execute("DELETE FROM permissions");
  page.load_permissions();
  EXPECT_TRUE(page.category_cards().empty());
  EXPECT_EQ(counts_of(page), (QStringList{"0", "0", "0", "0"}));
}

TEST_F(PermissionViewTest, ADatabaseErrorKeepsThePage) {
  PermissionView page;
  page.on_open();
  // The table breaks after a good load, so there are eight cards and a count of 26 that the failed
  // read could wrongly clear.
  break_table("permissions");
  page.load_permissions();
  ASSERT_EQ(boxes_.size(), 1u);
  // The database's own message follows this prefix, so the end of the text is left open.
  EXPECT_TRUE(
      boxes_[0].startsWith("Berechtigungen: Die Berechtigungen konnten nicht geladen werden:\n\n"));
  EXPECT_EQ(page.category_cards().size(), 8u);
  EXPECT_EQ(counts_of(page).front(), "26");
}

TEST(SourcesDashboardTest, APlaceholder) {
  const views::sources::SourcesDashboard page;
  QStringList texts;
  for (const QLabel* label : page.findChildren<QLabel*>()) texts.append(label->text());
  EXPECT_EQ(texts,
            (QStringList{"📚 Sources", "Manage scientific sources,\nreferences and citations."}));
}

}  // namespace
}  // namespace kd::studio::test
