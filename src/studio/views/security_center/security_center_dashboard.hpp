#pragma once

// The privacy and security centre (key "security_center"): the security gate with its checks,
// data-subject requests, retention rules by category, the inventory of the server's secrets,
// role recertifications and the integrity of the audit chain. From it an administrator records a
// data-subject request and documents an external review. False, zero and empty values show as
// empty cells here, unlike the release and reliability pages.

#include "kit/json.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

class QLabel;

namespace kd::studio::views::common {
class RecordTabs;
}

namespace kd::studio::views::security_center {

class SecurityCenterDashboard : public RemoteWorkspace {
  Q_OBJECT
 public:
  explicit SecurityCenterDashboard(Key key, QWidget* parent = nullptr);

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  void refresh() override;
  // Refills the gate line and the five tables; nothing else of the answer is kept.
  void apply(const kit::Json& payload);

  void create_privacy();
  void attest_review();

  QLabel* gate_label() const { return gate_; }
  common::RecordTabs* tabs() const { return tabs_; }

 private:
  QLabel* gate_ = nullptr;
  common::RecordTabs* tabs_ = nullptr;
};

}  // namespace kd::studio::views::security_center
