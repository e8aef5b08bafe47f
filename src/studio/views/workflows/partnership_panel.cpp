/*
 * Shows the organisations and the cooperation requests in two tabs and runs the forms that change
 * them. refresh() loads the workspace through flow_, and show_loaded() keeps the answer in
 * payload_, from which the tables, the summary, the badge and the editing right are taken. A
 * change tests the selection where it needs a record, then the right, then opens a form whose
 * payload goes to a client call through save_form; a new organisation passes a duplicate check in
 * between. The client calls work on copies of ids and payloads, not on the panel, so a later
 * selection or reload does not alter what is sent.
 */
#include "studio/views/workflows/partnership_panel.hpp"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/main_window/navigation_table.hpp"

namespace kd::studio::views::workflows::partnerships {

namespace {

using kit::Json;
using link::RemoteControlClient;

const QString kTitle = QStringLiteral("Kooperationen");

// A dash makes a missing value visible as such in the table.
QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; }

// The e-mail address comes first, even when the record is marked as redacted. Without one, only a
// contact_data_redacted that is exactly true gives "geschützt"; a missing flag or another value
// gives the dash, meaning that no address is on record.
QString contact_cell(const Json& organization) {
  const QString email = value_text(organization, "email");
  if (!email.isEmpty()) return email;
  return common::json_member(organization, "contact_data_redacted") == Json(true)
             ? QStringLiteral("geschützt")
             : QStringLiteral("—");
}

}  // namespace

// Builds the widgets without loading anything; the tables stay empty until refresh() is called.
// The buttons are made before the pages because table_page takes them finished, and tabs_ has to
// exist before it is passed on as the pages' parent.
PartnershipPanel::PartnershipPanel(QWidget* parent)
    : WorkflowPanel(parent), flow_(this, kTitle, panel_flow()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  summary_ = common::plain_label(QString(), this);
  column->addLayout(panel_header(
      this,
      QStringLiteral("Organisationen, Kontaktverlauf, Vereinbarungen, Wiedervorlagen und "
                     "strukturierte Anfragen."),
      summary_,
      flow_button(this, flow_, QStringLiteral("↻ Aktualisieren"), [this] { refresh(); })));

  organization_table_ = new common::RecordTable(
      {common::column(QStringLiteral("Organisation"), "name"),
       common::column(QStringLiteral("Art"), "type"),
       {QStringLiteral("Status"),
        [](const Json& organization) {
          return label_of(PIPELINE(), value_text(organization, "status"));
        }},
       {QStringLiteral("Verantwortlich"),
        [](const Json& organization) {
          return or_dash(value_text(organization, "responsible_name"));
        }},
       {QStringLiteral("Wiedervorlage"),
        [](const Json& organization) { return or_dash(value_text(organization, "follow_up_at")); }},
       {QStringLiteral("Kontakt"), &contact_cell}});
  // Columns count from zero, so this is the organisation's name.
  organization_table_->set_stretch_column(0);
  request_table_ = new common::RecordTable(
      {common::column(QStringLiteral("Eingang"), "created_at", common::Cell::DateTime),
       common::column(QStringLiteral("Organisation"), "organization"),
       common::column(QStringLiteral("Betreff"), "subject"),
       {QStringLiteral("Quelle"),
        [](const Json& request) { return main_window::title_case(value_text(request, "source")); }},
       {QStringLiteral("Status"),
        [](const Json& request) { return label_of(PIPELINE(), value_text(request, "status")); }},
       {QStringLiteral("Verantwortlich"),
        [](const Json& request) { return or_dash(value_text(request, "responsible_name")); }}});
  // Column 2 is the subject. A column inserted before it shifts the number.
  request_table_->set_stretch_column(2);

  // Each button is also entered in buttons_, where button() looks it up by its text. A changed
  // caption therefore changes the text that callers of button() have to pass.
  const auto make = [this](const char* text, std::function<void()> action) {
    return listed_button(buttons_, this, flow_, text, std::move(action));
  };
  QPushButton* create = make("＋ Organisation", [this] { create_organization(); });
  QPushButton* edit = make("Bearbeiten", [this] { edit_organization(); });
  QPushButton* contact =
      make("＋ Ansprechpartner", [this] { add_detail(DetailDialog::Mode::Contact); });
  QPushButton* interaction =
      make("＋ Kontaktverlauf", [this] { add_detail(DetailDialog::Mode::Interaction); });
  QPushButton* agreement =
      make("＋ Vereinbarung", [this] { add_detail(DetailDialog::Mode::Agreement); });
  QPushButton* new_request = make("＋ Anfrage erfassen", [this] { create_request(); });
  QPushButton* edit_request_button =
      make("Anfrage bearbeiten / verknüpfen", [this] { edit_request(); });

  tabs_ = new QTabWidget(this);
  // The doubled ampersand shows as one; a single one would be taken as the mark of a keyboard
  // shortcut.
  tabs_->addTab(
      table_page(tabs_, organization_table_, {create, edit, contact, interaction, agreement}),
      QStringLiteral("Organisationen && Kontakte"));
  QWidget* requests = table_page(tabs_, request_table_, {new_request});
  // The request's own button stands on the right, after the stretch.
  edit_request_button->setParent(requests);
  // Depends on how table_page builds its page: the second item of the layout has to be the row of
  // buttons. If another widget took that place, the inner layout() would be null and this line
  // would crash.
  requests->layout()->itemAt(1)->layout()->addWidget(edit_request_button);
  tabs_->addTab(requests, QStringLiteral("Kooperationsanfragen"));
  column->addWidget(tabs_, 1);
  // Set once the labels and tables exist, since a reload ends in show_loaded(), which writes to
  // them.
  flow_.set_reload([this] { refresh(); });
}

QPushButton* PartnershipPanel::button(const QString& text) const {
  return find_button(buttons_, text);
}

// Follows the last loaded answer. Before the first one payload_ is an empty object, which holds no
// grant.
bool PartnershipPanel::can_manage() const { return managing(payload_); }

// The fetching function captures nothing and so reads no state of the panel; only the second one,
// which gets the answer, touches the widgets.
void PartnershipPanel::refresh() {
  flow_.load([](RemoteControlClient& client) { return client.partnerships_workspace(); },
             [this](const Json& answer) { show_loaded(answer); },
             {kTitle, QStringLiteral("Die Kooperationsverwaltung konnte nicht geladen werden:")});
}

// Replaces everything shown from one answer, so that tables, figures, badge and editing right
// belong to the same state.
void PartnershipPanel::show_loaded(const Json& answer) {
  // An answer that is no object becomes an empty one, so the lookups below still have an object to
  // read from, and the previous answer's rights do not linger.
  payload_ = answer.is_object() ? answer : Json::object();
  // Kept as a member because edit_request() later offers these organisations in its form.
  organizations_ = objects_of(payload_, "organizations");
  const Json& summary = common::json_member(payload_, "summary");
  summary_->setText(QStringLiteral("%1 aktiv · %2 offene Anfragen · %3 Wiedervorlagen")
                        .arg(count_of(summary, "active_cooperations"))
                        .arg(count_of(summary, "open_requests"))
                        .arg(count_of(summary, "follow_ups")));
  // The same count as the middle figure of the summary: with 4 active, 2 open and 1 due, the line
  // reads "4 aktiv · 2 offene Anfragen · 1 Wiedervorlagen" and the badge is made from the 2.
  Q_EMIT badge_changed(common::badge_count(count_of(summary, "open_requests")));
  organization_table_->set_records(organizations_);
  // Gives the editing buttons a record to work on right after loading. The earlier selection is
  // not restored: after a change to the third row, the reload selects the first again.
  if (organization_table_->record_count() > 0) organization_table_->selectRow(0);
  request_table_->set_records(objects_of(payload_, "requests"));
  if (request_table_->record_count() > 0) request_table_->selectRow(0);
}

// Tells the user itself, so callers simply return. Methods that need a record test the selection
// first, and with nothing selected they end without this box.
bool PartnershipPanel::may_edit() {
  return managing_or_say(
      this, payload_, QStringLiteral("Kontaktdaten geschützt"),
      QStringLiteral("Du kannst den Kooperationsstand sehen. Bearbeitung und Kontaktdaten sind "
                     "Vorstand, Administration und Schriftführung vorbehalten."));
}

// The null JSON value makes the dialog a blank form. Its payload goes to check_and_create() and
// not straight to a save.
void PartnershipPanel::create_organization() {
  if (!may_edit()) return;
  run_form(make_form<OrganizationDialog>(Json(), this),
           [this](const Json& payload, const FormTurn& turn) { check_and_create(payload, turn); });
}

// Two client calls in sequence: the creation is started from the answer to the duplicate search,
// so it cannot run before the search has finished. Both get the same payload.
void PartnershipPanel::check_and_create(const Json& payload, const FormTurn& turn) {
  // Asked also with the box ticked: the tick only lets the creation go ahead despite hits.
  const common::FailureBox failure{QStringLiteral("Organisation"), {}, turn.again};
  // The answer may arrive after this function has returned, so payload, turn and failure are
  // captured as copies; references to the parameters could dangle by then.
  flow_.call(
      [payload](RemoteControlClient& client) { return client.partnership_duplicates(payload); },
      [this, payload, turn, failure](const Json& answer) {
        const std::vector<Json> duplicates = objects_of(answer, "duplicates");
        // With two hits and no tick the warning names both and nothing is created. With two hits
        // and the tick, or with no hits at all, the creation follows.
        if (!duplicates.empty() && common::json_member(payload, "allow_duplicate") != Json(true)) {
          QStringList names;
          for (const Json& duplicate : duplicates) names.append(value_text(duplicate, "name"));
          dialogs::MessageBoxes::warning(
              this, QStringLiteral("Mögliches Duplikat"),
              QStringLiteral("Es wurden ähnliche Organisationen gefunden: %1.\n\nPrüfe den Bestand "
                             "oder aktiviere im Dialog das bewusste Speichern.")
                  .arg(names.join(QStringLiteral(", "))),
              turn.again);
          // Ends the turn here, as the creation below would otherwise run in spite of the warning.
          return;
        }
        save_form(
            flow_,
            [payload](RemoteControlClient& client) { return client.create_partnership(payload); },
            turn, failure);
      },
      failure);
}

// Runs no duplicate check, although the form's payload carries allow_duplicate here too.
void PartnershipPanel::edit_organization() {
  const std::optional<Json> organization = organization_table_->selected_record();
  if (!organization || !may_edit()) return;
  // The id is taken when the form opens. If the selection changes before the save, the update
  // still goes to the organisation whose data the form was filled with.
  run_form(flow_, make_form<OrganizationDialog>(*organization, this),
           [this, id = record_id(*organization)](const Json& payload, const FormTurn& turn) {
             save_form(
                 flow_,
                 [id, payload](RemoteControlClient& client) {
                   return client.update_partnership(id, payload);
                 },
                 turn, action_failure(kTitle));
           });
}

// The mode is used twice: the dialog picks its fields by it, and the client call below is chosen
// by it. Both have to agree, since the payload's keys differ from mode to mode.
void PartnershipPanel::add_detail(DetailDialog::Mode mode) {
  const std::optional<Json> organization = organization_table_->selected_record();
  if (!organization || !may_edit()) return;
  run_form(make_form<DetailDialog>(mode, this),
           [this, mode, id = record_id(*organization)](const Json& payload, const FormTurn& turn) {
             save_form(
                 flow_,
                 [mode, id, payload](RemoteControlClient& client) {
                   // Agreement leaves the switch and reaches the return after it, which gives the
                   // function a result on every path. A new mode without a case here would also be
                   // sent as an agreement.
                   switch (mode) {
                     case DetailDialog::Mode::Contact:
                       return client.add_partnership_contact(id, payload);
                     case DetailDialog::Mode::Interaction:
                       return client.add_partnership_interaction(id, payload);
                     case DetailDialog::Mode::Agreement:
                       break;
                   }
                   return client.add_partnership_agreement(id, payload);
                 },
                 turn, action_failure(kTitle));
           });
}

// Needs no selected record and runs no search for similar requests; the payload goes straight to
// the save.
void PartnershipPanel::create_request() {
  if (!may_edit()) return;
  run_form(make_form<RequestDialog>(this), [this](const Json& payload, const FormTurn& turn) {
    save_form(
        flow_,
        [payload](RemoteControlClient& client) {
          return client.create_partnership_request(payload);
        },
        turn, action_failure(kTitle));
  });
}

// Works on the row selected in the request table, whatever is selected among the organisations.
void PartnershipPanel::edit_request() {
  const std::optional<Json> request = request_table_->selected_record();
  if (!request || !may_edit()) return;
  // The form offers the organisations of the last load, so one that was added elsewhere since then
  // appears only after a refresh.
  run_form(flow_, make_form<PipelineDialog>(*request, organizations_, this),
           [this, id = record_id(*request)](const Json& payload, const FormTurn& turn) {
             save_form(
                 flow_,
                 [id, payload](RemoteControlClient& client) {
                   return client.update_partnership_request(id, payload);
                 },
                 turn, action_failure(kTitle));
           });
}

}  // namespace kd::studio::views::workflows::partnerships
