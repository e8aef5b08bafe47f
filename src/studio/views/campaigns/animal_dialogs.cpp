/*
 * Holds the two forms for a new animal profile and a new case file, each built in its constructor
 * and read back as JSON by payload(). Most inputs are passed on as text, and required fields are
 * marked only by their label. The case form also translates: its type and animal boxes show
 * readable entries, and payload() uses the chosen positions to find the type key and the animal's
 * id. Box order and list order must therefore stay the same.
 */
#include "studio/views/campaigns/animal_dialogs.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

Json id_list(const QLineEdit* edit) { return text_list(edit->text()); }

}  // namespace

// --- AnimalDialog --------------------------------------------------------------------------------

AnimalDialog::AnimalDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Neues Tierprofil"), parent) {
  setMinimumWidth(520);
  name_ = add_line(QStringLiteral("Name *"));
  species_ = add_line(QStringLiteral("Tierart *"));
  breed_ = add_line(QStringLiteral("Rasse"));
  // The blank first entry lets the sex stay open. The words shown here are also the values sent,
  // so rewording one changes the data.
  sex_ = add_choice(QStringLiteral("Geschlecht"),
                    {QString(), QStringLiteral("weiblich"), QStringLiteral("männlich"),
                     QStringLiteral("unbekannt")});
  // The date is free text, since the hint also invites an approximate one; it is not parsed or
  // checked here.
  birth_date_ =
      with_hint(add_line(QStringLiteral("Geburtsdatum")), QStringLiteral("JJJJ-MM-TT oder circa"));
  chip_number_ = add_line(QStringLiteral("Chip/Kennung"));
  location_ = add_line(QStringLiteral("Aufenthaltsort"));
  description_ = add_text(QStringLiteral("Beschreibung"));
  description_->setMinimumHeight(110);
  media_ids_ = with_hint(add_line(QStringLiteral("Medien")),
                         QStringLiteral("Medien-IDs, durch Komma getrennt"));
  document_ids_ = with_hint(add_line(QStringLiteral("Dokumente")),
                            QStringLiteral("Dokument-IDs, durch Komma getrennt"));
}

Json AnimalDialog::payload() const {
  return Json{{"name", text_of(name_)},
              {"species", text_of(species_)},
              {"breed", text_of(breed_)},
              {"sex", text_of(sex_)},
              {"birth_date", text_of(birth_date_)},
              {"chip_number", text_of(chip_number_)},
              {"location", text_of(location_)},
              {"description", text_of(description_)},
              {"media_ids", id_list(media_ids_)},
              {"document_ids", id_list(document_ids_)}};
}

// --- CaseDialog ----------------------------------------------------------------------------------

const std::vector<CaseDialog::CaseType>& CaseDialog::CASE_TYPES() {
  // The first text of each pair is sent to the server, the second is shown. The box is filled from
  // this list in order, so a new type needs only a new pair here.
  static const std::vector<CaseType> types = {{"found", "Fundtier"},
                                              {"help", "Hilfsfall"},
                                              {"rescue", "Rettung"},
                                              {"foster", "Pflegestelle"},
                                              {"welfare", "Tierschutzfall"}};
  return types;
}

CaseDialog::CaseDialog(std::vector<Json> animals, QWidget* parent)
    : FormDialog(QStringLiteral("Neue Fund-/Hilfsfallakte"), parent), animals_(std::move(animals)) {
  setMinimumWidth(540);
  title_ = add_line(QStringLiteral("Titel *"));
  QStringList type_labels;
  for (const CaseType& type : CASE_TYPES()) type_labels.append(QString::fromUtf8(type.label));
  type_ = add_choice(QStringLiteral("Fallart"), type_labels);
  urgency_ = add_choice(QStringLiteral("Dringlichkeit"), URGENCIES());
  location_ = add_line(QStringLiteral("Ort"));
  contact_ =
      with_hint(add_line(QStringLiteral("Kontakt")), QStringLiteral("Name / Telefon / E-Mail"));
  // Entries by position: two animals of one name and species stay apart.
  QStringList animal_entries = {QStringLiteral("Noch kein Tier verknüpft")};
  // Every record gets an entry, even one without an id. Skipping one would shift the entries after
  // it against animals_.
  for (const Json& animal : animals_) {
    animal_entries.append(common::text_or(animal, "name") + QStringLiteral(" · ") +
                          common::text_or(animal, "species"));
  }
  animal_ = add_choice(QStringLiteral("Tierprofil"), animal_entries);
  description_ = add_text(QStringLiteral("Sachverhalt"));
  description_->setMinimumHeight(110);
}

Json CaseDialog::payload() const {
  Json animal_ids = Json::array();
  // The first entry stands for no animal, so positions are one higher than in animals_: entry 0
  // gives -1 and links nothing, entry 3 gives animals_[2].
  const int chosen = animal_->currentIndex() - 1;
  if (chosen >= 0 && chosen < static_cast<int>(animals_.size())) {
    const Json& animal = animals_[static_cast<std::size_t>(chosen)];
    // The id is copied as the JSON value the server sent, so a number stays a number. A record
    // without an id leaves the list empty, as if no animal had been chosen.
    if (animal.is_object() && animal.contains("id")) animal_ids.push_back(animal["id"]);
  }
  // A box without a selection reports -1, which would be out of range once cast to an unsigned
  // index. It is raised to 0, so the type falls back to "found".
  const int type = std::max(0, type_->currentIndex());
  // The contact is wrapped in an object with the single key "summary", while animal_ids is a list
  // even though the form offers at most one animal.
  return Json{{"title", text_of(title_)},
              {"type", CASE_TYPES()[static_cast<std::size_t>(type)].key},
              {"urgency", text_of(urgency_)},
              {"location", text_of(location_)},
              {"contact", {{"summary", text_of(contact_)}}},
              {"animal_ids", animal_ids},
              {"description", text_of(description_)}};
}

}  // namespace kd::studio::views::campaigns
