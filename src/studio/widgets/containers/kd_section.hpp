#pragma once

// A titled section (the title label is present also when empty).

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kd::studio::widgets::containers {

class KDSection final : public QWidget {
  Q_OBJECT
 public:
  explicit KDSection(const QString& title = {}, QWidget* parent = nullptr);

  void add_widget(QWidget* widget);

  QLabel* title_label() const { return title_label_; }
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_ = nullptr;
  QLabel* title_label_ = nullptr;
};

}  // namespace kd::studio::widgets::containers
