#pragma once

// The permission catalogue page (key "permissions"): every permission of the local database,
// read-only, grouped by category, with four counts. It reads the database when it is built and on
// "Aktualisieren", on the GUI thread; a database error shows the warning "Berechtigungen" and
// leaves the page as it was.

#include <vector>

#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/permissions/permission_controller.hpp"

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace kd::studio::widgets {
class KDStatCard;
}

namespace kd::studio::views::permissions {

class PermissionView final : public main_window::StudioPage {
  Q_OBJECT
 public:
  explicit PermissionView(QWidget* parent = nullptr);

  // The first opening reads the local database; building the page reads nothing.
  void on_open() override;

  void load_permissions();

  const PermissionController& controller() const { return controller_; }
  const std::vector<QFrame*>& category_cards() const { return cards_; }
  QPushButton* refresh_button() const { return refresh_; }
  // "permissions", "categories", "system", "custom".
  widgets::KDStatCard* stat(const char* key) const;

 private:
  void build();

  PermissionController controller_;
  std::vector<QFrame*> cards_;
  QVBoxLayout* card_column_ = nullptr;
  QPushButton* refresh_ = nullptr;
  widgets::KDStatCard* total_ = nullptr;
  widgets::KDStatCard* categories_ = nullptr;
  widgets::KDStatCard* system_ = nullptr;
  widgets::KDStatCard* custom_ = nullptr;
  bool opened_ = false;
};

}  // namespace kd::studio::views::permissions
