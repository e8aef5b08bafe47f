/*
 * Leads the user through five wizard pages and then a loading page; the controller holds the
 * entered data and the current step, and the stack only shows it. A press on "Weiter →" validates
 * the shown page, saves it into the controller's data, moves the controller and starts a
 * transition. On the finish page the same press hashes the founder's password on the flow, stores
 * the account and plays the timed loading sequence. The guards transitioning_, loading_ and the
 * flow's busy state keep presses out meanwhile.
 */
#include "studio/views/onboarding/onboarding_view.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <string>

#include "studio/animations/page_transition.hpp"
#include "studio/views/onboarding/onboarding_pages.hpp"
#include "studio/widgets/navigation/kd_wizard_progress.hpp"

namespace kd::studio::views::onboarding {

namespace {

struct LoadingStep {
  int progress;
  const char* status;
};

constexpr LoadingStep kLoadingSteps[] = {
    {20, "Einstellungen werden gespeichert..."},
    {45, "Benutzer werden eingerichtet..."},
    {70, "Module werden geladen..."},
    {100, "KavoDrell Studio wird gestartet..."},
};
constexpr int kLoadingStepCount = static_cast<int>(std::size(kLoadingSteps));

const QString& setup_title() {
  static const QString title = QStringLiteral("Einrichtung");
  return title;
}

common::FlowOptions setup_flow() {
  common::FlowOptions options;
  options.threads = 1;
  options.lead = QStringLiteral("Die Einrichtung konnte nicht abgeschlossen werden:");
  return options;
}

void page_transition(QStackedWidget* stack, widgets::navigation::KDWizardProgress* progress,
                     int index, std::function<void()> switched) {
  animations::PageTransition::transition(stack, progress, index, std::move(switched));
}

}  // namespace

OnboardingView::OnboardingView(QWidget* parent)
    : main_window::StudioPage(parent),
      transition_(page_transition),
      flow_(this, setup_title(), setup_flow()) {
  setObjectName(QStringLiteral("OnboardingView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(30, 20, 30, 20);
  column->setSpacing(10);

  progress_ = new widgets::navigation::KDWizardProgress(this);
  progress_->set_steps(progress_titles());
  progress_->set_current_step(0);
  column->addWidget(progress_);

  stack_ = new QStackedWidget(this);
  welcome_ = new WelcomePage(stack_);
  association_ = new AssociationPage(stack_);
  founder_ = new FounderPage(stack_);
  storage_ = new StoragePage(stack_);
  finish_ = new FinishPage(stack_);
  loading_page_ = new LoadingPage(stack_);
  // The order is a contract: switch_to uses the numeric value of OnboardingState as the stack
  // index, finish_index() counts from the end (6 - 2 = 4) and LOADING_PAGE is 5. Adding or moving
  // a page here needs all three to agree.
  for (QWidget* page : std::initializer_list<QWidget*>{welcome_, association_, founder_, storage_,
                                                       finish_, loading_page_}) {
    stack_->addWidget(page);
  }
  column->addWidget(stack_, 1);

  auto* buttons = new QHBoxLayout();
  back_ = new QPushButton(QStringLiteral("← Zurück"), this);
  back_->setEnabled(false);
  next_ = new QPushButton(QStringLiteral("Weiter →"), this);
  next_->setProperty("primary", true);
  for (QPushButton* button : {back_, next_}) {
    button->setMinimumSize(150, 42);
    button->setCursor(Qt::PointingHandCursor);
  }
  buttons->addWidget(back_);
  buttons->addStretch(1);
  buttons->addWidget(next_);
  column->addLayout(buttons);

  connect(back_, &QPushButton::clicked, this, &OnboardingView::go_back);
  connect(next_, &QPushButton::clicked, this, &OnboardingView::go_next);
  // Both off while the founder's password is hashed; back only past the first page.
  flow_.add_button(next_);
  flow_.add_button(back_, [this] { return controller_.current() != OnboardingState::WELCOME; });
  flow_.apply_gates();
  // Before the box: no wait cursor stands over it.
  flow_.set_on_failure([this](const QString&) { set_wait_cursor(false); });

  loading_timer_ = new QTimer(this);
  loading_timer_->setInterval(LOADING_STEP_MS);
  connect(loading_timer_, &QTimer::timeout, this, &OnboardingView::loading_tick);
}

OnboardingView::~OnboardingView() {
  // A hash still being made is broken off; its outcome never arrives.
  set_wait_cursor(false);
  flow_.shutdown();
}

void OnboardingView::set_wait_cursor(bool waiting) {
  // Qt stacks override cursors, so each set needs exactly one restore. The flag lets the
  // destructor and the failure handler both ask for false without taking away a cursor that was
  // set elsewhere.
  if (waiting == wait_cursor_) return;
  wait_cursor_ = waiting;
  if (waiting) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void OnboardingView::set_loading_interval(int milliseconds) {
  loading_timer_->setInterval(milliseconds);
}

void OnboardingView::set_transition(Transition transition) {
  // An empty function would throw when switch_to calls it, so it stands for the default.
  transition_ = transition ? std::move(transition) : Transition(page_transition);
}

OnboardingPage* OnboardingView::shown_page() const {
  return qobject_cast<OnboardingPage*>(stack_->currentWidget());
}

int OnboardingView::finish_index() const { return stack_->count() - 2; }

void OnboardingView::go_next() {
  // The stack changes pages only after the fade: until then the shown page is still the one the
  // controller left, and a press would pass the new page without its check.
  if (transitioning_ || loading_ || flow_.busy()) return;
  OnboardingPage* page = shown_page();
  if (page == nullptr || !page->validate()) return;
  // Saved before the finish check, so the last page's input also reaches the data that finish()
  // uses.
  page->save(controller_.data());
  if (stack_->currentIndex() == finish_index()) {
    finish();
    return;
  }
  controller_.next();
  switch_to(controller_.current());
}

void OnboardingView::go_back() {
  // Going back while the hash is made would let the user edit a password whose old hash is about
  // to be stored.
  if (transitioning_ || loading_ || flow_.busy()) return;
  controller_.previous();
  switch_to(controller_.current());
}

void OnboardingView::switch_to(OnboardingState step) {
  const int index = static_cast<int>(step);
  if (index == finish_index()) finish_->update_summary(controller_.data());
  // After the controller has moved: the gate of back_ asks for its current step.
  flow_.apply_gates();
  next_->setText(index == finish_index() ? QStringLiteral("🚀 Studio starten")
                                         : QStringLiteral("Weiter →"));
  // Set before the call, because a transition may run the callback at once. Set afterwards, the
  // flag would then stay true and block both buttons for good.
  transitioning_ = true;
  transition_(stack_, progress_, index, [this] { after_switch(); });
}

void OnboardingView::after_switch() { transitioning_ = false; }

void OnboardingView::finish() {
  // An account that is already stored needs no new hash, so a retry goes straight to complete().
  if (controller_.stored_founder()) {
    complete(std::string());
    return;
  }
  // The password's hash takes about half a second: it is made on the page's flow, the account is
  // stored on this thread, which owns the local database.
  set_wait_cursor(true);
  flow_.call(
      [password = controller_.data().password] {
        return OnboardingController::hash_password(password);
      },
      [this](const std::string& password_hash) {
        set_wait_cursor(false);
        complete(password_hash);
      });
}

void OnboardingView::complete(const std::string& password_hash) {
  bool finished = false;
  try {
    finished = controller_.finish(password_hash);
  } catch (const std::exception& error) {
    return fail(QString::fromUtf8(error.what()));
  } catch (...) {
    return fail(QStringLiteral("Unbekannter Fehler."));
  }
  if (finished) start_loading();
}

void OnboardingView::fail(const QString& failure) {
  // finish() can fail after the account was stored. The founder page is then told to keep that
  // account, and the next try skips the hash.
  if (const auto& stored = controller_.stored_founder()) {
    founder_->keep_stored_account(QString::fromStdString(*stored));
  }
  flow_.warn(failure);
}

void OnboardingView::start_loading() {
  if (loading_) return;
  loading_ = true;
  progress_->hide();
  back_->hide();
  next_->hide();
  stack_->setCurrentIndex(LOADING_PAGE);
  loading_step_ = 0;
  loading_page_->set_progress(kLoadingSteps[0].progress,
                              QString::fromUtf8(kLoadingSteps[0].status));
  loading_timer_->start();
}

// start_loading has already shown the first step, so the ticks handle the other three and the end.
// At 500 ms the page shows 20 at the start, 45 at 500 ms, 70 at 1000 and 100 at 1500; the tick at
// 2000 raises loading_step_ to 4 and ends the sequence. loading_ stays true, so go_next and
// go_back remain ignored.
void OnboardingView::loading_tick() {
  ++loading_step_;
  if (loading_step_ < kLoadingStepCount) {
    const LoadingStep& step = kLoadingSteps[loading_step_];
    loading_page_->set_progress(step.progress, QString::fromUtf8(step.status));
    return;
  }
  loading_timer_->stop();
  Q_EMIT completed();
}

}  // namespace kd::studio::views::onboarding
