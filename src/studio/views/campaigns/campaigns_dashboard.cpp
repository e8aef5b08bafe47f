/*
 * Builds the casework page, a title above a tab widget with five working panels and one tab of
 * plain text, and starts the panels' loads. The constructor only creates widgets; on_open() walks
 * `panels_` and refreshes each panel once.
 */
#include "studio/views/campaigns/campaigns_dashboard.hpp"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "studio/views/campaigns/animal_case_panel.hpp"
#include "studio/views/campaigns/foster_adoption_panel.hpp"
#include "studio/views/campaigns/impact_projects_panel.hpp"
#include "studio/views/campaigns/operations_center_panel.hpp"
#include "studio/views/campaigns/rescue_planning_panel.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

CampaignsDashboard::CampaignsDashboard(QWidget* parent) : StudioPage(parent) {
  setObjectName(QStringLiteral("campaignsPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(14);
  QLabel* title = common::plain_label(QStringLiteral("🐾 Tiere, Fälle & Einsätze"), this);
  title->setObjectName(QStringLiteral("KDPageTitle"));
  column->addWidget(title);

  // The panels in the order of their tabs, all in sight also at the smallest window.
  tabs_ = new common::InSightTabs(this);
  // The tab widget owns its pages, so the panel members are plain pointers that must not be
  // deleted here.
  animals_ = new AnimalCasePanel(tabs_);
  // "&&": a lone "&" would mark a shortcut letter.
  tabs_->addTab(animals_, QStringLiteral("Tier- && Fallakten"));
  rescue_ = new RescuePlanningPanel(tabs_);
  tabs_->addTab(rescue_, QStringLiteral("Rettungseinsätze"));
  foster_ = new FosterAdoptionPanel(tabs_);
  tabs_->addTab(foster_, QStringLiteral("Pflegestellen && Vermittlung"));
  impact_ = new ImpactProjectsPanel(tabs_);
  tabs_->addTab(impact_, QStringLiteral("Projekte && Wirkung"));
  operations_ = new OperationsCenterPanel(tabs_);
  tabs_->addTab(operations_, QStringLiteral("Operations Center"));
  // Keep this in step with the addTab() calls. The text tab that follows at index 5 has no entry,
  // so a tab index must be checked before it is used on this vector.
  panels_ = {animals_, rescue_, foster_, impact_, operations_};
  QLabel* network = common::plain_label(QString::fromUtf8(NETWORK_TEXT), tabs_);
  network->setWordWrap(true);
  network->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  network->setContentsMargins(12, 16, 12, 12);
  tabs_->addTab(network, QStringLiteral("Vernetzte Arbeit"));
  tabs_->setCurrentIndex(0);
  column->addWidget(tabs_, 1);
}

void CampaignsDashboard::on_open() {
  // The flag is set before the loads start and whatever their outcome, so a failed first load is
  // not repeated by opening the page again.
  if (opened_) return;
  opened_ = true;
  for (CampaignPanel* panel : panels_) panel->refresh();
}

}  // namespace kd::studio::views::campaigns
