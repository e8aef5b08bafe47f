#pragma once

// The association's logo from assets/images/logo.png of the program files, or the text
// "KavoDrell" while that file is missing.

#include <QLabel>

namespace kd::studio::widgets::controls {

class KDLogoWidget final : public QLabel {
  Q_OBJECT
 public:
  explicit KDLogoWidget(int size = 220, QWidget* parent = nullptr);

  // Shows the logo scaled into a square of the size (aspect kept, smooth).
  void load_logo();
  void set_logo_size(int size);
  int logo_size() const { return size_; }

 private:
  int size_;
};

}  // namespace kd::studio::widgets::controls
