// The finance centre's date fields, typed into with the keyboard after a Tab or a click into the
// day: what goes out is the day typed, and a day that does not exist sends nothing and brings the
// form back with the input.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/finance/fundraising_panel.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/finance/money_tabs.hpp"

namespace kd::studio::test {
namespace {

using views::common::FormDialog;
using views::finance::FinanceDashboard;

struct Typed {
  const char* keys;
  const char* sent;  // nullptr: refused with `refusal`
  const char* refusal;
};

const std::vector<Typed> kTyped = {
    {"15.03.2026", "2026-03-15", nullptr},
    {"5.3.2026", "2026-03-05", nullptr},
    {"05.03.2026", "2026-03-05", nullptr},
    {"15032026", "2026-03-15", nullptr},
    {"31.02.2026", nullptr, "Den 31.02.2026 gibt es nicht."},
    {"15.13.2026", nullptr, "Den 15.13.2026 gibt es nicht."},
};

using DateFieldsTest = FinanceFormsTest;

// Each form's date field, entered by a Tab or by a click into its day, typed into and saved with
// Return. A refused day keeps the form open with the input; closed past its Save, the form says
// why again and comes back with the input, and the day typed then is the one booked.
TEST_F(DateFieldsTest, TheDayTypedIsTheDayBooked) {
  struct Form {
    const char* title;
    Tab tab;
    const char* button;
    const char* field;
    const char* path;
    const char* key;
  };
  const std::vector<Form> forms = {
      {"Neue Buchung", Tab::Journal, "Neue Buchung", "Datum", "/v1/finance/transactions", "date"},
      {"Spende erfassen", Tab::Donations, "Spende erfassen", "Datum", "/v1/finance/donations",
       "date"},
      {"Mitgliedsbeitrag anlegen", Tab::Fees, "Beitrag anlegen", "Fällig am",
       "/v1/finance/membership-fees", "due_date"},
      {"Spende erfassen", Tab::Fundraising, "Spende erfassen", "Datum", "/v1/finance/donations",
       "date"},
      {"Mittelverwendung erfassen", Tab::Fundraising, "Mittelverwendung erfassen", "Datum",
       "/v1/finance/projects/p-1/uses", "date"},
  };
  for (const Form& form : forms) {
    for (const Entry entry : {Entry::Tab, Entry::ClickIntoFirstPart}) {
      for (const Typed& c : kTyped) {
        SCOPED_TRACE(std::string(form.button) + " / " + form.field + " / " +
                     (entry == Entry::Tab ? "Tab" : "click into the day") + ": " + c.keys);
        const std::size_t before = server_.requests_to("POST", form.path).size();
        boxes_.clear();
        std::vector<QString> shown;
        on_dialog_ = [&](QDialog& dialog) {
          auto* field = dynamic_cast<FormDialog&>(dialog).field<QWidget>(form.field);
          if (!field) {
            ADD_FAILURE() << "no date field";
            return int(QDialog::Rejected);
          }
          shown.push_back(shown_text(*field));
          // Every form asks for an amount, which is not what this test is about.
          if (auto* amount = dynamic_cast<FormDialog&>(dialog).field<QLineEdit>("Betrag")) {
            amount->setText("25");
          }
          // Back after a refusal: the day typed then is the one booked.
          if (shown.size() > 1) {
            return enter_type_and_return(dialog, *field, entry, QStringLiteral("15.03.2026"));
          }
          const int result = enter_type_and_return(dialog, *field, entry, c.keys);
          if (c.sent != nullptr) return result;
          EXPECT_EQ(result, QDialog::Rejected);
          EXPECT_TRUE(dialog.isVisible());
          EXPECT_EQ(shown_text(*field), c.keys);
          // Closed past its Save button, as the dialog seam can.
          return int(QDialog::Accepted);
        };
        click(tab(form.tab), QString::fromUtf8(form.button));
        settle_all();
        const auto sent = server_.requests_to("POST", form.path);
        ASSERT_EQ(sent.size(), before + 1);
        if (c.sent == nullptr) {
          const QString refusal =
              QString::fromUtf8(form.title) + ": " + QString::fromUtf8(c.refusal);
          ASSERT_EQ(shown.size(), 2u);
          EXPECT_EQ(shown[1], c.keys);
          EXPECT_EQ(boxes_, (std::vector<QString>{refusal, refusal}));
          EXPECT_EQ(sent.back().json()[form.key], "2026-03-15");
        } else {
          EXPECT_EQ(shown.size(), 1u);
          EXPECT_EQ(boxes_, std::vector<QString>{});
          EXPECT_EQ(sent.back().json()[form.key], c.sent);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kd::studio::test
