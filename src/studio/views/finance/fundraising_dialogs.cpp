/*
 * Builds the German entry forms of fundraising and turns their fields back into JSON bodies. Each
 * constructor creates its fields, prefilled where a record is passed, and payload() reads the same
 * fields, so a field added to one needs its key in the other. The helpers carry the shared rules:
 * texts lose their outer blanks, a choice keeps a key behind its label, and a stored key or
 * project link not on offer gets an entry of its own instead of being dropped. The id of an edited
 * record is in no body; the caller passes it separately.
 */
#include "studio/views/finance/fundraising_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/money_edit.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/finance/finance_format.hpp"

namespace kd::studio::views::finance {

namespace {

using common::json_member;
using common::text_or;
using kit::Json;

// Field text as UTF-8 without outer whitespace: "  Meier " is sent as "Meier", and a field holding
// only blanks as an empty string, not as null or a missing key.
std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }
std::string trimmed(const QPlainTextEdit* field) {
  return field->toPlainText().trimmed().toStdString();
}

bool flag(const Json& record, const char* key) { return kit::truthy(json_member(record, key)); }

// Fills a choice with the vocabulary's labels (each with its key) and selects `stored`. A stored
// key that the vocabulary lacks is offered as an entry of its own, so an untouched field saves it
// unchanged; an absent one selects `fallback`.
template <std::size_t N>
void fill_terms(QComboBox* field, const std::array<Term, N>& terms, const QString& stored,
                const char* fallback) {
  for (const Term& term : terms) {
    // The key goes in as item data, out of the user's sight; findData below and chosen_key() work
    // on it, so a label can be reworded without changing what is sent.
    field->addItem(QString::fromUtf8(term.label), QString::fromLatin1(term.key));
  }
  // With PROJECT_STATUSES and a stored "paused", findData gives -1, so a fifth entry "paused" is
  // added at index 4, selected, and sent back as "paused". A new project has no stored status and
  // starts on "planned".
  const QString wanted = stored.isEmpty() ? QString::fromLatin1(fallback) : stored;
  if (field->findData(wanted) < 0) field->addItem(wanted, wanted);
  field->setCurrentIndex(field->findData(wanted));
}

// "Keinem Projekt zuordnen", then the projects by title with their ids; a stored link to a
// project not listed stays as an entry of its own, by its id.
void fill_projects(QComboBox* field, const Json& projects, const QString& stored = {}) {
  // Added first, so a new form shows it: an empty combo box selects the first entry it gets. Its
  // empty data makes chosen_key() send an empty project_id for "no project".
  field->addItem(QStringLiteral("Keinem Projekt zuordnen"), QString());
  for (const Json& project : projects) {
    // The id goes in as text, the form in which GrantDialog passes the stored link, so findData
    // compares like with like.
    field->addItem(common::cell_text(json_member(project, "title")),
                   common::qtext(common::id_text(json_member(project, "id"))));
  }
  if (stored.isEmpty()) return;
  if (field->findData(stored) < 0) field->addItem(stored, stored);
  field->setCurrentIndex(field->findData(stored));
}

// The key behind the selected entry, not its label: "Geplant" gives "planned". With no entry
// selected the data is invalid and converts to an empty string.
std::string chosen_key(const QComboBox* field) {
  return field->currentData().toString().toStdString();
}

// Keeps the text box from taking the form's spare height; longer text scrolls inside. Handing the
// same field back lets the call wrap add_text() in an assignment.
QPlainTextEdit* limited(QPlainTextEdit* field, int height) {
  field->setMaximumHeight(height);
  return field;
}

}  // namespace

QString receipt_status_label(const QString& key) {
  for (const Term& term : RECEIPT_STATUS) {
    if (key == QLatin1String(term.key)) return QString::fromUtf8(term.label);
  }
  return key;
}

// --- DonorDialog

DonorDialog::DonorDialog(const Json& donor, QWidget* parent)
    : FormDialog(donor.is_object() ? QStringLiteral("Spender bearbeiten")
                                   : QStringLiteral("Spender anlegen"),
                 parent) {
  setMinimumWidth(560);
  name_ = add_line(QStringLiteral("Name"), text_or(donor, "name"));
  email_ = add_line(QStringLiteral("E-Mail"), text_or(donor, "email"));
  address_ = limited(add_text(QStringLiteral("Anschrift"), text_or(donor, "address")), 90);
  phone_ = add_line(QStringLiteral("Telefon"), text_or(donor, "phone"));
  notes_ = limited(add_text(QStringLiteral("Notizen"), text_or(donor, "notes")), 90);
  anonymous_ =
      add_check(QStringLiteral("In Auswertungen anonym behandeln"), flag(donor, "anonymous"));
  recurring_ = add_check(QStringLiteral("Wiederkehrende Spende"), flag(donor, "recurring"));
}

// All seven keys go out each time, also for an edited donor, so emptying a field sends an empty
// text for it instead of leaving the old value unmentioned.
Json DonorDialog::payload() const {
  return Json{{"name", trimmed(name_)},
              {"email", trimmed(email_)},
              {"address", trimmed(address_)},
              {"phone", trimmed(phone_)},
              {"notes", trimmed(notes_)},
              {"anonymous", anonymous_->isChecked()},
              {"recurring", recurring_->isChecked()}};
}

// --- DonationDialog

DonationDialog::DonationDialog(const Json& projects, QWidget* parent)
    : FormDialog(QStringLiteral("Spende erfassen"), parent) {
  setMinimumWidth(590);
  // The donor is typed here as name, e-mail and address rather than picked from the donor list;
  // payload() sends them as donor, donor_email and donor_address.
  donor_ = add_line(QStringLiteral("Spender"));
  email_ = add_line(QStringLiteral("E-Mail"));
  address_ = limited(add_text(QStringLiteral("Anschrift")), 75);
  // A donation is at least one cent; budgets and grant sums use kBudgetRange, which admits 0.
  amount_ = add_money(QStringLiteral("Betrag"), kPaymentRange);
  date_ = add_date(QStringLiteral("Datum"), QDate::currentDate());
  purpose_ = add_line(QStringLiteral("Zweck"));
  restriction_ = add_line(QStringLiteral("Zweckbindung"));
  project_ = add_choice(QStringLiteral("Projekt / Kampagne"), {});
  fill_projects(project_, projects);
  anonymous_ = add_check(QStringLiteral("Anonyme Spende"), false);
  recurring_ = add_check(QStringLiteral("Wiederkehrende Spende"), false);
}

Json DonationDialog::payload() const {
  // account_id is a constant: the form has no field for it, so every donation recorded here names
  // the account "bank".
  return Json{{"donor", trimmed(donor_)},
              {"donor_email", trimmed(email_)},
              {"donor_address", trimmed(address_)},
              {"amount", amount_->amount()},
              {"date", date_->iso_text()},
              {"purpose", trimmed(purpose_)},
              {"restriction", trimmed(restriction_)},
              {"project_id", chosen_key(project_)},
              {"anonymous", anonymous_->isChecked()},
              {"recurring", recurring_->isChecked()},
              {"account_id", "bank"}};
}

// --- ProjectDialog

ProjectDialog::ProjectDialog(const Json& project, QWidget* parent)
    : FormDialog(project.is_object() ? QStringLiteral("Projekt bearbeiten")
                                     : QStringLiteral("Projekt anlegen"),
                 parent) {
  setMinimumWidth(580);
  title_ = add_line(QStringLiteral("Titel"), text_or(project, "title"));
  description_ =
      limited(add_text(QStringLiteral("Beschreibung"), text_or(project, "description")), 90);
  status_ = add_choice(QStringLiteral("Status"), {});
  fill_terms(status_, PROJECT_STATUSES, text_or(project, "status"), "planned");
  budget_ =
      add_money(QStringLiteral("Planbudget"), kBudgetRange, json_member(project, "planned_budget"));
  // Start and end are plain lines, so they may stay blank, and what is typed goes into the body
  // without a check here.
  start_ = add_line(QStringLiteral("Start (JJJJ-MM-TT)"), text_or(project, "start_date"));
  end_ = add_line(QStringLiteral("Ende (JJJJ-MM-TT)"), text_or(project, "end_date"));
  purpose_ = add_line(QStringLiteral("Zweck"), text_or(project, "purpose"));
}

Json ProjectDialog::payload() const {
  return Json{{"title", trimmed(title_)},      {"description", trimmed(description_)},
              {"status", chosen_key(status_)}, {"planned_budget", budget_->amount()},
              {"start_date", trimmed(start_)}, {"end_date", trimmed(end_)},
              {"purpose", trimmed(purpose_)}};
}

// --- ProjectUseDialog

ProjectUseDialog::ProjectUseDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Mittelverwendung erfassen"), parent) {
  date_ = add_date(QStringLiteral("Datum"), QDate::currentDate());
  amount_ = add_money(QStringLiteral("Betrag"), kPaymentRange);
  description_ = add_line(QStringLiteral("Beschreibung"));
  transaction_ = add_line(QStringLiteral("Buchungs-ID (optional)"));
  evidence_ = add_line(QStringLiteral("Nachweis / Beleg"));
}

// Names no project: the panel passes the selected project's id next to this body. A transaction
// left blank is sent as an empty transaction_id.
Json ProjectUseDialog::payload() const {
  return Json{{"date", date_->iso_text()},
              {"amount", amount_->amount()},
              {"description", trimmed(description_)},
              {"transaction_id", trimmed(transaction_)},
              {"evidence_reference", trimmed(evidence_)}};
}

// --- GrantDialog

GrantDialog::GrantDialog(const Json& projects, const Json& grant, QWidget* parent)
    : FormDialog(grant.is_object() ? QStringLiteral("Fördermittelakte bearbeiten")
                                   : QStringLiteral("Fördermittelakte anlegen"),
                 parent) {
  setMinimumWidth(620);
  title_ = add_line(QStringLiteral("Titel"), text_or(grant, "title"));
  funder_ = add_line(QStringLiteral("Fördergeber"), text_or(grant, "funder"));
  reference_ = add_line(QStringLiteral("Aktenzeichen"), text_or(grant, "reference"));
  status_ = add_choice(QStringLiteral("Status"), {});
  fill_terms(status_, GRANT_STATUSES, text_or(grant, "status"), "draft");
  project_ = add_choice(QStringLiteral("Projekt"), {});
  fill_projects(project_, projects,
                common::qtext(common::id_text(json_member(grant, "project_id"))));
  requested_ =
      add_money(QStringLiteral("Beantragt"), kBudgetRange, json_member(grant, "amount_requested"));
  approved_ =
      add_money(QStringLiteral("Bewilligt"), kBudgetRange, json_member(grant, "amount_approved"));
  // Label and body key stand side by side, so one more pair here gives both the field and its
  // entry in payload(). The keys are string literals, which live as long as the program, so dates_
  // can keep bare pointers to them.
  for (const auto& [label, key] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Antrag (JJJJ-MM-TT)", "application_date"},
           {"Bescheid (JJJJ-MM-TT)", "decision_date"},
           {"Projektbeginn", "start_date"},
           {"Projektende", "end_date"},
           {"Nächste Frist", "next_deadline"}}) {
    // The key serves twice: to read the stored date out of the grant and, kept beside the field,
    // to name it in the body.
    dates_.emplace_back(key, add_line(QString::fromUtf8(label), text_or(grant, key)));
  }
  conditions_ = limited(add_text(QStringLiteral("Auflagen"), text_or(grant, "conditions")), 80);
  notes_ = limited(add_text(QStringLiteral("Notizen"), text_or(grant, "notes")), 80);
}

Json GrantDialog::payload() const {
  Json body{{"title", trimmed(title_)},
            {"funder", trimmed(funder_)},
            {"reference", trimmed(reference_)},
            {"status", chosen_key(status_)},
            {"project_id", chosen_key(project_)},
            {"amount_requested", requested_->amount()},
            {"amount_approved", approved_->amount()}};
  // Adds the five dates: "2026-03-31" typed under "Nächste Frist" becomes next_deadline, and a
  // blank line an empty text.
  for (const auto& [key, field] : dates_) body[key] = trimmed(field);
  body["conditions"] = trimmed(conditions_);
  body["notes"] = trimmed(notes_);
  return body;
}

// --- EvidenceDialog

EvidenceDialog::EvidenceDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Nachweis hinzufügen"), parent) {
  label_ = add_line(QStringLiteral("Bezeichnung"));
  reference_ = add_line(QStringLiteral("Referenz / Speicherort"));
  due_ = add_line(QStringLiteral("Fällig am (JJJJ-MM-TT)"));
  submitted_ = add_check(QStringLiteral("Bereits eingereicht"), false);
}

// Carries no grant id; the panel adds it to the call from the selected row.
Json EvidenceDialog::payload() const {
  return Json{{"label", trimmed(label_)},
              {"reference", trimmed(reference_)},
              {"due_date", trimmed(due_)},
              {"submitted", submitted_->isChecked()}};
}

}  // namespace kd::studio::views::finance
