#pragma once

// A status text as a pill on one of five colours.

#include <QLabel>

namespace kd::studio::widgets {

class KDStatusBadge final : public QLabel {
  Q_OBJECT
 public:
  explicit KDStatusBadge(const QString& text, const QString& color = QStringLiteral("green"),
                         QWidget* parent = nullptr);

  // The background of a colour key: green, red, orange, blue, gray; any other key is green.
  static QString background_for(const QString& color);
};

}  // namespace kd::studio::widgets
