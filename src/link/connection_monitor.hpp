#pragma once

// Asks the remote control server at intervals, while a server session is active, whether it
// answers its health check. The owner (the main window) shows each outcome and hands the online
// flag back through apply_result, which sets the next interval: 45 s while the server answers,
// 30, 60 and then 120 s while it does not.

#include <QObject>

#include <chrono>
#include <functional>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"

class QTimer;

namespace kd::link {

// The intervals; tests shrink them so back-off is shown in milliseconds.
struct ConnectionMonitorTiming {
  std::chrono::milliseconds first_check{1500};
  std::chrono::milliseconds online_interval{45000};
  // Offline interval: this times 2 to the power of min(failures, 3).
  std::chrono::milliseconds backoff_base{15000};
};

class ConnectionMonitor final : public QObject {
  Q_OBJECT

 public:
  // Runs on a worker: the health answer, or an exception whose text is shown.
  using Probe = std::function<kit::Json()>;

  // Without a probe, a client from the saved connection pings the server.
  explicit ConnectionMonitor(QObject* parent = nullptr, ConnectionMonitorTiming timing = {},
                             Probe probe = {});
  // Breaks off a running check; its outcome is dropped.
  ~ConnectionMonitor() override;

  // Starts one health check unless one is under way or the session is not a server session of an
  // account (the guest has none: the server would refuse every check).
  void check();
  // Ends the running check and sets the next interval.
  void apply_result(bool online);

  bool running() const { return _running; }
  int failures() const { return _failures; }
  std::chrono::milliseconds interval() const;
  // Blocks until a started check has ended (tests); its outcome still arrives queued.
  void wait_for_check() { pool_.wait(); }

  QTimer* timer = nullptr;

 Q_SIGNALS:
  // Online: the health answer object; offline: the failure's text (a JSON string).
  void changed(bool online, const kit::Json& value);

 private:
  void emit_changed(bool online, const kit::Json& value);

  ConnectionMonitorTiming timing_;
  Probe probe_;
  bool _running = false;
  int _failures = 0;
  WorkerPool pool_;
};

}  // namespace kd::link
