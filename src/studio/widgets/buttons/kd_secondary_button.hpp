#pragma once

#include <QPushButton>
#include <QString>

namespace kd::studio::widgets::buttons {

// The buttons folder's secondary button, with its own fixed style.
class KDSecondaryButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit KDSecondaryButton(const QString& text = {}, QWidget* parent = nullptr);
};

}  // namespace kd::studio::widgets::buttons
