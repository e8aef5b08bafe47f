/*
 * Draws two lines over a grid from a JSON month list, working out all positions anew from the
 * widget's current size at each paint. set_months() stores the list and asks for a repaint;
 * paintEvent() draws the grid, then either the empty text or the labels and both lines.
 * line_points() places both lines on the one scale from scale_maximum(), so their heights can be
 * compared.
 */
#include "studio/views/common/month_chart.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <utility>

namespace kd::studio::views::common {

namespace {

constexpr std::array<const char*, 12> kMonthLabels = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

// Whole cents, as the server counts them; anything else counts as 0.
double cents_of(const kit::Json& month, const char* key) {
  if (!month.is_object()) return 0;
  const auto found = month.find(key);
  if (found == month.end() || !found->is_number()) return 0;
  return found->get<double>();
}

// Twelve points leave eleven gaps: in a plot 220 wide, month 0 lies on the left edge, month 3 at
// 60 and month 11 on the right edge.
double x_of(const QRectF& plot, int month) { return plot.left() + plot.width() * month / 11.0; }

}  // namespace

MonthChart::MonthChart(MonthChartStyle style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)) {}

void MonthChart::set_months(const kit::Json& months) {
  months_ = months.is_array() ? months : kit::Json::array();
  update();
}

QRectF MonthChart::plot_area() const { return QRectF(rect()) - style_.margins; }

double MonthChart::scale_maximum() const {
  // Starting at 1 keeps the division in line_points() valid when every amount is 0 or the list is
  // empty.
  double maximum = 1;
  for (const kit::Json& month : months_) {
    maximum =
        std::max({maximum, cents_of(month, "income_cents"), cents_of(month, "expense_cents")});
  }
  return maximum;
}

QPolygonF MonthChart::line_points(const char* key) const {
  const QRectF plot = plot_area();
  const double maximum = scale_maximum();
  QPolygonF points;
  // A shorter list ends the line early, it is not filled up with zeros.
  const int count = std::min<int>(12, static_cast<int>(months_.size()));
  for (int month = 0; month < count; ++month) {
    const double value = cents_of(months_[static_cast<std::size_t>(month)], key);
    // y grows downwards, so the height is taken off the bottom: 5000 of a maximum 20000 in a plot
    // 200 high lies 50 above it. A negative value falls below the plot.
    points << QPointF(x_of(plot, month), plot.bottom() - plot.height() * value / maximum);
  }
  return points;
}

void MonthChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF plot = plot_area();

  QColor grid = style_.grid.value_or(palette().color(QPalette::WindowText));
  // Only the theme's colour is made faint; a colour given by the style keeps its own alpha.
  if (!style_.grid) grid.setAlpha(40);
  painter.setPen(QPen(grid, 1));
  for (int line = 0; line <= 4; ++line) {
    const double y = plot.top() + plot.height() * line / 4.0;
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }

  if (months_.empty()) {
    painter.setPen(style_.empty_colour);
    // Wrapped inside the chart where it is narrower than the text.
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, style_.empty_text);
    return;
  }

  painter.setPen(style_.labels);
  for (int month = 0; month < 12; ++month) {
    // The box is 28 wide and centred on its point, so January and December reach 14 beyond the
    // plot, which the side margins must leave room for.
    painter.drawText(QRectF(x_of(plot, month) - 14, plot.bottom() + style_.label_gap, 28, 18),
                     Qt::AlignCenter,
                     QString::fromUtf8(kMonthLabels[static_cast<std::size_t>(month)]));
  }

  painter.setPen(QPen(style_.income, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(line_points("income_cents"));
  // Drawn second, the expense line covers the income line where they meet.
  painter.setPen(QPen(style_.expense, 3, style_.expense_line, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(line_points("expense_cents"));
}

}  // namespace kd::studio::views::common
