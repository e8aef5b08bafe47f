#pragma once

// The communications centre (key "communications"): creates controlled campaign runs that take
// an editorial package and a media-factory package to the social hub and the Orvane platform,
// has the server execute a run or retry its failed deliveries, and shows the runs, the
// connectors, the end-to-end log and the retry queue.

#include <QString>

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/load_and_change.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::communications {

class CommunicationsDashboard final : public common::LoadAndChangePage {
  Q_OBJECT
 public:
  // How many code points of the social text go into the Orvane summary.
  static constexpr int kSummaryLength = 320;

  explicit CommunicationsDashboard(QWidget* parent = nullptr);

  // The run payload from the form as it stands.
  kit::Json _run_payload() const;
  void _create_run();
  void _execute_run();
  void _retry_run();

  // The first `count` code points of `text`; a surrogate pair counts once and is never split.
  static QString first_code_points(const QString& text, int count);

  // The parts tests reach.
  QLineEdit* title_field() const { return title_; }
  QComboBox* editorial_box() const { return editorial_; }
  QComboBox* media_box() const { return media_; }
  QCheckBox* social_target() const { return social_; }
  QCheckBox* orvane_target() const { return orvane_; }
  QCheckBox* platform(const char* key) const;
  QPlainTextEdit* social_text() const { return social_text_; }
  QLineEdit* orvane_title() const { return orvane_title_; }
  QPushButton* create_button() const { return create_; }
  QPushButton* refresh_button() const { return refresh_; }
  QPushButton* execute_button() const { return execute_; }
  QPushButton* retry_button() const { return retry_; }
  QTabWidget* tabs() const { return tabs_; }
  common::RecordTable* runs_table() const { return runs_table_; }
  common::RecordTable* connectors_table() const { return connectors_table_; }
  common::RecordTable* events_table() const { return events_table_; }
  common::RecordTable* queue_table() const { return queue_table_; }
  QLabel* note() const { return note_; }

 protected:
  void _show(const kit::Json& workspace) override;

 private:
  void build();
  static void refill(QComboBox* box, std::vector<kit::Json>& kept, const kit::Json& packages);
  static kit::Json selected_id(const QComboBox* box, const std::vector<kit::Json>& kept);

  std::vector<kit::Json> editorial_packages_;
  std::vector<kit::Json> media_campaigns_;
  QLineEdit* title_ = nullptr;
  QComboBox* editorial_ = nullptr;
  QComboBox* media_ = nullptr;
  QCheckBox* social_ = nullptr;
  QCheckBox* orvane_ = nullptr;
  QCheckBox* instagram_ = nullptr;
  QCheckBox* facebook_ = nullptr;
  QCheckBox* tiktok_ = nullptr;
  QPlainTextEdit* social_text_ = nullptr;
  QLineEdit* orvane_title_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* execute_ = nullptr;
  QPushButton* retry_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  common::RecordTable* runs_table_ = nullptr;
  common::RecordTable* connectors_table_ = nullptr;
  common::RecordTable* events_table_ = nullptr;
  common::RecordTable* queue_table_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace kd::studio::views::communications
