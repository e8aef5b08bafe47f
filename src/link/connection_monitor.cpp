/*
 * Runs one health probe at a time on a worker and turns its outcome into the timer's next
 * interval. check marks a run as under way, the worker sends the result through deliver to
 * emit_changed, and whoever receives that signal has to call apply_result. Until then _running
 * stays set and further timer ticks do nothing.
 */
#include "link/connection_monitor.hpp"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

ConnectionMonitor::ConnectionMonitor(QObject* parent, ConnectionMonitorTiming timing, Probe probe)
    : QObject(parent), timing_(timing), probe_(std::move(probe)) {
  if (!probe_) {
    probe_ = [] { return RemoteControlClient::from_saved_config().ping(); };
  }
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &ConnectionMonitor::check);
  timer->start(timing_.online_interval);
  QTimer::singleShot(timing_.first_check, this, &ConnectionMonitor::check);
}

// Shut down here, while the members a worker may still use exist.
ConnectionMonitor::~ConnectionMonitor() { pool_.shutdown(); }

std::chrono::milliseconds ConnectionMonitor::interval() const {
  return std::chrono::milliseconds(timer->interval());
}

void ConnectionMonitor::check() {
  if (core::SessionManager::source() != "remote" || core::SessionManager::is_guest() || _running) {
    return;
  }
  _running = true;
  pool_.start([this, probe = probe_] {
    bool online = false;
    Json value;
    try {
      value = probe();
      online = true;
    } catch (const std::exception& error) {
      value = error.what();
    } catch (...) {
      value = "Unbekannter Fehler bei der Verbindungsprüfung.";
    }
    // `this` lives until the pool is shut down; the outcome is dropped when it is gone by then.
    link::deliver(this, [this, online, value = std::move(value)] { emit_changed(online, value); });
  });
}

void ConnectionMonitor::emit_changed(bool online, const Json& value) {
  Q_EMIT changed(online, value);
}

void ConnectionMonitor::apply_result(bool online) {
  _running = false;
  std::chrono::milliseconds next = timing_.online_interval;
  if (online) {
    _failures = 0;
  } else {
    _failures += 1;
    // The first failure gives 15 s * 2 = 30 s, the third 15 s * 8 = 120 s. The cap at 3 also keeps
    // the shift small however long the outage lasts.
    next = timing_.backoff_base * (1 << std::min(_failures, 3));
  }
  timer->start(next);  // restarts: the next check comes one interval from now
}

}  // namespace kd::link
