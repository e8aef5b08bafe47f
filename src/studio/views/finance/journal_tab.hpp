#pragma once

// The finance centre's booking journal ("Buchhaltung"): the year's bookings, booking and
// reversing them, vouchers from the computer or the media library, the voucher list with its
// download and voiding, and the match with a bank statement. Changes go through the page under
// its change key and reload the page.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "kit/json.hpp"

class QListWidget;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::finance {

class FinanceDashboard;

// "Buchungsbelege": the vouchers of one booking as the answer listed them.
class AttachmentList final : public QDialog {
  Q_OBJECT
 public:
  explicit AttachmentList(std::vector<kit::Json> attachments, QWidget* parent = nullptr);

  // "name · 1.5 KiB · aktiv" ("aufgehoben" for a voucher whose assignment was undone).
  static QString line(const kit::Json& attachment);
  // The selected voucher while it is active, else nothing.
  std::optional<kit::Json> selected_active() const;

  QListWidget* list() const { return list_; }
  QPushButton* download_button() const { return download_; }
  QPushButton* void_button() const { return void_; }

 private:
  std::vector<kit::Json> attachments_;
  QListWidget* list_;
  QPushButton* download_;
  QPushButton* void_;
};

class JournalTab final : public QWidget {
  Q_OBJECT
 public:
  explicit JournalTab(FinanceDashboard& page);

  // Fills the table from the answer's transactions.
  void show_transactions(const kit::Json& answer);
  // Opens the voucher list of the answer's attachments.
  void show_attachments(const kit::Json& answer);
  // What "CSV importieren" starts (the bank import, set by the page).
  void set_import(std::function<void()> import) { import_ = std::move(import); }

  common::RecordTable* table() const { return table_; }
  QPushButton* button(const QString& text) const;

 private:
  void create();
  void book();
  void reverse();
  void remove_draft();
  void upload_from_computer();
  void upload_from_library();
  void list_attachments();
  void reconcile();
  void download(AttachmentList* list);
  void void_attachment(AttachmentList* list);
  // The selected booking; without one the "Bitte zuerst eine Buchung auswählen." box when
  // `say` holds.
  std::optional<kit::Json> selected(bool say);

  FinanceDashboard& page_;
  std::function<void()> import_;
  std::vector<QPushButton*> buttons_;
  common::RecordTable* table_;
};

}  // namespace kd::studio::views::finance
