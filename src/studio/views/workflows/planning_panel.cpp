#include "studio/views/workflows/planning_panel.hpp"

#include <QTabWidget>
#include <QVBoxLayout>

namespace kd::studio::views::workflows::planning {

PlanningPanel::PlanningPanel(QWidget* parent) : WorkflowPanel(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  tabs_ = new QTabWidget(this);
  // The to-do lists and the calendar take these places.
  tabs_->addTab(new QWidget(tabs_), QStringLiteral("Aufgaben"));
  tabs_->addTab(new QWidget(tabs_), QStringLiteral("Kalender && Fristen"));
  column->addWidget(tabs_);
}

void PlanningPanel::refresh() {}

}  // namespace kd::studio::views::workflows::planning
