/*
 * Runs the campaigns page in a real main window against a scripted server and checks what it
 * shows, when it asks the server, and what happens when the answers stall or a panel goes away.
 * The window tests prepare the server and the session first; switching to the page then starts
 * each panel's first load in the background, so results are read only after the panels have
 * settled. The last test needs no window: it opens single panels and destroys them from inside
 * their own forms and prompts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../page_test.hpp"
#include "casework_test.hpp"
#include "link/remote_config.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/campaigns/animal_case_panel.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/campaigns/campaigns_dashboard.hpp"
#include "studio/views/campaigns/foster_adoption_panel.hpp"
#include "studio/views/campaigns/impact_projects_panel.hpp"
#include "studio/views/campaigns/operations_center_panel.hpp"
#include "studio/views/campaigns/rescue_planning_panel.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::campaigns::CampaignsDashboard;
using views::main_window::MainWindow;

// Owns the main window for one test. The scripted answers and the session have to be in place
// before open_window(), because the first loads start inside it.
class CampaignsDashboardTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    // The window goes first, and its panels with it, so that none of them is alive while the base
    // fixture takes down its own state.
    window_.reset();
    PageTest::TearDown();
  }

  // The window with every page, and the casework page opened in it (building sends nothing).
  CampaignsDashboard& open_window() {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    // Null when the page under this name has another type. EXPECT_NE is used because the ASSERT
    // macros return without a value, which a function returning a reference can't do.
    auto* page = dynamic_cast<CampaignsDashboard*>(window_->page("campaigns"));
    EXPECT_NE(page, nullptr);
    for (views::campaigns::CampaignPanel* panel : page->panels()) EXPECT_FALSE(panel->busy());
    EXPECT_EQ(boxes_, std::vector<QString>{});
    window_->change_module("campaigns");
    return *page;
  }

  // Waits for the panels one after another and stops at the first that does not settle. Later ones
  // may still be running then, so callers end the test on false.
  bool settle_panels(CampaignsDashboard& page) {
    for (views::campaigns::CampaignPanel* panel : page.panels()) {
      if (!settle(panel->tasks())) return false;
    }
    return true;
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(CampaignsDashboardTest, ThePageHoldsTheTabsAndNeitherShowingNorSwitchingLoads) {
  server_.on("GET", "/v1/animal-cases", FakeResponse::json(200, {{"animals", Json::array()}}));
  server_.on("GET", "/v1/rescue-planning", FakeResponse::json(200, {{"missions", Json::array()}}));
  server_.on("GET", "/v1/foster-adoption", FakeResponse::json(200));
  server_.on("GET", "/v1/impact-projects", FakeResponse::json(200));
  server_.on("GET", "/v1/operations-center", FakeResponse::json(200));
  // Permission to read animals is enough here for all six tabs and all five kinds of request:
  // nothing is hidden or held back from this user.
  sign_in_server({"animals.read"});
  CampaignsDashboard& page = open_window();
  ASSERT_TRUE(settle_panels(page));
  EXPECT_FALSE(page.has_refresh());
  EXPECT_FALSE(page.has_apply_filter());
  QStringList labels;
  for (int index = 0; index < page.tabs()->count(); ++index)
    labels.append(page.tabs()->tabText(index));
  // "&&" shows as "&".
  EXPECT_EQ(labels,
            QStringList({"Tier- && Fallakten", "Rettungseinsätze", "Pflegestellen && Vermittlung",
                         "Projekte && Wirkung", "Operations Center", "Vernetzte Arbeit"}));
  EXPECT_EQ(page.tabs()->currentIndex(), 0);
  EXPECT_EQ(page.tabs()->widget(2), page.foster_panel());
  EXPECT_EQ(page.tabs()->widget(3), page.impact_panel());
  EXPECT_EQ(page.tabs()->widget(4), page.operations_panel());
  // The last tab holds a bare label and no panel, which is why six tabs make only five kinds of
  // request.
  auto* network = qobject_cast<QLabel*>(page.tabs()->widget(5));
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->text(), CampaignsDashboard::NETWORK_TEXT);
  EXPECT_EQ(network->textFormat(), Qt::PlainText);
  // The animal panel's load, and the foster panel's, which reads the animals for its choices.
  EXPECT_EQ(server_.requests_to("GET", "/v1/animal-cases").size(), 2u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/rescue-planning").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/foster-adoption").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/impact-projects").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/operations-center").size(), 1u);

  server_.clear_requests();
  window_->navigate_with_context("campaigns", Json{{"module", "campaigns"}, {"query", "Luna"}});
  for (int index = 1; index < page.tabs()->count(); ++index) page.tabs()->setCurrentIndex(index);
  // A repeated load would run in the background, so it gets time to reach the server before the
  // request lists are read.
  ASSERT_TRUE(settle_panels(page));
  EXPECT_EQ(window_->current_page(), QString("campaigns"));
  EXPECT_EQ(page.tabs()->currentIndex(), 5);
  for (const char* path : {"/v1/animal-cases", "/v1/rescue-planning", "/v1/foster-adoption",
                           "/v1/impact-projects", "/v1/operations-center"}) {
    EXPECT_TRUE(server_.requests_to("GET", path).empty()) << path;
  }
}

TEST_F(CampaignsDashboardTest, WithoutAStoredSessionTheWindowOpensAndEachPanelWarnsOnce) {
  sign_in_server({"*"});
  link::RemoteControlConfig::load().clear_session();
  CampaignsDashboard& page = open_window();
  ASSERT_TRUE(settle_panels(page));
  const QString text = "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.";
  std::vector<QString> ours;
  for (const QString& box : boxes_) {
    for (views::campaigns::CampaignPanel* panel : page.panels()) {
      // Other pages of the window may show boxes too, so a box counts only when it starts with a
      // panel's load title, which can differ from the tab's label.
      if (box.startsWith(panel->load_title() + ": ")) ours.push_back(box);
    }
  }
  // The loads may finish in any order, and sorting makes the comparison independent of it. A panel
  // that warned twice would add a sixth entry and fail.
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<QString>{"Operations Center: " + text,
                                        "Pflegestellen & Vermittlung: " + text,
                                        "Projekte & Wirkung: " + text, "Rettungseinsätze: " + text,
                                        "Tier- und Fallakten: " + text}));
  EXPECT_EQ(page.animal_panel()->animal_list()->count(), 0);
  EXPECT_EQ(page.rescue_panel()->mission_list()->count(), 0);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CampaignsDashboardTest, ASlowServerHoldsUpNeitherTheWindowNorItsClosing) {
  server_.on("GET", "/v1/animal-cases", hanging(FakeResponse::json(200)));
  server_.on("GET", "/v1/rescue-planning", hanging(FakeResponse::json(200)));
  server_.on("GET", "/v1/foster-adoption", hanging(FakeResponse::json(200)));
  server_.on("GET", "/v1/impact-projects", hanging(FakeResponse::json(200)));
  server_.on("GET", "/v1/operations-center", hanging(FakeResponse::json(200)));
  sign_in_server({"*"});
  const auto started = std::chrono::steady_clock::now();
  CampaignsDashboard& page = open_window();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  for (views::campaigns::CampaignPanel* panel : page.panels()) EXPECT_TRUE(panel->busy());
  // Every first load waits for its answer.
  ASSERT_TRUE(kd::test::eventually(
      [this] {
        // The pause between two tries only sleeps and runs no Qt events, so the requests have to
        // leave without help from this thread's event loop.
        for (const char* path : {"/v1/animal-cases", "/v1/rescue-planning", "/v1/foster-adoption",
                                 "/v1/impact-projects", "/v1/operations-center"}) {
          if (server_.requests_to("GET", path).empty()) return false;
        }
        return true;
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, std::chrono::seconds(5),
      "every first load"));
  const auto closing = std::chrono::steady_clock::now();
  // Destroys the window while the first loads are still unanswered; a destructor that waited for
  // the answers would break the limit below.
  window_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// A panel's action that opens a form or prompts: the panel made, and the action run on it.
struct PanelSite {
  const char* name;
  std::function<std::unique_ptr<views::campaigns::CampaignPanel>()> open;
  std::function<void(views::campaigns::CampaignPanel&)> act;
  // The prompts answered before the one the panel goes in.
  int texts_before = 0;
};

// Makes a site from a panel class and one of its methods. Panel is deduced from the method
// pointer, so the method has to be declared in that class itself: an inherited one would give the
// base class.
template <class Panel>
PanelSite panel_site(const char* name, void (Panel::*action)(), int texts_before = 0) {
  return PanelSite{
      name, [] { return std::unique_ptr<views::campaigns::CampaignPanel>(new Panel()); },
      [action](views::campaigns::CampaignPanel& panel) { (static_cast<Panel&>(panel).*action)(); },
      texts_before};
}

// A panel may go inside any of its forms and prompts (the window closed meanwhile): the form goes
// with it, nothing of the panel is touched afterwards and nothing is sent.
using CampaignPanelsClosedInsideTest = CaseworkTest;
TEST_F(CampaignPanelsClosedInsideTest, APanelClosedInsideAFormOrPromptLeavesNothingBehind) {
  using namespace views::campaigns;
  const std::vector<PanelSite> sites = {
      panel_site("Tierprofil", &AnimalCasePanel::create_animal),
      panel_site("Fallakte", &AnimalCasePanel::create_case),
      panel_site("Pflegestelle", &FosterAdoptionPanel::save_own_home),
      panel_site("Interessent", &FosterAdoptionPanel::create_applicant),
      panel_site("Projekt", &ImpactProjectsPanel::create_project),
      panel_site("Hinweis", &OperationsCenterPanel::create_alarm),
      // The reference's prompt: its Cancel is an empty reference, but not when the panel went.
      panel_site("Übergabe", &OperationsCenterPanel::create_handoff, 2),
      panel_site("Einsatz", &RescuePlanningPanel::create_mission),
  };
  sign_in_server({"*"});
  std::unique_ptr<CampaignPanel> panel;
  int asked = 0;
  int texts = 0;
  int texts_before = 0;
  // Answers Accepted although the form is gone with its panel, so the action can't go by the
  // result alone and has to notice that its panel no longer exists.
  on_dialog_ = [&](QDialog&) {
    ++asked;
    panel.reset();
    return int(QDialog::Accepted);
  };
  dialogs::Prompts::set_text_handler(
      [&](const dialogs::Prompts::TextRequest&) -> std::optional<QString> {
        // Counts the prompts of the current site. With texts_before at 2, the first two are
        // answered and the third takes the panel away; at 0, the first one does.
        if (++texts > texts_before) {
          ++asked;
          panel.reset();
        }
        return QStringLiteral("Katzenhaus");
      });
  for (const PanelSite& site : sites) {
    SCOPED_TRACE(site.name);
    asked = 0;
    texts = 0;
    texts_before = site.texts_before;
    panel = site.open();
    site.act(*panel);
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    // Exactly one: 0 means that the action never asked, 2 that it went on to another form or
    // prompt after its panel was gone.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(panel, nullptr);
  }
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

}  // namespace
}  // namespace kd::studio::test
