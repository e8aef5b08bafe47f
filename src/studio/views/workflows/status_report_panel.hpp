#pragma once

// "Vereinsstatus & Export": the association's state as the server sums it up (members, work
// items and to-dos, documents, operations, cooperations, animal and case files) and the points
// that need action, and the same report saved as the server's CSV file. The panel keeps one
// client, made on its first call.

#include <QString>
#include <QWidget>

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"

class QLabel;
class QPushButton;

namespace kd::studio::views::workflows::status_report {

// A block of the report: its answer key and its heading, in the order shown.
struct Block {
  const char* key;
  QString heading;
};
const std::vector<Block>& BLOCKS();

// The report as rich text: every heading, each block's figures in the answer's order, and the
// points that need action; every name, value, label and count escaped. A block or an attention
// entry that is no object raises a kit::ValueError.
QString report_html(const kit::Json& answer);

class StatusReportPanel final : public QWidget {
  Q_OBJECT
 public:
  explicit StatusReportPanel(QWidget* parent = nullptr);

  // Loads and shows the report.
  void refresh();
  // Saves the server's CSV file where the user chooses.
  void export_csv();

  QLabel* time_label() const { return time_; }
  QLabel* report_label() const { return report_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* export_button() const { return export_button_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  QLabel* time_ = nullptr;
  QLabel* report_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows::status_report
