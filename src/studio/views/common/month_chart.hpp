#pragma once

// A twelve-month chart of income and expenses, as the home page and the finance centre draw it:
// two lines over five grid lines, January first, month i at i/11 of the plot's width. Each page
// gives its own look.

#include <QColor>
#include <QMarginsF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

#include "kit/json.hpp"

namespace kd::studio::views::common {

struct MonthChartStyle {
  // The room of the scale and the month labels around the plot.
  QMarginsF margins;
  // Nothing: the theme's text colour, faint.
  std::optional<QColor> grid;
  QColor labels;
  // The labels' top below the plot.
  double label_gap = 8;
  // Written over the grid while there are no months.
  QString empty_text;
  QColor empty_colour;
  QColor income;
  QColor expense;
  Qt::PenStyle expense_line = Qt::SolidLine;
};

class MonthChart : public QWidget {
  Q_OBJECT
 public:
  MonthChart(MonthChartStyle style, QWidget* parent);

  // Keeps a copy of the month list (objects with income_cents and expense_cents; anything but a
  // list gives none) and repaints.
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
  MonthChartStyle style_;
  kit::Json months_ = kit::Json::array();
};

}  // namespace kd::studio::views::common
