#pragma once

#include <QLineEdit>

namespace kd::studio::widgets::controls {

// A line edit of the kit; the theme styles it by its object name.
class KDTextField final : public QLineEdit {
  Q_OBJECT
 public:
  explicit KDTextField(const QString& placeholder = {}, QWidget* parent = nullptr);
};

}  // namespace kd::studio::widgets::controls
