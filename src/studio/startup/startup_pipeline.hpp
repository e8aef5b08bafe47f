#pragma once

// The short, timed start-up sequence after the first-run wizard: four announced steps with a
// progress value, 700 ms apart, then finished. GUI thread only.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <vector>

namespace kd::studio::startup {

struct StartupStep {
  QString text;
  int progress;
};

class StartupPipeline final : public QObject {
  Q_OBJECT
 public:
  static constexpr int STEP_INTERVAL_MS = 700;

  explicit StartupPipeline(QObject* parent = nullptr);

  const std::vector<StartupStep>& steps() const { return steps_; }
  std::size_t index() const { return index_; }

  // Back to the first step; a sequence under way does not continue beside the new one.
  void start();

 Q_SIGNALS:
  void progress_changed(const QString& text, int value);
  void finished();

 private:
  void run_step();

  std::vector<StartupStep> steps_;
  std::size_t index_ = 0;
  QTimer timer_;
};

}  // namespace kd::studio::startup
