#pragma once

// "Operations Center": the shared situation picture of the casework (open rescues, free foster
// places, open cases, active projects, with a privacy notice), notices directed at roles that are
// acknowledged and resolved, handoffs of a task to a role that the receiver accepts, and
// completion reports tying a case, a rescue and a project to an outcome with evidence. The panel
// gates nothing: the server decides who may do what.

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::campaigns {

class OperationsCenterPanel final : public CampaignPanel {
  Q_OBJECT
 public:
  explicit OperationsCenterPanel(QWidget* parent = nullptr);

  void create_alarm();
  // `action` is "acknowledge" or "resolve".
  void update_alarm(const char* action);
  void create_handoff();
  void accept_handoff();
  void create_completion_report();

  // The two lines of the situation label of a load's answer.
  static QString situation_text(const kit::Json& answer);

  const std::vector<kit::Json>& alarms() const { return alarms_; }
  const std::vector<kit::Json>& handoffs() const { return handoffs_; }
  QLabel* situation_label() const { return situation_; }
  QTabWidget* inner_tabs() const { return tabs_; }
  QListWidget* alarm_list() const { return alarm_list_; }
  QListWidget* handoff_list() const { return handoff_list_; }
  QListWidget* report_list() const { return report_list_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* alarm_button() const { return alarm_button_; }
  QPushButton* acknowledge_button() const { return acknowledge_button_; }
  QPushButton* resolve_button() const { return resolve_button_; }
  QPushButton* handoff_button() const { return handoff_button_; }
  QPushButton* accept_button() const { return accept_button_; }
  QPushButton* report_button() const { return report_button_; }

 private:
  PanelWork load_work() const override;
  void show_loaded(const kit::Json& answer) override;

  std::vector<kit::Json> alarms_;
  std::vector<kit::Json> handoffs_;
  QLabel* situation_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListWidget* alarm_list_ = nullptr;
  QListWidget* handoff_list_ = nullptr;
  QListWidget* report_list_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* alarm_button_ = nullptr;
  QPushButton* acknowledge_button_ = nullptr;
  QPushButton* resolve_button_ = nullptr;
  QPushButton* handoff_button_ = nullptr;
  QPushButton* accept_button_ = nullptr;
  QPushButton* report_button_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
