// The finance centre's amount fields, typed into with the keyboard: what goes out is the amount
// typed, read by the one German rule; and a stored amount left untouched goes back as stored.

#include <gtest/gtest.h>

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/money_edit.hpp"
#include "studio/views/finance/fundraising_panel.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/finance/money_tabs.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::FormDialog;
using views::common::MoneyEdit;
using views::finance::FinanceDashboard;

struct Typed {
  const char* typed;
  const char* sent;     // nullptr: nothing is sent
  const char* refusal;  // what the form says then
};

const std::vector<Typed> kTyped = {
    {"12.50", "12.50", nullptr},
    {"12.5", "12.50", nullptr},
    {"10.000", "10000.00", nullptr},
    {"1.234,50", "1234.50", nullptr},
    {"10000000", "10000000.00", nullptr},
    {"999.999.999,99 €", "999999999.99", nullptr},
    {"1,234.56", nullptr, "Der Betrag ist ungültig."},
    {"1e3", nullptr, "Der Betrag ist ungültig."},
    {"1.000.000.000", nullptr, "Der Betrag darf höchstens 999.999.999,99 € betragen."},
};

using AmountFieldsTest = FinanceFormsTest;

// Each form's amount field, typed into and saved with Return: "12.50" is twelve euros fifty,
// "10.000" ten thousand, and a text the rule refuses sends nothing; the form stays open with it.
TEST_F(AmountFieldsTest, WhatIsTypedIsWhatIsSent) {
  struct Form {
    const char* title;
    Tab tab;
    const char* button;
    const char* field;
    const char* path;
    const char* key;
  };
  const std::vector<Form> forms = {
      {"Neue Buchung", Tab::Journal, "Neue Buchung", "Betrag", "/v1/finance/transactions",
       "amount"},
      {"Spende erfassen", Tab::Donations, "Spende erfassen", "Betrag", "/v1/finance/donations",
       "amount"},
      {"Mitgliedsbeitrag anlegen", Tab::Fees, "Beitrag anlegen", "Betrag",
       "/v1/finance/membership-fees", "amount"},
      {"Spende erfassen", Tab::Fundraising, "Spende erfassen", "Betrag", "/v1/finance/donations",
       "amount"},
      {"Projekt anlegen", Tab::Fundraising, "Projekt anlegen", "Planbudget", "/v1/finance/projects",
       "planned_budget"},
      {"Mittelverwendung erfassen", Tab::Fundraising, "Mittelverwendung erfassen", "Betrag",
       "/v1/finance/projects/p-1/uses", "amount"},
      {"Fördermittelakte anlegen", Tab::Fundraising, "Förderakte anlegen", "Beantragt",
       "/v1/finance/grants", "amount_requested"},
      {"Fördermittelakte anlegen", Tab::Fundraising, "Förderakte anlegen", "Bewilligt",
       "/v1/finance/grants", "amount_approved"},
  };
  for (const Form& form : forms) {
    for (const Typed& c : kTyped) {
      SCOPED_TRACE(std::string(form.button) + " / " + form.field + ": " + c.typed);
      const std::size_t before = server_.requests_to("POST", form.path).size();
      boxes_.clear();
      int opened = 0;
      on_dialog_ = [&](QDialog& dialog) {
        ++opened;
        auto* field = dynamic_cast<FormDialog&>(dialog).field<MoneyEdit>(form.field);
        if (!field) {
          ADD_FAILURE() << "no amount field";
          return int(QDialog::Rejected);
        }
        const int result = type_and_return(dialog, *field, QString::fromUtf8(c.typed));
        if (c.sent == nullptr) {
          EXPECT_EQ(result, QDialog::Rejected);
          EXPECT_TRUE(dialog.isVisible());
          EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
        }
        return result;
      };
      click(tab(form.tab), QString::fromUtf8(form.button));
      settle_all();
      EXPECT_EQ(opened, 1);
      const auto sent = server_.requests_to("POST", form.path);
      if (c.sent == nullptr) {
        EXPECT_EQ(sent.size(), before);
        EXPECT_EQ(boxes_, std::vector<QString>{QString::fromUtf8(form.title) + ": " +
                                               QString::fromUtf8(c.refusal)});
      } else {
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().json()[form.key], c.sent);
        EXPECT_EQ(boxes_, std::vector<QString>{});
      }
    }
  }
}

// A form closed past its Save button (as the dialog seam can) with an amount it cannot send says
// why and comes back with the input; corrected, it sends the amount.
TEST_F(AmountFieldsTest, ARefusedAmountBringsTheFormBackWithTheInput) {
  std::vector<QString> shown;
  on_dialog_ = [&](QDialog& dialog) {
    auto* field = dynamic_cast<FormDialog&>(dialog).field<MoneyEdit>("Betrag");
    shown.push_back(field->text());
    if (shown.size() == 1) field->setText("1,234.56");
    if (shown.size() == 2) field->setText("1.234,56");
    return int(QDialog::Accepted);
  };
  page_->donations()->record_button()->click();
  settle_all();
  EXPECT_EQ(shown, (std::vector<QString>{"", "1,234.56"}));
  EXPECT_EQ(boxes_, std::vector<QString>{"Spende erfassen: Der Betrag ist ungültig."});
  const auto sent = server_.requests_to("POST", "/v1/finance/donations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["amount"], "1234.56");
}

// Stored amounts of the largest sizes go back exactly as stored when the form leaves them alone;
// the form shows them whole, in German form.
TEST_F(AmountFieldsTest, UntouchedStoredAmountsGoBackAsStored) {
  server_.on("PATCH", "/v1/finance/projects/p-1", FakeResponse::json(200));
  server_.on("PATCH", "/v1/finance/grants/g-1", FakeResponse::json(200));
  for (const char* stored : {"10000000.00", "999999999.99"}) {
    SCOPED_TRACE(stored);
    const char* other = std::string(stored) == "10000000.00" ? "999999999.99" : "10000000.00";
    Json workspace = FinanceYear::workspace();
    workspace["projects"][0]["planned_budget"] = stored;
    workspace["grants"][0]["amount_requested"] = stored;
    workspace["grants"][0]["amount_approved"] = other;
    server_.on("GET", "/v1/finance/fundraising/workspace", FakeResponse::json(200, workspace));
    page_->fundraising()->refresh();
    settle_all();

    std::vector<QString> prefilled;
    on_dialog_ = [&](QDialog& dialog) {
      for (MoneyEdit* field : dialog.findChildren<MoneyEdit*>()) prefilled.push_back(field->text());
      return int(QDialog::Rejected);
    };
    const Json project = untouched_edit([&] { click(*page_->fundraising(), "Projekt bearbeiten"); },
                                        "PATCH", "/v1/finance/projects/p-1");
    EXPECT_EQ(project["planned_budget"], stored);
    // The next form opens once the reload after the save is shown.
    settle_all();
    const Json grant =
        untouched_edit([&] { click(*page_->fundraising(), "Förderakte bearbeiten"); }, "PATCH",
                       "/v1/finance/grants/g-1");
    EXPECT_EQ(grant["amount_requested"], stored);
    EXPECT_EQ(grant["amount_approved"], other);
    settle_all();

    click(*page_->fundraising(), "Projekt bearbeiten");
    const QString german = std::string(stored) == "10000000.00"
                               ? QStringLiteral("10.000.000,00 €")
                               : QStringLiteral("999.999.999,99 €");
    EXPECT_EQ(prefilled, std::vector<QString>{german});
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

}  // namespace
}  // namespace kd::studio::test
