/*
 * Checks the customisation dialog through its lists and values(), with no server and no page
 * around it. Each test builds a dialog from a preferences object, changes ticks or rows as a user
 * would, and compares the JSON that values() then reads back from the lists. The expected keys
 * come from the dialog's own label tables, so table order is part of what is checked.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTabWidget>

#include <string>

#include "studio/views/dashboard/dashboard_customize_dialog.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::dashboard::DashboardCustomizeDialog;
using views::dashboard::MODULE_LABELS;
using views::dashboard::WIDGET_LABELS;

// Returns the first count keys of a table in table order; a count past the end stops at the last
// entry.
Json keys(const views::dashboard::Labels& labels, std::size_t count) {
  Json result = Json::array();
  for (std::size_t i = 0; i < count && i < labels.size(); ++i) {
    result.push_back(labels[i].first.toStdString());
  }
  return result;
}

void tick_all(QListWidget* list) {
  for (int row = 0; row < list->count(); ++row) list->item(row)->setCheckState(Qt::Checked);
}

TEST(DashboardCustomizeTest, EmptyPreferencesGiveTheTableAllTicked) {
  const Json preferences = Json::object();
  DashboardCustomizeDialog dialog(preferences);
  EXPECT_EQ(dialog.windowTitle(), "Persönliches Dashboard");
  EXPECT_EQ(dialog.size(), QSize(610, 610));
  ASSERT_EQ(dialog.tabs()->count(), 3);
  EXPECT_EQ(dialog.tabs()->tabText(0), "Widgets");
  EXPECT_EQ(dialog.tabs()->tabText(1), "Favoriten");
  EXPECT_EQ(dialog.tabs()->tabText(2), "Schnellaktionen");
  // The whole object is compared, so an extra key or a wrong order fails as well as a missing one.
  EXPECT_EQ(dialog.values(), (Json{{"widget_order", keys(WIDGET_LABELS(), 13)},
                                   {"hidden_widgets", Json::array()},
                                   {"favorites", Json::array()},
                                   {"quick_actions", Json::array()}}));
  EXPECT_EQ(dialog.widget_list()->item(12)->text(), "Studio Chat");
  EXPECT_EQ(dialog.favorite_list()->item(9)->text(), "Drell Feed");
}

TEST(DashboardCustomizeTest, TicksAreCutToTheirLimitsInTableOrder) {
  DashboardCustomizeDialog dialog(Json::object());
  tick_all(dialog.favorite_list());
  // Seven ticks are one more than the six quick actions that values() gives back; the favourites,
  // all ticked, are cut to eight.
  for (int row = 0; row < 7; ++row) {
    dialog.quick_action_list()->item(row)->setCheckState(Qt::Checked);
  }
  EXPECT_EQ(dialog.values()["favorites"], keys(MODULE_LABELS(), 8));
  EXPECT_EQ(dialog.values()["quick_actions"], keys(MODULE_LABELS(), 6));
}

TEST(DashboardCustomizeTest, StoredOrderHiddenAndTicksAndTheCallersObjectUnchanged) {
  // The unknown key stands between two real ones: the count of 13 and "members" at row 1 show that
  // it is dropped and leaves no gap.
  Json order = Json::array({"chat", "unknown", "members"});
  for (const auto& [key, label] : WIDGET_LABELS()) {
    if (key != "chat" && key != "members") order.push_back(key.toStdString());
  }
  const Json preferences = {{"widget_order", order},
                            {"hidden_widgets", {"members"}},
                            {"favorites", {"finance", "chat"}},
                            {"quick_actions", {"media"}},
                            {"saved_views", Json::array({{{"name", "x"}}})}};
  const Json copy = preferences;
  DashboardCustomizeDialog dialog(preferences);
  QListWidget* widgets = dialog.widget_list();
  ASSERT_EQ(widgets->count(), 13);
  EXPECT_EQ(widgets->item(0)->text(), "Studio Chat");
  EXPECT_EQ(widgets->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dialog.values()["hidden_widgets"], Json::array({"members"}));
  EXPECT_EQ(dialog.values()["favorites"], Json::array({"finance", "chat"}));
  EXPECT_EQ(dialog.values()["quick_actions"], Json::array({"media"}));

  // A drag moves the entry with its tick; values() reads the new order.
  QListWidgetItem* moved = widgets->takeItem(1);
  // takeItem leaves the item to the caller until insertItem gives it back to the list.
  widgets->insertItem(5, moved);
  EXPECT_EQ(widgets->item(5)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dialog.values()["widget_order"][5], "members");
  EXPECT_EQ(dialog.values()["hidden_widgets"], Json::array({"members"}));
  EXPECT_EQ(preferences, copy);
  // Only the four edited keys come back; saved_views from the input is not among them.
  EXPECT_EQ(dialog.values().size(), 4u);
}

}  // namespace
}  // namespace kd::studio::test
