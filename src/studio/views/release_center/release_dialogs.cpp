/*
 * Builds the release centre's four forms and turns their fields into request bodies. The three
 * short ones create their fields in the constructor and read them back in payload(). The
 * distribution form also fills its fields from the stored configuration, with one tab for each of
 * the two commands. Its programs field holds free JSON text, so validate() parses it first and
 * keeps the form open with a warning if it is no array; payload() parses the same text again. The
 * helpers at the top read the configuration so that absent entries become empty fields.
 */
#include "studio/views/release_center/release_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

#include <exception>
#include <string>

#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::release_center {

namespace {

using kit::Json;

// Gives a reference into `value`, or to one shared null if the key is absent or `value` is no
// object. The reference is good only as long as `value` lives, so the constructor copies what it
// needs into the fields and keeps none of them.
const Json& member(const Json& value, const char* key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

// A text of the configuration; missing and null give an empty field.
QString text_at(const Json& config, const char* key) {
  return common::cell_text(member(config, key));
}

// An id list as the user types it: "1, 2, 3".
QString id_list(const Json& config, const char* key) {
  const Json& ids = member(config, key);
  // Anything but an array is shown as one text, so a single id or an already joined string still
  // reaches the field, and a missing list leaves it empty.
  if (!ids.is_array()) return common::cell_text(ids);
  QStringList parts;
  for (const Json& id : ids) parts.append(common::cell_text(id));
  return parts.join(QStringLiteral(", "));
}

// What the field shows when it is emptied: one program as the server expects it.
QString programs_sample() {
  // The sample is an array around one object because the field takes the whole list: a lone object
  // would be refused by validate().
  const Json sample = Json::array({{{"id", "programm-id"},
                                    {"name", "Name"},
                                    {"description", "..."},
                                    {"platform", "Windows"},
                                    {"version", "1.0.0"},
                                    {"download_url", "https://downloads.kavodrell.de/programm.zip"},
                                    {"visible", true},
                                    {"required_role_ids", Json::array()}}});
  return common::record_line(sample);
}

}  // namespace

AcceptanceDialog::AcceptanceDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Interne Abnahme dokumentieren"), parent) {
  // The chosen word goes into the body as it stands, so translating or renaming an entry changes
  // what the server receives, not just what the user reads.
  role_ = add_choice(QStringLiteral("Rolle"),
                     {QStringLiteral("admin"), QStringLiteral("board"), QStringLiteral("treasurer"),
                      QStringLiteral("moderator"), QStringLiteral("press"),
                      QStringLiteral("secretary"), QStringLiteral("member")});
  note_ = add_text(QStringLiteral("Abnahmenotiz"));
}

Json AcceptanceDialog::payload() const {
  // The form has no field for a refusal, so "accepted" is fixed. Someone who does not want to
  // accept cancels, and no record is sent.
  return {{"role", text_of(role_)}, {"accepted", true}, {"note", text_of(note_)}};
}

ReviewDialog::ReviewDialog(QWidget* parent)
    : FormDialog(QStringLiteral("RC-Pruefung dokumentieren"), parent) {
  // These words, too, are both label and request value. "passed" is fixed in payload(), so a check
  // that failed cannot be recorded through this form.
  name_ =
      add_choice(QStringLiteral("Pruefung"),
                 {QStringLiteral("migration"), QStringLiteral("accessibility"),
                  QStringLiteral("load"), QStringLiteral("security"), QStringLiteral("restore")});
  evidence_ = add_line(QStringLiteral("Nicht-geheime Nachweisreferenz"));
}

Json ReviewDialog::payload() const {
  return {{"name", text_of(name_)}, {"passed", true}, {"evidence", text_of(evidence_)}};
}

PackageDialog::PackageDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Update-Paket registrieren"), parent) {
  // The fields are plain text and this class adds no check of its own: a SHA-256 of the wrong
  // length, for instance, is not caught here.
  version_ = add_line(QStringLiteral("Version"));
  artifact_ = add_line(QStringLiteral("Paketdatei"));
  sha256_ = add_line(QStringLiteral("SHA-256"));
  channel_ =
      add_choice(QStringLiteral("Kanal"),
                 {QStringLiteral("stable"), QStringLiteral("preview"), QStringLiteral("pilot")});
  notes_ = add_text(QStringLiteral("Release Notes"));
}

Json PackageDialog::payload() const {
  return {{"version", text_of(version_)},
          {"artifact", text_of(artifact_)},
          {"sha256", text_of(sha256_)},
          {"channel", text_of(channel_)},
          {"release_notes", text_of(notes_)}};
}

DistributionConfigDialog::DistributionConfigDialog(const Json& config, QWidget* parent)
    : FormDialog(QStringLiteral("Discord-Downloads und Programme konfigurieren"), parent) {
  setMinimumSize(820, 720);
  auto* head = new QLabel(this);
  head->setTextFormat(Qt::RichText);
  head->setWordWrap(true);
  head->setText(QStringLiteral(
      "<h2>KavoDrell Distribution Center</h2><p>Steuert /install und /programm. Mehrere "
      "Discord-IDs durch Komma trennen; leere Rollen- oder Kanallisten erlauben alle.</p>"));
  // Position 0 puts the explanation above whatever the form's body already holds.
  body()->insertWidget(0, head);

  const Json& enabled = member(config, "enabled");
  // A configuration without the key counts as active: {} ticks the box, while {"enabled": false}
  // leaves it clear. The key's presence is tested separately because member() gives null for a
  // missing key, which could not be told from a stored null.
  enabled_ = add_labelled_check(
      QStringLiteral("Status"), QStringLiteral("Befehle aktiv"),
      !config.is_object() || !config.contains("enabled") || kit::truthy(enabled));
  // The four id lists are shown as comma-separated text and payload() sends that text, not an
  // array; splitting it is left to the receiver.
  allowed_channels_ =
      add_line(QStringLiteral("Erlaubte Kanal-IDs"), id_list(config, "allowed_channel_ids"));
  required_roles_ =
      add_line(QStringLiteral("Allgemeine Rollen-IDs"), id_list(config, "required_role_ids"));
  studio_roles_ =
      add_line(QStringLiteral("Rollen nur fuer Studio"), id_list(config, "studio_role_ids"));
  mobile_roles_ =
      add_line(QStringLiteral("Rollen nur fuer Mobile"), id_list(config, "mobile_role_ids"));
  downloads_url_ =
      add_line(QStringLiteral("Offizieller Downloadbereich"), text_at(config, "downloads_url"));
  mobile_url_ = add_line(QStringLiteral("Mobile-PWA"), text_at(config, "mobile_url"));

  tabs_ = new QTabWidget(this);
  body()->addWidget(tabs_, 1);

  auto* install_page = new QWidget(tabs_);
  // The default colour is used only if the stored one is empty, and the prefix keeps this tab's
  // field names apart from those of the other: "install_title" here, "program_title" there.
  install_ = add_embed(install_page, member(config, "install_embed"), QStringLiteral("#009cff"),
                       QStringLiteral("install"));
  // add_embed() has to run first, since it gives the page its form layout. The cast is unchecked
  // and relies on that layout being a QFormLayout. The two texts below then join the same form,
  // under the embed's four rows.
  auto* install_form = static_cast<QFormLayout*>(install_page->layout());
  requirements_ = add_text(QStringLiteral("Systemanforderungen"),
                           text_at(config, "system_requirements"), install_form);
  installation_help_ = add_text(QStringLiteral("Installationshilfe"),
                                text_at(config, "installation_help"), install_form);
  tabs_->addTab(install_page, QStringLiteral("/install"));

  auto* program_page = new QWidget(tabs_);
  program_ = add_embed(program_page, member(config, "program_embed"), QStringLiteral("#00c7c7"),
                       QStringLiteral("program"));
  // A missing or null list is shown as an empty array. Printed as "null" it would be refused by
  // validate(), and the user could not save without touching the field.
  const Json& programs = member(config, "programs");
  programs_ =
      add_text(QStringLiteral("Weitere sichtbare Programme (JSON)"),
               common::pretty_json(programs.is_null() ? Json::array() : programs),
               static_cast<QFormLayout*>(program_page->layout()), QStringLiteral("programs"));
  programs_->setPlaceholderText(programs_sample());
  tabs_->addTab(program_page, QStringLiteral("/programm"));
}

DistributionConfigDialog::Embed DistributionConfigDialog::add_embed(QWidget* page,
                                                                    const Json& embed,
                                                                    const QString& default_color,
                                                                    const QString& prefix) {
  // Constructing the layout with the page installs it there, which is how the caller gets it back
  // through page->layout(). A page can therefore go through this method only once.
  auto* rows = new QFormLayout(page);
  QString color = text_at(embed, "color");
  if (color.isEmpty()) color = default_color;
  // Members in braces are initialised from left to right, so their order is also the order of the
  // rows on the page: title, description, colour, image.
  return Embed{
      add_line(QStringLiteral("Titel"), text_at(embed, "title"), rows, prefix + "_title"),
      add_text(QStringLiteral("Beschreibung"), text_at(embed, "description"), rows,
               prefix + "_description"),
      add_line(QStringLiteral("Farbe (#RRGGBB)"), color, rows, prefix + "_color"),
      add_line(QStringLiteral("Bild-URL (HTTPS)"), text_at(embed, "image_url"), rows,
               prefix + "_image_url"),
  };
}

Json DistributionConfigDialog::embed_payload(const Embed& embed) {
  return {{"title", text_of(embed.title)},
          {"description", text_of(embed.description)},
          {"color", text_of(embed.color)},
          {"image_url", text_of(embed.image_url)}};
}

// Text that does not parse and text that parses to something else both give nothing, but with
// different reasons: the parser's own message for a broken bracket, the fixed sentence for a valid
// object such as {"id": "x"}. The entries inside the array are not examined.
std::optional<Json> DistributionConfigDialog::programs(QString* problem) const {
  try {
    Json parsed = common::parse_typed_json(programs_->toPlainText(), Json::array());
    if (parsed.is_array()) return parsed;
    if (problem) *problem = QStringLiteral("Die Programmliste muss ein JSON-Array sein.");
  } catch (const std::exception& error) {
    if (problem) *problem = QString::fromStdString(error.what());
  }
  return std::nullopt;
}

bool DistributionConfigDialog::validate() {
  QString problem;
  // An empty array is a valid result: the test asks whether the optional holds a value, not
  // whether the list has entries.
  if (programs(&problem)) return true;
  dialogs::MessageBoxes::warning(this, QStringLiteral("Programmliste"), problem);
  return false;
}

Json DistributionConfigDialog::payload() const {
  // Programs text that fails to parse becomes an empty list here, without a message. The body
  // therefore matches the field only after validate() has passed, and the same holds for a caller
  // that skips Save.
  return {{"enabled", enabled_->isChecked()},
          {"allowed_channel_ids", text_of(allowed_channels_)},
          {"required_role_ids", text_of(required_roles_)},
          {"studio_role_ids", text_of(studio_roles_)},
          {"mobile_role_ids", text_of(mobile_roles_)},
          {"downloads_url", downloads_url_->text().trimmed().toStdString()},
          {"mobile_url", mobile_url_->text().trimmed().toStdString()},
          {"system_requirements", text_of(requirements_)},
          {"installation_help", text_of(installation_help_)},
          {"install_embed", embed_payload(install_)},
          {"program_embed", embed_payload(program_)},
          {"programs", programs().value_or(Json::array())}};
}

}  // namespace kd::studio::views::release_center
