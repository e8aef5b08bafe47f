#pragma once

// The home page's twelve-month finance chart: income as a solid line, expenses dashed, January
// first, over five grid lines in the theme's text colour.

#include "studio/views/common/month_chart.hpp"

namespace kd::studio::views::dashboard {

class OverviewChart final : public common::MonthChart {
  Q_OBJECT
 public:
  explicit OverviewChart(QWidget* parent = nullptr);
};

}  // namespace kd::studio::views::dashboard
