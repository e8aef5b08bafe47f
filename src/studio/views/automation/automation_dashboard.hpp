#pragma once

// The automation page (key "automation"): the workflow and escalation centre. Its users compose
// workflows (a trigger, a condition, an action, approval roles and a deadline) that the server
// keeps in numbered versions, create workflows from the server's templates, try a workflow's
// latest version against a sample context, switch workflows on and off, and watch recent runs,
// the automation audit trail and the escalations the server shows to them. One load reads the
// automation and the escalation workspace together: both are shown, or neither.

#include "kit/json.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

class QComboBox;
class QPlainTextEdit;

namespace kd::studio::views::common {
class RecordTable;
class RecordTabs;
}  // namespace kd::studio::views::common

namespace kd::studio::views::automation {

class AutomationDashboard : public RemoteWorkspace {
  Q_OBJECT
 public:
  explicit AutomationDashboard(Key key, QWidget* parent = nullptr);

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  void refresh() override;
  // {automation, escalations}: refills the template box and the four tables.
  void apply(const kit::Json& payload);

  // "＋ Workflow bauen": a new workflow from the dialog (nothing for a blank name).
  void build_workflow();
  void use_template();
  // Tries the selected workflow against the context editor's JSON (an empty editor is {}).
  void simulate();
  void activate() { set_state("activate"); }
  void deactivate() { set_state("deactivate"); }

  const kit::Json& payload() const { return payload_; }
  QComboBox* templates() const { return templates_; }
  common::RecordTable* workflows() const { return workflows_; }
  QPlainTextEdit* context_editor() const { return context_; }
  common::RecordTabs* tabs() const { return tabs_; }

 private:
  void set_state(const char* action);
  // The id of the selected workflow, or nothing.
  std::optional<std::string> selected_workflow() const;

  kit::Json payload_ = kit::Json::object();
  QComboBox* templates_ = nullptr;
  common::RecordTable* workflows_ = nullptr;
  QPlainTextEdit* context_ = nullptr;
  common::RecordTabs* tabs_ = nullptr;
};

}  // namespace kd::studio::views::automation
