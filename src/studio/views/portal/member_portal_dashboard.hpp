#pragma once

// The member portal (key "portal"): the signed-in member's own profile and contact data, their
// membership contributions, support requests to the association and files uploaded to it.

#include <QString>

#include <map>
#include <string>

#include "kit/json.hpp"
#include "studio/views/common/load_and_change.hpp"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::portal {

class MemberPortalDashboard final : public common::LoadAndChangePage {
  Q_OBJECT
 public:
  // The profile's keys in form order.
  static const char* const PROFILE_KEYS[6];

  explicit MemberPortalDashboard(QWidget* parent = nullptr);

  // The six fields, each trimmed.
  kit::Json _profile_request() const;
  // {type: "support", subject, message}, each trimmed.
  kit::Json _support_request() const;
  void _save_profile();
  void _send_request();
  void _upload_file();

  // The parts tests reach.
  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* field(const std::string& key) const;
  QPushButton* save_profile_button() const { return save_profile_; }
  common::RecordTable* contributions_table() const { return contributions_; }
  QLineEdit* subject_field() const { return subject_; }
  QPlainTextEdit* message_field() const { return message_; }
  QPushButton* send_button() const { return send_; }
  QPushButton* upload_button() const { return upload_; }
  common::RecordTable* files_table() const { return files_; }
  QPushButton* refresh_button() const { return refresh_; }

 protected:
  void _show(const kit::Json& workspace) override;

 private:
  void build();

  QTabWidget* tabs_ = nullptr;
  std::map<std::string, QLineEdit*> fields_;
  QPushButton* save_profile_ = nullptr;
  common::RecordTable* contributions_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* message_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* upload_ = nullptr;
  common::RecordTable* files_ = nullptr;
  QPushButton* refresh_ = nullptr;
};

}  // namespace kd::studio::views::portal
