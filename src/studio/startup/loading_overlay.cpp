/*
 * Draws the start-up cover and turns the pipeline's coarse progress jumps into a smooth bar.
 * start() resets the bar and hands over to the pipeline; its progress signals arrive in
 * on_progress(), which sets a target, and a repeating timer then moves the bar one point per tick
 * until the target is met. The pipeline's finished signal is passed on as the overlay's own,
 * without waiting for the bar.
 */
#include "studio/startup/loading_overlay.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "studio/startup/startup_pipeline.hpp"

namespace kd::studio::startup {

LoadingOverlay::LoadingOverlay(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      status_(new QLabel(QStringLiteral("KavoDrell wird vorbereitet..."), this)),
      progress_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("LoadingOverlay"));
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(80, 80, 80, 80);
  column->addStretch();
  auto* whale = new QLabel(QStringLiteral("🐋"), this);
  whale->setAlignment(Qt::AlignCenter);
  column->addWidget(whale);
  auto* title = new QLabel(QStringLiteral("KavoDrell Studio"), this);
  title->setObjectName(QStringLiteral("LoadingTitle"));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  status_->setAlignment(Qt::AlignCenter);
  column->addWidget(status_);
  column->addSpacing(25);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setAlignment(Qt::AlignCenter);
  column->addWidget(progress_);
  column->addStretch();

  animation_.setInterval(ANIMATION_STEP_MS);
  connect(&animation_, &QTimer::timeout, this, &LoadingOverlay::animate_step);
}

void LoadingOverlay::start(StartupPipeline& pipeline) {
  animation_.stop();
  target_ = 0;
  progress_->setValue(0);
  // Unique: starting twice with one pipeline must not deliver each step twice.
  connect(&pipeline, &StartupPipeline::progress_changed, this, &LoadingOverlay::on_progress,
          Qt::UniqueConnection);
  connect(&pipeline, &StartupPipeline::finished, this, &LoadingOverlay::finished,
          Qt::UniqueConnection);
  // This comes last because the pipeline emits its first step inside start(): the reset and the
  // connections must already be in place.
  pipeline.start();
}

void LoadingOverlay::on_progress(const QString& text, int value) {
  status_->setText(text);
  // A repeated or lower value changes the text but leaves the target alone.
  if (progress_->value() >= value) return;
  target_ = value;
  if (!animation_.isActive()) animation_.start();
}

void LoadingOverlay::animate_step() {
  // From 0 to 15 takes 15 ticks of 8 ms, about 120 ms; the next tick stops the timer.
  if (progress_->value() >= target_) {
    animation_.stop();
    return;
  }
  progress_->setValue(progress_->value() + 1);
}

}  // namespace kd::studio::startup
