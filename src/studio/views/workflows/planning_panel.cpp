/*
 * Puts the to-do list and the calendar into two tabs and reports one badge for both. A badge from
 * either child is stored in that child's own field before the sum is emitted, so news from one
 * keeps the other's share. The to-dos' navigation requests pass through unchanged.
 */
#include "studio/views/workflows/planning_panel.hpp"

#include <QTabWidget>
#include <QVBoxLayout>

#include "studio/views/common/load_and_change.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "studio/views/workflows/todo_panel.hpp"

namespace kd::studio::views::workflows::planning {

PlanningPanel::PlanningPanel(QWidget* parent) : WorkflowPanel(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  tabs_ = new QTabWidget(this);
  todos_ = new todos::TodoPanel(tabs_);
  calendar_ = new calendar::CalendarPanel(tabs_);
  tabs_->addTab(todos_, QStringLiteral("Aufgaben"));
  tabs_->addTab(calendar_, QStringLiteral("Kalender && Fristen"));
  column->addWidget(tabs_);

  // A failed load emits nothing, so each part keeps its last value.
  const auto part = [this](int* stored) {
    return [this, stored](int count) {
      *stored = count;
      // Added as long long, so two large counts can't overflow an int: 3 to-dos and 2 calendar
      // entries hand 5 to badge_count().
      Q_EMIT badge_changed(
          common::badge_count(static_cast<long long>(todo_part_) + calendar_part_));
    };
  };
  connect(todos_, &WorkflowPanel::badge_changed, this, part(&todo_part_));
  connect(calendar_, &WorkflowPanel::badge_changed, this, part(&calendar_part_));
  connect(todos_, &todos::TodoPanel::navigation_requested, this,
          &PlanningPanel::navigation_requested);
}

void PlanningPanel::refresh() {
  todos_->refresh();
  calendar_->refresh();
}

}  // namespace kd::studio::views::workflows::planning
