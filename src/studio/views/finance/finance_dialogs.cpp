/*
 * Collects the input of a booking, a donation or a membership fee and turns it into the JSON that
 * payload() returns. The constructors add the fields through FormDialog and keep pointers to them,
 * which payload() reads when it is called. In the booking dialog the kind drives the categories:
 * each change of it runs fill_categories. The choice boxes hold only labels; ids are looked up by
 * position in the vector the labels came from, so box and vector must be filled together.
 */
#include "studio/views/finance/finance_dialogs.hpp"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>

#include <string>

#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/money_edit.hpp"

namespace kd::studio::views::finance {

namespace {

using kit::Json;

std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

// The id of the chosen entry, null when the choice is empty.
Json chosen_id(const QComboBox* field, const std::vector<Choice>& choices) {
  // An empty box has the index -1, which gives null. The upper bound protects the lookup should
  // box and vector differ in length.
  const int index = field->currentIndex();
  if (index < 0 || index >= static_cast<int>(choices.size())) return nullptr;
  return choices[static_cast<std::size_t>(index)].id;
}

}  // namespace

// --- TransactionDialog

TransactionDialog::TransactionDialog(const Json& configuration, QWidget* parent)
    : FormDialog(QStringLiteral("Neue Buchung"), parent),
      configuration_(configuration),
      accounts_(active_accounts(configuration)) {
  setMinimumWidth(520);
  date_ = add_date(QStringLiteral("Datum"), QDate::currentDate());
  kind_ =
      add_choice(QStringLiteral("Art"), {QStringLiteral("Einnahme"), QStringLiteral("Ausgabe")});
  // The data behind each entry is what the categories are filtered by and what is sent, so it must
  // be set before fill_categories first runs.
  kind_->setItemData(0, QStringLiteral("income"));
  kind_->setItemData(1, QStringLiteral("expense"));
  amount_ = add_money(QStringLiteral("Betrag"), kPaymentRange);
  description_ = add_line(QStringLiteral("Beschreibung"));
  counterparty_ = add_line(QStringLiteral("Gegenpartei"));
  reference_ = add_line(QStringLiteral("Referenz"));
  account_ = add_choice(QStringLiteral("Konto"), labels_of(accounts_));
  category_ = add_choice(QStringLiteral("Kategorie / SKR49"), {});
  status_ = add_choice(QStringLiteral("Status"), {QStringLiteral("Als Entwurf speichern"),
                                                  QStringLiteral("Sofort fest buchen")});
  fill_categories();
  // Connected only now, since fill_categories needs the category box and the kind's data; the
  // first filling is the direct call above.
  connect(kind_, &QComboBox::currentIndexChanged, this, &TransactionDialog::fill_categories);
}

void TransactionDialog::fill_categories() {
  // The list is replaced together with the labels, so that a position means the same in both.
  // Going from "Einnahme" to "Ausgabe" drops the chosen category, and the first one of the new
  // kind is selected, if there is any.
  categories_ = active_categories(configuration_, kind_->currentData().toString().toStdString());
  category_->clear();
  category_->addItems(labels_of(categories_));
}

Json TransactionDialog::payload() const {
  // book_now depends on the order of the status entries: index 0, the draft, gives false and index
  // 1 gives true.
  return Json{{"date", date_->iso_text()},
              {"kind", kind_->currentData().toString().toStdString()},
              {"amount", amount_->amount()},
              {"description", trimmed(description_)},
              {"counterparty", trimmed(counterparty_)},
              {"reference", trimmed(reference_)},
              {"account_id", chosen_id(account_, accounts_)},
              {"category_id", chosen_id(category_, categories_)},
              {"book_now", status_->currentIndex() == 1}};
}

// --- SimpleMoneyDialog

SimpleMoneyDialog::SimpleMoneyDialog(const QString& mode, QWidget* parent)
    : FormDialog(mode == QStringLiteral("donation") ? QStringLiteral("Spende erfassen")
                                                    : QStringLiteral("Mitgliedsbeitrag anlegen"),
                 parent),
      donation_(mode == QStringLiteral("donation")) {
  setMinimumWidth(480);
  name_ = add_line(donation_ ? QStringLiteral("Spender") : QStringLiteral("Mitglied"));
  amount_ = add_money(QStringLiteral("Betrag"), kPaymentRange);
  date_ = add_date(donation_ ? QStringLiteral("Datum") : QStringLiteral("Fällig am"),
                   QDate::currentDate());
  text_ = add_line(donation_ ? QStringLiteral("Verwendungszweck") : QStringLiteral("Zeitraum"));
}

Json SimpleMoneyDialog::payload() const {
  if (donation_) {
    // The dialog has no account field, so a donation is always assigned to the account id "bank".
    return Json{{"donor", trimmed(name_)},
                {"amount", amount_->amount()},
                {"date", date_->iso_text()},
                {"purpose", trimmed(text_)},
                {"account_id", "bank"}};
  }
  std::string period = trimmed(text_);
  // The fallback is today's year, not the due date's: a fee entered in 2025 and due in January
  // 2026 gets the period "2025" when the field is blank. Spaces alone count as blank, because the
  // text is trimmed first.
  if (period.empty()) period = QDate::currentDate().toString(QStringLiteral("yyyy")).toStdString();
  return Json{{"member_name", trimmed(name_)},
              {"amount", amount_->amount()},
              {"due_date", date_->iso_text()},
              {"period", period}};
}

}  // namespace kd::studio::views::finance
