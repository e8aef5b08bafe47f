/*
 * Shows the events and the volunteers of one loaded workspace in two tables and turns button
 * presses into forms, messages and server requests. refresh() fetches the workspace through the
 * page flow and show_loaded() stores it as payload_, which later supplies the planning rights, the
 * members offered in forms and the base of the check-in link. An action therefore works on the
 * last loaded answer and the current table row. Planning actions check the rights before they open
 * a form, and the form's payload then goes out through the flow together with the id of the record
 * it was opened for.
 */
#include "studio/views/workflows/operations_panel.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/workflows/operations_dialogs.hpp"

namespace kd::studio::views::workflows::operations {

namespace {

using kit::Json;
using link::RemoteControlClient;

const QString kTitle = QStringLiteral("Ehrenamt & Einsätze");

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; }

// A field may be stored as a list or as one text: text_list handles both, so "a, b" and ["a", "b"]
// both show as "a, b", and blank entries leave no stray comma.
QString joined(const Json& record, const char* key) {
  return text_list(common::json_member(record, key)).join(QStringLiteral(", "));
}

}  // namespace

// Joins the two parts with exactly one slash: base "host//" and token "t1" give
// "host/check-in/t1". A base made up only of slashes is empty after the trimming and counts as
// missing, just like an empty token, so the caller gets nullopt instead of a link that leads
// nowhere.
std::optional<QString> checkin_link(const QString& base, const QString& token) {
  QString root = base;
  while (root.endsWith(QLatin1Char('/'))) root.chop(1);
  if (root.isEmpty() || token.isEmpty()) return std::nullopt;
  return root + QStringLiteral("/check-in/") + token;
}

// Builds the widgets and wires them, but loads nothing: the tables stay empty until refresh() has
// been called and answered.
OperationsPanel::OperationsPanel(QWidget* parent)
    : WorkflowPanel(parent), flow_(this, kTitle, panel_flow()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  summary_ = common::plain_label(QString(), this);
  column->addLayout(panel_header(
      this,
      QStringLiteral(
          "Ehrenamt, Veranstaltungen, Schichten, Schulungen und datensparsamer mobiler Check-in."),
      summary_,
      flow_button(this, flow_, QStringLiteral("↻ Aktualisieren"), [this] { refresh(); })));

  event_table_ = new common::RecordTable(
      {common::column(QStringLiteral("Beginn"), "starts_at", common::Cell::DateTime),
       common::column(QStringLiteral("Veranstaltung"), "title"),
       {QStringLiteral("Ort"),
        [](const Json& event) { return or_dash(value_text(event, "location")); }},
       {QStringLiteral("Status"),
        [](const Json& event) { return label_of(STATUS_LABELS(), value_text(event, "status")); }},
       {QStringLiteral("Schichten"),
        [](const Json& event) {
          return QString::number(common::list_member(event, "shifts").size());
        }},
       {QStringLiteral("Einteilungen"), [](const Json& event) {
          return QString::number(common::list_member(event, "assignments").size());
        }}});
  // Index 1 is the title column; it has to follow if the columns above are reordered.
  event_table_->set_stretch_column(1);
  volunteer_table_ = new common::RecordTable(
      {common::column(QStringLiteral("Name"), "display_name"),
       {QStringLiteral("Fähigkeiten"), [](const Json& person) { return joined(person, "skills"); }},
       {QStringLiteral("Verfügbarkeit"),
        [](const Json& person) {
          return availability_text(common::json_member(person, "availability"),
                                   QStringLiteral(", "));
        }},
       {QStringLiteral("Schulungen"),
        [](const Json& person) { return joined(person, "trainings"); }},
       {QStringLiteral("Bereiche"),
        [](const Json& person) { return joined(person, "preferred_areas"); }}});
  volunteer_table_->set_stretch_column(1);

  // Each button made here is also recorded in buttons_, where button() looks it up by its text.
  // Changing a label therefore also changes the key that callers of button() have to pass.
  const auto make = [this](const char* text, std::function<void()> action) {
    return listed_button(buttons_, this, flow_, text, std::move(action));
  };
  QPushButton* create = make("＋ Veranstaltung", [this] { create_event(); });
  QPushButton* edit = make("Bearbeiten", [this] { edit_event(); });
  QPushButton* shift = make("＋ Schicht", [this] { add_shift(); });
  QPushButton* assign = make("Helfer einteilen", [this] { assign_volunteer(); });
  QPushButton* participants = make("Teilnehmerliste (CSV)", [this] { export_participants(); });
  QPushButton* checkin = make("Check-in-Link kopieren", [this] { copy_checkin_link(); });
  // These two buttons are kept as members because show_loaded() shows or hides them after each
  // load, depending on the rights in the answer.
  confirm_button_ =
      make("✓ Einsatz zusagen", [this] { answer_assignment(QStringLiteral("confirmed")); });
  decline_button_ =
      make("Einsatz absagen", [this] { answer_assignment(QStringLiteral("declined")); });
  QPushButton* profile = make("Ehrenamtsprofil anlegen / bearbeiten", [this] { edit_profile(); });
  QPushButton* training = make("Schulung definieren", [this] { define_training(); });

  tabs_ = new QTabWidget(this);
  QWidget* events =
      table_page(tabs_, event_table_, {create, edit, shift, assign, participants, checkin});
  // A member's answer to his assignment gets a row of its own: beside the planning buttons the row
  // would be wider than the page.
  add_button_row(events, {confirm_button_, decline_button_});
  // Qt reads a single ampersand in a tab title as a shortcut marker; the doubled one shows as a
  // plain "&".
  tabs_->addTab(events, QStringLiteral("Veranstaltungen && Schichten"));
  tabs_->addTab(table_page(tabs_, volunteer_table_, {profile, training}),
                QStringLiteral("Ehrenamtliche && Schulungen"));
  column->addWidget(tabs_, 1);

  flow_.set_reload([this] { refresh(); });
}

QPushButton* OperationsPanel::button(const QString& text) const {
  return find_button(buttons_, text);
}

// The rights are read from payload_ and not kept separately, so they change only when
// show_loaded() stores a new answer.
bool OperationsPanel::can_manage() const { return managing(payload_); }

// The request captures nothing of the panel; the answer reaches the widgets only through
// show_loaded().
void OperationsPanel::refresh() {
  flow_.load([](RemoteControlClient& client) { return client.operations_workspace(); },
             [this](const Json& answer) { show_loaded(answer); },
             {kTitle, QStringLiteral("Die Einsatzplanung konnte nicht geladen werden:")});
}

void OperationsPanel::show_loaded(const Json& answer) {
  // Stored before anything else, because can_manage() and the table fills below read payload_. An
  // answer that is no object is replaced by an empty one, so later reads still find an object.
  payload_ = answer.is_object() ? answer : Json::object();
  // Refers into payload_, so it may be taken only after the assignment above.
  const Json& summary = common::json_member(payload_, "summary");
  summary_->setText(QStringLiteral("%1 anstehend · %2 Einteilungen")
                        .arg(count_of(summary, "upcoming"))
                        .arg(count_of(summary, "assignments")));
  Q_EMIT badge_changed(common::badge_count(count_of(summary, "upcoming")));
  // Members without planning rights answer their own assignment.
  confirm_button_->setVisible(!can_manage());
  decline_button_->setVisible(!can_manage());
  event_table_->set_records(objects_of(payload_, "events"));
  // The first event becomes current after each load, which gives the event buttons a target at
  // once. An event chosen earlier is not restored, unlike the volunteers' row below.
  if (event_table_->record_count() > 0) event_table_->selectRow(0);
  // The volunteers keep the row number that was current.
  const int row = volunteer_table_->selected_record() ? volunteer_table_->currentRow() : -1;
  volunteer_table_->set_records(objects_of(payload_, "volunteers"));
  // The new list can be shorter: with row 4 current and four records returned, 4 < 4 fails and no
  // row is selected here.
  if (row >= 0 && row < volunteer_table_->record_count()) volunteer_table_->selectRow(row);
}

// Answers whether planning is allowed and tells the user when it is not. Callers that need an
// event test the selection first, so a press without a selected event ends silently instead of
// with a message about rights.
bool OperationsPanel::may_plan() {
  return managing_or_say(
      this, payload_, QStringLiteral("Berechtigung"),
      QStringLiteral("Du kannst deine Einteilungen sehen und bestätigen. Die Planung ist Vorstand, "
                     "Administration, Moderation und Schriftführung vorbehalten."));
}

void OperationsPanel::create_event() {
  if (!may_plan()) return;
  // The null record makes EventDialog start as a new event with its default times. The payload is
  // copied into the request, so the request does not depend on the form.
  run_form(make_form<EventDialog>(Json(), this), [this](const Json& payload, const FormTurn& turn) {
    save_form(
        flow_,
        [payload](RemoteControlClient& client) { return client.create_operation_event(payload); },
        turn, action_failure(kTitle));
  });
}

void OperationsPanel::edit_event() {
  const std::optional<Json> event = event_table_->selected_record();
  if (!event || !may_plan()) return;
  // The id is taken from the record the form is filled with. The save thus goes to that event even
  // if the selection or the table changes while the form is open.
  run_form(flow_, make_form<EventDialog>(*event, this),
           [this, id = record_id(*event)](const Json& payload, const FormTurn& turn) {
             save_form(
                 flow_,
                 [id, payload](RemoteControlClient& client) {
                   return client.update_operation_event(id, payload);
                 },
                 turn, action_failure(kTitle));
           });
}

void OperationsPanel::add_shift() {
  const std::optional<Json> event = event_table_->selected_record();
  if (!event || !may_plan()) return;
  // The whole event goes in because the form, with its training flag false, copies the event's
  // start and end into the shift's payload.
  run_form(make_form<ShiftDialog>(*event, false, this),
           [this, id = record_id(*event)](const Json& payload, const FormTurn& turn) {
             save_form(
                 flow_,
                 [id, payload](RemoteControlClient& client) {
                   return client.add_operation_shift(id, payload);
                 },
                 turn, action_failure(kTitle));
           });
}

void OperationsPanel::assign_volunteer() {
  const std::optional<Json> event = event_table_->selected_record();
  if (!event || !may_plan()) return;
  // Without a shift the form would have an empty choice and no shift id to send, so it is not
  // opened.
  const std::vector<Json> shifts = objects_of(*event, "shifts");
  if (shifts.empty()) {
    dialogs::MessageBoxes::information(this, QStringLiteral("Einteilung"),
                                       QStringLiteral("Bitte zuerst eine Schicht anlegen."));
    return;
  }
  const auto form = make_form<AssignmentDialog>(shifts, objects_of(payload_, "members"), this);
  // `send` runs right after the form answered its payload, so the form is there to be read.
  run_form(form, [this, dialog = QPointer<AssignmentDialog>(&**form), id = record_id(*event)](
                     const Json& payload, const FormTurn& turn) {
    // The payload names only the member; the shift id travels separately. It is read in the
    // capture, while the form still exists, and not in the request's body: the QPointer does not
    // keep the form alive.
    save_form(
        flow_,
        [id, shift = dialog->shift_id(), payload](RemoteControlClient& client) {
          return client.assign_operation_volunteer(id, shift, payload);
        },
        turn, action_failure(kTitle));
  });
}

void OperationsPanel::export_participants() {
  const std::optional<Json> event = event_table_->selected_record();
  if (!event || !may_plan()) return;
  const QString path = dialogs::FileDialogs::get_save_file_name(
      this, QStringLiteral("Teilnehmerliste speichern"),
      QStringLiteral("KavoDrell-Teilnehmer-%1.csv").arg(value_text(*event, "id").left(8)),
      QStringLiteral("CSV-Datei (*.csv)"));
  // An empty path means the save dialog was cancelled; nothing is requested then.
  if (path.isEmpty()) return;
  const QString title = QStringLiteral("Teilnehmerliste");
  flow_.call(
      [id = record_id(*event), file = chosen_file(path)](RemoteControlClient& client) {
        // The export is fetched as the argument, so save_download starts only once that call has
        // returned.
        save_download(file, client.export_operation_participants(id));
      },
      [this, title] {
        dialogs::MessageBoxes::information(
            this, title, QStringLiteral("Die Teilnehmerliste wurde gespeichert."));
      },
      {title, {}});
}

// Needs no planning rights and no request: both parts of the link come from the answer already
// loaded.
void OperationsPanel::copy_checkin_link() {
  const std::optional<Json> event = event_table_->selected_record();
  if (!event) return;
  const QString title = QStringLiteral("Check-in");
  const std::optional<QString> link =
      checkin_link(value_text(payload_, "public_base_url"), value_text(*event, "checkin_token"));
  if (!link) {
    dialogs::MessageBoxes::information(
        this, title, QStringLiteral("Für diese Veranstaltung ist kein Check-in-Link verfügbar."));
    return;
  }
  dialogs::Clipboard::set_text(*link);
  dialogs::MessageBoxes::information(this, title,
                                     QStringLiteral("Der mobile Check-in-Link wurde kopiert."));
}

void OperationsPanel::answer_assignment(const QString& status) {
  const std::optional<Json> event = event_table_->selected_record();
  const std::vector<Json> assignments =
      event ? objects_of(*event, "assignments") : std::vector<Json>{};
  // No selected event and an event without assignments both end here, with the same message.
  if (assignments.empty()) {
    dialogs::MessageBoxes::information(
        this, QStringLiteral("Einteilung"),
        QStringLiteral("Für die ausgewählte Veranstaltung liegt keine eigene Einteilung vor."));
    return;
  }
  // Only the first assignment of the event is answered. Its id and the status are copied into the
  // request, which sends nothing but the status.
  flow_.change(
      [id = record_id(assignments.front()),
       status = status.toStdString()](RemoteControlClient& client) {
        return client.update_operation_assignment(id, Json{{"status", status}});
      },
      nullptr, action_failure(kTitle));
}

void OperationsPanel::edit_profile() {
  const std::optional<Json> volunteer = volunteer_table_->selected_record();
  std::vector<Json> members = objects_of(payload_, "members");
  // If the workspace lists no members, the selected volunteer becomes the only choice. The form
  // reads a member's value from "id", so the volunteer's user_id is stored under that name:
  // user_id "7" becomes id "7".
  if (members.empty() && volunteer) {
    members.push_back(Json{{"id", common::json_member(*volunteer, "user_id")},
                           {"display_name", common::json_member(*volunteer, "display_name")}});
  }
  if (members.empty()) {
    dialogs::MessageBoxes::information(
        this, QStringLiteral("Ehrenamtsprofil"),
        QStringLiteral("Für dein Konto wurde noch kein bearbeitbares Profil gefunden."));
    return;
  }
  // Without a selected volunteer the null profile opens an empty form with a free choice of
  // member. With one, a stored user_id fixes the choice to that member.
  const auto form = make_form<ProfileDialog>(members, volunteer.value_or(Json()), this);
  run_form(
      flow_, form,
      [this, dialog = QPointer<ProfileDialog>(&**form)](const Json& payload, const FormTurn& turn) {
        // The profile's payload carries no member id, so it is read from the form here, before the
        // request runs.
        save_form(
            flow_,
            [id = dialog->member_id(), payload](RemoteControlClient& client) {
              return client.save_volunteer(id, payload);
            },
            turn, action_failure(kTitle));
      });
}

void OperationsPanel::define_training() {
  if (!may_plan()) return;
  // The flag true turns the shift form into a training's definition: its payload holds title,
  // description and required_for, but no times, so no event is needed.
  run_form(make_form<ShiftDialog>(Json(), true, this), [this](const Json& payload,
                                                              const FormTurn& turn) {
    save_form(
        flow_, [payload](RemoteControlClient& client) { return client.save_training(payload); },
        turn, action_failure(kTitle));
  });
}

}  // namespace kd::studio::views::workflows::operations
