#pragma once

// The operations and reliability page (key "reliability"): the operations gate with its checks,
// capacity metrics (newest first), backup runs, restore drills, background jobs, circuit
// breakers, offline conflicts and long-term-support checks of the server's own installation.
// From it an administrator documents a backup run, a restore drill or a long-term-support check,
// and has the server capture fresh metrics, whose answer is the whole refreshed workspace.

#include "kit/json.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

class QLabel;

namespace kd::studio::views::common {
class RecordTabs;
}

namespace kd::studio::views::reliability {

class ReliabilityDashboard : public RemoteWorkspace {
  Q_OBJECT
 public:
  explicit ReliabilityDashboard(Key key, QWidget* parent = nullptr);

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  void refresh() override;
  // Captures metrics on the server; the answer is shown like a workspace answer.
  void refresh_metrics();
  // Refills the gate line and the tables; nothing else of the answer is kept.
  void apply(const kit::Json& payload);

  void record_backup();
  void record_restore();
  void record_lts();

  QLabel* gate_label() const { return gate_; }
  common::RecordTabs* tabs() const { return tabs_; }

 private:
  QLabel* gate_ = nullptr;
  common::RecordTabs* tabs_ = nullptr;
};

}  // namespace kd::studio::views::reliability
