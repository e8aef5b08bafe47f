#pragma once

#include <QPushButton>
#include <QString>

namespace kd::studio::widgets::buttons {

// The buttons folder's danger button, with its own fixed style.
class KDDangerButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit KDDangerButton(const QString& text = {}, QWidget* parent = nullptr);
};

}  // namespace kd::studio::widgets::buttons
