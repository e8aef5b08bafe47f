#pragma once

// The finance centre's fourth tab, "Spenden & Fördermittel 5.3": the donor file, donations with
// their purpose and project, project budgets and their uses, the receipts' workflow, the grant
// files and the fundraising package. It has a client and tasks of its own, loads when the finance
// centre refreshes it and reloads itself after each of its changes.

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"

class QLabel;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::finance {

class FundraisingPanel final : public QWidget {
  Q_OBJECT
 public:
  // `year_provider` gives the finance centre's selected year.
  FundraisingPanel(std::function<int()> year_provider, QWidget* parent);
  ~FundraisingPanel() override;

  // Loads the workspace of the provider's year.
  void refresh();
  void shutdown() { flow_.shutdown(); }

  // The parts tests reach.
  common::PageFlow& flow() { return flow_; }
  common::PageTasks& tasks() { return flow_.tasks(); }
  QTabWidget* tabs() const { return tabs_; }
  QLabel* card_value(const QString& key) const;
  common::RecordTable* donors() const { return donors_; }
  common::RecordTable* donations() const { return donations_; }
  common::RecordTable* projects() const { return projects_table_; }
  common::RecordTable* receipts() const { return receipts_; }
  common::RecordTable* grants() const { return grants_; }
  const kit::Json& project_list() const { return projects_; }

 private:
  using Change = std::function<kit::Json(link::RemoteControlClient& client)>;

  void show(const kit::Json& workspace);
  void change(Change call);
  // The selected record of a table, nothing when there is none.
  void with_selected(common::RecordTable* table,
                     const std::function<void(const kit::Json& record)>& act);
  void receipt_action(const char* action, bool needs_reason);
  void export_package();
  QWidget* tab(const std::vector<QPushButton*>& buttons, common::RecordTable* table);

  std::function<int()> year_provider_;
  kit::Json projects_ = kit::Json::array();
  std::map<QString, QLabel*> cards_;
  QTabWidget* tabs_ = nullptr;
  common::RecordTable* donors_ = nullptr;
  common::RecordTable* donations_ = nullptr;
  common::RecordTable* projects_table_ = nullptr;
  common::RecordTable* receipts_ = nullptr;
  common::RecordTable* grants_ = nullptr;
  // Last: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::finance
