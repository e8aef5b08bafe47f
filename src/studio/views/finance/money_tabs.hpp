#pragma once

// The finance centre's simple money tabs: the donations journal ("Spendenjournal") and the
// membership fees ("Mitgliedsbeiträge"). Changes go through the page under its change key and
// reload the page.

#include <QString>
#include <QWidget>

#include "kit/json.hpp"

class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::finance {

class FinanceDashboard;

class DonationsTab final : public QWidget {
  Q_OBJECT
 public:
  explicit DonationsTab(FinanceDashboard& page);

  // Fills the table from the answer's donations.
  void show_donations(const kit::Json& answer);

  common::RecordTable* table() const { return table_; }
  QPushButton* record_button() const { return record_; }
  QPushButton* receipt_button() const { return receipt_; }

 private:
  void record_donation();
  void issue_receipt();

  FinanceDashboard& page_;
  QPushButton* record_;
  QPushButton* receipt_;
  common::RecordTable* table_;
};

class FeesTab final : public QWidget {
  Q_OBJECT
 public:
  explicit FeesTab(FinanceDashboard& page);

  // Fills the table from the answer's membership_fees.
  void show_fees(const kit::Json& answer);

  common::RecordTable* table() const { return table_; }
  QPushButton* create_button() const { return create_; }
  QPushButton* paid_button() const { return paid_; }

 private:
  void create_fee();
  void mark_paid();

  FinanceDashboard& page_;
  QPushButton* create_;
  QPushButton* paid_;
  common::RecordTable* table_;
};

}  // namespace kd::studio::views::finance
