#pragma once

// The finance centre (page key "finance"): the association's bookkeeping of one year in seven
// tabs. The page keeps no finance records: every figure comes from the server's finance
// operations and every change is one request followed by a full reload.
//
// Every call runs by _run on the page's own tasks with the page's one client and hands its key,
// its outcome and its answer (or the error's text) to _result on the GUI thread, which routes it
// to the widget that shows it. Loads are newest-only per key: of overlapping loads of one key only
// the last one started is shown. Changes (the key "mutation") go out one after another in the
// order made and reload the page. Nothing reaches a page that is gone.

#include <QString>

#include <array>
#include <functional>
#include <map>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QLabel;
class QSpinBox;
class QTabWidget;

namespace kd::studio::views::finance {

class ClosingTab;
class DonationsTab;
class FeesTab;
class FinanceChart;
class FundraisingPanel;
class JournalTab;
class ReportsTab;

class FinanceDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  // One server call of a tab; it takes what it sends by value and never touches the page.
  using Call = std::function<kit::Json(link::RemoteControlClient& client)>;

  // The key of every change; its answer reloads the page.
  static const QString& MUTATION();

  explicit FinanceDashboard(QWidget* parent = nullptr);
  ~FinanceDashboard() override;

  // Every navigation to the page reloads it.
  void on_open() override { refresh(); }
  bool has_apply_filter() const override { return true; }
  // Selects the tab named by filters.tab (other names keep the tab), then reloads.
  void apply_filter(const main_window::NavigationContext& context) override;
  bool has_refresh() const override { return true; }
  // Reloads the year of the spin box; in a session without a server session nothing is sent.
  void refresh() override;
  void shutdown() override;

  // Only a session with the server's tokens loads: the guest's and a local one send nothing.
  static bool server_session();

  // Starts the call under `key`. An answer that `wanted` (when given) no longer wants when it
  // arrives is dropped.
  void _run(const QString& key, Call call, std::function<bool()> wanted = nullptr);
  // Shows an outcome by its key: a failure in the "Finanzcenter" box, an answer in its widget;
  // the answer of a change reloads the page.
  void _result(const QString& key, bool ok, const kit::Json& value);

  int year() const;
  // The last configuration answer (accounts and categories); empty until one arrived.
  const kit::Json& configuration() const { return configuration_; }
  bool configuration_loaded() const { return configuration_loaded_; }

  common::PageFlow& flow() { return flow_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

  // The parts tests reach.
  QSpinBox* year_box() const { return year_; }
  QTabWidget* tabs() const { return tabs_; }
  QLabel* card_value(const QString& key) const;
  FinanceChart* chart() const { return chart_; }
  QLabel* journal_line() const { return journal_line_; }
  JournalTab* journal() const { return journal_; }
  DonationsTab* donations() const { return donations_; }
  FeesTab* fees() const { return fees_; }
  ClosingTab* closing() const { return closing_; }
  ReportsTab* reports() const { return reports_; }
  FundraisingPanel* fundraising() const { return fundraising_; }

 private:
  QWidget* build_overview();
  void show_overview(const kit::Json& dashboard);

  kit::Json configuration_ = kit::Json::object();
  bool configuration_loaded_ = false;
  QSpinBox* year_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  std::map<QString, QLabel*> cards_;
  FinanceChart* chart_ = nullptr;
  QLabel* journal_line_ = nullptr;
  JournalTab* journal_ = nullptr;
  DonationsTab* donations_ = nullptr;
  FeesTab* fees_ = nullptr;
  ClosingTab* closing_ = nullptr;
  ReportsTab* reports_ = nullptr;
  FundraisingPanel* fundraising_ = nullptr;
  // Last: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::finance
