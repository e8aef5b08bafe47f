#pragma once

// A figure above its caption, as the members, permission and role pages show them.

#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;

namespace kd::studio::widgets {

class KDStatCard final : public QWidget {
  Q_OBJECT
 public:
  KDStatCard(const QVariant& value, const QString& title, QWidget* parent = nullptr);

  // Shows the value as text (0 and "0" alike read "0").
  void set_value(const QVariant& value);

  QLabel* value_label() const { return value_label_; }
  QLabel* title_label() const { return title_label_; }

 private:
  QLabel* value_label_ = nullptr;
  QLabel* title_label_ = nullptr;
};

}  // namespace kd::studio::widgets
