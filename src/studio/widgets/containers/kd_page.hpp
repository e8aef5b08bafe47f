#pragma once

// A simple page: title and subtitle (both present also when empty) above its content.

#include <QString>
#include <QWidget>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace kd::studio::widgets::containers {

class KDPage final : public QWidget {
  Q_OBJECT
 public:
  explicit KDPage(const QString& title = {}, const QString& subtitle = {},
                  QWidget* parent = nullptr);

  void add_widget(QWidget* widget);
  void add_layout(QLayout* layout);
  void add_spacing(int pixels = 20);

  QLabel* title_label() const { return title_label_; }
  QLabel* subtitle_label() const { return subtitle_label_; }
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* subtitle_label_ = nullptr;
};

}  // namespace kd::studio::widgets::containers
