#include "studio/views/dashboard/overview_chart.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <array>

namespace kd::studio::views::dashboard {

namespace {

constexpr std::array<const char*, 12> kMonthLabels = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

double cents_of(const kit::Json& month, const char* key) {
  if (!month.is_object()) return 0;
  const auto found = month.find(key);
  if (found == month.end() || !found->is_number()) return 0;
  return found->get<double>();
}

}  // namespace

OverviewChart::OverviewChart(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(210);
  // Drawn on the card it sits on.
  setObjectName(QStringLiteral("OverviewChart"));
  setStyleSheet(QStringLiteral("#OverviewChart { background: transparent; }"));
}

void OverviewChart::set_months(const kit::Json& months) {
  months_ = months.is_array() ? months : kit::Json::array();
  update();
}

QRectF OverviewChart::plot_area() const { return QRectF(rect()).adjusted(40, 20, -18, -34); }

double OverviewChart::scale_maximum() const {
  double maximum = 1;
  for (const kit::Json& month : months_) {
    maximum =
        std::max({maximum, cents_of(month, "income_cents"), cents_of(month, "expense_cents")});
  }
  return maximum;
}

QPolygonF OverviewChart::line_points(const char* key) const {
  const QRectF plot = plot_area();
  const double maximum = scale_maximum();
  QPolygonF points;
  const int count = std::min<int>(12, static_cast<int>(months_.size()));
  for (int month = 0; month < count; ++month) {
    const double value = cents_of(months_[static_cast<std::size_t>(month)], key);
    points << QPointF(plot.left() + plot.width() * month / 11.0,
                      plot.bottom() - plot.height() * value / maximum);
  }
  return points;
}

void OverviewChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF plot = plot_area();

  QColor grid = palette().color(QPalette::WindowText);
  grid.setAlpha(40);
  painter.setPen(QPen(grid, 1));
  for (int line = 0; line <= 4; ++line) {
    const double y = plot.top() + plot.height() * line / 4.0;
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }

  if (months_.empty()) {
    painter.setPen(QColor(0x82, 0x9a, 0xaf));
    painter.drawText(plot, Qt::AlignCenter,
                     QStringLiteral("Finanzdaten werden nach der ersten Buchung sichtbar"));
    return;
  }

  const auto x_of = [&](int month) { return plot.left() + plot.width() * month / 11.0; };
  painter.setPen(QColor(0x82, 0x9a, 0xaf));
  for (int month = 0; month < 12; ++month) {
    painter.drawText(QRectF(x_of(month) - 14, plot.bottom() + 8, 28, 18), Qt::AlignCenter,
                     QString::fromUtf8(kMonthLabels[static_cast<std::size_t>(month)]));
  }

  QPen income(QColor(0x13, 0xd8, 0xe7), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(income);
  painter.drawPolyline(line_points("income_cents"));
  QPen expense(QColor(0x27, 0x87, 0xff), 3, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(expense);
  painter.drawPolyline(line_points("expense_cents"));
}

}  // namespace kd::studio::views::dashboard
