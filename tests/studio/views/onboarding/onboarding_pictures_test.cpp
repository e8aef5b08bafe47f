/*
 * Renders each page of the setup wizard inside the real main window and saves a picture of it,
 * once per theme. One test drives the wizard like a user, filling fields and pressing next, and
 * calls grab between the moves with a name made of page and theme. The page transition is replaced
 * by an immediate one and the loading timer is stopped, so every picture shows a settled state.
 * Apart from two checks, the result is meant for the eye.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../page_test.hpp"
#include "core/database/database_manager.hpp"
#include "core/system/paths.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/onboarding/onboarding_pages.hpp"
#include "studio/views/onboarding/onboarding_view.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/navigation/kd_wizard_progress.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using views::onboarding::OnboardingView;

// Pictures to look at: every page of the wizard in the built main window, in the dark default
// theme and a light one, with the founder page's error line and the loading sequence under way.
class OnboardingPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    // The window goes first, so no widget is alive when the theme returns to the default for the
    // tests that follow.
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  std::unique_ptr<views::main_window::MainWindow> window_;
};

TEST_F(OnboardingPicturesTest, WizardPages) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    window_ = std::make_unique<views::main_window::MainWindow>(views::page_factories());
    auto* view = dynamic_cast<OnboardingView*>(window_->page("onboarding"));
    ASSERT_NE(view, nullptr);
    // Without the fade, go_next() returns with the new page already on top, and the grab right
    // after it cannot catch a half-faded one.
    view->set_transition([](QStackedWidget* stack, widgets::navigation::KDWizardProgress* progress,
                            int index, std::function<void()> switched) {
      stack->setCurrentIndex(index);
      progress->set_current_step(index);
      switched();
    });
    window_->change_module("onboarding");
    const std::string suffix = std::string("-") + theme;
    grab(*window_, "onboarding-welcome" + suffix);

    view->go_next();
    view->association_page()->name_field()->setText("Pfotenhilfe Ostholstein e.V.");
    view->association_page()->location_field()->setText("Eutin");
    view->association_page()->description_field()->setPlainText(
        "Wir vermitteln Katzen, Hunde und Kleintiere aus Not in ein neues Zuhause.");
    grab(*window_, "onboarding-association" + suffix);

    view->go_next();
    auto* founder = view->founder_page();
    founder->username_field()->setText("anna");
    founder->display_name_field()->setText("Anna Vorstand");
    founder->email_field()->setText("anna@pfotenhilfe.example");
    founder->password_field()->setText("Katze#2026");
    founder->repeat_field()->setText("Katze#2025");
    view->go_next();  // refused: the repetition differs
    grab(*window_, "onboarding-founder-error" + suffix);
    // With both passwords equal again, the next press leaves the founder page; otherwise all later
    // pictures would show the wrong page.
    founder->repeat_field()->setText("Katze#2026");

    view->go_next();
    grab(*window_, "onboarding-storage" + suffix);
    view->go_next();
    EXPECT_EQ(view->stack()->currentIndex(), 4);
    grab(*window_, "onboarding-finish" + suffix);
    grab(*window_, "onboarding-finish-small" + suffix, QSize(1200, 700));

    view->start_loading();
    // Stopping the timer keeps a tick from replacing the 45 percent set by hand before the picture
    // is taken.
    view->loading_timer()->stop();
    view->loading_page()->set_progress(45, QStringLiteral("Benutzer werden eingerichtet..."));
    grab(*window_, "onboarding-loading" + suffix);
    // Destroying the window here means the next round's theme is set with no window open, and its
    // wizard starts with empty fields.
    window_.reset();
  }
}

}  // namespace
}  // namespace kd::studio::test
