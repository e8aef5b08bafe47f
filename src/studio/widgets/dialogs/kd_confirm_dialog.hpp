#pragma once

// The kit's modal yes/no question; its accepting button reads "Löschen" in every use.

#include <QDialog>
#include <QString>

class QPushButton;

namespace kd::studio::widgets::dialogs {

class KDConfirmDialog final : public QDialog {
  Q_OBJECT
 public:
  KDConfirmDialog(const QString& title, const QString& message, QWidget* parent = nullptr);

  // Runs the dialog modally (through dialogs::ModalDialogs, so tests answer it): 1 when accepted,
  // 0 when rejected (also by Escape or the close button).
  static int confirm(QWidget* parent, const QString& title, const QString& message);

  QPushButton* cancel_button() const { return cancel_button_; }
  QPushButton* delete_button() const { return delete_button_; }

 private:
  QPushButton* cancel_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
};

}  // namespace kd::studio::widgets::dialogs
