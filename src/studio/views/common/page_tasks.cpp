#include "studio/views/common/page_tasks.hpp"

#include "core/logging/logger.hpp"

namespace kd::studio::views::common {

namespace detail {

void log_failed_delivery(const QString& key) {
  core::Logger::error("Seitenaufgabe " + key.toStdString() +
                      ": die Anzeige des Ergebnisses ist fehlgeschlagen.");
}

}  // namespace detail

PageTasks::PageTasks(int threads) : receiver_(std::make_unique<QObject>()), pool_(threads) {}

PageTasks::~PageTasks() { shutdown(); }

bool PageTasks::busy(const QString& key) const {
  const auto found = keys_.find(key);
  return found != keys_.end() && (found->second.running > 0 || !found->second.waiting.empty());
}

void PageTasks::shutdown() {
  pool_.shutdown();
  // Outcomes the workers posted before they ended go with their receiver.
  receiver_.reset();
  keys_.clear();
  pending_ = 0;
}

bool PageTasks::submit(const QString& key, TaskMode mode, Job job) {
  if (!receiver_) return false;
  KeyState& state = keys_[key];
  switch (mode) {
    case TaskMode::SingleFlight:
      if (state.running > 0 || !state.waiting.empty()) return false;
      break;
    case TaskMode::Queued:
      if (state.running > 0 || !state.waiting.empty()) {
        state.waiting.push_back(std::move(job));
        ++pending_;
        return true;
      }
      break;
    case TaskMode::NewestOnly:
      break;
  }
  start(key, mode == TaskMode::NewestOnly, std::move(job));
  return true;
}

void PageTasks::start(const QString& key, bool newest_only, Job job) {
  KeyState& state = keys_[key];
  const unsigned long long generation = ++state.generation;
  ++state.running;
  ++pending_;
  QObject* receiver = receiver_.get();
  pool_.start([this, receiver, key, generation, newest_only, job = std::move(job)]() mutable {
    std::function<void()> deliver = job();
    // The receiver outlives this job: shutdown() waits for the pool before it lets it go.
    link::deliver(receiver, [this, key, generation, newest_only, deliver = std::move(deliver)] {
      finish(key, generation, newest_only, deliver);
    });
  });
}

void PageTasks::finish(const QString& key, unsigned long long generation, bool newest_only,
                       const std::function<void()>& deliver) {
  {
    KeyState& state = keys_[key];
    --state.running;
    --pending_;
    // An older call of a newest-only key has been overtaken: its answer is stale.
    if (newest_only && generation != state.generation) return;
  }
  deliver();
  // `deliver` may have run more work of this key (or shut everything down).
  if (!receiver_) return;
  KeyState& state = keys_[key];
  if (state.running == 0 && !state.waiting.empty()) {
    Job next = std::move(state.waiting.front());
    state.waiting.erase(state.waiting.begin());
    --pending_;
    start(key, false, std::move(next));
  }
}

}  // namespace kd::studio::views::common
