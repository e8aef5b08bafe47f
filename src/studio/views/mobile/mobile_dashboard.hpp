#pragma once

// The mobile companion page (key "mobile"): opens the installable companion web app in the
// system browser, lists the mobile devices registered with the server (push notices, quiet
// hours, last activity) and signs a device off.

#include <QString>
#include <QUrl>

#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/load_and_change.hpp"

class QLabel;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::mobile {

class MobileDashboard final : public common::LoadAndChangePage {
  Q_OBJECT
 public:
  // The studio setting that holds the companion's base address.
  static constexpr const char* kSettingCategory = "mobile";
  static constexpr const char* kSettingKey = "base_url";

  explicit MobileDashboard(QWidget* parent = nullptr);

  // The scheme and host of the default server connection ("https://control.kavodrell.de").
  static QString default_base_url();
  // The base address setting, else the default.
  static QString base_url();
  // The companion's address of a base address: only a plain https address (no user, query or
  // fragment) gives one, with "/mobile/" appended.
  static std::optional<QUrl> companion_url(const QString& base);

  void _open_companion();
  void _sign_off();

  // The parts tests reach.
  QPushButton* open_button() const { return open_; }
  QPushButton* refresh_button() const { return refresh_; }
  QPushButton* sign_off_button() const { return sign_off_; }
  common::RecordTable* devices_table() const { return devices_; }
  QLabel* summary() const { return summary_; }

 protected:
  void _show(const kit::Json& workspace) override;

 private:
  void build();

  QPushButton* open_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* sign_off_ = nullptr;
  common::RecordTable* devices_ = nullptr;
  QLabel* summary_ = nullptr;
};

}  // namespace kd::studio::views::mobile
