/*
 * Shows meetings and resolutions on two tabs and sends every load, change and export through one
 * page flow. refresh() fetches a single answer, and show_loaded() spreads it over both tables, the
 * summary line and the badge. Actions on an existing record start from the selected row and do
 * nothing without one; they copy its id into the request, which then works with the client and its
 * copies and not with widgets. Forms run through save(), which joins a dialog's payload to the
 * request that carries it.
 */
#include "studio/views/workflows/governance_panel.hpp"

#include <QLabel>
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
#include "studio/views/workflows/governance_dialogs.hpp"

namespace kd::studio::views::workflows::governance {

namespace {

using kit::Json;
using link::RemoteControlClient;

const QString kTitle = QStringLiteral("Sitzungen & Beschlüsse");

// A missing or empty value becomes a dash, so the cell does not look as if it had failed to fill.
QString or_dash(const Json& record, const char* key) {
  const QString text = value_text(record, key);
  return text.isEmpty() ? QStringLiteral("—") : text;
}

}  // namespace

GovernancePanel::GovernancePanel(QWidget* parent)
    : WorkflowPanel(parent), flow_(this, kTitle, panel_flow()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  // This text stands until the first answer arrives; show_loaded() then replaces it with the
  // counts.
  summary_ = summary_box(QStringLiteral("Sitzungsdaten werden geladen …"), this);
  column->addWidget(summary_);

  meeting_table_ = new common::RecordTable(
      {{QStringLiteral("Art"),
        [](const Json& meeting) {
          // The label sent with the record is preferred; without one the bare type key is shown.
          const QString label = value_text(meeting, "type_label");
          return label.isEmpty() ? value_text(meeting, "type") : label;
        }},
       common::column(QStringLiteral("Sitzung"), "title"),
       common::column(QStringLiteral("Beginn"), "starts_at", common::Cell::DateTime),
       {QStringLiteral("Status"),
        [](const Json& meeting) {
          return label_of(STATUS_LABELS(), value_text(meeting, "status"));
        }},
       {QStringLiteral("Ort"), [](const Json& meeting) { return or_dash(meeting, "location"); }}});
  // Columns count from 0, so the title column takes the spare width.
  meeting_table_->set_stretch_column(1);
  resolution_table_ = new common::RecordTable(
      {common::column(QStringLiteral("Status"), "status"),
       common::column(QStringLiteral("Beschluss"), "title"),
       common::column(QStringLiteral("Entschieden"), "decided_at", common::Cell::Date),
       {QStringLiteral("Abstimmung"), &votes_text},
       {QStringLiteral("Verantwortlich"),
        [](const Json& resolution) { return or_dash(resolution, "responsible"); }}});
  resolution_table_->set_stretch_column(1);

  // Gives each button the same list and the same flow; button() later searches that list by text.
  const auto make = [this](const char* text, std::function<void()> action) {
    return listed_button(buttons_, this, flow_, text, std::move(action));
  };
  QPushButton* create = make("＋ Neue Sitzung", [this] { create_meeting(); });
  QPushButton* edit = make("Bearbeiten", [this] { edit_meeting(); });
  QPushButton* invite = make("Einladen", [this] { meeting_action(QStringLiteral("invite")); });
  QPushButton* minutes = make("Protokoll", [this] { write_minutes(); });
  QPushButton* submit = make("Zur Freigabe", [this] { meeting_action(QStringLiteral("submit")); });
  QPushButton* approve = make("Freigeben", [this] { meeting_action(QStringLiteral("approve")); });
  QPushButton* reopen = make("Wieder öffnen", [this] { meeting_action(QStringLiteral("reopen")); });
  QPushButton* pdf = make("PDF exportieren", [this] { export_pdf(); });
  QPushButton* remove = make("Löschen", [this] { delete_meeting(); });
  QPushButton* create_resolution_button =
      make("＋ Neuer Beschluss", [this] { create_resolution(); });
  // Two buttons read "Bearbeiten"; the second is the register's.
  QPushButton* edit_resolution_button = make("Bearbeiten", [this] { edit_resolution(); });
  // The visible text cannot tell the two apart, so this one gets a name of its own to be found by.
  edit_resolution_button->setObjectName(QStringLiteral("editResolution"));
  QPushButton* revoke = make("Als aufgehoben markieren", [this] { revoke_resolution(); });

  tabs_ = new QTabWidget(this);
  // In a tab title Qt reads a single ampersand as a shortcut mark; the doubled one is shown as
  // "&".
  tabs_->addTab(table_page(tabs_, meeting_table_,
                           {create, edit, invite, minutes, submit, approve, reopen, pdf, remove}),
                QStringLiteral("Sitzungen && Protokolle"));
  tabs_->addTab(table_page(tabs_, resolution_table_,
                           {create_resolution_button, edit_resolution_button, revoke}),
                QStringLiteral("Beschlussregister"));
  column->addWidget(tabs_, 1);

  // The clicked cell is not passed on: the edit methods work from the table's selection, just as
  // their buttons do.
  connect(meeting_table_, &QTableWidget::cellDoubleClicked, this, [this] { edit_meeting(); });
  connect(resolution_table_, &QTableWidget::cellDoubleClicked, this, [this] { edit_resolution(); });
  // The flow uses this to load again after a change, which is why the changes below pass nullptr
  // instead of a follow-up of their own.
  flow_.set_reload([this] { refresh(); });
}

QPushButton* GovernancePanel::button(const QString& text) const {
  return find_button(buttons_, text);
}

void GovernancePanel::refresh() {
  flow_.load([](RemoteControlClient& client) { return client.governance(); },
             [this](const Json& answer) { show_loaded(answer); },
             {kTitle, QStringLiteral("Die Vereinsunterlagen konnten nicht geladen werden:")});
}

void GovernancePanel::show_loaded(const Json& answer) {
  // Kept beyond this call because the resolution form offers these meetings as its choices.
  meetings_ = objects_of(answer, "meetings");
  resolutions_ = objects_of(answer, "resolutions");
  const Json& summary = common::json_member(answer, "summary");
  // The badge counts the meetings awaiting approval, not the rows of the table.
  Q_EMIT badge_changed(common::badge_count(count_of(summary, "review")));
  summary_->setText(
      QStringLiteral("%1 Sitzungen · %2 in Vorbereitung · %3 Freigaben offen · %4 freigegeben")
          .arg(count_of(summary, "total"))
          .arg(count_of(summary, "draft"))
          .arg(count_of(summary, "review"))
          .arg(count_of(summary, "approved")));
  meeting_table_->set_records(meetings_);
  // Each load selects the first row again, so the buttons have a record to act on; an empty table
  // has no row 0 to select.
  if (meeting_table_->record_count() > 0) meeting_table_->selectRow(0);
  resolution_table_->set_records(resolutions_);
  if (resolution_table_->record_count() > 0) resolution_table_->selectRow(0);
}

// Works in two stages: send takes the form's payload and returns the request, and the flow runs
// that request with the client. It is a template because each caller's lambda has its own type.
template <class Send>
void GovernancePanel::save(SharedForm form, Send send) {
  // The handler holds its own copy of send, so it does not depend on this call's parameters still
  // being alive.
  run_form(std::move(form), [this, send](const Json& payload, const FormTurn& turn) {
    save_form(flow_, send(payload), turn, change_failure(kTitle));
  });
}

void GovernancePanel::create_meeting() {
  save(make_form<MeetingDialog>(Json(), this), [](const Json& payload) {
    return [payload](RemoteControlClient& client) { return client.create_meeting(payload); };
  });
}

void GovernancePanel::edit_meeting() {
  const std::optional<Json> meeting = meeting_table_->selected_record();
  if (!meeting) return;
  // Its form opens on what was loaded, never while a change's reload is still to come.
  if (!flow_.may_open()) return;
  // The id is copied now, so a selection that moves while the form is open cannot redirect the
  // save to another meeting.
  save(make_form<MeetingDialog>(*meeting, this), [id = record_id(*meeting)](const Json& payload) {
    return
        [id, payload](RemoteControlClient& client) { return client.update_meeting(id, payload); };
  });
}

// The action is the word sent to the server: "invite", "submit", "approve" or "reopen" from the
// buttons. The meeting's status is not compared with it here.
void GovernancePanel::meeting_action(const QString& action) {
  const std::optional<Json> meeting = meeting_table_->selected_record();
  if (!meeting) return;
  flow_.change([id = record_id(*meeting), action = action.toStdString()](
                   RemoteControlClient& client) { return client.meeting_action(id, action); },
               nullptr, change_failure(kTitle));
}

void GovernancePanel::write_minutes() {
  const std::optional<Json> meeting = meeting_table_->selected_record();
  if (!meeting) return;
  // Its form opens on what was loaded, never while a change's reload is still to come.
  if (!flow_.may_open()) return;
  const QString status = value_text(*meeting, "status");
  // Decided from the status as loaded, before the form opens. Minutes saved for an "invited" or
  // "held" meeting also send "hold"; for any other status, such as "review", only the minutes are
  // sent.
  const bool hold = status == QLatin1String("held") || status == QLatin1String("invited");
  save(make_form<MinutesDialog>(*meeting, this),
       [id = record_id(*meeting), hold](const Json& payload) {
         // One change: the minutes, then the hold; a failed update sends no hold.
         return [id, payload, hold](RemoteControlClient& client) {
           Json answer = client.update_meeting(id, payload);
           if (hold) answer = client.meeting_action(id, "hold");
           return answer;
         };
       });
}

void GovernancePanel::export_pdf() {
  const std::optional<Json> meeting = meeting_table_->selected_record();
  if (!meeting) return;
  // The suggested name takes the first ten characters of the start: 2026-08-15T18:00:00+02:00
  // gives a name ending in 2026-08-15.pdf.
  const QString path = dialogs::FileDialogs::get_save_file_name(
      this, QStringLiteral("Sitzungsprotokoll speichern"),
      QStringLiteral("KavoDrell-Protokoll-%1.pdf").arg(value_text(*meeting, "starts_at").left(10)),
      QStringLiteral("PDF-Dateien (*.pdf)"));
  // An empty path means no file was chosen, and nothing is fetched.
  if (path.isEmpty()) return;
  const QString title = QStringLiteral("PDF-Export");
  // Uses call and not change, since an export alters no record. Fetching and writing the file both
  // happen inside the request, so the message follows only once the file is written.
  flow_.call([id = record_id(*meeting), file = chosen_file(path)](
                 RemoteControlClient& client) { save_download(file, client.meeting_pdf(id)); },
             [this, title] {
               dialogs::MessageBoxes::information(
                   this, title, QStringLiteral("Das Protokoll wurde gespeichert."));
             },
             {title, {}});
}

void GovernancePanel::delete_meeting() {
  const std::optional<Json> meeting = meeting_table_->selected_record();
  if (!meeting) return;
  // The question names the record copied above and the request uses that same copy's id, so what
  // is confirmed is what gets deleted.
  if (!confirm_delete(this, QStringLiteral("Sitzung löschen"), value_text(*meeting, "title"))) {
    return;
  }
  flow_.change(
      [id = record_id(*meeting)](RemoteControlClient& client) { return client.delete_meeting(id); },
      nullptr, change_failure(kTitle));
}

void GovernancePanel::create_resolution() {
  // Before a first load the meeting list is empty, and the form then offers only "Ohne feste
  // Sitzung".
  save(make_form<ResolutionDialog>(meetings_, Json(), this), [](const Json& payload) {
    return [payload](RemoteControlClient& client) { return client.create_resolution(payload); };
  });
}

void GovernancePanel::edit_resolution() {
  const std::optional<Json> resolution = resolution_table_->selected_record();
  if (!resolution) return;
  // Its form opens on what was loaded, never while a change's reload is still to come.
  if (!flow_.may_open()) return;
  save(make_form<ResolutionDialog>(meetings_, *resolution, this),
       [id = record_id(*resolution)](const Json& payload) {
         return [id, payload](RemoteControlClient& client) {
           return client.update_resolution(id, payload);
         };
       });
}

void GovernancePanel::revoke_resolution() {
  const std::optional<Json> resolution = resolution_table_->selected_record();
  if (!resolution) return;
  flow_.change(
      [id = record_id(*resolution)](RemoteControlClient& client) {
        // Sends the status alone, unlike the form, which sends all its fields. The entry is marked
        // and not deleted, and the edit form offers the status for changing again.
        return client.update_resolution(id, Json{{"status", "revoked"}});
      },
      nullptr, change_failure(kTitle));
}

}  // namespace kd::studio::views::workflows::governance
