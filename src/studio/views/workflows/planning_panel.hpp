#pragma once

// "Aufgaben & Kalender": the to-do lists and the association calendar as two inner tabs. The
// container adds their badges into one and passes the to-dos' navigation requests on.

#include <QString>

#include "studio/views/workflows/workflow_parts.hpp"

class QTabWidget;

namespace kd::studio::views::workflows::todos {
class TodoPanel;
}
namespace kd::studio::views::workflows::calendar {
class CalendarPanel;
}

namespace kd::studio::views::workflows::planning {

class PlanningPanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  explicit PlanningPanel(QWidget* parent = nullptr);

  // The to-dos, then the calendar.
  void refresh() override;

  // Index 0 "Aufgaben", index 1 "Kalender & Fristen".
  QTabWidget* inner_tabs() const { return tabs_; }
  todos::TodoPanel* todo_panel() const { return todos_; }
  calendar::CalendarPanel* calendar_panel() const { return calendar_; }

 Q_SIGNALS:
  void navigation_requested(const QString& key);

 private:
  QTabWidget* tabs_ = nullptr;
  todos::TodoPanel* todos_ = nullptr;
  calendar::CalendarPanel* calendar_ = nullptr;
  // The last badges of the to-dos and of the calendar.
  int todo_part_ = 0;
  int calendar_part_ = 0;
};

}  // namespace kd::studio::views::workflows::planning
