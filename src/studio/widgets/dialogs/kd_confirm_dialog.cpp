#include "studio/widgets/dialogs/kd_confirm_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/owned_dialog.hpp"

namespace kd::studio::widgets::dialogs {

KDConfirmDialog::KDConfirmDialog(const QString& title, const QString& message, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  setMinimumWidth(420);

  auto* column = new QVBoxLayout(this);
  // Names in the texts come from the server or a user: shown as written, never as markup.
  auto* heading = new QLabel(title, this);
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(Qt::AlignCenter);
  heading->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: bold; color: #4FC3F7; padding: 10px;"));
  auto* text = new QLabel(message, this);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setStyleSheet(QStringLiteral("font-size: 14px; padding: 12px;"));
  column->addWidget(heading);
  column->addWidget(text);

  auto* row = new QHBoxLayout();
  row->addStretch();
  cancel_button_ = new QPushButton(QStringLiteral("Abbrechen"), this);
  delete_button_ = new QPushButton(QStringLiteral("Löschen"), this);
  delete_button_->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #D32F2F; color: white; padding: 8px; border-radius: 8px;"
      " font-weight: bold; }"
      "QPushButton:hover { background-color: #F44336; }"));
  // Enter must never delete by accident.
  cancel_button_->setDefault(true);
  row->addWidget(cancel_button_);
  row->addWidget(delete_button_);
  column->addLayout(row);

  connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
  connect(delete_button_, &QPushButton::clicked, this, &QDialog::accept);
}

int KDConfirmDialog::confirm(QWidget* parent, const QString& title, const QString& message) {
  // Goes with its parent when the parent goes while it is open, and then confirms nothing.
  studio::dialogs::OwnedDialog<KDConfirmDialog> dialog(title, message, parent);
  return dialog.run() == QDialog::Accepted ? 1 : 0;
}

}  // namespace kd::studio::widgets::dialogs
