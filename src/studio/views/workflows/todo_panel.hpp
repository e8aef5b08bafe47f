#pragma once

// "Aufgaben": the association's to-dos by area, filtered by the server, each with its assignment,
// due date, checklist, dependencies, recurrence, reminder and escalation; a to-do may name the
// studio page it belongs to. The badge is the number of active to-dos.

#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::workflows::todos {

class TodoPanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  explicit TodoPanel(QWidget* parent = nullptr);

  // Loads with the three filters' values.
  void refresh() override;

  void create_todo();
  void edit_todo();
  // claim, release, complete or reopen for the selected to-do.
  void run_action(const QString& action);
  void delete_todo();
  // Asks for the selected to-do's studio page.
  void open_route();

  const std::vector<kit::Json>& todos() const { return todos_; }
  const std::vector<kit::Json>& areas() const { return areas_; }
  QComboBox* status_filter() const { return status_filter_; }
  QComboBox* area_filter() const { return area_filter_; }
  QComboBox* assigned_filter() const { return assigned_filter_; }
  QLabel* summary_label() const { return summary_; }
  common::RecordTable* table() const { return table_; }
  QPushButton* button(const QString& text) const;
  common::PageTasks& tasks() { return flow_.tasks(); }

 Q_SIGNALS:
  void navigation_requested(const QString& key);

 private:
  void show_loaded(const kit::Json& answer);
  void rebuild_area_filter();

  std::vector<kit::Json> todos_;
  std::vector<kit::Json> areas_;
  QComboBox* status_filter_ = nullptr;
  QComboBox* area_filter_ = nullptr;
  QComboBox* assigned_filter_ = nullptr;
  QLabel* summary_ = nullptr;
  common::RecordTable* table_ = nullptr;
  std::vector<QPushButton*> buttons_;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows::todos
