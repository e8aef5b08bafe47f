#pragma once

// The booking journal's and the simple money tabs' entry dialogs. Each hands its payload to the
// page, which sends it as it is; the server validates.

#include <QString>

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/finance/finance_format.hpp"

class QComboBox;
class QLineEdit;

namespace kd::studio::views::common {
class DateEdit;
class MoneyEdit;
}  // namespace kd::studio::views::common

namespace kd::studio::views::finance {

// "Neue Buchung": a booking as a draft or booked at once, with the configuration's active
// accounts and the active categories of the chosen kind.
class TransactionDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit TransactionDialog(const kit::Json& configuration, QWidget* parent = nullptr);

  // date, kind, amount ("25.00"), description, counterparty and reference (trimmed), account_id,
  // category_id (null without a category) and book_now.
  kit::Json payload() const override;

 private:
  void fill_categories();

  kit::Json configuration_;
  std::vector<Choice> accounts_;
  std::vector<Choice> categories_;
  common::DateEdit* date_;
  QComboBox* kind_;
  common::MoneyEdit* amount_;
  QLineEdit* description_;
  QLineEdit* counterparty_;
  QLineEdit* reference_;
  QComboBox* account_;
  QComboBox* category_;
  QComboBox* status_;
};

// A donation ("donation") or a membership fee (any other mode) of the simple money tabs.
class SimpleMoneyDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit SimpleMoneyDialog(const QString& mode, QWidget* parent = nullptr);

  // donation: donor, amount, date, purpose and account_id "bank"; fee: member_name, amount,
  // due_date and period (the current calendar year when left empty).
  kit::Json payload() const override;

  bool donation() const { return donation_; }

 private:
  bool donation_;
  QLineEdit* name_;
  common::MoneyEdit* amount_;
  common::DateEdit* date_;
  QLineEdit* text_;
};

}  // namespace kd::studio::views::finance
