#pragma once

// The finance centre's twelve-month chart: income and expenses of each month as two solid lines
// over five grid lines, January first, in the finance centre's colours.

#include "studio/views/common/month_chart.hpp"

namespace kd::studio::views::finance {

class FinanceChart final : public common::MonthChart {
  Q_OBJECT
 public:
  explicit FinanceChart(QWidget* parent = nullptr);
};

}  // namespace kd::studio::views::finance
