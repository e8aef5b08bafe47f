#pragma once

// One step indicator of a wizard: a numbered circle over a title. Its state shows in the circle's
// object name, which the theme's style sheet styles.

#include <QString>
#include <QWidget>

class QLabel;

namespace kd::studio::widgets::navigation {

class KDStep final : public QWidget {
  Q_OBJECT
 public:
  KDStep(int number, const QString& title, QWidget* parent = nullptr);

  // The circle shows the number, is named WizardStepCircleActive and glows.
  void set_active();
  // The circle shows "✓", loses its effect and is named WizardStepCircleCompleted.
  void set_completed();
  // The circle shows the number, loses its effect and is named WizardStepCircleInactive.
  void set_inactive();
  // Re-polishes circle and label so that a new object name takes effect.
  void refresh_style();

  int number() const { return number_; }
  const QString& title() const { return title_; }
  bool active() const { return active_; }
  bool completed() const { return completed_; }
  QLabel* circle() const { return circle_; }
  QLabel* label() const { return label_; }

 private:
  int number_;
  QString title_;
  bool active_ = false;
  bool completed_ = false;
  QLabel* circle_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace kd::studio::widgets::navigation
