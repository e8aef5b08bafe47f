#pragma once

// The finance centre's work at the end of a month and a year: the closing tab ("Belege &
// Monatsabschluss": the month's check and audit, lock and unlock, the account's balance against a
// statement, the month's package), the reports tab ("Berichte & Steuern": the year by tax area and
// the year's package) and the bank import that the journal's "CSV importieren" starts.

#include <QString>
#include <QWidget>

#include <string>

#include "kit/json.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::finance {

class FinanceDashboard;

class ClosingTab final : public QWidget {
  Q_OBJECT
 public:
  // "Monat entsperren" is there only for a session that is an administrator's now.
  explicit ClosingTab(FinanceDashboard& page);

  // The selected accounting month, "2025-03".
  QString period() const;
  // The month's check and audit; nothing outside a server session. Answers for a month that is
  // no longer selected are dropped.
  void load();
  void show_preview(const kit::Json& answer);
  void show_audit(const kit::Json& answer);
  // The bank import: a file, its account, the server's preview, and on Yes the very text and
  // account previewed.
  void import_bank();

  QComboBox* month() const { return month_; }
  QLabel* summary() const { return summary_; }
  common::RecordTable* audit() const { return audit_; }
  // Nothing for a non-administrator.
  QPushButton* unlock_button() const { return unlock_; }

 private:
  void lock();
  void unlock();
  void reconcile_account();
  void confirm_import(const std::string& content, const std::string& account,
                      const kit::Json& preview);

  FinanceDashboard& page_;
  QComboBox* month_;
  QPushButton* unlock_ = nullptr;
  QLabel* summary_;
  common::RecordTable* audit_;
};

class ReportsTab final : public QWidget {
  Q_OBJECT
 public:
  explicit ReportsTab(FinanceDashboard& page);

  // The tax table from the dashboard answer's tax_areas; the result from whole cents.
  void show_tax_areas(const kit::Json& dashboard);

  common::RecordTable* taxes() const { return taxes_; }

 private:
  common::RecordTable* taxes_;
};

// Saves a year's or a month's package (the answer of an export) into the folder the user chooses,
// in its subfolder "KavoDrell-Finanzexport-<label>", on the page's tasks.
void save_finance_package(FinanceDashboard& page, const kit::Json& answer);

}  // namespace kd::studio::views::finance
