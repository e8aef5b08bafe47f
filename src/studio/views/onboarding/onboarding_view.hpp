#pragma once

// The first-run wizard (page key "onboarding", no sidebar button): the progress row, the stack of
// the six pages and the row of "← Zurück" and "Weiter →". Forward takes a page's input only after
// it validated and saved it; back keeps what was typed. A successful finish plays the loading
// sequence and then emits completed(), upon which the main window runs its start-up sequence.

#include <QString>

#include <functional>

#include <string>

#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/onboarding/onboarding_controller.hpp"

class QPushButton;
class QStackedWidget;
class QTimer;

namespace kd::studio::widgets::navigation {
class KDWizardProgress;
}

namespace kd::studio::views::onboarding {

class AssociationPage;
class FinishPage;
class FounderPage;
class LoadingPage;
class OnboardingPage;
class StoragePage;
class WelcomePage;

class OnboardingView final : public main_window::StudioPage {
  Q_OBJECT
 public:
  // The loading sequence's four steps lie this far apart; completed() follows one interval after
  // the fourth (2000 ms after the start).
  static constexpr int LOADING_STEP_MS = 500;
  static constexpr int LOADING_PAGE = 5;

  // How the stack reaches another page: calls `switched` once the page is shown. By default the
  // page transition of the design system (fade out, switch after 180 ms, fade in).
  using Transition =
      std::function<void(QStackedWidget* stack, widgets::navigation::KDWizardProgress* progress,
                         int index, std::function<void()> switched)>;

  explicit OnboardingView(QWidget* parent = nullptr);
  ~OnboardingView() override;

  // "Weiter →", and "🚀 Studio starten" on the finish page. Ignored while a transition runs, the
  // founder's password is being hashed or the loading sequence plays.
  void go_next();
  // "← Zurück": neither validates nor saves the page being left. Ignored as go_next is.
  void go_back();
  // Hides the navigation, shows the loading page at once and plays the four steps.
  void start_loading();

  // For tests: the loading interval, and a transition of their own.
  void set_loading_interval(int milliseconds);
  void set_transition(Transition transition);

  OnboardingController& controller() { return controller_; }
  // The founder's password hash is made here (tests wait for it).
  common::PageTasks& tasks() { return flow_.tasks(); }
  bool transitioning() const { return transitioning_; }
  bool loading() const { return loading_; }

  widgets::navigation::KDWizardProgress* progress_row() const { return progress_; }
  QStackedWidget* stack() const { return stack_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* next_button() const { return next_; }
  QTimer* loading_timer() const { return loading_timer_; }
  WelcomePage* welcome_page() const { return welcome_; }
  AssociationPage* association_page() const { return association_; }
  FounderPage* founder_page() const { return founder_; }
  StoragePage* storage_page() const { return storage_; }
  FinishPage* finish_page() const { return finish_; }
  LoadingPage* loading_page() const { return loading_page_; }

 private:
  OnboardingPage* shown_page() const;
  // The finish position: the pages in the stack less two.
  int finish_index() const;
  void switch_to(OnboardingState step);
  void after_switch();
  // The finish: the founder's password hash on the tasks, then complete() on this thread.
  void finish();
  void complete(const std::string& password_hash);
  void fail(const QString& failure);
  void set_wait_cursor(bool waiting);
  void loading_tick();

  OnboardingController controller_;
  Transition transition_;
  widgets::navigation::KDWizardProgress* progress_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QTimer* loading_timer_ = nullptr;
  WelcomePage* welcome_ = nullptr;
  AssociationPage* association_ = nullptr;
  FounderPage* founder_ = nullptr;
  StoragePage* storage_ = nullptr;
  FinishPage* finish_ = nullptr;
  LoadingPage* loading_page_ = nullptr;
  bool transitioning_ = false;
  bool loading_ = false;
  // Whether this view set the wait cursor (while the hash is made).
  bool wait_cursor_ = false;
  int loading_step_ = 0;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::onboarding
