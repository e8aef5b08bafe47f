/*
 * Turns a document record into form fields and the fields back into metadata, so that lists left
 * alone come back as they were stored. The constructor fills the fields and keeps the stored
 * values beside them; metadata() reads the fields and falls back on those values. The detour is
 * needed because the fields lose detail: ids become text, and role ticks lose the order of their
 * list. The link arrays, and likewise the role arrays, are tied together by index alone, so each
 * group must keep one common order.
 */
#include "studio/views/documents/document_metadata_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

#include "core/remote/roles.hpp"
#include "records/documents/document_store.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::documents {

namespace {

using common::json_member;
using common::qtext;
using kit::Json;
using records::documents::DOCUMENT_ROLES;

// Index i names the same kind of link here, in the labels, in the placeholders and in links_: 2 is
// "animals", "Tierbezug" and the field for animal ids. A new kind needs an entry at the same place
// in each, and a larger links_.
constexpr std::array<const char*, 5> kLinkKeys = {"members", "projects", "animals", "resolutions",
                                                  "bookings"};
constexpr std::array<const char*, 5> kLinkLabels = {"Mitgliederbezug", "Projektbezug", "Tierbezug",
                                                    "Beschlussbezug", "Buchungsbezug"};
constexpr std::array<const char*, 5> kLinkPlaceholders = {
    "Mitglieds-IDs, kommagetrennt", "Projekt-IDs, kommagetrennt", "Tier-IDs, kommagetrennt",
    "Beschluss-IDs, kommagetrennt", "Buchungs-IDs, kommagetrennt"};
// In the order of ROLE_FIELDS, as are the messages below; a swap would put a heading over another
// right's check boxes.
constexpr std::array<const char*, 4> kRoleHeadings = {"Sichtbar für", "Bearbeitbar für",
                                                      "Freigebbar für", "Herunterladbar für"};
constexpr std::array<const char*, 4> kRoleMissing = {
    "Mindestens eine Leserolle muss ausgewählt sein.",
    "Mindestens eine Bearbeiterrolle muss ausgewählt sein.",
    "Mindestens eine Freigaberolle muss ausgewählt sein.",
    "Mindestens eine Downloadrolle muss ausgewählt sein."};

// The texts and numbers (ids) of a list, joined by ", " (other entries left out).
QString joined(const Json& list) {
  QStringList parts;
  if (list.is_array()) {
    for (const Json& entry : list) {
      if (entry.is_string() || entry.is_number()) parts << common::cell_text(entry);
    }
  }
  return parts.join(QStringLiteral(", "));
}

// Every part becomes a text, so an id stored as the number 7 would come back as "7". That is why
// callers pass the result through stored_or() instead of sending it directly.
Json split(const QLineEdit* field) {
  Json parts = Json::array();
  for (const QString& part : common::split_list(field->text())) parts.push_back(part.toStdString());
  return parts;
}

// The role keys of a list of the values, or `fallback` when it is missing or empty.
template <class Keys>
std::vector<std::string> roles_or(const Json& list, const Keys& fallback) {
  std::vector<std::string> keys;
  if (list.is_array()) {
    for (const Json& entry : list) {
      if (entry.is_string()) keys.push_back(entry.get<std::string>());
    }
  }
  // The test looks at the list, not at the keys found: a list such as [5] yields no keys and thus
  // no ticks, while [] and a missing list yield the fallback.
  if (list.is_array() && !list.empty()) return keys;
  return {fallback.begin(), fallback.end()};
}

// The key travels with its box under this property; the visible label may be a translation and
// cannot be turned back into a key.
constexpr const char* kRoleProperty = "role";

// The keys of the ticked roles of a list, in list order.
Json ticked_keys(const std::vector<QCheckBox*>& boxes) {
  Json keys = Json::array();
  for (const QCheckBox* box : boxes) {
    if (box->isChecked()) keys.push_back(box->property(kRoleProperty).toString().toStdString());
  }
  return keys;
}

// A key without a label is shown with a capital first letter, "helper" as "Helper". The emptiness
// check guards the access to the first character.
QString role_label(std::string_view key) {
  const auto& labels = core::remote::ROLE_LABELS();
  if (const auto found = labels.find(key); found != labels.end()) return qtext(found->second);
  QString text = qtext(key);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

const std::array<const char*, 4> DocumentMetadataDialog::ROLE_FIELDS = {
    "read_roles", "edit_roles", "approve_roles", "download_roles"};

DocumentMetadataDialog::DocumentMetadataDialog(const Json& given, QWidget* parent,
                                               const Json& folders)
    : FormDialog(QStringLiteral("Dokumentdetails und Rollenrechte"), parent,
                 common::AcceptButton::Ok) {
  // Anything but an object becomes an empty one, so the fields below start from their defaults.
  // The references taken further down point into this copy, which lives until the constructor
  // ends.
  const Json values = given.is_object() ? given : Json::object();
  setMinimumSize(720, 820);

  title_ = line(QStringLiteral("Titel"), common::text_or(values, "title"),
                QStringLiteral("Aussagekräftiger Dokumenttitel"));
  category_ = line(QStringLiteral("Kategorie"),
                   common::text_or(values, "category", QStringLiteral("Allgemein")),
                   QStringLiteral("z. B. Vorstand, Presse, Protokolle"));
  tags_ = line(QStringLiteral("Schlagwörter"), joined(json_member(values, "tags")),
               QStringLiteral("Kommagetrennte Suchbegriffe"));
  // Lists left alone go back as stored: entries that hold commas, ids stored as numbers.
  keep_stored(tags_, json_member(values, "tags"));

  folder_ = add_choice(QStringLiteral("Ordner"), {QStringLiteral("Ohne Ordner")});
  // The empty id stands for "no folder"; metadata() sends it as an empty text.
  folder_->setItemData(0, QString());
  const QString chosen = qtext(common::id_text(json_member(values, "folder_id")));
  if (folders.is_array()) {
    for (const Json& folder : folders) {
      if (!folder.is_object()) continue;
      const QString id = qtext(common::id_text(json_member(folder, "id")));
      folder_->addItem(common::text_or(folder, "name", QStringLiteral("Ordner")), id);
      // Index 0 doubles as "nothing found yet", so when two folders share the chosen id the first
      // one stays selected.
      if (!chosen.isEmpty() && id == chosen && folder_->currentIndex() == 0) {
        folder_->setCurrentIndex(folder_->count() - 1);
      }
    }
  }
  // A folder the list lacks is offered as stored, so the document stays in it.
  if (!chosen.isEmpty() && folder_->currentIndex() == 0) {
    // The list gives no name for this folder, so its id serves as the label too.
    folder_->addItem(chosen, chosen);
    folder_->setCurrentIndex(folder_->count() - 1);
  }

  const Json& links = json_member(values, "links");
  // Kinds of links the dialog does not show, and the retention's other keys (a legal hold), stay.
  if (links.is_object()) links_stored_ = links;
  for (std::size_t index = 0; index < kLinkKeys.size(); ++index) {
    links_[index] =
        line(QString::fromUtf8(kLinkLabels[index]), joined(json_member(links, kLinkKeys[index])),
             QString::fromUtf8(kLinkPlaceholders[index]));
    // Ids stored as [12, 15] are shown as "12, 15" and go back as numbers if the field is left
    // alone; after an edit they go as texts.
    keep_stored(links_[index], json_member(links, kLinkKeys[index]));
  }
  const Json& retention = json_member(values, "retention");
  if (retention.is_object()) retention_stored_ = retention;
  retention_ = line(QStringLiteral("Aufbewahrung"), common::text_or(retention, "policy"),
                    QStringLiteral("z. B. 10 Jahre oder dauerhaft"));
  expires_ = line(QStringLiteral("Ablaufdatum"), common::text_or(values, "expires_at"),
                  QStringLiteral("ISO-Datum, z. B. 2036-12-31"));

  const Json& read = json_member(values, "read_roles");
  // Missing download roles follow the read roles: with read_roles ["a"] and no download_roles,
  // only "a" is ticked in both lists. If both are missing, both tick the whole vocabulary.
  const std::array<std::vector<std::string>, 4> ticked = {
      roles_or(read, DOCUMENT_ROLES),
      roles_or(json_member(values, "edit_roles"), records::documents::DEFAULT_EDIT_ROLES),
      roles_or(json_member(values, "approve_roles"), records::documents::DEFAULT_APPROVE_ROLES),
      roles_or(json_member(values, "download_roles"), roles_or(read, DOCUMENT_ROLES))};
  // Two by two, so the dialog fits a laptop screen. The theme draws these check boxes (a list's
  // own check marks vanish on a dark theme).
  auto* lists = new QGridLayout();
  lists->setSpacing(12);
  for (std::size_t index = 0; index < roles_.size(); ++index) {
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    column->addWidget(new QLabel(QString::fromUtf8(kRoleHeadings[index]), this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("DocumentRoleList"));
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(145);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* boxes = new QWidget(scroll);
    auto* rows = new QVBoxLayout(boxes);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(0);
    // Keys in alphabetical order, as the vocabulary holds them, then the values' keys outside it,
    // shown (and kept) as they are.
    std::vector<std::string> keys(DOCUMENT_ROLES.begin(), DOCUMENT_ROLES.end());
    for (const std::string& key : ticked[index]) {
      // Searching the keys gathered so far also drops repeats: a key outside the vocabulary that
      // the values name twice gets one box.
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (const std::string& key : keys) {
      auto* box = new QCheckBox(role_label(key), boxes);
      box->setObjectName(QStringLiteral("PropertyCheckbox"));
      box->setProperty(kRoleProperty, qtext(key));
      box->setChecked(std::find(ticked[index].begin(), ticked[index].end(), key) !=
                      ticked[index].end());
      rows->addWidget(box);
      // ticked_keys() reports in the order of this vector, so it must match the order in which the
      // boxes are shown.
      roles_[index].push_back(box);
    }
    rows->addStretch();
    // A list left alone goes back as stored, in its own order.
    const Json& stored = json_member(values, ROLE_FIELDS[index]);
    // Only a list that really was stored is remembered. For a missing or empty one the stored
    // entry stays null, and metadata() sends the ticks, including those the fallback preset.
    if (stored.is_array() && !stored.empty()) {
      roles_stored_[index] = stored;
      // Taken after all boxes are set, as the state to compare with later. A stored ["b", "a"] may
      // show as ["a", "b"]; comparing ticks with ticks keeps that difference in order from looking
      // like an edit.
      roles_shown_[index] = ticked_keys(roles_[index]);
    }
    scroll->setWidget(boxes);
    column->addWidget(scroll);
    // Indexes 0 to 3 land in cells (0,0), (0,1), (1,0) and (1,1): read and edit above, approve and
    // download below.
    lists->addLayout(column, static_cast<int>(index / 2), static_cast<int>(index % 2));
  }
  body()->addLayout(lists);
  body()->addStretch();
}

QLineEdit* DocumentMetadataDialog::line(const QString& label, const QString& text,
                                        const QString& placeholder) {
  QLineEdit* field = add_line(label, text);
  field->setPlaceholderText(placeholder);
  return field;
}

const std::vector<QCheckBox*>& DocumentMetadataDialog::role_boxes(const std::string& field) const {
  // Static, because the function returns a reference that must outlive the call when no field
  // matches.
  static const std::vector<QCheckBox*> none;
  for (std::size_t index = 0; index < ROLE_FIELDS.size(); ++index) {
    if (field == ROLE_FIELDS[index]) return roles_[index];
  }
  return none;
}

QCheckBox* DocumentMetadataDialog::role_box(const std::string& field, std::string_view key) const {
  for (QCheckBox* box : role_boxes(field)) {
    if (box->property(kRoleProperty).toString() == qtext(key)) return box;
  }
  return nullptr;
}

// Builds the record afresh on each call and leaves the dialog unchanged, so it can be called
// repeatedly.
Json DocumentMetadataDialog::metadata() const {
  const QString category = category_->text().trimmed();
  Json metadata = Json::object();
  metadata["title"] = title_->text().trimmed().toStdString();
  // A cleared category falls back to the same default the constructor shows for a missing one.
  metadata["category"] = category.isEmpty() ? std::string("Allgemein") : category.toStdString();
  metadata["tags"] = stored_or(tags_, split(tags_));
  for (std::size_t index = 0; index < roles_.size(); ++index) {
    Json ticked = ticked_keys(roles_[index]);
    // Null means there was no stored list to return. A box that was ticked and then cleared again
    // also counts as untouched, since only the final ticks are compared.
    const bool untouched = !roles_stored_[index].is_null() && ticked == roles_shown_[index];
    metadata[ROLE_FIELDS[index]] = untouched ? roles_stored_[index] : std::move(ticked);
  }
  metadata["folder_id"] = folder_->currentData().toString().toStdString();
  // Starting from the stored object carries the kinds without a field along; the loop then
  // overwrites the five that have one.
  Json links = links_stored_.is_object() ? links_stored_ : Json::object();
  for (std::size_t index = 0; index < kLinkKeys.size(); ++index) {
    links[kLinkKeys[index]] = stored_or(links_[index], split(links_[index]));
  }
  metadata["links"] = std::move(links);
  Json retention = retention_stored_.is_object() ? retention_stored_ : Json::object();
  // Only the policy is replaced; clearing the field sends an empty text rather than dropping the
  // key.
  retention["policy"] = retention_->text().trimmed().toStdString();
  metadata["retention"] = std::move(retention);
  // Sent as typed apart from outer spaces; validate() does not look at this field.
  metadata["expires_at"] = expires_->text().trimmed().toStdString();
  return metadata;
}

// Stops at the first problem, so one attempt shows at most one warning.
bool DocumentMetadataDialog::validate() {
  if (title_->text().trimmed().isEmpty()) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("Dokumentdetails"),
                                   QStringLiteral("Bitte einen Dokumenttitel eingeben."));
    return false;
  }
  for (std::size_t index = 0; index < roles_.size(); ++index) {
    // An empty list must not be saved: roles_or() treats it like a missing one, so the next edit
    // would show the default roles as ticked although none had been chosen.
    if (ticked_keys(roles_[index]).empty()) {
      dialogs::MessageBoxes::warning(this, QStringLiteral("Dokumentrechte"),
                                     QString::fromUtf8(kRoleMissing[index]));
      return false;
    }
  }
  return true;
}

}  // namespace kd::studio::views::documents
