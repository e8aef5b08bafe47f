#pragma once

// The casework page (key "campaigns"): the title and one tab per working panel. Each panel loads
// and changes its own records; the page itself loads nothing and offers no page hooks.

#include "studio/views/main_window/studio_page.hpp"

class QTabWidget;

namespace kd::studio::views::campaigns {

class AnimalCasePanel;
class RescuePlanningPanel;

class CampaignsDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr const char* NETWORK_TEXT =
      "Ehrenamtliche Einsätze, Schichten und Kooperationen sind weiterhin über Kalender, "
      "Vorgänge und die globale Suche verknüpft.";

  explicit CampaignsDashboard(QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  AnimalCasePanel* animal_panel() const { return animals_; }
  RescuePlanningPanel* rescue_panel() const { return rescue_; }

 private:
  QTabWidget* tabs_ = nullptr;
  AnimalCasePanel* animals_ = nullptr;
  RescuePlanningPanel* rescue_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
