#pragma once

// The frameless cover shown while the start-up pipeline runs: the whale mark, the title, the
// current step and a progress bar that rises smoothly and never moves back.

#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace kd::studio::startup {

class StartupPipeline;

class LoadingOverlay final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int ANIMATION_STEP_MS = 8;

  explicit LoadingOverlay(QWidget* parent = nullptr);

  QLabel* status() const { return status_; }
  QProgressBar* progress() const { return progress_; }

  void start(StartupPipeline& pipeline);
  // Shows the text and animates the bar towards the value.
  void on_progress(const QString& text, int value);

 Q_SIGNALS:
  void finished();

 private:
  void animate_step();

  QLabel* status_;
  QProgressBar* progress_;
  QTimer animation_;
  int target_ = 0;
};

}  // namespace kd::studio::startup
