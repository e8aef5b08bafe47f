/*
 * Turns the typed rows of two forms into the JSON bodies of their requests. Each constructor adds
 * its rows through FormDialog and keeps the returned fields; payload() reads them when the form is
 * saved. The capacity is the one input checked here: its kit::ValueError travels out of payload()
 * to the code that asked the form.
 */
#include "studio/views/campaigns/foster_adoption_dialogs.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "kit/errors.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"

namespace kd::studio::views::campaigns::foster {

namespace {

using kit::Json;

// A whole number as typed ("3", " 12 ", "-1"); empty gives 0.
long long whole_number(const QString& typed) {
  // "abc", "1.5" and a number too large for long long all throw. Base 10 is fixed, so "010" reads
  // as 10 and not as octal 8.
  const QString text = typed.trimmed();
  if (text.isEmpty()) return 0;
  bool ok = false;
  const long long number = text.toLongLong(&ok, 10);
  if (!ok) throw kit::ValueError("Die Kapazität muss eine ganze Zahl sein.");
  return number;
}

}  // namespace

// --- FosterHomeDialog ----------------------------------------------------------------------------

FosterHomeDialog::FosterHomeDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Pflegestelle"), parent) {
  setMinimumWidth(480);
  display_name_ = add_line(QStringLiteral("Bezeichnung *"));
  capacity_ = add_line(QStringLiteral("Kapazität"), QStringLiteral("1"));
  species_ = add_line(QStringLiteral("Tierarten"));
  requirements_ = add_text(QStringLiteral("Anforderungen"));
  contact_ = add_line(QStringLiteral("Kontakt (intern)"));
}

// The lines "Garten", an empty one and "  ruhig " give the requirements ["Garten", "ruhig"].
Json FosterHomeDialog::payload() const {
  Json requirements = Json::array();
  for (const QString& line : requirements_->toPlainText().split(QLatin1Char('\n'))) {
    const QString entry = line.trimmed();
    if (!entry.isEmpty()) requirements.push_back(entry.toStdString());
  }
  // The doubled braces make `contact` an object with one member; with single braces it would
  // become an array of two texts.
  return Json{
      {"display_name", text_of(display_name_)},      {"capacity", whole_number(capacity_->text())},
      {"species", text_list(species_->text())},      {"requirements", requirements},
      {"contact", {{"summary", text_of(contact_)}}}, {"active", true}};
}

// --- ApplicantDialog -----------------------------------------------------------------------------

ApplicantDialog::ApplicantDialog(const kit::Clock& clock, QWidget* parent)
    : FormDialog(QStringLiteral("Interessent aufnehmen"), parent), clock_(clock) {
  setMinimumWidth(480);
  name_ = add_line(QStringLiteral("Name *"));
  email_ = add_line(QStringLiteral("E-Mail"));
  phone_ = add_line(QStringLiteral("Telefon"));
  animal_ids_ = add_line(QStringLiteral("Tier-IDs"));
  consent_ = add_labelled_check(QStringLiteral("Datenschutz"),
                                QStringLiteral("Einwilligung wurde nachweisbar erteilt"), false);
}

// The clock is read on each call, not when the form opens. It is held by reference, so it has to
// outlive the form.
Json ApplicantDialog::payload() const {
  // Read once, so that `accepted` and `accepted_at` cannot disagree.
  const bool accepted = consent_->isChecked();
  return Json{{"contact",
               {{"name", text_of(name_)}, {"email", text_of(email_)}, {"phone", text_of(phone_)}}},
              {"animal_ids", text_list(animal_ids_->text())},
              {"consent",
               {{"accepted", accepted},
                {"accepted_at", accepted ? kit::now_iso(clock_) : std::string()},
                {"method", "studio_documented"}}}};
}

}  // namespace kd::studio::views::campaigns::foster
