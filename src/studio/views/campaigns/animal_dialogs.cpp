#include "studio/views/campaigns/animal_dialogs.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

QLineEdit* line(QWidget* parent, const char* key, const QString& placeholder = {}) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(key));
  edit->setPlaceholderText(placeholder);
  return edit;
}

QPlainTextEdit* text_box(QWidget* parent, const char* key) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QLatin1String(key));
  edit->setMinimumHeight(110);
  return edit;
}

QComboBox* choice(QWidget* parent, const char* key, const QStringList& entries) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(key));
  box->addItems(entries);
  return box;
}

// The form's rows above Save and Cancel.
QFormLayout* form_of(QDialog& dialog) {
  auto* column = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  column->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  column->addWidget(buttons);
  return form;
}

Json id_list(const QLineEdit* edit) {
  Json ids = Json::array();
  for (const QString& id : common::split_list(edit->text())) ids.push_back(id.toStdString());
  return ids;
}

}  // namespace

// --- AnimalDialog --------------------------------------------------------------------------------

AnimalDialog::AnimalDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Neues Tierprofil"));
  setMinimumWidth(520);
  QFormLayout* form = form_of(*this);
  name_ = line(this, "name");
  species_ = line(this, "species");
  breed_ = line(this, "breed");
  sex_ = choice(this, "sex",
                {QString(), QStringLiteral("weiblich"), QStringLiteral("männlich"),
                 QStringLiteral("unbekannt")});
  birth_date_ = line(this, "birth_date", QStringLiteral("JJJJ-MM-TT oder circa"));
  chip_number_ = line(this, "chip_number");
  location_ = line(this, "location");
  description_ = text_box(this, "description");
  media_ids_ = line(this, "media_ids", QStringLiteral("Medien-IDs, durch Komma getrennt"));
  document_ids_ = line(this, "document_ids", QStringLiteral("Dokument-IDs, durch Komma getrennt"));
  form->addRow(QStringLiteral("Name *"), name_);
  form->addRow(QStringLiteral("Tierart *"), species_);
  form->addRow(QStringLiteral("Rasse"), breed_);
  form->addRow(QStringLiteral("Geschlecht"), sex_);
  form->addRow(QStringLiteral("Geburtsdatum"), birth_date_);
  form->addRow(QStringLiteral("Chip/Kennung"), chip_number_);
  form->addRow(QStringLiteral("Aufenthaltsort"), location_);
  form->addRow(QStringLiteral("Beschreibung"), description_);
  form->addRow(QStringLiteral("Medien"), media_ids_);
  form->addRow(QStringLiteral("Dokumente"), document_ids_);
}

Json AnimalDialog::payload() const {
  return Json{{"name", name_->text().toStdString()},
              {"species", species_->text().toStdString()},
              {"breed", breed_->text().toStdString()},
              {"sex", sex_->currentText().toStdString()},
              {"birth_date", birth_date_->text().toStdString()},
              {"chip_number", chip_number_->text().toStdString()},
              {"location", location_->text().toStdString()},
              {"description", description_->toPlainText().toStdString()},
              {"media_ids", id_list(media_ids_)},
              {"document_ids", id_list(document_ids_)}};
}

// --- CaseDialog ----------------------------------------------------------------------------------

const std::vector<CaseDialog::CaseType>& CaseDialog::CASE_TYPES() {
  static const std::vector<CaseType> types = {{"found", "Fundtier"},
                                              {"help", "Hilfsfall"},
                                              {"rescue", "Rettung"},
                                              {"foster", "Pflegestelle"},
                                              {"welfare", "Tierschutzfall"}};
  return types;
}

CaseDialog::CaseDialog(std::vector<Json> animals, QWidget* parent)
    : QDialog(parent), animals_(std::move(animals)) {
  setWindowTitle(QStringLiteral("Neue Fund-/Hilfsfallakte"));
  setMinimumWidth(540);
  QFormLayout* form = form_of(*this);
  title_ = line(this, "title");
  QStringList type_labels;
  for (const CaseType& type : CASE_TYPES()) type_labels.append(QString::fromUtf8(type.label));
  type_ = choice(this, "type", type_labels);
  urgency_ = choice(this, "urgency", URGENCIES());
  location_ = line(this, "location");
  contact_ = line(this, "contact", QStringLiteral("Name / Telefon / E-Mail"));
  // Entries by position: two animals of one name and species stay apart.
  QStringList animal_entries = {QStringLiteral("Noch kein Tier verknüpft")};
  for (const Json& animal : animals_) {
    animal_entries.append(common::text_or(animal, "name") + QStringLiteral(" · ") +
                          common::text_or(animal, "species"));
  }
  animal_ = choice(this, "animal_ids", animal_entries);
  description_ = text_box(this, "description");
  form->addRow(QStringLiteral("Titel *"), title_);
  form->addRow(QStringLiteral("Fallart"), type_);
  form->addRow(QStringLiteral("Dringlichkeit"), urgency_);
  form->addRow(QStringLiteral("Ort"), location_);
  form->addRow(QStringLiteral("Kontakt"), contact_);
  form->addRow(QStringLiteral("Tierprofil"), animal_);
  form->addRow(QStringLiteral("Sachverhalt"), description_);
}

Json CaseDialog::payload() const {
  Json animal_ids = Json::array();
  const int chosen = animal_->currentIndex() - 1;
  if (chosen >= 0 && chosen < static_cast<int>(animals_.size())) {
    const Json& animal = animals_[static_cast<std::size_t>(chosen)];
    if (animal.is_object() && animal.contains("id")) animal_ids.push_back(animal["id"]);
  }
  const int type = std::max(0, type_->currentIndex());
  return Json{{"title", title_->text().toStdString()},
              {"type", CASE_TYPES()[static_cast<std::size_t>(type)].key},
              {"urgency", urgency_->currentText().toStdString()},
              {"location", location_->text().toStdString()},
              {"contact", {{"summary", contact_->text().toStdString()}}},
              {"animal_ids", animal_ids},
              {"description", description_->toPlainText().toStdString()}};
}

}  // namespace kd::studio::views::campaigns
