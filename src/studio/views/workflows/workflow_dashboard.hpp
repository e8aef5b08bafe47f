#pragma once

// The workflow centre (key "workflows"): the queue of work items that the server gathers from
// the association's areas, and as further tabs the meetings, the planning of to-dos and the
// calendar, the volunteer operations, the partnerships and the status report. Its badge is the
// sum of the queue's active items and the panels' parts; it reaches the sidebar whichever tab is
// shown. The main window builds the page with the window, so building it sends nothing: every
// opening reloads the queue and every panel.

#include <QString>

#include <array>
#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::workflows {

namespace governance {
class GovernancePanel;
}
namespace operations {
class OperationsPanel;
}
namespace partnerships {
class PartnershipPanel;
}
namespace planning {
class PlanningPanel;
}
namespace status_report {
class StatusReportPanel;
}

// Work item types by `source_type`, in the order of the type filter.
const Choices& TYPE_LABELS();
// Work item statuses.
const Choices& STATUS_LABELS();

// The cell texts of a work item, in the order of the queue's columns.
QString type_cell(const kit::Json& item);
QString priority_cell(const kit::Json& item);

class WorkflowDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  // The tabs by index, as a navigation context's filter `tab` selects them.
  enum Tab {
    Queue = 0,
    Governance = 1,
    Planning = 2,
    Operations = 3,
    Partnerships = 4,
    Status = 5
  };
  // The parts of the badge.
  enum Part { QueuePart = 0, PlanningPart, GovernancePart, OperationsPart, PartnershipsPart };

  explicit WorkflowDashboard(QWidget* parent = nullptr);
  ~WorkflowDashboard() override;

  // Reloads the queue and every panel, in the order of the tabs.
  void on_open() override;
  bool has_apply_filter() const override { return true; }
  // Reads `filters`: `status` (an entry of the status filter), `tab` and `item_id`.
  void apply_filter(const main_window::NavigationContext& context) override;
  bool has_refresh() const override { return true; }
  // Reloads the queue only.
  void refresh() override;

  // Sends the queue action for the selected work item: claim, release, complete or reopen.
  void run_action(const QString& action);
  // Asks the main window for the selected work item's page.
  void open_source();

  // The sum of the badge parts.
  long long badge() const;
  const std::vector<kit::Json>& items() const { return items_; }

  QTabWidget* tabs() const { return tabs_; }
  QComboBox* status_filter() const { return status_filter_; }
  QComboBox* type_filter() const { return type_filter_; }
  QComboBox* assigned_filter() const { return assigned_filter_; }
  QLabel* summary_label() const { return summary_; }
  common::RecordTable* table() const { return table_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* claim_button() const { return claim_button_; }
  QPushButton* release_button() const { return release_button_; }
  QPushButton* complete_button() const { return complete_button_; }
  QPushButton* reopen_button() const { return reopen_button_; }
  QPushButton* source_button() const { return source_button_; }
  governance::GovernancePanel* governance_panel() const { return governance_; }
  planning::PlanningPanel* planning_panel() const { return planning_; }
  operations::OperationsPanel* operations_panel() const { return operations_; }
  partnerships::PartnershipPanel* partnership_panel() const { return partnerships_; }
  status_report::StatusReportPanel* status_report_panel() const { return status_report_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  QWidget* build_queue();
  // Loads the queue; with an item id, that item's row is selected once the answer is shown.
  void load_queue(const QString& item_id);
  void show_queue(const kit::Json& answer);
  void fill_table();
  void select_item(const QString& item_id);
  std::optional<kit::Json> selected_item() const;
  void set_part(Part part, long long value);

  std::vector<kit::Json> items_;
  std::array<long long, 5> parts_{};
  QTabWidget* tabs_ = nullptr;
  QComboBox* status_filter_ = nullptr;
  QComboBox* type_filter_ = nullptr;
  QComboBox* assigned_filter_ = nullptr;
  QLabel* summary_ = nullptr;
  common::RecordTable* table_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* claim_button_ = nullptr;
  QPushButton* release_button_ = nullptr;
  QPushButton* complete_button_ = nullptr;
  QPushButton* reopen_button_ = nullptr;
  QPushButton* source_button_ = nullptr;
  governance::GovernancePanel* governance_ = nullptr;
  planning::PlanningPanel* planning_ = nullptr;
  operations::OperationsPanel* operations_ = nullptr;
  partnerships::PartnershipPanel* partnerships_ = nullptr;
  status_report::StatusReportPanel* status_report_ = nullptr;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows
