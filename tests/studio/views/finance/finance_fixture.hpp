#pragma once

// The finance centre against the scripted server: one year's answers of the association, a page
// in a board member's server session, and buttons found by their text.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <future>
#include <memory>
#include <string>
#include <vector>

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
  // The closing check of a month ("2026-03"), with a blocker and a warning.
  static kit::Json period_preview(const std::string& period);
  static kit::Json audit();
  // The fundraising tab's workspace.
  static kit::Json workspace();
};

// Opens a gate once, also when a test ends early: no server thread is left waiting.
class Gate final {
 public:
  Gate() : opened_(promise_.get_future().share()) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open(); }
  void open() {
    if (!open_) promise_.set_value();
    open_ = true;
  }
  std::shared_future<void> opened() const { return opened_; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  bool open_ = false;
};

class FinanceTest : public PageTest {
 protected:
  // Every load of the page answered with FinanceYear's answers for the year or month asked.
  void serve_year();
  // Every page of the whole window answered: the finance year, the association's records of
  // association_answers.hpp, and an empty object for whatever else a page asks (a month's closing
  // check by its month).
  void serve_whole_window();
  // The answer to a month's closing check, by its path; 404 for any other path.
  static FakeResponse period_or_missing(const kd::test::RecordedRequest& request);
  // A board member's server session and the page, opened and loaded.
  std::unique_ptr<views::finance::FinanceDashboard> open_page(
      const std::vector<std::string>& roles = {"treasurer"});
  // The requests other than the page's loads (the five of the year, the month's two, the
  // fundraising workspace).
  std::size_t changes() const;

  // The button of that text below `root` (a test failure when there is none), clicked.
  static void click(QWidget& root, const QString& text);
  static QAbstractButton* button(QWidget& root, const QString& text);
};

// The page opened and loaded with every form's create request answered, for tests that fill the
// finance forms one after another.
class FinanceFormsTest : public FinanceTest {
 protected:
  // Where a form's button is.
  enum class Tab { Journal, Donations, Fees, Fundraising };

  void SetUp() override;
  void TearDown() override;
  // The page's and the fundraising panel's calls, all ended.
  void settle_all();
  QWidget& tab(Tab which) const;

  std::unique_ptr<views::finance::FinanceDashboard> page_;
};

}  // namespace kd::studio::test
