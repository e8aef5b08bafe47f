/*
 * Moves widgets and changes their opacity through Qt property animations that are children of the
 * widget. A fixed object name per kind is the only record of them: starting looks up the
 * predecessor by it, the getters the current one. Since the names differ, a slide and a fade can
 * overlap.
 */
#include "studio/animations/animation_service.hpp"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace kd::studio::animations {

namespace {

constexpr const char* kSlideName = "kdSlideAnimation";
constexpr const char* kFadeName = "kdFadeAnimation";

QPropertyAnimation* find_animation(const QWidget* widget, const char* name) {
  if (widget == nullptr) return nullptr;
  // Without the direct-children option, a container could get the animation of a widget inside it.
  return widget->findChild<QPropertyAnimation*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void release_previous(QWidget* widget, const char* name) {
  if (QPropertyAnimation* previous = find_animation(widget, name)) {
    previous->stop();
    // deleteLater leaves the object a child until the event loop runs; nameless, it can't be found
    // in place of its successor.
    previous->setObjectName(QString());
    previous->deleteLater();
  }
}

}  // namespace

void AnimationService::slide_widget(QWidget* widget, const QPoint& start, const QPoint& end,
                                    int duration) {
  if (widget == nullptr) return;
  release_previous(widget, kSlideName);
  auto* animation = new QPropertyAnimation(widget, "pos", widget);
  animation->setObjectName(QLatin1String(kSlideName));
  animation->setDuration(duration);
  animation->setStartValue(start);
  animation->setEndValue(end);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  // The default policy keeps a finished animation, so slide_animation returns it until the next
  // slide.
  animation->start();
}

void AnimationService::fade_widget(QWidget* widget, double start, double end, int duration) {
  if (widget == nullptr) return;
  release_previous(widget, kFadeName);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);  // deletes whatever effect the widget wore before
  }
  // The effect is the target, but the widget is the parent, because find_animation searches the
  // widget's children.
  auto* animation = new QPropertyAnimation(effect, "opacity", widget);
  animation->setObjectName(QLatin1String(kFadeName));
  animation->setDuration(duration);
  animation->setStartValue(start);
  animation->setEndValue(end);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->start();
}

QPropertyAnimation* AnimationService::slide_animation(const QWidget* widget) {
  return find_animation(widget, kSlideName);
}

QPropertyAnimation* AnimationService::fade_animation(const QWidget* widget) {
  return find_animation(widget, kFadeName);
}

}  // namespace kd::studio::animations
