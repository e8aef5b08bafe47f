#pragma once

// "Rettungseinsätze": the association's rescue missions with their checklists and timelines.
// Status, timeline and checklist changes go through the rescue sync service, which keeps them in
// the member's offline queue while the server cannot be reached and sends them with the next
// load; new missions and costs work online only.

#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace kd::link {
class RescueSyncService;
}

namespace kd::studio::views::campaigns {

class RescuePlanningPanel final : public CampaignPanel {
  Q_OBJECT
 public:
  // The mission statuses in the order offered; shown and sent as these keys.
  static const QStringList& STATUSES();

  explicit RescuePlanningPanel(QWidget* parent = nullptr);

  void create_mission();
  void change_status();
  void add_timeline_entry();
  void toggle_checklist_point();
  void add_cost();

  // The detail text of a mission (rich text, every server value escaped).
  static QString mission_detail(const kit::Json& mission);

  const std::vector<kit::Json>& missions() const { return missions_; }
  // As the last successful load said.
  bool offline() const { return offline_; }
  QLabel* state_label() const { return state_; }
  QListWidget* mission_list() const { return mission_list_; }
  QTextBrowser* mission_view() const { return mission_view_; }
  QPushButton* create_button() const { return create_button_; }
  QPushButton* sync_button() const { return sync_button_; }
  QPushButton* status_button() const { return status_button_; }
  QPushButton* timeline_button() const { return timeline_button_; }
  QPushButton* checklist_button() const { return checklist_button_; }
  QPushButton* cost_button() const { return cost_button_; }

 private:
  // The sync service over the panel's client, built with it on first need.
  class Sync;

  PanelWork load_work() const override;
  void show_loaded(const kit::Json& workspace) override;

  std::optional<kit::Json> selected_mission() const;
  // Sends one change of the selected mission through the sync service with its last revision.
  void mutate(const kit::Json& mission, const std::string& kind, const kit::Json& payload);

  std::shared_ptr<Sync> sync_;
  std::vector<kit::Json> missions_;
  bool offline_ = false;
  QLabel* state_ = nullptr;
  QListWidget* mission_list_ = nullptr;
  QTextBrowser* mission_view_ = nullptr;
  QPushButton* create_button_ = nullptr;
  QPushButton* sync_button_ = nullptr;
  QPushButton* status_button_ = nullptr;
  QPushButton* timeline_button_ = nullptr;
  QPushButton* checklist_button_ = nullptr;
  QPushButton* cost_button_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
