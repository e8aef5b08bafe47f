#pragma once

// The home page's twelve-month finance chart: income as a solid line, expenses dashed, January
// first, over five grid lines.

#include <QPolygonF>
#include <QWidget>

#include "kit/json.hpp"

namespace kd::studio::views::dashboard {

class OverviewChart final : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewChart(QWidget* parent = nullptr);

  // Keeps a copy of the month list (objects with income_cents and expense_cents) and repaints.
  void set_months(const kit::Json& months);
  const kit::Json& months() const { return months_; }

  // The plot area inside the widget's rectangle.
  QRectF plot_area() const;
  // The largest income_cents or expense_cents of all entries, at least 1.
  double scale_maximum() const;
  // The points of the line of `key` ("income_cents" or "expense_cents"): the first twelve
  // entries, month i at i/11 of the plot's width.
  QPolygonF line_points(const char* key) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  kit::Json months_ = kit::Json::array();
};

}  // namespace kd::studio::views::dashboard
