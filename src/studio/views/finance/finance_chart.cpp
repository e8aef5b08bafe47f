/*
 * Sets up the shared month chart with this page's margins, colours and empty text. It overrides no
 * drawing of MonthChart and adds only a minimum height of 230, below which a layout will not
 * squeeze it.
 */
#include "studio/views/finance/finance_chart.hpp"

namespace kd::studio::views::finance {

FinanceChart::FinanceChart(QWidget* parent)
    : MonthChart(
          common::MonthChartStyle{
              .margins = QMarginsF(44, 22, 20, 34),
              .grid = QColor(0x23, 0x3b, 0x55),
              .labels = QColor(0x78, 0x90, 0xa6),
              .label_gap = 10,
              .empty_text = QStringLiteral("Noch keine Buchungsdaten"),
              .empty_colour = QColor(0x7f, 0x97, 0xab),
              .income = QColor(0x13, 0xd8, 0xe7),
              .expense = QColor(0x28, 0x7d, 0xff),
          },
          parent) {
  setMinimumHeight(230);
}

}  // namespace kd::studio::views::finance
