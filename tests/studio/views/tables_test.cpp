#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/json.hpp"
#include "page_test.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::Cell;
using views::common::cell_text;

TEST(CellTextTest, BothRulesAsOneTable) {
  struct Case {
    const char* json;
    const char* as_sent;
    const char* empty_when_false;
  };
  for (const Case& c : {
           Case{"null", "", ""},
           Case{"true", "True", "True"},
           Case{"false", "False", ""},
           Case{"0", "0", ""},
           Case{"12", "12", "12"},
           Case{"12.0", "12.0", "12.0"},
           Case{"0.0", "0.0", ""},
           Case{"-3.25", "-3.25", "-3.25"},
           Case{"1e16", "1e+16", "1e+16"},
           Case{"\"\"", "", ""},
           Case{"\"Grün\"", "Grün", "Grün"},
           Case{"[]", "[]", ""},
           Case{"{\"a\": 1, \"b\": [true, null]}", "{\"a\": 1, \"b\": [true, null]}",
                "{\"a\": 1, \"b\": [true, null]}"},
       }) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(cell_text(value), QString::fromUtf8(c.as_sent)) << c.json;
    EXPECT_EQ(cell_text(value, Cell::EmptyWhenFalse), QString::fromUtf8(c.empty_when_false))
        << c.json;
  }
}

TEST(CellTextTest, DatesAreCutWithoutTimeZoneConversion) {
  EXPECT_EQ(cell_text("2026-03-05T14:07:59.123456+02:00", Cell::DateTime), "2026-03-05 14:07");
  EXPECT_EQ(cell_text("2026-03-05T14:07:59+02:00", Cell::Date), "2026-03-05");
  EXPECT_EQ(cell_text("2026-03-05", Cell::DateTime), "2026-03-05");
  EXPECT_EQ(cell_text(nullptr, Cell::DateTime), "");
  EXPECT_EQ(cell_text(nullptr, Cell::Date), "");
}

TEST(SplitListTest, CommasOrAlsoLineBreaks) {
  EXPECT_EQ(views::common::split_list(" 12, ,34 ,\n56"), (QStringList{"12", "34", "56"}));
  EXPECT_EQ(views::common::split_list("12\n34\r\n56,78", true),
            (QStringList{"12", "34", "56", "78"}));
  EXPECT_EQ(views::common::split_list("12\n34"), (QStringList{"12\n34"}));
  EXPECT_TRUE(views::common::split_list("  ,  ").isEmpty());
}

TEST(RichTextTest, ServerTextIsEscaped) {
  EXPECT_EQ(views::common::rich_escape(QStringLiteral("<img src=x> & \"a\" 'b'")),
            "&lt;img src=x&gt; &amp; &quot;a&quot; &#39;b&#39;");
}

// The chosen column takes the free width; the last one then fits its contents like the others.
TEST(RecordTableTest, AChosenColumnTakesTheFreeWidth) {
  views::common::RecordTable table({views::common::column("Art", "kind"),
                                    views::common::column("Titel", "title"),
                                    views::common::column("Zeit", "at")});
  table.set_stretch_column(1);
  table.resize(900, 300);
  table.show();
  table.set_records(Json::array({{{"kind", "Sitzung"}, {"title", "Kurz"}, {"at", "18:00"}}}));
  QCoreApplication::processEvents();
  EXPECT_GT(table.columnWidth(1), 600);
  EXPECT_LT(table.columnWidth(2), 150);
}

TEST(RecordTableTest, ReadOnlyWholeRowsMatchedByPosition) {
  views::common::RecordTable table({views::common::column("Name", "name"),
                                    views::common::column("Erledigt", "resolved"),
                                    views::common::column("Zeit", "at", Cell::DateTime),
                                    views::common::prefix_column("SHA-256", "sha256", 4)});
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_FALSE(table.verticalHeader()->isVisible());
  EXPECT_EQ(table.horizontalHeaderItem(3)->text(), "SHA-256");

  // Two rows that read alike stay two records.
  const Json records = Json::array({
      {{"name", "Zwilling"}, {"resolved", false}, {"at", "2026-01-02T03:04:05Z"}, {"id", 1}},
      {{"name", "Zwilling"}, {"resolved", false}, {"sha256", "abcdef"}, {"id", 2}},
  });
  table.set_records(records);
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.item(0, 1)->text(), "False");
  EXPECT_EQ(table.item(0, 2)->text(), "2026-01-02 03:04");
  EXPECT_EQ(table.item(1, 2)->text(), "");
  EXPECT_EQ(table.item(1, 3)->text(), "abcd");
  EXPECT_FALSE(table.selected_record());
  table.selectRow(1);
  ASSERT_TRUE(table.selected_record());
  EXPECT_EQ((*table.selected_record())["id"], 2);
  EXPECT_FALSE(table.record(2));

  table.set_records(Json::object());
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_FALSE(table.selected_record());
}

TEST(RecordTableTest, AFillOfAShownTableStillStretchesTheLastColumnToItsWidth) {
  views::common::RecordTable table(
      {views::common::column("Name", "name"), views::common::column("Zeit", "at")});
  table.resize(700, 300);
  table.show();
  QCoreApplication::processEvents();
  table.set_records(Json::array({{{"name", "Anna"}, {"at", "14:07"}}}));
  QCoreApplication::processEvents();
  EXPECT_EQ(table.columnWidth(0) + table.columnWidth(1), table.viewport()->width());
  EXPECT_EQ(table.horizontalHeader()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

// An equal-share table gives every column the same width, a column whose header needs more its
// header's width (the others share the rest); the shares follow the table's width until the
// user drags a column.
TEST(RecordTableTest, EqualSharesFollowTheWidthUntilTheUserDragsAColumn) {
  views::common::RecordTable table(
      {views::common::column("Nr", "number"), views::common::column("Beschreibung", "text"),
       views::common::column("Art", "kind"), views::common::column("Betrag", "amount")});
  table.share_width_equally();
  table.resize(900, 300);
  table.show();
  table.set_records(Json::array({{{"number", "B-1"},
                                  {"text", "Spende Sommerfest"},
                                  {"kind", "Einnahme"},
                                  {"amount", "50"}}}));
  QCoreApplication::processEvents();
  const auto widths = [&table] {
    std::vector<int> all;
    for (int column = 0; column < table.columnCount(); ++column) {
      all.push_back(table.columnWidth(column));
    }
    return all;
  };
  const auto sum = [](const std::vector<int>& all) {
    int total = 0;
    for (const int width : all) total += width;
    return total;
  };
  std::vector<int> wide = widths();
  EXPECT_EQ(sum(wide), table.viewport()->width());
  EXPECT_LE(
      *std::max_element(wide.begin(), wide.end()) - *std::min_element(wide.begin(), wide.end()), 1);

  // Narrower: "Beschreibung" needs more than a quarter, the three others share the rest.
  QHeaderView* header = table.horizontalHeader();
  const int share = std::max({header->sectionSizeHint(0), header->sectionSizeHint(2),
                              header->sectionSizeHint(3)}) +
                    2;
  ASSERT_GT(header->sectionSizeHint(1), share);
  table.resize(header->sectionSizeHint(1) + 3 * share + table.width() - table.viewport()->width(),
               300);
  QCoreApplication::processEvents();
  std::vector<int> narrow = widths();
  EXPECT_EQ(narrow, (std::vector<int>{share, header->sectionSizeHint(1), share, share}));

  // Dragged by the user (Qt resizes the section as the mouse does): the widths stay.
  header->resizeSection(1, 420);
  table.resize(900, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(table.columnWidth(1), 420);
  EXPECT_EQ(table.columnWidth(0), narrow[0]);
}

// The column that takes the rest never gets narrower than its header: where the others'
// contents need the whole width, the widest of them gives way (down to its own header), so every
// header stays in sight; a table shown before its first rows has columns as wide as their headers.
TEST(RecordTableTest, EveryHeaderStaysWhole) {
  views::common::RecordTable table({views::common::column("Titel", "title"),
                                    views::common::column("Version", "version"),
                                    views::common::column("Sichtbar", "roles")});
  table.resize(300, 200);
  table.show();
  table.set_records(
      Json::array({{{"title", "Protokoll der Mitgliederversammlung vom März mit allen Anlagen"},
                    {"version", "v12"},
                    {"roles", "Vorstand, Kasse"}}}));
  QCoreApplication::processEvents();
  QHeaderView* header = table.horizontalHeader();
  EXPECT_GE(table.columnWidth(2), header->sectionSizeHint(2));
  EXPECT_EQ(table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2),
            table.viewport()->width());
  // The short column keeps its room, the long title gives way.
  EXPECT_GE(table.columnWidth(1), header->sectionSizeHint(1));
  EXPECT_LT(table.columnWidth(0),
            table.fontMetrics().horizontalAdvance(
                "Protokoll der Mitgliederversammlung vom März mit allen Anlagen"));

  views::common::RecordTable empty({views::common::column("Verbindung", "name"),
                                    views::common::column("Zuletzt geprüft", "checked_at"),
                                    views::common::column("Status", "status")});
  empty.resize(500, 200);
  empty.show();
  QCoreApplication::processEvents();
  for (int column = 0; column < empty.columnCount(); ++column) {
    EXPECT_GE(empty.columnWidth(column), empty.horizontalHeader()->sectionSizeHint(column))
        << column;
  }
}

// A cell cut short shows its whole text where the pointer rests; a whole one shows nothing.
TEST(RecordTableTest, ACellCutShortShowsItsWholeText) {
  views::common::RecordTable table(
      {views::common::column("Beschreibung", "text"), views::common::column("Art", "kind")});
  table.share_width_equally();
  table.resize(320, 200);
  table.show();
  table.set_records(Json::array(
      {{{"text", "Spende Sommerfest der Jugendgruppe am Stadtweiher"}, {"kind", "Einnahme"}}}));
  QCoreApplication::processEvents();
  const auto hover = [&table](int column) {
    const QPoint at = table.visualRect(table.model()->index(0, column)).center();
    QHelpEvent help(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(hover(1), "");
  EXPECT_EQ(hover(0), "Spende Sommerfest der Jugendgruppe am Stadtweiher");
}

}  // namespace
}  // namespace kd::studio::test
