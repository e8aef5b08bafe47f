#pragma once

// "Ehrenamt & Einsätze": the association's events with their shifts and the volunteers assigned
// to them, the volunteers' profiles and the trainings; an event's participant list as the
// server's CSV file and its mobile check-in link. Whether the user may plan is the server's
// `can_manage`; a member who may not sees the events and confirms or declines his assignment.
// The badge is the number of upcoming events.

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

namespace kd::studio::views::workflows::operations {

// The check-in link of an event: the base without its trailing slashes, "/check-in/" and the
// token; nothing when either is empty.
std::optional<QString> checkin_link(const QString& base, const QString& token);

class OperationsPanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  explicit OperationsPanel(QWidget* parent = nullptr);

  void refresh() override;

  void create_event();
  void edit_event();
  void add_shift();
  void assign_volunteer();
  void export_participants();
  void copy_checkin_link();
  // The first assignment of the selected event: confirmed or declined.
  void answer_assignment(const QString& status);
  void edit_profile();
  void define_training();

  bool can_manage() const;
  const kit::Json& payload() const { return payload_; }
  QLabel* summary_label() const { return summary_; }
  QTabWidget* inner_tabs() const { return tabs_; }
  common::RecordTable* event_table() const { return event_table_; }
  common::RecordTable* volunteer_table() const { return volunteer_table_; }
  QPushButton* button(const QString& text) const;
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  void show_loaded(const kit::Json& answer);
  // The planning right: the box when the last answer did not grant it.
  bool may_plan();

  kit::Json payload_ = kit::Json::object();
  QLabel* summary_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  common::RecordTable* event_table_ = nullptr;
  common::RecordTable* volunteer_table_ = nullptr;
  QPushButton* confirm_button_ = nullptr;
  QPushButton* decline_button_ = nullptr;
  std::vector<QPushButton*> buttons_;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows::operations
