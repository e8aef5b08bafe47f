/*
 * Runs the studio's animations on real widgets under a Qt event loop: fixed durations, the glow
 * effect, fades, slides and the page transition that builds on the fades. An animation is started
 * through a static call and then looked up again by its widget, so the tests inspect the one
 * currently registered. A page transition finishes later, so its tests pump events and then read
 * the stack, a recording indicator and a callback counter. The moc include at the end is needed
 * because StepRecorder declares Q_OBJECT in a .cpp file.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTest>

#include <memory>

#include "studio/animations/animation_service.hpp"
#include "studio/animations/page_transition.hpp"
#include "studio/effects/kd_glow_effect.hpp"

namespace kd::studio::test {
namespace {

using animations::AnimationService;
using animations::Motion;
using animations::PageTransition;

TEST(MotionTest, NamedDurations) {
  EXPECT_EQ(Motion::NORMAL, 220);
  EXPECT_EQ(Motion::PAGE, 280);
  EXPECT_EQ(Motion::GLOW, 180);
}

TEST(GlowEffectTest, EvenHaloWithDefaults) {
  effects::KDGlowEffect glow;
  EXPECT_EQ(glow.color(), QColor(23, 155, 255));
  EXPECT_EQ(glow.blurRadius(), 24);
  EXPECT_EQ(glow.offset(), QPointF(0, 0));
  effects::KDGlowEffect custom(QColor(0, 184, 148), 12);
  EXPECT_EQ(custom.blurRadius(), 12);
  EXPECT_EQ(custom.offset(), QPointF(0, 0));
}

TEST(FadeTest, SecondFadeReusesTheEffectAndStartsFromTheGivenValue) {
  QWidget widget;
  AnimationService::fade_widget(&widget, 1.0, 0.2);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  ASSERT_NE(effect, nullptr);
  // A QPointer becomes null when its object is destroyed, which lets the last check see that the
  // first fade was deleted.
  QPointer<QPropertyAnimation> first = AnimationService::fade_animation(&widget);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first->duration(), Motion::NORMAL);
  EXPECT_EQ(first->easingCurve().type(), QEasingCurve::InOutQuad);
  EXPECT_EQ(first->targetObject(), effect);
  // Lets the first fade run part of its 220 ms. Its opacity then lies between 1.0 and 0.2, so a
  // value below 0.1 later on can only come from a restart at 0.
  QTest::qWait(60);

  AnimationService::fade_widget(&widget, 0.0, 1.0, 500);
  EXPECT_EQ(widget.graphicsEffect(), effect);
  QPropertyAnimation* second = AnimationService::fade_animation(&widget);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.data());
  EXPECT_EQ(second->startValue().toDouble(), 0.0);
  EXPECT_EQ(second->state(), QAbstractAnimation::Running);
  EXPECT_LT(effect->opacity(), 0.1);  // started over from 0, not from where the first one was
  // Delivers pending deleteLater calls by hand, as no event loop is running at this point.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());  // the earlier fade is released
}

TEST(FadeTest, FadeReplacesAGlow) {
  QLabel widget("Schritt");
  QPointer<effects::KDGlowEffect> glow = new effects::KDGlowEffect();
  // The widget owns its one graphics effect and deletes it when another is installed, so the fade
  // turns this pointer null.
  widget.setGraphicsEffect(glow);
  AnimationService::fade_widget(&widget, 0.0, 1.0);
  EXPECT_TRUE(glow.isNull());
  EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect()), nullptr);
}

TEST(SlideTest, SlideMovesWithOutCubicAndReplacesTheEarlierSlide) {
  QWidget parent;
  parent.resize(400, 300);
  auto* child = new QWidget(&parent);
  AnimationService::slide_widget(child, QPoint(0, 0), QPoint(100, 40));
  QPointer<QPropertyAnimation> first = AnimationService::slide_animation(child);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first->duration(), Motion::PAGE);
  EXPECT_EQ(first->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_EQ(first->propertyName(), "pos");

  AnimationService::slide_widget(child, QPoint(100, 40), QPoint(10, 10), 50);
  // If the earlier slide is already deleted, data() is null and the check still demands that a new
  // slide exists.
  EXPECT_NE(AnimationService::slide_animation(child), first.data());
  EXPECT_TRUE(QTest::qWaitFor([child] { return child->pos() == QPoint(10, 10); }, 3000));
}

// Records what the page transition tells its indicator.
class StepRecorder final : public QObject {
  Q_OBJECT
 public:
  // Q_INVOKABLE makes the method callable by name, for a caller that knows the indicator only as a
  // QObject.
  Q_INVOKABLE void set_current_step(int index) { steps.append(index); }
  QList<int> steps;
};

class PageTransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first page added becomes the current one, so each test starts at index 0.
    for (int i = 0; i < 3; ++i) stack_.addWidget(new QLabel(QString::number(i)));
  }
  QStackedWidget stack_;
  StepRecorder recorder_;
};

TEST_F(PageTransitionTest, SwitchesAfterTheGlowDelayThenMovesTheIndicator) {
  int called = 0;
  PageTransition::transition(&stack_, &recorder_, 2, [&called] { ++called; });
  EXPECT_EQ(stack_.currentIndex(), 0);  // the switch waits for the fade-out
  EXPECT_NE(AnimationService::fade_animation(stack_.widget(0)), nullptr);
  // No events run between this wait and the checks below, so the indicator and the callback must
  // be served in the same pass as the switch.
  ASSERT_TRUE(QTest::qWaitFor([this] { return stack_.currentIndex() == 2; }, 3000));
  EXPECT_EQ(recorder_.steps, QList<int>({2}));
  EXPECT_EQ(called, 1);
  auto* fade_in = AnimationService::fade_animation(stack_.widget(2));
  ASSERT_NE(fade_in, nullptr);
  EXPECT_EQ(fade_in->duration(), Motion::NORMAL);
  EXPECT_EQ(fade_in->startValue().toDouble(), 0.0);
}

TEST_F(PageTransitionTest, SameIndexFadesAgainAndStillReports) {
  int called = 0;
  PageTransition::transition(&stack_, &recorder_, 0, [&called] { ++called; });
  // The index stays 0 here, so only the callback can tell that the transition is over.
  ASSERT_TRUE(QTest::qWaitFor([&called] { return called == 1; }, 3000));
  EXPECT_EQ(stack_.currentIndex(), 0);
  EXPECT_EQ(recorder_.steps, QList<int>({0}));
  EXPECT_EQ(called, 1);
}

TEST_F(PageTransitionTest, TwoQuickTransitionsBothSwitchAndTheLastDecides) {
  PageTransition::transition(&stack_, &recorder_, 1);
  // 60 ms is shorter than the 180 ms glow delay, so the second call arrives while the first switch
  // is still pending.
  QTest::qWait(60);
  PageTransition::transition(&stack_, &recorder_, 2);
  ASSERT_TRUE(QTest::qWaitFor([this] { return recorder_.steps.size() == 2; }, 3000));
  EXPECT_EQ(recorder_.steps, QList<int>({1, 2}));
  EXPECT_EQ(stack_.currentIndex(), 2);
}

TEST_F(PageTransitionTest, IndicatorOrStackThatIsGoneIsSkipped) {
  auto indicator = std::make_unique<StepRecorder>();
  int called = 0;
  PageTransition::transition(&stack_, indicator.get(), 1, [&called] { ++called; });
  // Destroys the indicator while the switch is pending; the page change and the callback must
  // still come.
  indicator.reset();
  ASSERT_TRUE(QTest::qWaitFor([&called] { return called == 1; }, 3000));
  EXPECT_EQ(stack_.currentIndex(), 1);
  EXPECT_EQ(called, 1);

  auto stack = std::make_unique<QStackedWidget>();
  stack->addWidget(new QLabel("a"));
  PageTransition::transition(stack.get(), &recorder_, 0, [&called] { ++called; });
  stack.reset();
  // Nothing is expected to happen, so there is no condition to wait for; 180 + 80 = 260 ms
  // outlasts the delay. The counter keeps the 1 from the first half.
  QTest::qWait(Motion::GLOW + 80);
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(recorder_.steps.isEmpty());
}

}  // namespace
}  // namespace kd::studio::test

#include "animation_test.moc"
