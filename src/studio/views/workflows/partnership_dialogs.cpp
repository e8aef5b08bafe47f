/*
 * Builds the four partnership forms and turns their contents into the JSON objects that are sent
 * on saving. Each constructor fills its widgets from a record or with defaults, and payload()
 * reads the same widgets back, so the keys used on both sides have to stay in step. Lists are
 * edited as one line of joined text, with the stored list registered beside the field so that
 * payload() can hand it back in place of the parsed text. Pipeline states and request sources
 * travel as the keys of their tables, while an interaction's channel travels as its lower-cased
 * label.
 */
#include "studio/views/workflows/partnership_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::workflows::partnerships {

namespace {

using kit::Json;

// The trimmed text of a line or of several lines.
std::string text_of_field(const QWidget* field) {
  // The field has to be a line or a multi-line text: for another widget, such as a combo box, the
  // second cast yields a null pointer that goes straight into trimmed_text.
  // DetailDialog::payload() therefore sorts out its combo box before it calls this.
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) return trimmed_text(line);
  return trimmed_text(qobject_cast<const QPlainTextEdit*>(field));
}

}  // namespace

// Pairs of the key that records and payloads carry and the label the user reads. The table is
// built on the first call and lives until the program ends, so the reference may be kept.
// OrganizationDialog and PipelineDialog both pass "new" as the fallback key, so that entry has to
// stay.
const Choices& PIPELINE() {
  static const Choices table = {
      {QStringLiteral("new"), QStringLiteral("Neu")},
      {QStringLiteral("qualified"), QStringLiteral("Qualifiziert")},
      {QStringLiteral("contacted"), QStringLiteral("Erstkontakt")},
      {QStringLiteral("negotiating"), QStringLiteral("In Abstimmung")},
      {QStringLiteral("active"), QStringLiteral("Aktive Kooperation")},
      {QStringLiteral("paused"), QStringLiteral("Pausiert")},
      {QStringLiteral("rejected"), QStringLiteral("Abgelehnt")},
      {QStringLiteral("closed"), QStringLiteral("Abgeschlossen")},
  };
  return table;
}

// Key and label differ here: the entry shown as "E-Mail" is sent as "email", whereas the channel
// of the same label in CHANNELS() is sent as "e-mail".
const Choices& REQUEST_SOURCES() {
  static const Choices table = {{QStringLiteral("studio"), QStringLiteral("Studio")},
                                {QStringLiteral("email"), QStringLiteral("E-Mail")}};
  return table;
}

// Labels without keys, so changing a label also changes the value that is sent: "Treffen" goes out
// as "treffen".
const QStringList& CHANNELS() {
  static const QStringList channels = {QStringLiteral("E-Mail"), QStringLiteral("Telefon"),
                                       QStringLiteral("Treffen"), QStringLiteral("Studio"),
                                       QStringLiteral("Sonstiges")};
  return channels;
}

// The joined text cannot be split back reliably: the two entries "Jugend" and "Kunst, Musik" read
// "Jugend, Kunst, Musik", just as three entries would. Fields filled from it are therefore paired
// with keep_stored. An empty list gives an empty text.
QString list_text(const Json& record, const char* key) {
  QStringList entries;
  for (const Json& entry : common::list_member(record, key))
    entries.append(common::cell_text(entry));
  return entries.join(QStringLiteral(", "));
}

// One path serves both uses. A value that is no object gets the title for a new organisation, and
// the same lookups then run on it as on a stored record, so there is no second branch to keep up
// to date.
OrganizationDialog::OrganizationDialog(const Json& organization, QWidget* parent)
    : FormDialog(organization.is_object() ? QStringLiteral("Organisation bearbeiten")
                                          : QStringLiteral("Neue Organisation"),
                 parent) {
  resize(600, 540);
  name_ = add_line(QStringLiteral("Name*"), value_text(organization, "name"));
  // The default also replaces an empty type of a stored organisation, and payload() then sends it:
  // opening and saving such a record writes "Kooperationspartner" into it.
  const QString type = value_text(organization, "type");
  type_ = add_line(QStringLiteral("Art"),
                   type.isEmpty() ? QStringLiteral("Kooperationspartner") : type);
  // The box is created without entries because they come as key and label pairs; payload() asks
  // choice_key for the key, not for the visible text.
  status_ = add_choice(QStringLiteral("Pipeline"), {});
  fill_choice(status_, PIPELINE(), value_text(organization, "status"), QStringLiteral("new"));
  website_ = add_line(QStringLiteral("Website"), value_text(organization, "website"));
  email_ = add_line(QStringLiteral("E-Mail"), value_text(organization, "email"));
  phone_ = add_line(QStringLiteral("Telefon"), value_text(organization, "phone"));
  address_ = add_text(QStringLiteral("Anschrift"), value_text(organization, "address"));
  description_ = add_text(QStringLiteral("Beschreibung"), value_text(organization, "description"));
  tags_ = add_line(QStringLiteral("Tags"), list_text(organization, "tags"));
  follow_up_ = add_line(QStringLiteral("Wiedervorlage (ISO-Datum)"),
                        value_text(organization, "follow_up_at"));
  responsible_ =
      add_line(QStringLiteral("Verantwortlich"), value_text(organization, "responsible_name"));
  projects_ = add_line(QStringLiteral("Projekt-IDs"), list_text(organization, "project_ids"));
  documents_ = add_line(QStringLiteral("Dokument-IDs"), list_text(organization, "document_ids"));
  tasks_ = add_line(QStringLiteral("Aufgaben-IDs"), list_text(organization, "task_ids"));
  // Lists left alone go back as stored: entries that hold commas, ids stored as numbers.
  keep_stored(tags_, common::json_member(organization, "tags"));
  keep_stored(projects_, common::json_member(organization, "project_ids"));
  keep_stored(documents_, common::json_member(organization, "document_ids"));
  keep_stored(tasks_, common::json_member(organization, "task_ids"));
  // Starts unticked on each opening, for edits too, so that saving despite a duplicate is a fresh
  // decision every time.
  allow_duplicate_ =
      add_labelled_check(QStringLiteral("Duplikatprüfung"),
                         QStringLiteral("Trotz erkanntem Duplikat bewusst speichern"), false);
}

// Sends every key on every save: a cleared field goes out as an empty text instead of being left
// out. The record's id is not among them; the panel passes it beside the payload. For the four
// lists, stored_or gets the parsed line as the alternative to the stored value.
Json OrganizationDialog::payload() const {
  return Json{
      {"name", trimmed_text(name_)},
      {"type", trimmed_text(type_)},
      {"status", choice_key(status_).toStdString()},
      {"website", trimmed_text(website_)},
      {"email", trimmed_text(email_)},
      {"phone", trimmed_text(phone_)},
      {"address", trimmed_text(address_)},
      {"description", trimmed_text(description_)},
      {"tags", stored_or(tags_, typed_list(tags_->text()))},
      {"follow_up_at", trimmed_text(follow_up_)},
      {"responsible_name", trimmed_text(responsible_)},
      {"project_ids", stored_or(projects_, typed_list(projects_->text()))},
      {"document_ids", stored_or(documents_, typed_list(documents_->text()))},
      {"task_ids", stored_or(tasks_, typed_list(tasks_->text()))},
      {"allow_duplicate", allow_duplicate_->isChecked()},
  };
}

// The mode decides the title and the set of fields, and fields_ records which JSON key belongs to
// which widget. Agreement is the title's last branch, so a further mode would need its own title
// there as well as its own case below.
DetailDialog::DetailDialog(Mode mode, QWidget* parent)
    : FormDialog(mode == Mode::Contact       ? QStringLiteral("Ansprechpartner")
                 : mode == Mode::Interaction ? QStringLiteral("Kontaktverlauf")
                                             : QStringLiteral("Vereinbarung"),
                 parent),
      mode_(mode) {
  switch (mode_) {
    case Mode::Contact:
      // The entries of a braced list are evaluated from left to right, so the rows are added to
      // the form in the written order. The keys are string literals, which is why fields_ can hold
      // bare pointers to them.
      fields_ = {{"name", add_line(QStringLiteral("Name*"))},
                 {"role", add_line(QStringLiteral("Funktion"))},
                 {"email", add_line(QStringLiteral("E-Mail"))},
                 {"phone", add_line(QStringLiteral("Telefon"))},
                 {"consent_note", add_text(QStringLiteral("Einwilligung / Herkunft"))}};
      break;
    case Mode::Interaction:
      // The channel is the one combo box among the fields of all modes, and payload() recognises
      // it by its widget type.
      fields_ = {{"subject", add_line(QStringLiteral("Betreff"))},
                 {"channel", add_choice(QStringLiteral("Kanal"), CHANNELS())},
                 {"summary", add_text(QStringLiteral("Zusammenfassung"))}};
      break;
    case Mode::Agreement:
      // The status of an agreement is free text that starts as "draft"; it does not use the
      // PIPELINE() keys.
      fields_ = {{"title", add_line(QStringLiteral("Titel*"))},
                 {"status", add_line(QStringLiteral("Status"), QStringLiteral("draft"))},
                 {"document_id", add_line(QStringLiteral("Dokument-ID"))},
                 {"summary", add_text(QStringLiteral("Zusammenfassung"))}};
      break;
  }
}

// Does not look at the mode: the keys are exactly those the constructor put into fields_, so a new
// field needs an entry there and nothing here.
Json DetailDialog::payload() const {
  Json payload = Json::object();
  for (const auto& [key, field] : fields_) {
    // Every combo box is read by its visible text in lower case, "Telefon" as "telefon". A choice
    // with separate keys would need its own branch, or its label would be sent.
    if (const auto* channel = qobject_cast<const QComboBox*>(field)) {
      payload[key] = channel->currentText().toLower().toStdString();
    } else {
      payload[key] = text_of_field(field);
    }
  }
  return payload;
}

// A new request has no record to read from, hence the empty current value for the source and
// "studio" as the fallback. The source stays outside fields_ because text_of_field does not read
// combo boxes.
RequestDialog::RequestDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Kooperationsanfrage erfassen"), parent) {
  source_ = add_choice(QStringLiteral("Quelle"), {});
  fill_choice(source_, REQUEST_SOURCES(), QString(), QStringLiteral("studio"));
  fields_ = {{"organization", add_line(QStringLiteral("Organisation*"))},
             {"contact_name", add_line(QStringLiteral("Ansprechpartner*"))},
             {"email", add_line(QStringLiteral("E-Mail*"))},
             {"phone", add_line(QStringLiteral("Telefon"))},
             {"subject", add_line(QStringLiteral("Betreff"))},
             {"message", add_text(QStringLiteral("Nachricht*"))}};
}

// The source is written first by its key, then the text fields follow under the keys given in the
// constructor.
Json RequestDialog::payload() const {
  Json payload{{"source", choice_key(source_).toStdString()}};
  for (const auto& [key, field] : fields_) payload[key] = text_of_field(field);
  return payload;
}

// Expects a stored request. The organisations are read only while the dialog is being built; what
// is kept of them are the entries of the box.
PipelineDialog::PipelineDialog(const Json& request, const std::vector<Json>& organizations,
                               QWidget* parent)
    : FormDialog(QStringLiteral("Kooperationsanfrage bearbeiten"), parent) {
  status_ = add_choice(QStringLiteral("Pipeline"), {});
  fill_choice(status_, PIPELINE(), value_text(request, "status"), QStringLiteral("new"));
  // The entry with the empty key stands for a request without an organisation. Choosing it sends
  // an empty organization_id, so an existing link can also be taken back.
  Choices offered = {{QString(), QStringLiteral("Noch nicht zugeordnet")}};
  offered.reserve(organizations.size() + 1);
  // Each organisation is offered under its id; one without a name still gets a readable entry,
  // "Organisation", and stays selectable.
  for (const Json& organization : organizations) {
    const QString name = value_text(organization, "name");
    offered.push_back(
        {value_text(organization, "id"), name.isEmpty() ? QStringLiteral("Organisation") : name});
  }
  organization_ = add_choice(QStringLiteral("Organisation"), {});
  fill_choice(organization_, offered, value_text(request, "organization_id"), QString());
  responsible_ =
      add_line(QStringLiteral("Verantwortlich"), value_text(request, "responsible_name"));
  follow_up_ =
      add_line(QStringLiteral("Wiedervorlage (ISO-Datum)"), value_text(request, "follow_up_at"));
  projects_ = add_line(QStringLiteral("Projekt-IDs"), list_text(request, "project_ids"));
  documents_ = add_line(QStringLiteral("Dokument-IDs"), list_text(request, "document_ids"));
  tasks_ = add_line(QStringLiteral("Aufgaben-IDs"), list_text(request, "task_ids"));
  // The same pairing as for an organisation's lists: an id stored as the number 17 stays a number
  // as long as its line is left alone.
  keep_stored(projects_, common::json_member(request, "project_ids"));
  keep_stored(documents_, common::json_member(request, "document_ids"));
  keep_stored(tasks_, common::json_member(request, "task_ids"));
}

// Holds only what this form edits. The request's contact person, e-mail, subject and message are
// not shown and not sent.
Json PipelineDialog::payload() const {
  return Json{
      {"status", choice_key(status_).toStdString()},
      {"organization_id", choice_key(organization_).toStdString()},
      {"responsible_name", trimmed_text(responsible_)},
      {"follow_up_at", trimmed_text(follow_up_)},
      {"project_ids", stored_or(projects_, typed_list(projects_->text()))},
      {"document_ids", stored_or(documents_, typed_list(documents_->text()))},
      {"task_ids", stored_or(tasks_, typed_list(tasks_->text()))},
  };
}

}  // namespace kd::studio::views::workflows::partnerships
