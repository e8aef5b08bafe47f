/*
 * Configures the shared month chart for the home page through a style and adds no behaviour of its
 * own.
 */
#include "studio/views/dashboard/overview_chart.hpp"

namespace kd::studio::views::dashboard {

OverviewChart::OverviewChart(QWidget* parent)
    : MonthChart(
          common::MonthChartStyle{
              .margins = QMarginsF(40, 20, 18, 34),
              .grid = std::nullopt,
              .labels = QColor(0x82, 0x9a, 0xaf),
              .label_gap = 8,
              .empty_text = QStringLiteral("Finanzdaten werden nach der ersten Buchung sichtbar"),
              .empty_colour = QColor(0x82, 0x9a, 0xaf),
              .income = QColor(0x13, 0xd8, 0xe7),
              .expense = QColor(0x27, 0x87, 0xff),
              .expense_line = Qt::DashLine,
          },
          parent) {
  // With 20 above and 34 below as margins, this leaves the plot at least 156 pixels of height.
  setMinimumHeight(210);
  // Drawn on the card it sits on.
  setObjectName(QStringLiteral("OverviewChart"));
  // The id selector needs the object name set above and keeps the rule from reaching child
  // widgets.
  setStyleSheet(QStringLiteral("#OverviewChart { background: transparent; }"));
}

}  // namespace kd::studio::views::dashboard
