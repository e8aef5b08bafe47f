/*
 * Checks which pages and sections KDSidebar shows for a set of access keys, which page it
 * highlights, how it fits badges and long names into its width, and how its sections open and
 * close. The tests drive it through apply_access, set_active, set_badge and mouse events and read
 * the result back from its buttons and sections; three helpers turn that state into plain vectors
 * for comparing. All but one use the built-in navigation table, so their keys, titles and section
 * positions must match it. A rule running through them is that highlighting from code stays silent
 * and only a click on a page emits module_selected.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell_fixture.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

namespace kd::studio::test {
namespace {

using widgets::navigation::KDNavigationSection;
using widgets::navigation::KDSidebar;
using Keys = std::set<std::string, std::less<>>;

// Asks isHidden() and not isVisible(): most sidebars here are never shown, and a child of an
// unshown widget counts as not visible even when nothing hid it. A page inside a closed section is
// therefore still listed, as "settings" is below.
std::vector<std::string> visible_buttons(const KDSidebar& sidebar) {
  std::vector<std::string> keys;
  for (const auto& [key, button] : sidebar.buttons()) {
    if (!button->isHidden()) keys.push_back(key.toStdString());
  }
  return keys;
}

// A closed section counts as visible; only one that was itself hidden is left out.
std::vector<std::string> visible_sections(const KDSidebar& sidebar) {
  std::vector<std::string> titles;
  for (const KDNavigationSection* section : sidebar.sections()) {
    if (!section->isHidden()) titles.push_back(section->title().toStdString());
  }
  return titles;
}

// Takes in hidden sections as well, so a position here is the same as in sections().
std::vector<bool> expanded(const KDSidebar& sidebar) {
  std::vector<bool> states;
  for (const KDNavigationSection* section : sidebar.sections()) {
    states.push_back(section->is_expanded());
  }
  return states;
}

class SidebarTest : public ShellTest {};

TEST_F(SidebarTest, AccessShowsHeldNeededNothingOrEverything) {
  struct Case {
    const char* name;
    std::optional<Keys> keys;
    std::vector<std::string> buttons;
    std::vector<std::string> sections;
  };
  // Without keys only the pages that need none stay, and a section with no page left goes too. A
  // null set must act like an empty one, not like full access. "chat.read" adds one page and its
  // section; "members.manage" adds two pages at once, and the unknown key beside it changes
  // nothing.
  const std::vector<Case> cases = {
      {"empty", Keys{}, {"dashboard", "settings"}, {"Übersicht", "Administration"}},
      {"null", std::nullopt, {"dashboard", "settings"}, {"Übersicht", "Administration"}},
      {"later section",
       Keys{"chat.read"},
       {"dashboard", "chat", "settings"},
       {"Übersicht", "Kommunikation", "Administration"}},
      {"one page of a shared capability",
       Keys{"members.manage", "unknown.key"},
       {"dashboard", "roles", "permissions", "settings"},
       {"Übersicht", "Administration"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KDSidebar sidebar;
    sidebar.apply_access(c.keys);
    EXPECT_EQ(visible_buttons(sidebar), c.buttons);
    EXPECT_EQ(visible_sections(sidebar), c.sections);
    EXPECT_EQ(sidebar.active_module(), "dashboard");
  }
  // "*" opens everything. Comparing with the totals keeps this check valid when the table grows.
  KDSidebar all;
  all.apply_access(Keys{"*"});
  EXPECT_EQ(visible_buttons(all).size(), all.buttons().size());
  EXPECT_EQ(visible_sections(all).size(), all.sections().size());
}

TEST_F(SidebarTest, FirstVisiblePageIsHighlightedAgainOnEachCall) {
  std::vector<widgets::navigation::NavigationGroup> table = {
      {"Eins", {{"members", "Mitglieder", "members.read"}}},
      {"Zwei", {{"chat", "Studio Chat", "chat.read"}, {"logs", "Protokoll", "audit.read"}}},
  };
  KDSidebar sidebar(table);
  QSignalSpy selected(&sidebar, &KDSidebar::module_selected);
  // "members.read" is not held, so the first group offers nothing and "chat" is the first visible
  // page. The table's order decides, not that of the keys: in the sorted set "audit.read" comes
  // before "chat.read".
  sidebar.apply_access(Keys{"audit.read", "chat.read"});
  EXPECT_EQ(sidebar.active_module(), "chat");
  sidebar.set_active("logs");
  // The keys are the same as before, yet the highlight must leave "logs" and return to the first
  // visible page.
  sidebar.apply_access(Keys{"audit.read", "chat.read"});
  EXPECT_EQ(sidebar.active_module(), "chat");
  sidebar.apply_access(Keys{});
  EXPECT_EQ(sidebar.active_module(), "");  // no "dashboard" button in this table
  EXPECT_EQ(selected.count(), 0);
}

TEST_F(SidebarTest, BadgesNeverStack) {
  KDSidebar sidebar;
  auto* chat = sidebar.button("chat");
  ASSERT_NE(chat, nullptr);
  struct Case {
    std::optional<long long> value;
    QString text;
  };
  // The order matters, as all cases use one button and each starts from the text the last one
  // left. Setting 3 twice must not give two counts, and 12 must replace 3. Zero, a negative number
  // and no value each bring back the bare name.
  const std::vector<Case> cases = {
      {3, "Studio Chat  ● 3"}, {3, "Studio Chat  ● 3"},       {12, "Studio Chat  ● 12"},
      {0, "Studio Chat"},      {5, "Studio Chat  ● 5"},       {-4, "Studio Chat"},
      {7, "Studio Chat  ● 7"}, {std::nullopt, "Studio Chat"},
  };
  for (const Case& c : cases) {
    sidebar.set_badge("chat", c.value);
    EXPECT_EQ(chat->text(), c.text);
    EXPECT_GE(chat->badge(), 0);
  }
  sidebar.set_badge("nowhere", 4);  // ignored
}

// "Tiere & Einsätze" shows its "&" with or without a badge; no letter becomes a shortcut.
TEST_F(SidebarTest, AnAmpersandInALabelIsShownNotTakenForAShortcut) {
  KDSidebar sidebar;
  auto* casework = sidebar.button("campaigns");
  ASSERT_NE(casework, nullptr);
  EXPECT_EQ(casework->base_text(), "Tiere & Einsätze");
  // Once without a badge and once with 2, because setting a badge writes the text anew.
  for (const std::optional<long long> badge : {std::optional<long long>{}, {2LL}}) {
    sidebar.set_badge("campaigns", badge);
    EXPECT_TRUE(QKeySequence::mnemonic(casework->text()).isEmpty());
    // In a button's text Qt draws "&&" as one "&" and takes a single one as marking a shortcut. So
    // text() holds the doubled form while base_text() keeps the plain name.
    EXPECT_TRUE(casework->text().startsWith("Tiere && Einsätze"));
  }
}

// The sidebar keeps its width: a name too long for it is shortened with "…" inside the visible
// area, the whole name in the tooltip; a short one stays whole.
TEST_F(SidebarTest, ALongPageNameIsShortenedInsideTheSidebar) {
  KDSidebar sidebar;
  sidebar.resize(sidebar.width(), 900);
  sidebar.apply_access(Keys{"*"});
  sidebar.set_active("security_center");
  // Shortening depends on real widths, which the layout settles only once the sidebar is shown and
  // its events are processed.
  sidebar.show();
  QCoreApplication::processEvents();
  for (const char* key : {"security_center", "reliability", "settings"}) {
    SCOPED_TRACE(key);
    auto* button = sidebar.button(key);
    ASSERT_NE(button, nullptr);
    const QWidget* area = button->parentWidget()->parentWidget();  // the scrolled content
    // The button's right edge, in the sidebar's coordinates, must not lie beyond the sidebar.
    EXPECT_LE(button->mapTo(&sidebar, QPoint(button->width(), 0)).x(), sidebar.width());
    EXPECT_LE(button->width(), area->width());
    // Of the three names only "settings" fits whole. The other two must end in "…" (U+2026) and
    // carry the full name as tooltip; the short one has no tooltip.
    const bool long_name = std::string(key) != "settings";
    EXPECT_EQ(button->text().endsWith(QChar(0x2026)), long_name) << button->text().toStdString();
    EXPECT_EQ(button->toolTip(), long_name ? button->base_text() : QString());
  }
}

// A shortened name keeps its badge: the count stays whole, the name gives way.
TEST_F(SidebarTest, AShortenedNameKeepsItsBadge) {
  KDSidebar sidebar;
  sidebar.resize(sidebar.width(), 900);
  sidebar.apply_access(Keys{"*"});
  sidebar.set_active("reliability");
  sidebar.show();
  QCoreApplication::processEvents();
  auto* button = sidebar.button("reliability");
  ASSERT_NE(button, nullptr);
  // The name is already shortened when the badge comes, so it has to give up more letters to make
  // room for the count.
  sidebar.set_badge("reliability", 15);
  EXPECT_TRUE(button->text().endsWith(QStringLiteral("…  ● 15"))) << button->text().toStdString();
  EXPECT_EQ(button->toolTip(), button->base_text() + QStringLiteral("  ● 15"));
  // Measures the text in the button's own font: the shortened name and the badge together must fit
  // its width.
  EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
}

TEST_F(SidebarTest, SectionsBehaveAsAnAccordion) {
  KDSidebar sidebar;
  const std::size_t count = sidebar.sections().size();
  std::vector<bool> only_first(count, false);
  // A new sidebar starts with just its first section open.
  only_first[0] = true;
  EXPECT_EQ(expanded(sidebar), only_first);
  EXPECT_EQ(sidebar.active_module(), "dashboard");

  // The header reacts to the press alone. Pressing the open section closes it and opens no other,
  // so all may be closed at once.
  QTest::mousePress(sidebar.sections()[0]->header(), Qt::LeftButton);
  EXPECT_EQ(expanded(sidebar), std::vector<bool>(count, false));

  QTest::mousePress(sidebar.sections()[2]->header(), Qt::LeftButton);
  std::vector<bool> only_third(count, false);
  only_third[2] = true;
  EXPECT_EQ(expanded(sidebar), only_third);
  // "▼" marks an open section and "▶" a closed one.
  EXPECT_EQ(sidebar.sections()[2]->header()->arrow()->text(), "▼");
  EXPECT_EQ(sidebar.sections()[0]->header()->arrow()->text(), "▶");
}

TEST_F(SidebarTest, HighlightOpensTheSectionAndOnlyClicksSelect) {
  KDSidebar sidebar;
  QSignalSpy selected(&sidebar, &KDSidebar::module_selected);
  sidebar.apply_access(Keys{});
  // Without keys the finance section is hidden. set_active does not ask about access: it
  // highlights the page and opens its section, but the section stays hidden.
  sidebar.set_active("finance");
  KDNavigationSection* finance = sidebar.module_section("finance");
  EXPECT_TRUE(finance->is_expanded());
  EXPECT_TRUE(finance->isHidden());
  EXPECT_EQ(sidebar.active_module(), "finance");
  EXPECT_EQ(selected.count(), 0);

  // An unknown key clears the highlight and leaves the open section as it was.
  sidebar.set_active("nowhere");
  EXPECT_EQ(sidebar.active_module(), "");
  EXPECT_TRUE(finance->is_expanded());

  // A click on a page does what set_active does and also emits the signal, once, with the page's
  // key as first argument. Opening the section of "settings" closes finance, so the accordion
  // holds here too.
  sidebar.button("settings")->click();
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).toString(), "settings");
  EXPECT_TRUE(sidebar.module_section("settings")->is_expanded());
  EXPECT_FALSE(finance->is_expanded());
}

}  // namespace
}  // namespace kd::studio::test
