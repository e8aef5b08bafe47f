#pragma once

// One local role as a card: its icon and name, its description, and the buttons to edit and to
// delete it. A press anywhere outside the buttons counts as a click on the card.

#include <QFrame>

#include "kit/json.hpp"

class QLabel;
class QMouseEvent;
class QPushButton;

namespace kd::studio::views::roles {

class KDRoleCard final : public QFrame {
  Q_OBJECT
 public:
  explicit KDRoleCard(kit::Json role, QWidget* parent = nullptr);

  const kit::Json& role() const { return role_; }
  // The role as it is stored now (after a save in the editor).
  void set_role(kit::Json role);
  QLabel* title_label() const { return title_; }
  QLabel* description_label() const { return description_; }
  QPushButton* edit_button() const { return edit_; }
  QPushButton* delete_button() const { return delete_; }

 Q_SIGNALS:
  void clicked();
  void edit_requested(const kd::kit::Json& role);
  void delete_requested(const kd::kit::Json& role);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void show_role();

  kit::Json role_;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace kd::studio::views::roles
