#pragma once

// The Orvane page (key "orvane"): the publication items staged on the server, published or
// withdrawn one at a time, and the entries that came in through the platform, whose status the
// page sets.

#include <QString>

#include "kit/json.hpp"
#include "studio/views/common/load_and_change.hpp"

class QComboBox;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::orvane {

class OrvaneDashboard final : public common::LoadAndChangePage {
  Q_OBJECT
 public:
  explicit OrvaneDashboard(QWidget* parent = nullptr);

  // "publish" or "unpublish" for the item of the item table's current row, whatever tab is shown.
  void _item_action(const char* action);
  // The status box's status for the entry of the intake table's current row.
  void _save_intake_status();

  // The parts tests reach.
  QPushButton* refresh_button() const { return refresh_; }
  QPushButton* publish_button() const { return publish_; }
  QPushButton* withdraw_button() const { return withdraw_; }
  QTabWidget* tabs() const { return tabs_; }
  common::RecordTable* items_table() const { return items_; }
  QComboBox* status_box() const { return status_; }
  QPushButton* save_status_button() const { return save_status_; }
  common::RecordTable* intake_table() const { return intake_; }

 protected:
  void _show(const kit::Json& workspace) override;

 private:
  void build();

  QPushButton* refresh_ = nullptr;
  QPushButton* publish_ = nullptr;
  QPushButton* withdraw_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  common::RecordTable* items_ = nullptr;
  QComboBox* status_ = nullptr;
  QPushButton* save_status_ = nullptr;
  common::RecordTable* intake_ = nullptr;
};

}  // namespace kd::studio::views::orvane
