/*
 * Shows foster homes, placements, applicants, adoptions and templates in five inner tabs and turns
 * buttons and double clicks into requests. load_work() fetches the workspace and the animals on a
 * worker, and show_loaded() replaces the record vectors together with the list lines, so that a
 * row number is also the index of its record. An action first collects its input on the GUI
 * thread, copies it into a JSON body and hands that to change(), whose success reloads everything.
 * The export check goes through call() instead, as it alters no records and needs no reload.
 */
#include "studio/views/campaigns/foster_adoption_panel.hpp"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstddef>
#include <utility>

#include "core/session/session_manager.hpp"
#include "kit/cancel.hpp"
#include "kit/uuid.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/campaigns/foster_adoption_dialogs.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

// Titles the load's warning and also the failure of the create actions; their prompts may carry a
// title of their own, such as "Belegung".
const QString kPanelTitle = QStringLiteral("Pflegestellen & Vermittlung");
const QString kExportTitle = QStringLiteral("Datensparsamer Export");

// The disclaimer's amber on a dark and on a light theme.
const QString kDisclaimerOnDark = QStringLiteral("color: #d4860b;");
const QString kDisclaimerOnLight = QStringLiteral("color: #9a5b00;");

// A tab of the inner tab widget: its one button above its list.
QWidget* button_above_list(QWidget* parent, QPushButton* button, QListWidget* list) {
  // The page takes over both widgets: the list by setParent(), the button when its row joins the
  // layout.
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 10, 0, 0);
  column->addLayout(button_row({button}));
  list->setParent(page);
  column->addWidget(list, 1);
  return page;
}

// The record at a list row, as a copy; nothing outside the rows.
std::optional<Json> record_at(const std::vector<Json>& records, int row) {
  // QListWidget::row() gives -1 for an item it does not hold, so a negative row has to end here
  // and not in the index.
  if (row < 0 || row >= static_cast<int>(records.size())) return std::nullopt;
  return records[static_cast<std::size_t>(row)];
}

// The contact's name, or "geschützt" where the server withholds it.
QString applicant_name(const Json& applicant) {
  return common::text_or(member(applicant, "contact"), "name", QStringLiteral("geschützt"));
}

// A home "Hof" with 2 of 4 places taken reads "Hof · 2/4". The same text labels the homes in the
// placement prompt.
QString home_line(const Json& home) {
  return QStringLiteral("%1 · %2/%3")
      .arg(field_text(home, "display_name"))
      .arg(count_of(home, "occupied"))
      .arg(count_of(home, "capacity"));
}

// Shared by the placement and the adoption prompt, so an animal reads the same in both.
QString animal_entry(const Json& animal) { return list_line(animal, {"name", "species"}); }

// Leaves the status out because the adoption prompt uses it as well; show_loaded() appends the
// status for the list.
QString applicant_entry(const Json& applicant) {
  return field_text(applicant, "applicant_number") + QStringLiteral(" · ") +
         applicant_name(applicant);
}

// "<number> · Tier <animal> · <status>" of placements and adoption records.
QString animal_record_line(const Json& record, std::string_view number) {
  // All three texts go into one arg() call, so a "%1" inside a server text is not taken for a
  // placeholder.
  return QStringLiteral("%1 · Tier %2 · %3")
      .arg(field_text(record, number), field_text(record, "animal_id"),
           field_text(record, "status"));
}

}  // namespace

// These words are shown in the prompt and sent unchanged. choose_key() compares them exactly with
// the record's status, and the first one is preselected for a status not listed here, so the order
// matters too.
const QStringList& FosterAdoptionPanel::PLACEMENT_STATUSES() {
  static const QStringList statuses = {QStringLiteral("planned"), QStringLiteral("active"),
                                       QStringLiteral("paused"), QStringLiteral("ended"),
                                       QStringLiteral("cancelled")};
  return statuses;
}

// Sent as these words by review_applicant(); an applicant with a status outside this list opens
// the prompt on "new".
const QStringList& FosterAdoptionPanel::APPLICANT_STATUSES() {
  static const QStringList statuses = {
      QStringLiteral("new"),      QStringLiteral("review"),   QStringLiteral("documents_pending"),
      QStringLiteral("approved"), QStringLiteral("rejected"), QStringLiteral("withdrawn")};
  return statuses;
}

// The prompt offers all eight whatever the present status is; no order of steps is enforced on
// this side.
const QStringList& FosterAdoptionPanel::ADOPTION_STATUSES() {
  static const QStringList statuses = {QStringLiteral("draft"),
                                       QStringLiteral("review"),
                                       QStringLiteral("contract_pending"),
                                       QStringLiteral("handover_planned"),
                                       QStringLiteral("placed"),
                                       QStringLiteral("follow_up"),
                                       QStringLiteral("completed"),
                                       QStringLiteral("cancelled")};
  return statuses;
}

// Builds the widgets, connects them and registers the buttons with their gates. Nothing is loaded
// here, so the lists stay empty and the summary shows its loading text until the first refresh().
FosterAdoptionPanel::FosterAdoptionPanel(QWidget* parent) : CampaignPanel(kPanelTitle, parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  summary_ =
      common::plain_label(QStringLiteral("Pflegestellen und Vermittlungen werden geladen …"), this);
  refresh_button_ = new QPushButton(QStringLiteral("↻ Aktualisieren"), this);
  export_button_ = new QPushButton(QStringLiteral("Datensparsamen Export prüfen"), this);
  column->addLayout(header_row(summary_, {refresh_button_, export_button_}));

  tabs_ = new QTabWidget(this);
  // Made without a parent: button_above_list() places each one in the page of its tab, which then
  // owns it.
  home_button_ = new QPushButton(QStringLiteral("＋ Pflegestelle speichern"));
  placement_button_ = new QPushButton(QStringLiteral("＋ Belegung anlegen"));
  applicant_button_ = new QPushButton(QStringLiteral("＋ Interessent aufnehmen"));
  adoption_button_ = new QPushButton(QStringLiteral("＋ Vermittlung anlegen"));
  template_button_ = new QPushButton(QStringLiteral("＋ Vertragsvorlage"));
  home_list_ = record_list(tabs_);
  placement_list_ = record_list(tabs_);
  applicant_list_ = record_list(tabs_);
  adoption_list_ = record_list(tabs_);
  template_list_ = record_list(tabs_);
  tabs_->addTab(button_above_list(tabs_, home_button_, home_list_),
                QStringLiteral("Pflegestellen"));
  tabs_->addTab(button_above_list(tabs_, placement_button_, placement_list_),
                QStringLiteral("Belegungen"));
  tabs_->addTab(button_above_list(tabs_, applicant_button_, applicant_list_),
                QStringLiteral("Interessenten"));
  tabs_->addTab(button_above_list(tabs_, adoption_button_, adoption_list_),
                QStringLiteral("Vermittlungen"));
  // "&&": a lone "&" would mark a shortcut letter.
  tabs_->addTab(button_above_list(tabs_, template_button_, template_list_),
                QStringLiteral("Vorlagen && Prüfschritte"));
  column->addWidget(tabs_, 1);

  disclaimer_ = common::plain_label(QString(), this);
  disclaimer_->setWordWrap(true);
  // Palette events only report later changes, so the first colour has to be set by hand.
  tint_disclaimer();
  column->addWidget(disclaimer_);

  connect(refresh_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::refresh);
  connect(export_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::check_public_export);
  connect(home_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::save_own_home);
  connect(placement_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::create_placement);
  connect(applicant_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::create_applicant);
  connect(adoption_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::create_adoption);
  connect(template_button_, &QPushButton::clicked, this, &FosterAdoptionPanel::create_template);
  // The item is turned into its row at once. The row is what finds the record, and the item itself
  // is deleted when the next load refills the list.
  connect(placement_list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { edit_placement(placement_list_->row(item)); });
  connect(applicant_list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { review_applicant(applicant_list_->row(item)); });
  connect(adoption_list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { change_adoption_status(adoption_list_->row(item)); });

  // Asks the session each time it is called instead of keeping an answer, so a reload after a
  // change of member or rights gives the buttons their new state. The buttons registered without
  // it are open to each signed-in user as far as this panel is concerned.
  const auto manager = [] { return allowed("foster.manage"); };
  add_button(refresh_button_);
  add_button(export_button_, manager);
  add_button(home_button_);
  add_button(placement_button_, manager);
  add_button(applicant_button_);
  add_button(adoption_button_, manager);
  add_button(template_button_, manager);
}

void FosterAdoptionPanel::changeEvent(QEvent* event) {
  CampaignPanel::changeEvent(event);
  // A new theme reaches the panel as a new palette.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    tint_disclaimer();
}

void FosterAdoptionPanel::tint_disclaimer() {
  // Light text means a dark theme.
  const bool dark = palette().color(QPalette::WindowText).lightness() > 127;
  const QString& style = dark ? kDisclaimerOnDark : kDisclaimerOnLight;
  // Change events can arrive while the constructor has not made the label yet, hence the null
  // test. Comparing first avoids a needless restyle when one theme switch brings several events.
  if (disclaimer_ != nullptr && disclaimer_->styleSheet() != style)
    disclaimer_->setStyleSheet(style);
}

// The returned function captures nothing, so the worker has no way to reach the panel. Both
// answers travel back as one object, which show_loaded() takes apart again.
PanelWork FosterAdoptionPanel::load_work() const {
  return [](link::RemoteControlClient& client) {
    // Stands outside the try block on purpose: without the workspace there is nothing to show, so
    // its failure fails the whole load.
    Json workspace = client.foster_adoption_workspace();
    // The animals only feed the choice prompts: without them the panel still works.
    Json animals = Json::array();
    try {
      const Json cases = client.animal_case_workspace();
      // Copies the member, since member() refers into `cases`, which ends with this block.
      animals = member(cases, "animals");
    } catch (const kit::Cancelled&) {
      // Has to come before the catch-all, which would otherwise turn a cancelled load into a
      // normal answer without animals.
      throw;
    } catch (...) {
      animals = Json::array();
    }
    return Json{{"workspace", std::move(workspace)}, {"animals", std::move(animals)}};
  };
}

// Runs on the GUI thread without a prompt in between, so no double click can meet new vectors with
// old lines. A list missing from the answer empties its tab instead of keeping the former records.
void FosterAdoptionPanel::show_loaded(const Json& answer) {
  const Json& workspace = member(answer, "workspace");
  animals_ = records_of(answer, "animals");
  homes_ = records_of(workspace, "foster_homes");
  placements_ = records_of(workspace, "placements");
  applicants_ = records_of(workspace, "applicants");
  adoptions_ = records_of(workspace, "adoptions");
  const Json& summary = member(workspace, "summary");
  summary_->setText(QStringLiteral("%1 Pflegestellen · %2 freie Plätze · %3 offene Interessenten")
                        .arg(count_of(summary, "homes"))
                        .arg(count_of(summary, "free_capacity"))
                        .arg(count_of(summary, "open_applicants")));
  disclaimer_->setText(field_text(workspace, "legal_disclaimer"));

  QStringList lines;
  for (const Json& home : homes_) lines.append(home_line(home));
  set_lines(home_list_, lines);
  lines.clear();
  for (const Json& placement : placements_)
    lines.append(animal_record_line(placement, "placement_number"));
  set_lines(placement_list_, lines);
  lines.clear();
  for (const Json& applicant : applicants_) {
    lines.append(applicant_entry(applicant) + QStringLiteral(" · ") +
                 field_text(applicant, "status"));
  }
  set_lines(applicant_list_, lines);
  lines.clear();
  for (const Json& adoption : adoptions_)
    lines.append(animal_record_line(adoption, "adoption_number"));
  set_lines(adoption_list_, lines);
  lines.clear();
  // Templates are drawn and not kept, because no action refers to a template's row.
  for (const Json& entry : records_of(workspace, "templates"))
    lines.append(field_text(entry, "title") + QStringLiteral(" · manuelle Rechtsprüfung"));
  set_lines(template_list_, lines);
}

// With no records there is no prompt, and the calling action simply ends; this is also what
// happens with the animals when their part of the load failed. A chosen record without an id gives
// nothing as well.
std::optional<std::string> FosterAdoptionPanel::choose_record(
    const QString& title, const QString& label, const std::vector<Json>& records,
    const std::function<QString(const Json&)>& entry) {
  if (records.empty()) return std::nullopt;
  QStringList entries;
  for (const Json& record : records) entries.append(entry(record));
  // By position: entries of equal text stay their own records.
  const std::optional<int> chosen = dialogs::Prompts::get_item(this, title, label, entries, 0);
  const std::optional<Json> record = chosen ? record_at(records, *chosen) : std::nullopt;
  return record ? record_id(*record) : std::nullopt;
}

// Picks the id under which the member's home is saved. If member "m7" already has a home with the
// id "h3", the result is "h3" and that home is updated. Without such a home it is "m7" itself, so
// a second save goes to the same id even if the list has not been reloaded. Without a signed-in
// member's id, a fresh random one is used.
std::string FosterAdoptionPanel::own_home_id() const {
  const std::optional<core::SessionMember> signed_in = core::SessionManager::current_member();
  const QString member_id = signed_in ? field_text(*signed_in, "id") : QString();
  if (member_id.isEmpty()) return kit::uuid4_hex();
  for (const Json& home : homes_) {
    if (field_text(home, "user_id") != member_id) continue;
    // A home of the member that has no id is passed over, and the search goes on.
    if (const std::optional<std::string> id = record_id(home)) return *id;
  }
  return member_id.toStdString();
}

void FosterAdoptionPanel::save_own_home() {
  const QString title = QStringLiteral("Pflegestelle");
  dialogs::OwnedDialog<foster::FosterHomeDialog> dialog(this);
  // Refused::End means that a capacity such as "abc" brings the warning and then ends the action,
  // without opening the form again.
  const std::optional<Json> payload = ask_form(*dialog, title, Refused::End);
  if (!payload) return;
  // Looked up after the form has closed, so it uses the homes as they are now and not as they were
  // when the form opened.
  const std::string home_id = own_home_id();
  change(title, [home_id, body = *payload](link::RemoteControlClient& client) {
    return client.save_foster_home(home_id, body);
  });
}

// Asks for the animal and then for the home; a cancel at either prompt ends the action before
// anything is sent. Only the two ids go to the server.
void FosterAdoptionPanel::create_placement() {
  const QString title = QStringLiteral("Belegung");
  const std::optional<std::string> animal =
      choose_record(title, QStringLiteral("Tier"), animals_, animal_entry);
  if (!animal) return;
  const std::optional<std::string> home =
      choose_record(title, QStringLiteral("Pflegestelle"), homes_, home_line);
  if (!home) return;
  const Json body{{"animal_id", *animal}, {"foster_home_id", *home}};
  change(kPanelTitle, [body](link::RemoteControlClient& client) {
    return client.create_foster_placement(body);
  });
}

void FosterAdoptionPanel::create_applicant() {
  dialogs::OwnedDialog<foster::ApplicantDialog> dialog(kit::system_clock(), this);
  // Saving the form builds the payload, and with it the time of consent. The request repeats that
  // stored time, however long it waits in the queue.
  const std::optional<Json> payload = ask_form(*dialog, kPanelTitle, Refused::End);
  if (!payload) return;
  change(kPanelTitle, [body = *payload](link::RemoteControlClient& client) {
    return client.create_adoption_applicant(body);
  });
}

void FosterAdoptionPanel::create_adoption() {
  const QString title = QStringLiteral("Vermittlung");
  const std::optional<std::string> animal =
      choose_record(title, QStringLiteral("Tier"), animals_, animal_entry);
  if (!animal) return;
  const std::optional<std::string> applicant =
      choose_record(title, QStringLiteral("Interessent"), applicants_, applicant_entry);
  if (!applicant) return;
  const std::optional<QString> handover = dialogs::Prompts::get_text(
      this, title, QStringLiteral("Geplante Übergabe (ISO-Zeit, optional)"));
  // Only a cancel ends the action here. An empty answer is valid, as the time is optional, and is
  // sent as an empty `handover_at`; other text goes out as typed, without a check of its format.
  if (!handover) return;
  // Each new record starts with these three steps, all not done, in this order.
  Json checklist = Json::array();
  for (const char* step :
       {"Identität manuell prüfen", "Vertrag fachlich prüfen", "Übergabe dokumentieren"}) {
    checklist.push_back(Json{{"title", step}, {"done", false}});
  }
  const Json body{{"animal_id", *animal},
                  {"applicant_id", *applicant},
                  {"handover_at", handover->toStdString()},
                  {"manual_checklist", std::move(checklist)}};
  change(kPanelTitle,
         [body](link::RemoteControlClient& client) { return client.create_adoption_record(body); });
}

void FosterAdoptionPanel::create_template() {
  const std::optional<QString> text =
      dialogs::Prompts::get_text(this, QStringLiteral("Vertragsvorlage"), QStringLiteral("Titel"));
  // Trimming serves the test alone: a title of blanks ends the action, while " Katze " is sent
  // with its blanks.
  if (!text || text->trimmed().isEmpty()) return;
  const Json body{{"title", text->toStdString()}, {"type", "adoption"}};
  change(kPanelTitle,
         [body](link::RemoteControlClient& client) { return client.save_adoption_template(body); });
}

// Fetches the export and checks its marker, then reports a count. The data itself is neither shown
// nor written to disk.
void FosterAdoptionPanel::check_public_export() {
  call(
      kExportTitle,
      [](link::RemoteControlClient& client) { return client.foster_adoption_public_export(); },
      [this](const Json& answer) {
        // Only the explicit marker passes: a missing one is no promise.
        const Json& marker = member(answer, "personal_data_included");
        // member() gives null for a missing marker, which is no boolean and so is refused, as are
        // true and the text "false". The boolean false alone goes on to the count.
        if (!marker.is_boolean() || marker.get<bool>()) {
          warn(kExportTitle,
               QStringLiteral("Der Datenschutz-Prüfmarker fehlt; Export wurde abgebrochen."));
          return;
        }
        const Json& animals = member(answer, "animals");
        dialogs::MessageBoxes::information(
            this, kExportTitle,
            QStringLiteral("%1 Tierdatensätze geprüft. Personen-, Kontakt-, Adress-, "
                           "Einwilligungs- und interne Falldaten sind ausgeschlossen.")
                .arg(animals.is_array() ? animals.size() : 0));
      });
}

// The shared first step of the three double-click actions: it finds the record of the row, asks
// for a status with the present one preselected, and returns the id with the chosen word. A row
// outside the list, a record without an id and a cancelled prompt all give nothing.
std::optional<std::pair<std::string, QString>> FosterAdoptionPanel::choose_status(
    const std::vector<Json>& records, int row, const QString& title, const QString& label,
    const QStringList& statuses) {
  // A copy, so the id and the status used below stay those of the clicked record even if the
  // vector is replaced while the prompt is open.
  const std::optional<Json> record = record_at(records, row);
  const std::optional<std::string> id = record ? record_id(*record) : std::nullopt;
  if (!id) return std::nullopt;
  const std::optional<QString> status =
      choose_key(title, label, statuses, field_text(*record, "status"));
  if (!status) return std::nullopt;
  return std::pair(*id, *status);
}

// Status and note go out in one request, so a placement does not change its status when the note
// prompt is cancelled.
void FosterAdoptionPanel::edit_placement(int row) {
  const QString title = QStringLiteral("Pflegeverlauf");
  const auto chosen =
      choose_status(placements_, row, title, QStringLiteral("Status"), PLACEMENT_STATUSES());
  if (!chosen) return;
  const std::optional<QString> note =
      dialogs::Prompts::get_multiline_text(this, title, QStringLiteral("Entwicklung / Übergabe"));
  // An empty note passes; only a cancel stops the action.
  if (!note) return;
  const Json body{{"status", chosen->second.toStdString()}, {"progress_note", note->toStdString()}};
  change(title, [id = chosen->first, body](link::RemoteControlClient& client) {
    return client.update_foster_placement(id, body);
  });
}

void FosterAdoptionPanel::review_applicant(int row) {
  // A double click has no button that a gate could switch off, so the right is tested here, before
  // a prompt opens.
  if (!allowed("foster.manage")) return;
  const QString title = QStringLiteral("Manuelle Prüfung");
  const auto chosen = choose_status(applicants_, row, title, QStringLiteral("Ergebnisstatus"),
                                    APPLICANT_STATUSES());
  if (!chosen) return;
  const std::optional<QString> result =
      dialogs::Prompts::get_multiline_text(this, title, QStringLiteral("Prüfvermerk"));
  if (!result) return;
  // `status` carries the decision and `result` the written note, which may be empty.
  const Json body{{"status", chosen->second.toStdString()}, {"result", result->toStdString()}};
  change(title, [id = chosen->first, body](link::RemoteControlClient& client) {
    return client.review_adoption_applicant(id, body);
  });
}

void FosterAdoptionPanel::change_adoption_status(int row) {
  // Tests another capability than the button that creates adoption records: a session may hold
  // "foster.manage" and still be stopped here.
  if (!allowed("adoption.manage")) return;
  const QString title = QStringLiteral("Vermittlungsakte");
  const auto chosen =
      choose_status(adoptions_, row, title, QStringLiteral("Status"), ADOPTION_STATUSES());
  if (!chosen) return;
  // Sends the status alone; the handover time and the checklist given at creation are not part of
  // this request.
  const Json body{{"status", chosen->second.toStdString()}};
  change(title, [id = chosen->first, body](link::RemoteControlClient& client) {
    return client.update_adoption_record(id, body);
  });
}

}  // namespace kd::studio::views::campaigns
