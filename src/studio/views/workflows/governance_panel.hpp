#pragma once

// "Sitzungen & Beschlüsse": the association's meetings (board, general assembly, team and project
// meetings) with agenda, invitees, attendance and minutes, moved through invitation, minutes and
// approval on the server; the minutes as the server's PDF; and the register of resolutions with
// their votes and validity. The badge is the number of meetings awaiting approval.

#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QLabel;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::workflows::governance {

class GovernancePanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  explicit GovernancePanel(QWidget* parent = nullptr);

  void refresh() override;

  void create_meeting();
  void edit_meeting();
  // invite, submit, approve or reopen for the selected meeting.
  void meeting_action(const QString& action);
  // Attendance and minutes; a held or invited meeting is then marked held.
  void write_minutes();
  void export_pdf();
  void delete_meeting();
  void create_resolution();
  void edit_resolution();
  void revoke_resolution();

  const std::vector<kit::Json>& meetings() const { return meetings_; }
  const std::vector<kit::Json>& resolutions() const { return resolutions_; }
  QLabel* summary_label() const { return summary_; }
  QTabWidget* inner_tabs() const { return tabs_; }
  common::RecordTable* meeting_table() const { return meeting_table_; }
  common::RecordTable* resolution_table() const { return resolution_table_; }
  QPushButton* button(const QString& text) const;
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  void show_loaded(const kit::Json& answer);
  // Saves a form's payload by `send`; a failure shows the box and opens the form again.
  template <class Send>
  void save(SharedForm form, Send send);

  std::vector<kit::Json> meetings_;
  std::vector<kit::Json> resolutions_;
  QLabel* summary_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  common::RecordTable* meeting_table_ = nullptr;
  common::RecordTable* resolution_table_ = nullptr;
  std::vector<QPushButton*> buttons_;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows::governance
