#pragma once

// The release and administration centre (key "release_center"): the production release gate
// with its checks and seven tables of the server's release centre, from one workspace answer.
// From it an administrator records a role acceptance, a release-candidate review and an update
// package, edits the Discord distribution commands and copies the server's diagnostics.

#include <QString>

#include "kit/json.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

class QLabel;
class QPushButton;

namespace kd::studio::views::common {
class RecordTabs;
}

namespace kd::studio::views::release_center {

class ReleaseCenterDashboard : public RemoteWorkspace {
  Q_OBJECT
 public:
  explicit ReleaseCenterDashboard(Key key, QWidget* parent = nullptr);

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  void refresh() override;
  // Keeps the answer and refills the gate line and the tables.
  void apply(const kit::Json& payload);

  void acceptance();
  void review();
  void register_package();
  void configure_distribution();
  // The last answer's diagnostics to the clipboard ("{}" before the first answer).
  void copy_diagnostics();

  const kit::Json& payload() const { return payload_; }
  QLabel* gate_label() const { return gate_; }
  // "Discord-Downloads": usable once a workspace answer has brought the stored configuration, and
  // not while a save of it is on its way (until the reload after it is shown).
  QPushButton* distribution_button() const { return distribution_button_; }
  common::RecordTabs* tabs() const { return tabs_; }

 private:
  kit::Json payload_ = kit::Json::object();
  // The success text of a saved configuration, shown once its reload is on its way.
  QString saved_text_;
  QLabel* gate_ = nullptr;
  QPushButton* distribution_button_ = nullptr;
  common::RecordTabs* tabs_ = nullptr;
};

}  // namespace kd::studio::views::release_center
