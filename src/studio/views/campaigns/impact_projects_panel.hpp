#pragma once

// "Projekte & Wirkung": the association's projects with goal, responsible person, period,
// measures, evidence, budget and links, the impact metrics of each with where their figure comes
// from, and the transparency report of a project, which the server produces and files. The panel
// gates nothing: the server decides who may create what.

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace kd::studio::views::campaigns {

class ImpactProjectsPanel final : public CampaignPanel {
  Q_OBJECT
 public:
  // How much of the report's JSON text the box shows, in characters (code points).
  static constexpr int REPORT_LENGTH = 6000;

  explicit ImpactProjectsPanel(QWidget* parent = nullptr);

  void create_project();
  void add_metric();
  void create_report();

  // The detail of a project with its metrics among `metrics` (rich text, every server value
  // escaped).
  static QString project_detail(const kit::Json& project, const std::vector<kit::Json>& metrics);
  // The text of the report box: the notice and the report as indented JSON, cut after
  // REPORT_LENGTH characters.
  static QString report_text(const kit::Json& report);

  const std::vector<kit::Json>& projects() const { return projects_; }
  const std::vector<kit::Json>& metrics() const { return metrics_; }
  QLabel* summary_label() const { return summary_; }
  QListWidget* project_list() const { return project_list_; }
  QTextBrowser* project_view() const { return project_view_; }
  QPushButton* create_button() const { return create_button_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* metric_button() const { return metric_button_; }
  QPushButton* report_button() const { return report_button_; }

 private:
  PanelWork load_work() const override;
  void show_loaded(const kit::Json& answer) override;

  std::optional<kit::Json> selected_project() const;

  std::vector<kit::Json> projects_;
  std::vector<kit::Json> metrics_;
  QLabel* summary_ = nullptr;
  QListWidget* project_list_ = nullptr;
  QTextBrowser* project_view_ = nullptr;
  QPushButton* create_button_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* metric_button_ = nullptr;
  QPushButton* report_button_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
