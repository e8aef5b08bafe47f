#pragma once

// The analytics page (key "analytics"): the board's key figures as the server computes them,
// each with value, goal, progress, data source and formula; the records behind a selected
// figure; and the reproducible board reports made so far, of which the server makes a new one
// on request. The figures, the goals and the report files are the server's.

#include "kit/json.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

class QLabel;
class QPlainTextEdit;

namespace kd::studio::views::common {
class RecordTable;
class RecordTabs;
}  // namespace kd::studio::views::common

namespace kd::studio::views::analytics {

class AnalyticsDashboard : public RemoteWorkspace {
  Q_OBJECT
 public:
  explicit AnalyticsDashboard(Key key, QWidget* parent = nullptr);

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  void refresh() override;
  void apply(const kit::Json& payload);
  // Has the server make a new board report, then reloads.
  void export_report();

  const kit::Json& payload() const { return payload_; }
  QLabel* info_label() const { return info_; }
  common::RecordTabs* tabs() const { return tabs_; }
  common::RecordTable* figures() const;
  common::RecordTable* reports() const;
  QPlainTextEdit* drilldown() const { return drilldown_; }

 private:
  void show_drilldown();

  kit::Json payload_ = kit::Json::object();
  QLabel* info_ = nullptr;
  common::RecordTabs* tabs_ = nullptr;
  QPlainTextEdit* drilldown_ = nullptr;
};

}  // namespace kd::studio::views::analytics
