#include "studio/views/common/page_tasks.hpp"

#include "core/logging/logger.hpp"

namespace kd::studio::views::common {

namespace {

const char* mode_name(TaskMode mode) {
  switch (mode) {
    case TaskMode::SingleFlight:
      return "SingleFlight";
    case TaskMode::NewestOnly:
      return "NewestOnly";
    case TaskMode::Queued:
      break;
  }
  return "Queued";
}

}  // namespace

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
  // Outcomes the workers posted before they ended go with their receiver; while a delivery of that
  // receiver is under way, it goes once the delivery has returned.
  if (delivering_ > 0 && receiver_) {
    receiver_.release()->deleteLater();
  } else {
    receiver_.reset();
  }
  keys_.clear();
  pending_ = 0;
  on_settled_ = nullptr;
}

bool PageTasks::submit(const QString& key, TaskMode mode, Job job) {
  if (!receiver_) return false;
  const auto [place, fresh] = keys_.try_emplace(key);
  KeyState& state = place->second;
  if (fresh) {
    state.mode = mode;
  } else if (state.mode != mode) {
    // Two modes on one key would let one mode's bookkeeping strand the other's calls.
    core::Logger::error("Seitenaufgabe " + key.toStdString() + ": als " + mode_name(state.mode) +
                        " begonnen, ein Aufruf als " + mode_name(mode) + " wurde abgewiesen.");
    return false;
  }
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
  pool_.start([this, receiver, key, generation, newest_only, job = std::move(job),
               alive = std::weak_ptr<int>(alive_)]() mutable {
    std::function<void()> deliver = job();
    // The receiver outlives this job: shutdown() waits for the pool before it lets it go.
    link::deliver(receiver,
                  [this, key, generation, newest_only, alive, deliver = std::move(deliver)] {
                    if (!alive.expired()) finish(key, generation, newest_only, deliver);
                  });
  });
}

void PageTasks::finish(const QString& key, unsigned long long generation, bool newest_only,
                       const std::function<void()>& deliver) {
  // Shut down while this outcome was on its way.
  if (!receiver_) return;
  bool current = true;
  {
    KeyState& state = keys_[key];
    --state.running;
    --pending_;
    // An older call of a newest-only key has been overtaken: its answer is stale.
    current = !newest_only || generation == state.generation;
  }
  if (current) {
    const std::weak_ptr<int> alive = alive_;
    ++delivering_;
    deliver();
    // The handler may have ended the page, and these tasks with it.
    if (alive.expired()) return;
    --delivering_;
    // ... or shut them down.
    if (!receiver_) return;
  }
  // `deliver` may have run more work of this key.
  const auto found = keys_.find(key);
  if (found != keys_.end()) {
    KeyState& state = found->second;
    if (state.running == 0 && !state.waiting.empty()) {
      Job next = std::move(state.waiting.front());
      state.waiting.pop_front();
      --pending_;
      start(key, false, std::move(next));
    } else if (state.running == 0 && state.waiting.empty()) {
      // Nothing of the key is left: a key made per call must not stay for the page's life.
      keys_.erase(found);
    }
  }
  if (on_settled_) {
    // A copy: the hook may replace itself, or end the tasks.
    const std::function<void(const QString&)> settled = on_settled_;
    settled(key);
  }
}

}  // namespace kd::studio::views::common
