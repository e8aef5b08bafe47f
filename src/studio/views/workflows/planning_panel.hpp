#pragma once

// "Aufgaben & Kalender": the to-do lists and the association calendar as two inner tabs. The
// container adds their badges into one and passes the to-dos' navigation requests on.

#include <QString>

#include "studio/views/workflows/workflow_parts.hpp"

class QTabWidget;

namespace kd::studio::views::workflows::planning {

class PlanningPanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  explicit PlanningPanel(QWidget* parent = nullptr);

  void refresh() override;

  // Index 0 "Aufgaben", index 1 "Kalender & Fristen".
  QTabWidget* inner_tabs() const { return tabs_; }

 Q_SIGNALS:
  void navigation_requested(const QString& key);

 private:
  QTabWidget* tabs_ = nullptr;
};

}  // namespace kd::studio::views::workflows::planning
