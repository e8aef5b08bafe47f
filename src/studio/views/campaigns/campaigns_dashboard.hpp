#pragma once

// The casework page (key "campaigns"): the title and one tab per working panel. Each panel loads
// and changes its own records; the page's first opening starts every panel's first load (none
// while the main window builds the page), and afterwards neither opening the page nor switching
// tabs loads anything.

#include <vector>

#include "studio/views/main_window/studio_page.hpp"

class QTabWidget;

namespace kd::studio::views::campaigns {

class AnimalCasePanel;
class CampaignPanel;
class FosterAdoptionPanel;
class ImpactProjectsPanel;
class OperationsCenterPanel;
class RescuePlanningPanel;

class CampaignsDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr const char* NETWORK_TEXT =
      "Ehrenamtliche Einsätze, Schichten und Kooperationen sind weiterhin über Kalender, "
      "Vorgänge und die globale Suche verknüpft.";

  explicit CampaignsDashboard(QWidget* parent = nullptr);

  // The first call loads every panel, in the order of the tabs.
  void on_open() override;

  QTabWidget* tabs() const { return tabs_; }
  AnimalCasePanel* animal_panel() const { return animals_; }
  RescuePlanningPanel* rescue_panel() const { return rescue_; }
  FosterAdoptionPanel* foster_panel() const { return foster_; }
  ImpactProjectsPanel* impact_panel() const { return impact_; }
  OperationsCenterPanel* operations_panel() const { return operations_; }
  // Every panel, in the order of the tabs.
  const std::vector<CampaignPanel*>& panels() const { return panels_; }

 private:
  QTabWidget* tabs_ = nullptr;
  AnimalCasePanel* animals_ = nullptr;
  RescuePlanningPanel* rescue_ = nullptr;
  FosterAdoptionPanel* foster_ = nullptr;
  ImpactProjectsPanel* impact_ = nullptr;
  OperationsCenterPanel* operations_ = nullptr;
  // Every panel, in the order of the tabs.
  std::vector<CampaignPanel*> panels_;
  bool opened_ = false;
};

}  // namespace kd::studio::views::campaigns
