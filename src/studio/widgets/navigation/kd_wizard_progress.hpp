#pragma once

// The row of step indicators above a wizard, with painted lines between the steps: active up to
// the current step. Every change rebuilds all steps.

#include <QList>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

namespace kd::studio::widgets::navigation {

class KDStep;

class KDWizardProgress final : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb INACTIVE = 0xFF525C70;  // RGB 82, 92, 112
  static constexpr QRgb ACTIVE = 0xFF00B894;    // RGB 0, 184, 148

  explicit KDWizardProgress(QWidget* parent = nullptr);

  void set_steps(const QStringList& steps);
  // Called by the page transition after its fade.
  Q_INVOKABLE void set_current_step(int index);
  // Replaces every step (the old ones are deleted by the event loop): below the current index
  // completed, at it active, above it inactive.
  void refresh();

  const QStringList& steps() const { return steps_; }
  int current_step() const { return current_step_; }
  // The steps now in the row, in order.
  QList<KDStep*> step_widgets() const;
  QHBoxLayout* row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList steps_;
  int current_step_ = 0;
  QHBoxLayout* row_ = nullptr;
};

}  // namespace kd::studio::widgets::navigation
