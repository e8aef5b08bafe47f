/*
 * Tests the wizard's progress row as a whole and then its parts, the step and the connector line,
 * on their own. For the whole row a table gives the expected state of each step and line; the
 * steps are asked directly, while the lines are judged by the pixels painted in a shown window.
 * The remaining tests cover what happens over time: old steps that are deleted later, the glow
 * that comes and goes, and the animated line.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "studio/effects/kd_glow_effect.hpp"
#include "studio/widgets/navigation/kd_step.hpp"
#include "studio/widgets/navigation/kd_step_connector.hpp"
#include "studio/widgets/navigation/kd_wizard_progress.hpp"

namespace kd::studio::test {
namespace {

using widgets::navigation::KDStep;
using widgets::navigation::KDStepConnector;
using widgets::navigation::KDWizardProgress;

const QStringList kWizard = {"Willkommen", "Verein", "Gründung", "Speicher", "Fertig"};
// Both colours are compared exactly, with the painted pixels of the row and with the connector's
// own colour.
const QColor kActive(0, 184, 148);
const QColor kInactive(82, 92, 112);

enum class State { Inactive, Active, Completed };

// Folds the step's two flags into one value; active is asked first and would win if both were set.
State state_of(const KDStep& step) {
  if (step.active()) return State::Active;
  if (step.completed()) return State::Completed;
  return State::Inactive;
}

// current counts from 0 and may lie past the last step. states has one entry per step and
// active_lines one fewer, as the lines lie between the steps.
struct RowCase {
  const char* name;
  QStringList titles;
  int current;
  std::vector<State> states;
  // Line i joins step i and i + 1.
  std::vector<bool> active_lines;
};

class WizardRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(WizardRowTest, StepsAndLinesFollowTheCurrentStep) {
  const RowCase& c = GetParam();
  KDWizardProgress progress;
  progress.set_steps(c.titles);
  progress.set_current_step(c.current);
  progress.resize(900, 120);
  progress.show();
  // Only a shown window has its layout settled and its lines painted, so the geometry and pixels
  // below depend on this.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));

  const QList<KDStep*> steps = progress.step_widgets();
  // Stops on a mismatch, because the loop uses the same index for steps, titles and states.
  ASSERT_EQ(steps.size(), static_cast<qsizetype>(c.states.size()));
  for (int i = 0; i < steps.size(); ++i) {
    const KDStep& step = *steps.at(i);
    EXPECT_EQ(step.number(), i + 1);
    EXPECT_EQ(step.label()->text(), c.titles.at(i));
    EXPECT_EQ(step.label()->objectName(), "WizardStepLabel");
    const State expected = c.states.at(static_cast<std::size_t>(i));
    EXPECT_EQ(state_of(step), expected) << "step " << i + 1;
    // The cast gives null for a missing effect and for one of another kind, so only the wizard's
    // own glow counts.
    const bool glows = qobject_cast<effects::KDGlowEffect*>(step.circle()->graphicsEffect());
    EXPECT_EQ(glows, expected == State::Active) << "step " << i + 1;
    // Active and inactive circles show the number counted from 1; a completed one shows a check
    // mark in its place.
    switch (expected) {
      case State::Active:
        EXPECT_EQ(step.circle()->objectName(), "WizardStepCircleActive");
        EXPECT_EQ(step.circle()->text(), QString::number(i + 1));
        break;
      case State::Completed:
        EXPECT_EQ(step.circle()->objectName(), "WizardStepCircleCompleted");
        EXPECT_EQ(step.circle()->text(), QStringLiteral("✓"));
        break;
      case State::Inactive:
        EXPECT_EQ(step.circle()->objectName(), "WizardStepCircleInactive");
        EXPECT_EQ(step.circle()->text(), QString::number(i + 1));
        break;
    }
  }

  // Sample each painted line half way between two step centres, at the circles' height.
  const QImage image = progress.grab().toImage();
  // With one line fewer than steps, i + 1 stays in range; the single step has no lines and skips
  // the loop.
  for (std::size_t i = 0; i < c.active_lines.size(); ++i) {
    const QRect left = steps.at(static_cast<int>(i))->geometry();
    const QRect right = steps.at(static_cast<int>(i) + 1)->geometry();
    // geometry() is relative to the parent, so the points match the image only as long as the
    // steps lie directly in the row. Centres at 90 and 270, for example, give x = 180.
    const QPoint middle((left.center().x() + right.center().x()) / 2, left.top() + 22);
    EXPECT_EQ(image.pixelColor(middle), c.active_lines[i] ? kActive : kInactive)
        << "line " << i + 1;
  }
}

// A step before current is completed, the one at current is active, and line i is active when i is
// below current. So 2 gives two completed steps and two active lines, and 5 completes all five
// with none active. The names become part of the test names, which allow only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, WizardRowTest,
    ::testing::Values(RowCase{"first",
                              kWizard,
                              0,
                              {State::Active, State::Inactive, State::Inactive, State::Inactive,
                               State::Inactive},
                              {false, false, false, false}},
                      RowCase{"third",
                              kWizard,
                              2,
                              {State::Completed, State::Completed, State::Active, State::Inactive,
                               State::Inactive},
                              {true, true, false, false}},
                      RowCase{"past_the_end",
                              kWizard,
                              5,
                              {State::Completed, State::Completed, State::Completed,
                               State::Completed, State::Completed},
                              {true, true, true, true}},
                      RowCase{"single", {"Fertig"}, 0, {State::Active}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WizardProgressTest, SetStepsKeepsTheIndexAndOldStepsGoLater) {
  KDWizardProgress progress;
  // Set while there are no steps yet; the index has to wait for them and not be reset to 0.
  progress.set_current_step(1);
  progress.set_steps({"Eins", "Zwei", "Drei"});
  EXPECT_EQ(progress.current_step(), 1);
  QList<KDStep*> steps = progress.step_widgets();
  ASSERT_EQ(steps.size(), 3);
  EXPECT_TRUE(steps.at(0)->completed());
  EXPECT_TRUE(steps.at(1)->active());

  // A change of the current step builds new step widgets, so pointers fetched earlier go stale;
  // QPointer turns null once the old step is really deleted.
  QPointer<KDStep> old = steps.at(1);
  progress.set_current_step(2);
  EXPECT_FALSE(old.isNull());  // deleted by the event loop, not at once
  EXPECT_FALSE(progress.step_widgets().contains(old.data()));
  // Deferred deletions are not carried out by plain event processing outside a running loop, so
  // they are sent by name.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  // The active step's glow is a new effect after each change.
  EXPECT_TRUE(progress.step_widgets().at(2)->active());
}

TEST(StepTest, StateChangesRenameTheCircleAndMoveTheGlow) {
  KDStep step(3, "Gründung");
  EXPECT_EQ(step.circle()->size(), QSize(42, 42));
  EXPECT_GE(step.label()->minimumWidth(), 90);
  step.set_active();
  QPointer<QGraphicsEffect> glow = step.circle()->graphicsEffect();
  ASSERT_FALSE(glow.isNull());
  step.set_completed();
  // Unlike the replaced steps, the glow goes at once: Qt deletes an effect as soon as it is taken
  // off its widget.
  EXPECT_TRUE(glow.isNull());
  EXPECT_EQ(step.circle()->graphicsEffect(), nullptr);
  step.set_inactive();
  EXPECT_EQ(step.circle()->objectName(), "WizardStepCircleInactive");
  EXPECT_FALSE(step.active());
  EXPECT_FALSE(step.completed());
}

TEST(StepConnectorTest, ColourRunsFromInactiveToActiveWithTheProgress) {
  KDStepConnector connector;
  EXPECT_EQ(connector.height(), 14);
  EXPECT_EQ(connector.color(), kInactive);
  connector.set_progress(0.5);
  // Half way for each channel: (82 + 0) / 2 = 41, (92 + 184) / 2 = 138, (112 + 148) / 2 = 130.
  EXPECT_EQ(connector.color(), QColor(41, 138, 130));
  connector.set_progress(1.0);
  EXPECT_EQ(connector.color(), kActive);
  // Values above 1 are cut to 1, so the colour cannot run past the active one.
  connector.set_progress(7.0);
  EXPECT_DOUBLE_EQ(connector.get_progress(), 1.0);
  EXPECT_EQ(connector.property("progress").toDouble(), 1.0);
}

TEST(StepConnectorTest, CompletingAnimatesAndInactiveKeepsTheProgress) {
  KDStepConnector connector;
  connector.set_completed();
  // The flag is set at once, while the progress follows over 350 ms and cannot have arrived before
  // the event loop runs.
  EXPECT_TRUE(connector.completed());
  ASSERT_NE(connector.animation(), nullptr);
  EXPECT_EQ(connector.animation()->duration(), 350);
  EXPECT_EQ(connector.animation()->state(), QAbstractAnimation::Running);
  EXPECT_LT(connector.get_progress(), 1.0);
  // Runs the event loop until the animation arrives; 3000 ms leaves room for a slow machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return connector.get_progress() == 1.0; }, 3000));
  // Takes back the flag only; the progress reached stays at 1.
  connector.set_inactive();
  EXPECT_FALSE(connector.completed());
  EXPECT_DOUBLE_EQ(connector.get_progress(), 1.0);
}

}  // namespace
}  // namespace kd::studio::test
