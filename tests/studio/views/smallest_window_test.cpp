#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_fixture.hpp"
#include "finance/finance_fixture.hpp"
#include "link/offline_cache.hpp"
#include "studio/colour_contrast.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/chat/chat_dashboard.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/dashboard/dashboard.hpp"
#include "studio/views/documents/document_service.hpp"
#include "studio/views/documents/documents_dashboard.hpp"
#include "studio/views/drellfeed/drellfeed_dashboard.hpp"
#include "studio/views/encyclopedia/animal_editor.hpp"
#include "studio/views/encyclopedia/encyclopedia_dashboard.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/logs/logs_dashboard.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/media/media_dashboard.hpp"
#include "studio/views/members/member_view.hpp"
#include "studio/views/notifications/notifications_dashboard.hpp"
#include "studio/views/onboarding/onboarding_view.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"
#include "studio/views/settings/settings_dashboard.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "studio/views/workflows/governance_panel.hpp"
#include "studio/views/workflows/operations_panel.hpp"
#include "studio/views/workflows/partnership_panel.hpp"
#include "studio/views/workflows/planning_panel.hpp"
#include "studio/views/workflows/status_report_panel.hpp"
#include "studio/views/workflows/todo_dialog.hpp"
#include "studio/views/workflows/todo_panel.hpp"
#include "studio/views/workflows/workflow_dashboard.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::main_window::MainWindow;

// What a user cannot read whole: a label, button or tab whose text is wider than the room it has
// (or, wrapped, taller), a table header narrower than its title, or any of them standing partly
// outside what its parents show (except inside a scroll area, which scrolls it into sight).
class CutTexts {
 public:
  void check(QWidget& root, const QString& where) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      if (label->wordWrap()) {
        if (label->height() + 1 < label->heightForWidth(label->width())) {
          add(where, label, QStringLiteral("zu niedrig"));
        }
      } else if (label->width() + 1 < label->sizeHint().width() &&
                 label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
        add(where, label, QStringLiteral("zu schmal"));
      }
      clipped(where, label);
    }
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || button->text().isEmpty()) continue;
      if (text_room(*button) < text_width(*button)) {
        add(where, button,
            QStringLiteral("zu schmal: ") + QString::number(text_room(*button)) +
                QStringLiteral(" für ") + QString::number(text_width(*button)));
      }
      clipped(where, button);
    }
    for (QTabBar* bar : root.findChildren<QTabBar*>()) {
      if (!bar->isVisible()) continue;
      for (int tab = 0; tab < bar->count(); ++tab) {
        if (!bar->isTabVisible(tab)) continue;
        const QRect rect = bar->tabRect(tab);
        if (rect.width() + 1 < tab_width(*bar, tab) || rect.right() > bar->width()) {
          found_.insert(where + QStringLiteral(": Reiter „") + shown(bar->tabText(tab)) +
                        QStringLiteral("“ abgeschnitten: ") + QString::number(rect.width()) +
                        QStringLiteral(" für ") + QString::number(tab_width(*bar, tab)) +
                        (rect.right() > bar->width() ? QStringLiteral(", außerhalb") : QString()));
        }
      }
    }
    // A page (or a part of it) in a scroll area may scroll downwards, never sideways: what stands
    // beyond the right edge is not seen.
    for (QScrollArea* area : root.findChildren<QScrollArea*>()) {
      if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) {
        scrolling_.insert(where.section(QStringLiteral(" › "), 0, 0));
      }
      if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0) {
        found_.insert(where + QStringLiteral(": rollt seitwärts um ") +
                      QString::number(area->horizontalScrollBar()->maximum()) +
                      QStringLiteral(" px"));
      }
    }
    for (QHeaderView* header : root.findChildren<QHeaderView*>()) {
      if (!header->isVisible() || header->orientation() != Qt::Horizontal) continue;
      for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section)) continue;
        // A title that starts in sight and runs past the table's right edge.
        const int left = header->sectionViewportPosition(section);
        if (left >= 0 && left < header->width() &&
            left + header->sectionSize(section) > header->width()) {
          found_.insert(where + QStringLiteral(": Spaltenkopf „") +
                        header->model()->headerData(section, Qt::Horizontal).toString() +
                        QStringLiteral("“ ragt über den Rand der Tabelle"));
        }
        if (header->sectionSize(section) + 1 < header->sectionSizeHint(section)) {
          found_.insert(where + QStringLiteral(": Spaltenkopf „") +
                        header->model()->headerData(section, Qt::Horizontal).toString() +
                        QStringLiteral("“ ") + QString::number(header->sectionSize(section)) +
                        QStringLiteral(" statt ") +
                        QString::number(header->sectionSizeHint(section)) + QStringLiteral(" px"));
        }
      }
    }
  }

  // The page as it opens, then every tab of its tab widgets in turn (nested ones as well).
  template <class Settle>
  void visit(QWidget& root, const QString& where, const Settle& settle) {
    check(root, where);
    for (QTabWidget* tabs : root.findChildren<QTabWidget*>()) {
      if (!tabs->isVisible() || inner_tabs(root, *tabs)) continue;
      const int shown = tabs->currentIndex();
      for (int tab = 0; tab < tabs->count(); ++tab) {
        if (tab == shown || !tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab)) continue;
        tabs->setCurrentIndex(tab);
        settle();
        visit(*tabs->widget(tab), where + QStringLiteral(" › ") + tabs->tabText(tab), settle);
      }
      tabs->setCurrentIndex(shown);
      settle();
      // The first tab's inner tabs, now that it shows again.
      if (shown >= 0) {
        for (QTabWidget* inner : tabs->widget(shown)->findChildren<QTabWidget*>()) {
          if (inner->isVisible() && !inner_tabs(*tabs->widget(shown), *inner)) {
            visit(*tabs->widget(shown), where + QStringLiteral(" › ") + tabs->tabText(shown),
                  settle);
            break;
          }
        }
      }
    }
  }

  const std::set<QString>& found() const { return found_; }
  // The pages with a part that scrolls downwards (a scroll area taller than its view).
  const std::set<QString>& scrolling() const { return scrolling_; }

 private:
  // A tab widget inside another one below root: visited with the tab that holds it.
  static bool inner_tabs(const QWidget& root, const QTabWidget& tabs) {
    for (const QWidget* up = tabs.parentWidget(); up != nullptr && up != &root;
         up = up->parentWidget()) {
      if (qobject_cast<const QTabWidget*>(up) != nullptr) return true;
    }
    return false;
  }

  // What the tab needs for its whole text, as the tab bar measures it.
  static int tab_width(const QTabBar& bar, int tab) {
    QStyleOptionTab option;
    option.initFrom(&bar);
    option.shape = bar.shape();
    option.text = bar.tabText(tab);
    option.icon = bar.tabIcon(tab);
    const int space = bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, &bar);
    const int icon = option.icon.isNull() ? 0 : bar.iconSize().width() + 4;
    const QSize contents(bar.fontMetrics().horizontalAdvance(shown(option.text)) + icon + space,
                         bar.fontMetrics().height());
    return bar.style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, &bar).width();
  }

  // A button's or tab's text as drawn: "&&" is one "&", a single "&" marks the mnemonic.
  static QString shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(1), QLatin1Char('&'));
  }

  static int text_width(const QAbstractButton& button) {
    int width = button.fontMetrics().horizontalAdvance(shown(button.text()));
    if (!button.icon().isNull()) width += button.iconSize().width() + 4;
    return width;
  }

  // The width the style leaves for the text (and icon) inside the button.
  static int text_room(const QAbstractButton& button) {
    QStyle* style = button.style();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
      QStyleOptionButton option;
      option.initFrom(push);
      option.text = push->text();
      option.icon = push->icon();
      option.iconSize = push->iconSize();
      return style->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
    }
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (qobject_cast<const QCheckBox*>(&button) != nullptr) {
      return style->subElementRect(QStyle::SE_CheckBoxContents, &option, &button).width();
    }
    if (qobject_cast<const QRadioButton*>(&button) != nullptr) {
      return style->subElementRect(QStyle::SE_RadioButtonContents, &option, &button).width();
    }
    return button.contentsRect().width();
  }

  void clipped(const QString& where, QWidget* widget) {
    QRect rect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
          area != nullptr && area->viewport() == up) {
        return;  // scrolled into sight
      }
      const QRect shown(up->mapTo(widget->window(), QPoint(0, 0)), up->size());
      if (!shown.contains(rect)) {
        add(where, widget, QStringLiteral("ragt aus dem sichtbaren Bereich"));
        return;
      }
      if (up->isWindow()) return;
    }
  }

  void add(const QString& where, QWidget* widget, const QString& why) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    found_.insert(where + QStringLiteral(": „") + text.left(60) + QStringLiteral("“ ") + why +
                  QStringLiteral(" (") + QString::number(widget->width()) + QStringLiteral(" px)"));
  }

  std::set<QString> found_;
  std::set<QString> scrolling_;
};

class SmallestWindowTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    fs::remove_all(link::OfflineCache::root());
    serve_whole_window();
  }
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    FinanceTest::TearDown();
  }

  // Waits for what the page loads: its tasks, its panels' tasks, its service's answers.
  void settle_page(QWidget* page) {
    using namespace views;
    const auto tasks_of = [](QWidget* widget) -> common::PageTasks* {
      if (auto* p = dynamic_cast<common::LoadAndChangePage*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<RemoteWorkspace*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<finance::FinanceDashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<chat::ChatDashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<dashboard::Dashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<logs::LogsDashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<media::MediaDashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<members::MemberView*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<notifications::NotificationsDashboard*>(widget)) {
        return &p->tasks();
      }
      if (auto* p = dynamic_cast<onboarding::OnboardingView*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<settings::SettingsDashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<workflows::WorkflowDashboard*>(widget)) return &p->tasks();
      if (auto* p = dynamic_cast<campaigns::CampaignPanel*>(widget)) return &p->tasks();
      return nullptr;
    };
    std::vector<common::PageTasks*> all;
    if (common::PageTasks* own = tasks_of(page)) all.push_back(own);
    for (QWidget* child : page->findChildren<QWidget*>()) {
      if (common::PageTasks* inner = tasks_of(child)) all.push_back(inner);
    }
    if (auto* centre = dynamic_cast<workflows::WorkflowDashboard*>(page)) {
      for (common::PageTasks* panel :
           {&centre->governance_panel()->tasks(), &centre->planning_panel()->todo_panel()->tasks(),
            &centre->planning_panel()->calendar_panel()->tasks(),
            &centre->operations_panel()->tasks(), &centre->partnership_panel()->tasks(),
            &centre->status_report_panel()->tasks()}) {
        all.push_back(panel);
      }
    }
    for (common::PageTasks* tasks : all) EXPECT_TRUE(settle(*tasks));
    if (auto* documents = dynamic_cast<documents::DocumentsDashboard*>(page)) {
      EXPECT_TRUE(eventually([&] { return documents->service().idle(); }));
    }
    if (auto* encyclopedia = dynamic_cast<encyclopedia::EncyclopediaDashboard*>(page)) {
      EXPECT_TRUE(eventually([&] { return encyclopedia->species_list()->count() == 3; }));
    }
    if (auto* social = dynamic_cast<drellfeed::DrellFeedDashboard*>(page)) {
      EXPECT_TRUE(eventually([&] { return social->accounts_table()->rowCount() == 3; }));
    }
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  }

  // The window of an administrator with every capability, on the theme.
  void open_window(const char* theme) {
    // The member's own choice: the theme the pages see as the current one.
    sign_in_server({"*"}, {"admin"});
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->resize(1200, 700);
    window_->show();
  }

  // Opens, in the sidebar's order, every page it offers the signed-in administrator and hands
  // each to `visit` once it has loaded.
  void visit_pages(const std::function<void(const QString& key, QWidget* page)>& visit) {
    for (const auto& [key, factory] : views::page_factories()) {
      static_cast<void>(factory);
      auto* button = window_->sidebar()->button(key);
      if (button == nullptr || button->isHidden()) continue;
      window_->change_module(key);
      QWidget* page = window_->page(key);
      ASSERT_NE(page, nullptr) << key.toStdString();
      settle_page(page);
      visit(key, page);
    }
  }

  std::unique_ptr<MainWindow> window_;
};

// What cannot stand whole at the smallest window in the pages' own layout, and what it does
// instead. The test checks that each still does so, and that it still has to (should the page's
// own layout fit one day, the test says so).
//
// - Finance and the workflow centre: their tab titles need more than the row holds. Every tab
//   stays in sight (no scroll arrows that hide the last ones); the longest titles lose their end
//   ("…") and carry the whole title as tooltip. At 1440 px all titles are whole.
// - Encyclopedia: its seven list buttons stand in two columns below the species list, in their
//   order. In one row (the page's own layout) they need more than the list's third of the
//   window, also at 1440 px.
// - Pages that scroll downwards: the dashboard, the encyclopedia's editor, the media library, the
//   roles, permissions and settings pages are scroll pages at every size. At the smallest window
//   three more scroll a part of them instead of cutting it: the Discord centre's channel
//   properties, the document centre's detail pane beside its table, the workflow centre's
//   association status report.
const char* const kScrollPages[] = {"dashboard",   "encyclopedia", "media",
                                    "permissions", "roles",        "settings"};
const char* const kScrollingAt1200[] = {"discord", "documents", "workflows"};

struct ShortenedTabs {
  const char* page;
  std::vector<const char*> titles;
};
const ShortenedTabs kShortenedTabsAt1200[] = {
    {"finance", {"Spenden & Fördermittel 5.3", "Belege & Monatsabschluss"}},
    {"workflows",
     {"Automatische Vorgänge", "Sitzungen & Beschlüsse", "Kooperationen & Anfragen",
      "Vereinsstatus & Export"}},
};

// At the smallest window (and at 1440 × 900) every page, and every tab of it, shows each label,
// button, tab and column header whole, in the dark default theme and the light one; apart from
// the exceptions above, which are checked for what they do instead.
TEST_F(SmallestWindowTest, EveryPageShowsEveryTextWhole) {
  for (const char* theme : {"kavodrell", "artic"}) {
    for (const QSize size : {QSize(1200, 700), QSize(1440, 900)}) {
      SCOPED_TRACE(std::string(theme) + " " + std::to_string(size.width()));
      open_window(theme);
      window_->resize(size);
      CutTexts cuts;
      visit_pages([&](const QString& key, QWidget* page) {
        cuts.visit(*page, key, [&] { settle_page(page); });
      });
      std::set<QString> found = cuts.found();
      if (size.width() == 1200) {
        for (const ShortenedTabs& exception : kShortenedTabsAt1200) {
          window_->change_module(QString::fromLatin1(exception.page));
          QWidget* page = window_->page(QString::fromLatin1(exception.page));
          settle_page(page);
          // The page's own row of tabs: the first tab widget below it.
          QTabBar* bar = page->findChild<QTabWidget*>()->tabBar();
          for (const char* title : exception.titles) {
            const QString whole = QString::fromUtf8(title);
            const QString prefix = QString::fromLatin1(exception.page) +
                                   QStringLiteral(": Reiter „") + whole + QStringLiteral("“");
            const auto cut = std::find_if(found.begin(), found.end(), [&](const QString& entry) {
              return entry.startsWith(prefix);
            });
            // Still too long for the row, still in sight, the whole title at hand.
            EXPECT_NE(cut, found.end()) << "whole now: " << whole.toStdString();
            if (cut != found.end()) found.erase(cut);
            int tab = 0;
            while (tab < bar->count() && bar->tabToolTip(tab) != whole) ++tab;
            ASSERT_LT(tab, bar->count()) << whole.toStdString();
            EXPECT_LE(bar->tabRect(tab).right(), bar->width()) << whole.toStdString();
          }
        }
      }
      std::string report;
      for (const QString& cut : found) report += cut.toStdString() + "\n";
      EXPECT_TRUE(found.empty()) << report;
      std::set<QString> scrolling;
      for (const char* page : kScrollPages) scrolling.insert(QString::fromLatin1(page));
      if (size.width() == 1200) {
        for (const char* page : kScrollingAt1200) scrolling.insert(QString::fromLatin1(page));
      }
      EXPECT_EQ(cuts.scrolling(), scrolling);

      // The encyclopedia's list buttons: one row of them is wider than the list.
      window_->change_module(QStringLiteral("encyclopedia"));
      auto* encyclopedia = dynamic_cast<views::encyclopedia::EncyclopediaDashboard*>(
          window_->page(QStringLiteral("encyclopedia")));
      ASSERT_NE(encyclopedia, nullptr);
      settle_page(encyclopedia);
      int row = 0;
      for (QPushButton* each : {encyclopedia->new_button(), encyclopedia->history_button(),
                                encyclopedia->compare_button(), encyclopedia->restore_button(),
                                encyclopedia->delete_button(), encyclopedia->migration_button(),
                                encyclopedia->sync_button()}) {
        row += each->sizeHint().width() + 6;
      }
      EXPECT_GT(row, encyclopedia->species_list()->width());
      window_.reset();
      core::SessionManager::logout();
    }
  }
}

// Every page's title (its largest text) stands out from the ground it is drawn on, in both
// themes: at least 3:1, as large text needs.
TEST_F(SmallestWindowTest, PageTitlesStandOutOnTheirGround) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    open_window(theme);
    visit_pages([&](const QString& key, QWidget* page) {
      const QImage picture = window_->grab().toImage();
      for (QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const QFontInfo font(label->font());
        // Large text: from 24 px, or 18.66 px bold.
        if (font.pixelSize() < 24 && !(font.pixelSize() >= 19 && font.bold())) continue;
        // The ground: the pixel just inside the label's top left corner, where no glyph stands.
        const QPoint corner = label->mapTo(window_.get(), label->contentsRect().topLeft());
        const QColor ground = picture.pixelColor(corner);
        const QColor text = label->palette().color(QPalette::WindowText);
        EXPECT_GE(contrast(text, ground), 3.0)
            << key.toStdString() << ": " << label->text().toStdString() << " "
            << text.name().toStdString() << " on " << ground.name().toStdString();
      }
    });
    window_.reset();
    core::SessionManager::logout();
  }
}

// Pictures to look at: every page at the smallest window and at 1440 × 900, dark and light.
TEST_F(SmallestWindowTest, PicturesOfEveryPage) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    open_window(theme);
    visit_pages([&](const QString& key, QWidget* page) {
      // The chat with its messages rather than the empty view.
      if (auto* chat = dynamic_cast<views::chat::ChatDashboard*>(page)) {
        chat->conversation_list()->setCurrentRow(0);
        settle_page(chat);
      }
      for (const QSize size : {QSize(1200, 700), QSize(1440, 900)}) {
        EXPECT_TRUE(fs::exists(
            grab(*window_,
                 "window-" + key.toStdString() + "-" + std::to_string(size.width()) + "-" + theme,
                 size)));
      }
      window_->resize(1200, 700);
    });
    // The views the pictures above do not show: the journal, the social hub's connections, a
    // species' media in the encyclopedia's editor; and the to-do form of a stored to-do.
    const auto views_of = [&](const char* key) { return window_->page(QString::fromLatin1(key)); };
    const std::vector<std::pair<std::string, std::function<void()>>> views = {
        {"finance-journal",
         [&] {
           auto* finance = dynamic_cast<views::finance::FinanceDashboard*>(views_of("finance"));
           finance->tabs()->setCurrentWidget(finance->journal());
         }},
        {"drellfeed-connections",
         [&] {
           auto* social =
               dynamic_cast<views::drellfeed::DrellFeedDashboard*>(views_of("drellfeed"));
           social->tabs()->setCurrentWidget(social->accounts_table()->parentWidget());
         }},
        {"encyclopedia-media",
         [&] {
           auto* encyclopedia =
               dynamic_cast<views::encyclopedia::EncyclopediaDashboard*>(views_of("encyclopedia"));
           encyclopedia->species_list()->setCurrentRow(0);
           encyclopedia->editor()->navigation()->setCurrentRow(5);
         }},
    };
    for (const auto& [name, show] : views) {
      const QString key = QString::fromStdString(name.substr(0, name.find('-')));
      window_->change_module(key);
      settle_page(window_->page(key));
      show();
      settle_page(window_->page(key));
      for (const QSize size : {QSize(1200, 700), QSize(1440, 900)}) {
        EXPECT_TRUE(fs::exists(grab(
            *window_, "window-" + name + "-" + std::to_string(size.width()) + "-" + theme, size)));
      }
    }
    {
      views::workflows::todos::TodoDialog todo(
          {Json{{"id", "tierpflege"}, {"label", "Tierpflege"}}},
          Json{{"id", "t-1"},
               {"title", "Futterspende abholen"},
               {"area", "tierpflege"},
               {"route", "finance"},
               {"priority", "high"}});
      EXPECT_TRUE(fs::exists(grab(todo, std::string("todo-dialog-") + theme, todo.minimumSize())));
    }
    window_.reset();
    core::SessionManager::logout();
  }
}

}  // namespace
}  // namespace kd::studio::test
