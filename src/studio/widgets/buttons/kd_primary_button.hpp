#pragma once

#include <QPushButton>
#include <QString>

namespace kd::studio::widgets::buttons {

// The buttons folder's primary button, with its own fixed style.
class KDPrimaryButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit KDPrimaryButton(const QString& text = {}, QWidget* parent = nullptr);
};

}  // namespace kd::studio::widgets::buttons
