/*
 * Drives the developer tools through their own widgets: the widget tree and its value rows, the
 * picker that takes a press on some widget, the event and log pages, and the Discord sync. Tests
 * of the whole page build a main window and reach the tools through it, while the others create a
 * page or an inspector alone. The picker tests share a small shown window, and `press` stands in
 * for the user there. The sync tests count database rows before and after the action.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../shell_fixture.hpp"
#include "../page_test.hpp"
#include "core/application/app_info.hpp"
#include "core/database/database_manager.hpp"
#include "core/database/discord_repository.hpp"
#include "core/events/event_bus.hpp"
#include "core/logging/logger.hpp"
#include "core/system/paths.hpp"
#include "studio/views/developer/developer_view.hpp"
#include "studio/views/developer/tool_pages.hpp"
#include "studio/views/developer/widget_inspector.hpp"
#include "studio/views/developer/widgets_page.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/containers/kd_card.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using views::developer::DeveloperView;
using views::developer::DiscordPage;
using views::developer::WidgetInspector;
using views::developer::WidgetOverlay;
using views::developer::WidgetsPage;
using widgets::containers::KDCard;

// The form's value of a row by its label.
QString row_value(WidgetsPage& page, const char* row) {
  // Looks the label up in `ROWS`, whose index is also the index of the value. A label that is not
  // in the list gives `<no row>`, which cannot be mistaken for the `-` of a row without a value.
  for (std::size_t i = 0; i < WidgetsPage::ROWS.size(); ++i) {
    if (std::string(WidgetsPage::ROWS[i]) == row) return page.value(static_cast<int>(i))->text();
  }
  return QStringLiteral("<no row>");
}

class DeveloperTest : public PageTest {
 protected:
  void TearDown() override {
    // The window goes before the base teardown, so its pages are gone when the fixture beneath
    // them is taken down.
    window_.reset();
    PageTest::TearDown();
  }

  // Builds the window without showing it and keeps it in `window_`. The reference returned points
  // into that window and is good only until `window_` is reset or replaced.
  DeveloperView& open_window() {
    window_ = std::make_unique<views::main_window::MainWindow>(views::page_factories());
    auto* developer = dynamic_cast<DeveloperView*>(window_->page("developer"));
    EXPECT_NE(developer, nullptr);
    return *developer;
  }

  std::unique_ptr<views::main_window::MainWindow> window_;
};

TEST_F(DeveloperTest, TheWindowOpensTheWidgetsPageOnItself) {
  if (!core::Developer::ENABLED) GTEST_SKIP() << "developer tools are switched off";
  DeveloperView& developer = open_window();
  EXPECT_EQ(developer.tools()->count(), 4);
  EXPECT_EQ(developer.tools()->item(2)->text(), "🧩 Widgets");
  EXPECT_EQ(developer.tools()->width(), 220);
  EXPECT_EQ(developer.stack()->currentIndex(), 0);
  // Selecting a row is enough to switch the stack; no click on the list is needed.
  developer.tools()->setCurrentRow(2);
  EXPECT_EQ(developer.stack()->currentWidget(), developer.widgets_page());

  WidgetsPage& page = *developer.widgets_page();
  EXPECT_EQ(page.tree()->headerItem()->text(0), "Widget Tree");
  ASSERT_EQ(page.tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* top = page.tree()->topLevelItem(0);
  EXPECT_EQ(top->text(0), "MainWindow");
  // The item leads back to the very widget it was made for, not merely to one with the same class
  // name.
  EXPECT_EQ(WidgetsPage::widget_of(top), window_.get());
  EXPECT_TRUE(top->isExpanded());
  EXPECT_GT(top->childCount(), 0);
  EXPECT_EQ(row_value(page, "Klasse"), "MainWindow");
  // A top-level window has no parent, which the row shows as a dash.
  EXPECT_EQ(row_value(page, "Parent"), "-");
  EXPECT_EQ(row_value(page, "Größe"), "1600 × 900");
  // `open_window` does not call `show`, so the window is enabled but not visible.
  EXPECT_EQ(row_value(page, "Visible"), "False");
  EXPECT_EQ(row_value(page, "Enabled"), "True");
  EXPECT_EQ(row_value(page, "Layout"), "QMainWindowLayout");
  EXPECT_TRUE(page.pick_button()->isEnabled());
  // Every child object counts, not only widgets.
  page.inspect(window_.get());
  EXPECT_EQ(row_value(page, "Children"), QString::number(window_->children().size()));
}

// The tree holds items for widgets it does not own. A widget can be deleted while its item is
// still listed, and a click on that item then has to give dashes in every row.
TEST_F(DeveloperTest, TreeItemsOfGoneWidgetsShowDashes) {
  QWidget root;
  root.setObjectName("wurzel");
  auto* column = new QVBoxLayout(&root);
  auto* card = new KDCard("Karte", {}, {}, false, &root);
  column->addWidget(card);
  auto* doomed = new QLabel("weg", &root);
  column->addWidget(doomed);
  WidgetsPage page;
  // Only widgets become items: the layout is a child object of `root` too, yet the top item has
  // two children, the card and the label.
  page.populate_tree(&root);
  QTreeWidgetItem* top = page.tree()->topLevelItem(0);
  ASSERT_EQ(top->childCount(), 2);
  EXPECT_EQ(top->child(0)->text(0), "KDCard");
  EXPECT_EQ(top->child(1)->text(0), "QLabel");

  // `itemClicked` is a signal. Calling it runs the connected slots directly, so the page need not
  // be shown or hit with a real click.
  page.tree()->itemClicked(top->child(0), 0);
  EXPECT_EQ(row_value(page, "Klasse"), "KDCard");
  EXPECT_EQ(row_value(page, "Parent"), "QWidget");
  EXPECT_EQ(row_value(page, "Layout"), "QVBoxLayout");
  page.tree()->itemClicked(top, 0);
  EXPECT_EQ(row_value(page, "Objektname"), "wurzel");
  EXPECT_EQ(row_value(page, "Parent"), "-");
  page.tree()->itemClicked(top->child(1), 0);
  // The label was given neither an object name nor a layout, and both rows show a dash for that.
  EXPECT_EQ(row_value(page, "Objektname"), "-");
  EXPECT_EQ(row_value(page, "Layout"), "-");

  // The label's destructor takes it out of `root`, so `root` will not delete it a second time. The
  // tree is not filled again, so its second item now stands for a widget that is gone.
  delete doomed;
  page.tree()->itemClicked(top->child(1), 0);
  for (std::size_t i = 0; i < WidgetsPage::ROWS.size(); ++i) {
    EXPECT_EQ(page.value(static_cast<int>(i))->text(), "-") << WidgetsPage::ROWS[i];
  }
  // No widget: nothing changes.
  page.inspect(card);
  // Inspecting null differs from clicking the item of a deleted widget: the rows keep the card's
  // values and are not reset to dashes.
  page.inspect(nullptr);
  EXPECT_EQ(row_value(page, "Klasse"), "KDCard");
}

// A window with a kit card holding a label, and a plain button outside any kit widget.
class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(600, 400);
    window_->move(100, 100);
    auto* column = new QVBoxLayout(window_.get());
    // Two kit cards are needed: the first with a label inside to climb from, the second as another
    // target for the frame.
    card_ = new KDCard("Tierheim", {}, {}, false, window_.get());
    label_ = new QLabel("Mimi", card_);
    card_->add_widget(label_);
    column->addWidget(card_);
    other_card_ = new KDCard("Pflegestelle", {}, {}, false, window_.get());
    column->addWidget(other_card_);
    plain_ = new QPushButton("Ohne Kit", window_.get());
    column->addWidget(plain_);
    window_->show();
    // Hit tests and real presses need the window on the screen, so the setup waits until it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // A press on the widget's centre, with the pointer there, as the application sees it.
  static void press(QWidget* widget) {
    const QPoint centre = widget->rect().center();
    // The cursor and the event are given the same point, so code that asks for the global position
    // and code that reads the event agree on the widget.
    QCursor::setPos(widget->mapToGlobal(centre));
    QTest::mousePress(widget, Qt::LeftButton, {}, centre);
  }

  // Owns the cards, the label and the button through Qt's parent chain; the raw pointers below are
  // valid as long as this window lives.
  std::unique_ptr<QWidget> window_;
  KDCard* card_ = nullptr;
  KDCard* other_card_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* plain_ = nullptr;
};

// The search starts at the widget itself and climbs its parents. The card resolves to itself, the
// label to the card around it; the button has only the plain window above it, so the result is
// null, as it is for null input.
TEST_F(InspectorTest, ResolvesToTheNearestKitWidget) {
  EXPECT_EQ(WidgetInspector::resolve_widget(label_), card_);
  EXPECT_EQ(WidgetInspector::resolve_widget(card_), card_);
  EXPECT_EQ(WidgetInspector::resolve_widget(plain_), nullptr);
  EXPECT_EQ(WidgetInspector::resolve_widget(nullptr), nullptr);
  EXPECT_EQ(views::developer::class_name(card_), "KDCard");
}

TEST_F(InspectorTest, APressOnALabelInACardReportsTheCard) {
  // Checks the ground the test stands on: if something else covered the label's centre, the press
  // below would prove nothing about labels.
  ASSERT_EQ(QApplication::widgetAt(label_->mapToGlobal(label_->rect().center())), label_);
  WidgetInspector inspector;
  std::vector<QWidget*> picked;
  QSignalSpy stopped(&inspector, &WidgetInspector::stopped);
  inspector.start([&](QWidget* widget) { picked.push_back(widget); });
  EXPECT_TRUE(inspector.enabled());
  press(label_);
  // The callback gets the card, although the press landed on the label.
  EXPECT_EQ(picked, std::vector<QWidget*>({card_}));
  EXPECT_FALSE(inspector.enabled());
  EXPECT_TRUE(inspector.overlay()->isHidden());
  // One pick ends the session: the inspector is off, the overlay hidden and `stopped` sent a
  // single time.
  EXPECT_EQ(stopped.count(), 1);
  // Idle again: the next press is left alone.
  press(label_);
  EXPECT_EQ(picked.size(), 1u);
}

// A press with no kit widget above it still ends the picking and sends `stopped`, but the callback
// is not run. Whoever started the picker must therefore clean up on `stopped`, not in the
// callback.
TEST_F(InspectorTest, NoKitAncestorEndsWithoutCallbackAndSwallowsThePress) {
  QSignalSpy pressed(plain_, &QPushButton::pressed);
  WidgetInspector inspector;
  bool called = false;
  QSignalSpy stopped(&inspector, &WidgetInspector::stopped);
  inspector.start([&](QWidget*) { called = true; });
  press(plain_);
  EXPECT_FALSE(called);
  // The button did not get the press, so picking does not set off the widget under the pointer.
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_FALSE(inspector.enabled());
  EXPECT_EQ(stopped.count(), 1);
  // Without the picker the press arrives.
  press(plain_);
  EXPECT_EQ(pressed.count(), 1);
}

// Counts what the overlay paints.
class PaintCounter final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // The base class returns false, so the event goes on to the overlay; counting does not stop
    // the painting.
    return QObject::eventFilter(watched, event);
  }
  int paints = 0;
};

// Moving between the parts of one card must not repaint the frame. The test takes the paint count
// after the first hover, hovers the same card twice more and expects the same count, then moves to
// the other card and expects a higher one.
TEST_F(InspectorTest, TheFrameFollowsOnlyANewTarget) {
  WidgetInspector inspector;
  inspector.hover(label_);
  EXPECT_TRUE(inspector.overlay()->isHidden());  // idle: nothing moves
  inspector.start([](QWidget*) {});
  WidgetOverlay& overlay = *inspector.overlay();
  PaintCounter counter;
  // Installed before the first hover of the running inspector, so that the first paint is counted
  // too.
  overlay.installEventFilter(&counter);

  inspector.hover(label_);
  EXPECT_EQ(overlay.target(), card_);
  EXPECT_TRUE(overlay.isVisible());
  // The overlay is placed in screen coordinates, hence the mapping of the card's top left corner.
  EXPECT_EQ(overlay.geometry(), QRect(card_->mapToGlobal(QPoint(0, 0)), card_->size()));
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
  // Painting comes through the event loop, not from `hover` itself, so the count has to be waited
  // for.
  ASSERT_TRUE(eventually([&] { return counter.paints > 0; }));
  const int painted = counter.paints;

  inspector.hover(card_);
  inspector.hover(label_);
  // Gives a repaint that was asked for by mistake the chance to arrive; without this the equal
  // count would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, painted);
  EXPECT_EQ(overlay.target(), card_);

  inspector.hover(plain_);  // no kit widget: the frame stays
  EXPECT_EQ(overlay.target(), card_);
  inspector.hover(other_card_);
  EXPECT_EQ(overlay.target(), other_card_);
  EXPECT_EQ(overlay.geometry(), QRect(other_card_->mapToGlobal(QPoint(0, 0)), other_card_->size()));
  ASSERT_TRUE(eventually([&] { return counter.paints > painted; }));

  // The frame: a 3 px outline in RGB(0, 170, 255), inset by 1 px at the top left.
  const QImage picture = overlay.grab().toImage();
  // Two pixels in from the left at half height lies within the left stroke, away from the corners.
  EXPECT_EQ(picture.pixelColor(2, overlay.height() / 2), QColor(0, 170, 255));
  inspector.stop();
  EXPECT_TRUE(overlay.isHidden());
  EXPECT_EQ(overlay.target(), nullptr);
}

// The pick button is off while the inspector runs and has to come back on both ways out: after a
// press that finds nothing, which leaves the rows at their dashes, and after one that finds the
// card, which fills them.
TEST_F(InspectorTest, PickerButtonIsFreedWhenAPickFindsNoKitWidget) {
  WidgetsPage page;
  page.start_inspector();
  EXPECT_FALSE(page.pick_button()->isEnabled());
  EXPECT_TRUE(page.inspector().enabled());
  press(plain_);
  EXPECT_TRUE(page.pick_button()->isEnabled());
  EXPECT_EQ(row_value(page, "Klasse"), "-");

  page.start_inspector();
  press(label_);
  EXPECT_TRUE(page.pick_button()->isEnabled());
  EXPECT_EQ(row_value(page, "Klasse"), "KDCard");
}

TEST_F(DeveloperTest, NavigationReachesTheEventsAndTheLog) {
  if (!core::Developer::ENABLED) GTEST_SKIP() << "developer tools are switched off";
  DeveloperView& developer = open_window();
  window_->change_module("dashboard");
  // The change to the dashboard is the newest event, so it is expected in the last line that is
  // not empty.
  const QStringList events =
      developer.events_page()->view()->toPlainText().split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(events.isEmpty());
  EXPECT_TRUE(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] navigation\\.changed$")
                  .match(events.back())
                  .hasMatch())
      << events.back().toStdString();
  const QStringList log =
      developer.logger_page()->view()->toPlainText().split('\n', Qt::SkipEmptyParts);
  // The same event reaches the log page as a DEBUG line. It is looked for anywhere in the log, as
  // other lines may follow it.
  EXPECT_TRUE(log.contains(
      QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[DEBUG\\] Event: navigation\\.changed$")));
  // A message sent through the bus's `log` is shown bare: no time, and the level passed with it
  // does not appear.
  core::event_bus().log("INFO", "nur die Nachricht");
  EXPECT_EQ(developer.logger_page()->view()->toPlainText().split('\n').back(), "nur die Nachricht");
}

class DiscordSyncTest : public PageTest {
 protected:
  // The table name is joined into the SQL text because a name cannot be bound as a parameter;
  // callers pass literals.
  static std::int64_t count(const char* table) {
    return core::database::DatabaseManager::connection()
        .scalar(std::string("SELECT COUNT(*) FROM ") + table)
        .get<std::int64_t>();
  }
  kd::test::TempDir dir_;
};

TEST_F(DiscordSyncTest, EmptiesBothMirrorTables) {
  const core::database::DiscordRepository repository;
  const core::database::DiscordGuildRecord guild{42, "KavoDrell", std::nullopt, 7};
  repository.insert_server(guild);
  repository.insert_role(guild, {43, "Vorstand", 0xE74C3C, 5, false, true});
  // The second role brings the table to two rows, so emptying it means more than removing a single
  // one.
  repository.insert_role(guild, {44, "@everyone", 0, 0, false, false});
  ASSERT_EQ(count("discord_servers"), 1);
  ASSERT_EQ(count("discord_roles"), 2);

  DiscordPage page;
  page.sync_button()->click();
  EXPECT_EQ(count("discord_servers"), 0);
  EXPECT_EQ(count("discord_roles"), 0);
  EXPECT_EQ(page.log()->toPlainText(), "Starte Synchronisation...\nSynchronisation abgeschlossen.");
}

// A sync that fails stops after its first log line: the closing line is not written and no message
// box is recorded.
TEST_F(DiscordSyncTest, AFailureEndsTheAction) {
  // A database without the mirror tables.
  core::database::ConnectionManager::use_file(dir_.path() / "leer.db");
  DiscordPage page;
  page.sync();
  EXPECT_EQ(page.log()->toPlainText(), "Starte Synchronisation...");
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

}  // namespace
}  // namespace kd::studio::test
