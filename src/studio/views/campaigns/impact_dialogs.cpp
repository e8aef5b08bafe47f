/*
 * Builds the two entry forms of the impact projects panel and turns what was typed into the JSON
 * the panel sends. Each constructor adds its rows through the FormDialog helpers and keeps the
 * returned widgets; payload() reads those widgets afresh at every call and changes nothing. Apart
 * from the project's budget, entries pass through as text, lists or a tick, so no date or figure
 * is checked here.
 */
#include "studio/views/campaigns/impact_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdint>
#include <string>

#include "kit/money.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/common/money_edit.hpp"

namespace kd::studio::views::campaigns::impact {

namespace {

using kit::Json;

}  // namespace

// --- ProjectDialog -------------------------------------------------------------------------------

const QStringList& ProjectDialog::STATUSES() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. The constructor offers these keys untranslated and payload() sends the chosen one as it
  // stands.
  static const QStringList statuses = {QStringLiteral("planned"), QStringLiteral("active"),
                                       QStringLiteral("paused"), QStringLiteral("completed")};
  return statuses;
}

ProjectDialog::ProjectDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Projekt- und Wirkungsakte anlegen"), parent) {
  setMinimumWidth(650);
  title_ = add_line(QStringLiteral("Titel *"));
  goal_ = add_text(QStringLiteral("Projektziel *"));
  goal_->setMaximumHeight(100);
  responsible_ = add_line(QStringLiteral("Verantwortlich *"));
  status_ = add_choice(QStringLiteral("Status"), STATUSES());
  starts_on_ = add_line(QStringLiteral("Beginn"));
  ends_on_ = add_line(QStringLiteral("Ende"));
  measures_ = add_line(QStringLiteral("Maßnahmen"));
  evidence_ = add_line(QStringLiteral("Nachweise"));
  // A budget is never negative; the store keeps up to its money limit.
  budget_ = add_money(QStringLiteral("Budget in EUR"), kit::MoneyRange{0, kit::kMaxMoneyCents});
  // An untouched budget therefore reads as 0 cents.
  budget_->setText(QStringLiteral("0,00"));
  links_ = with_hint(add_line(QStringLiteral("Verknüpfungen")),
                     QStringLiteral("Einsatz-/Fall-/Kampagnen-IDs, durch Komma getrennt"));
}

Json ProjectDialog::payload() const {
  // Which kind of record an id names is not asked: they all go under rescues.
  Json links = Json::object();
  // Typing "A1,B2" puts A1 and B2 here as two entries, even if one of them names a campaign.
  links["rescues"] = text_list(links_->text(), true);
  // The remaining six kinds go out as empty arrays instead of being left out, so links has the
  // same seven keys for every project.
  for (const char* kind :
       {"operations", "donations", "expenses", "partnerships", "social_campaigns", "animals"}) {
    links[kind] = Json::array();
  }
  // When cents() throws on an unreadable budget, no object is returned at all, not even a partial
  // one. The panel's create_project() depends on this to bring the form back.
  return Json{{"title", text_of(title_)},
              {"goal", text_of(goal_)},
              {"responsible", text_of(responsible_)},
              {"status", text_of(status_)},
              {"starts_on", text_of(starts_on_)},
              {"ends_on", text_of(ends_on_)},
              {"measures", text_list(measures_->text(), true)},
              {"evidence", text_list(evidence_->text(), true)},
              {"budget_cents", budget_->cents()},
              {"links", std::move(links)}};
}

// --- MetricDialog --------------------------------------------------------------------------------

MetricDialog::MetricDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Nachprüfbare Wirkungskennzahl"), parent) {
  setMinimumWidth(520);
  name_ = add_line(QStringLiteral("Kennzahl *"));
  value_ = add_line(QStringLiteral("Wert *"));
  unit_ = add_line(QStringLiteral("Einheit *"));
  source_ = add_line(QStringLiteral("Quelle *"));
  period_ = add_line(QStringLiteral("Zeitraum *"));
  responsible_ = add_line(QStringLiteral("Verantwortlich *"));
  evidence_ = add_line(QStringLiteral("Nachweise"));
  // Starts unticked, so a metric goes out as verified only after the user has said so.
  verified_ = add_check(QStringLiteral("Quelle fachlich geprüft"), false);
}

Json MetricDialog::payload() const {
  // The value stays a string: 12 is sent as "12", with its unit in a separate key. Only verified
  // is a boolean, which the panel's metric_item() reads back to choose the wording.
  return Json{{"name", text_of(name_)},
              {"value", text_of(value_)},
              {"unit", text_of(unit_)},
              {"source", text_of(source_)},
              {"period", text_of(period_)},
              {"responsible", text_of(responsible_)},
              {"evidence", text_list(evidence_->text(), true)},
              {"verified", verified_->isChecked()}};
}

}  // namespace kd::studio::views::campaigns::impact
