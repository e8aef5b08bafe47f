/*
 * Plays a fixed list of steps on a single-shot timer that each step arms again. The first step is
 * emitted inside start(), so receivers must be connected before it. After the fourth step the
 * timer fires once more, finds no step left and emits finished, about 2.8 seconds after the start.
 */
#include "studio/startup/startup_pipeline.hpp"

namespace kd::studio::startup {

StartupPipeline::StartupPipeline(QObject* parent)
    : QObject(parent),
      steps_{{QStringLiteral("KavoDrell Studio wird vorbereitet..."), 15},
             {QStringLiteral("Benutzersitzung wird gestartet..."), 40},
             {QStringLiteral("Dashboard wird initialisiert..."), 70},
             {QStringLiteral("KavoDrell ist bereit..."), 100}} {
  timer_.setSingleShot(true);
  timer_.setInterval(STEP_INTERVAL_MS);
  connect(&timer_, &QTimer::timeout, this, &StartupPipeline::run_step);
}

void StartupPipeline::start() {
  timer_.stop();
  index_ = 0;
  run_step();
}

void StartupPipeline::run_step() {
  if (index_ >= steps_.size()) {
    Q_EMIT finished();
    return;
  }
  const StartupStep step = steps_[index_];
  ++index_;
  timer_.start();
  Q_EMIT progress_changed(step.text, step.progress);
}

}  // namespace kd::studio::startup
