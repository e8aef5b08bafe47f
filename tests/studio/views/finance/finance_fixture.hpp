#pragma once

// The finance centre against the scripted server: one year's answers of the association, a page
// in a board member's server session, and buttons found by their text.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "../page_test.hpp"
#include "kit/json.hpp"
#include "studio/views/finance/finance_dashboard.hpp"

namespace kd::studio::test {

// The answers of one year; the year shows in the journal line and the booking numbers, so a test
// sees whose answer is shown.
struct FinanceYear {
  static kit::Json dashboard(const std::string& year = "2026");
  static kit::Json configuration();
  static kit::Json transactions(const std::string& year = "2026");
  static kit::Json donations();
  static kit::Json fees();
};

class FinanceTest : public PageTest {
 protected:
  // Every load of the page answered with FinanceYear's answers for the year asked.
  void serve_year();
  // A board member's server session and the page, opened and loaded.
  std::unique_ptr<views::finance::FinanceDashboard> open_page();
  // The requests other than the page's five loads.
  std::size_t changes() const;

  // The button of that text below `root` (a test failure when there is none), clicked.
  static void click(QWidget& root, const QString& text);
  static QAbstractButton* button(QWidget& root, const QString& text);
};

}  // namespace kd::studio::test
