#pragma once

// A stand-alone connector line between wizard steps whose colour runs from the inactive to the
// active colour with its progress.

#include <QColor>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace kd::studio::widgets::navigation {

class KDStepConnector final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double progress READ get_progress WRITE set_progress)
 public:
  static constexpr QRgb INACTIVE = 0xFF525C70;  // RGB 82, 92, 112
  static constexpr QRgb ACTIVE = 0xFF00B894;    // RGB 0, 184, 148

  explicit KDStepConnector(QWidget* parent = nullptr);

  // Marks it completed and runs the progress from 0.0 to 1.0 in 350 ms.
  void set_completed();
  // Clears completed; the progress stays.
  void set_inactive();
  void animate_completed();

  double get_progress() const { return progress_; }
  // Kept within 0.0 to 1.0; repaints.
  void set_progress(double progress);
  bool completed() const { return completed_; }

  // Each channel: inactive + (active - inactive) * progress, cut to a whole number.
  QColor color() const;
  QPropertyAnimation* animation() const { return animation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool completed_ = false;
  double progress_ = 0.0;
  QPointer<QPropertyAnimation> animation_;
};

}  // namespace kd::studio::widgets::navigation
