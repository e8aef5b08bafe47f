/*
 * Provides two tabs of the finance centre, one for donations with their receipts and one for
 * membership fees, both built as a button row above a table. The page fills a table from its
 * loaded answer through show_donations or show_fees. New entries come from a shared money form,
 * whose mode tells the two uses apart; the second button of a tab acts on the selected record.
 * Changes are handed to the page under its change key, as closures that own copies of their data,
 * and the tabs do not alter their tables themselves.
 */
#include "studio/views/finance/money_tabs.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/finance/finance_dashboard.hpp"
#include "studio/views/finance/finance_dialogs.hpp"
#include "studio/views/finance/finance_format.hpp"

namespace kd::studio::views::finance {

namespace {

using common::column;
using common::id_text;
using common::json_member;
using kit::Json;

// The tab's column: its buttons above its table.
void arrange(QWidget* tab, const std::vector<QPushButton*>& buttons, common::RecordTable* table) {
  // Constructing the layout with the tab installs it there, so this may run only once for a tab.
  // The stretch of 1 gives spare height to the table and leaves the buttons at their own height.
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->addWidget(button_rows({buttons}, tab));
  layout->addWidget(table, 1);
}

// The payload of a SimpleMoneyDialog in `mode`, nothing when cancelled or when `parent` went
// while it was open.
std::optional<Json> ask_money(const QString& mode, QWidget* parent) {
  return common::ask_form<SimpleMoneyDialog>(mode, parent);
}

}  // namespace

// --- DonationsTab

DonationsTab::DonationsTab(FinanceDashboard& page)
    : QWidget(&page),
      page_(page),
      record_(new QPushButton(QStringLiteral("Spende erfassen"), this)),
      receipt_(new QPushButton(QStringLiteral("Zuwendungsbescheinigung erzeugen"), this)),
      table_(finance_table(
          {column(QStringLiteral("Spenden-Nr."), "number"), column(QStringLiteral("Datum"), "date"),
           column(QStringLiteral("Spender"), "donor"),
           money_column(QStringLiteral("Betrag"), "amount"),
           column(QStringLiteral("Zweck"), "purpose"),
           common::Column{QStringLiteral("Bescheinigung"),
                          [](const Json& record) {
                            // The state is derived from the receipt's id: a donation with a
                            // non-empty receipt_id reads "Erstellt", one where it is missing or
                            // empty reads "Offen".
                            return kit::truthy(json_member(record, "receipt_id"))
                                       ? QStringLiteral("Erstellt")
                                       : QStringLiteral("Offen");
                          }}},
          this)) {
  // The buttons and the table already exist as children of this tab from the initializer list;
  // this only places them, so it has to follow their creation.
  arrange(this, {record_, receipt_}, table_);
  connect(record_, &QPushButton::clicked, this, &DonationsTab::record_donation);
  connect(receipt_, &QPushButton::clicked, this, &DonationsTab::issue_receipt);
}

void DonationsTab::show_donations(const Json& answer) {
  // Only the donations are taken from the answer; the selected record that issue_receipt uses
  // later comes from this table.
  table_->set_records(json_member(answer, "donations"));
}

void DonationsTab::record_donation() {
  // Opens the shared form in its donation mode. An empty result also covers the tab having gone
  // while the form was open, so page_ is used only after the test.
  const std::optional<Json> payload = ask_money(QStringLiteral("donation"), this);
  if (!payload) return;
  page_._run(FinanceDashboard::MUTATION(), [body = *payload](link::RemoteControlClient& client) {
    return client.create_finance_donation(body);
  });
}

void DonationsTab::issue_receipt() {
  // Without a selection the click has no effect and shows no message. Only the donation's id is
  // sent; no receipt data is put together here.
  const std::optional<Json> record = table_->selected_record();
  if (!record) return;
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id"))](link::RemoteControlClient& client) {
               return client.issue_finance_receipt(id);
             });
}

// --- FeesTab

FeesTab::FeesTab(FinanceDashboard& page)
    : QWidget(&page),
      page_(page),
      create_(new QPushButton(QStringLiteral("Beitrag anlegen"), this)),
      paid_(new QPushButton(QStringLiteral("Als bezahlt buchen"), this)),
      table_(finance_table({column(QStringLiteral("Beitrags-Nr."), "number"),
                            column(QStringLiteral("Mitglied"), "member_name"),
                            column(QStringLiteral("Fällig"), "due_date"),
                            column(QStringLiteral("Zeitraum"), "period"),
                            money_column(QStringLiteral("Betrag"), "amount"),
                            column(QStringLiteral("Status"), "status")},
                           this)) {
  arrange(this, {create_, paid_}, table_);
  connect(create_, &QPushButton::clicked, this, &FeesTab::create_fee);
  connect(paid_, &QPushButton::clicked, this, &FeesTab::mark_paid);
}

void FeesTab::show_fees(const Json& answer) {
  // The fees sit under "membership_fees" in the answer, not under a name matching the tab.
  table_->set_records(json_member(answer, "membership_fees"));
}

void FeesTab::create_fee() {
  const std::optional<Json> payload = ask_money(QStringLiteral("fee"), this);
  if (!payload) return;
  // The form's payload is copied into the closure, since the local one ends with this method while
  // the call may still be waiting.
  page_._run(FinanceDashboard::MUTATION(), [body = *payload](link::RemoteControlClient& client) {
    return client.create_finance_membership_fee(body);
  });
}

void FeesTab::mark_paid() {
  const std::optional<Json> record = table_->selected_record();
  if (!record) return;
  // A payment marked here is booked to the account id "bank" with today's date; the user is asked
  // for neither. The date is fixed when the closure is built, so a click just before midnight
  // keeps its day even if the call runs after it.
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id")),
              body = Json{{"account_id", "bank"}, {"paid_date", today_text()}}](
                 link::RemoteControlClient& client) {
               return client.mark_finance_membership_fee_paid(id, body);
             });
}

}  // namespace kd::studio::views::finance
