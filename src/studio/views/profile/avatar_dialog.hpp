#pragma once

// The modal dialog that picks, stores or removes the member's picture. In a server session the
// picture goes to the server first (on the dialog's flow, its buttons off meanwhile) and is then
// stored locally; a local session stores and removes locally only.

#include <QDialog>
#include <QString>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"

class QPushButton;

namespace kd::studio::widgets::user {
class KDAvatar;
}

namespace kd::studio::views::profile {

class AvatarDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit AvatarDialog(const kit::Json& member, QWidget* parent = nullptr);
  ~AvatarDialog() override;

  // Remembers the chosen file and previews it when it reads as a picture.
  void select_image();
  // Without a chosen file closes as accepted; else stores the picture (see the class comment).
  void save_avatar();
  void remove_avatar();

  // Ignored while the server is being asked, so no answer is left without its dialog.
  void reject() override;

  const QString& chosen_file() const { return chosen_file_; }
  // Whether the server is being asked.
  bool busy() const { return flow_.busy(); }
  common::PageTasks& tasks() { return flow_.tasks(); }
  widgets::user::KDAvatar* avatar() const { return avatar_; }
  QPushButton* choose_button() const { return choose_button_; }
  QPushButton* remove_button() const { return remove_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  QPushButton* save_button() const { return save_button_; }

 Q_SIGNALS:
  void avatar_changed();

 private:
  void store_locally(const QByteArray& picture);
  void remove_locally();

  kit::Json member_;
  QString member_id_;
  QString chosen_file_;
  widgets::user::KDAvatar* avatar_ = nullptr;
  QPushButton* choose_button_ = nullptr;
  QPushButton* remove_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::profile
