#pragma once

// The audit log page (key "logs"): who carried out which studio or server action when, and with
// what result, from the server's audit log, filtered by user, action and result. Loads run on the
// page's flow ("Aktualisieren" off meanwhile) and report into the status line, never into a box;
// of overlapping loads only the newest answer is shown.

#include <QString>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::logs {

class LogsDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  explicit LogsDashboard(QWidget* parent = nullptr);
  ~LogsDashboard() override;

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  // Reads the filters (trimmed) and loads on the page's pool.
  void refresh() override;

  common::PageTasks& tasks() { return flow_.tasks(); }
  QLineEdit* user_filter() const { return user_; }
  QLineEdit* action_filter() const { return action_; }
  QComboBox* result_box() const { return result_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QLabel* status_label() const { return status_; }
  common::RecordTable* table() const { return table_; }

 private:
  void show(const kit::Json& answer);

  QLineEdit* user_ = nullptr;
  QLineEdit* action_ = nullptr;
  QComboBox* result_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QLabel* status_ = nullptr;
  common::RecordTable* table_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::logs
