/*
 * Lists the to-dos the server returns for three filters and offers the actions on the selected
 * one. Choosing a filter triggers refresh(), whose answer goes to show_loaded(); that fills the
 * records, the area filter, the badge and the summary from the same answer. Actions read the
 * selected record, take its id and send a change through flow_. None of them reloads by itself:
 * the constructor gives flow_ the reload to use. The areas of the last answer also feed the dialog
 * for creating and editing.
 */
#include "studio/views/workflows/todo_panel.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/workflows/todo_dialog.hpp"

namespace kd::studio::views::workflows::todos {

namespace {

using kit::Json;
using link::RemoteControlClient;

const QString kTitle = QStringLiteral("To-do-Listen");

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; }

}  // namespace

TodoPanel::TodoPanel(QWidget* parent) : WorkflowPanel(parent), flow_(this, kTitle, panel_flow()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);

  status_filter_ = new QComboBox(this);
  // refresh() sends the data of the chosen item, never its text. The "Alle" entries carry an empty
  // value.
  status_filter_->addItem(QStringLiteral("Aktive Aufgaben"), QStringLiteral("active"));
  status_filter_->addItem(QStringLiteral("Alle Status"), QString());
  for (const Choice& status : STATUS_LABELS()) status_filter_->addItem(status.label, status.key);
  area_filter_ = new QComboBox(this);
  area_filter_->addItem(QStringLiteral("Alle Bereiche"), QString());
  area_filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  assigned_filter_ = new QComboBox(this);
  assigned_filter_->addItem(QStringLiteral("Alle Zuständigkeiten"), QString());
  assigned_filter_->addItem(QStringLiteral("Nicht zugewiesen"), QStringLiteral("unassigned"));
  QPushButton* refresh_button =
      flow_button(this, flow_, QStringLiteral("↻ Aktualisieren"), [this] { refresh(); });
  auto* filters = new QHBoxLayout();
  filters->addWidget(status_filter_);
  filters->addWidget(area_filter_);
  filters->addWidget(assigned_filter_);
  filters->addStretch();
  filters->addWidget(refresh_button);
  column->addLayout(filters);

  summary_ = summary_box(QStringLiteral("Aufgaben werden geladen …"), this);
  column->addWidget(summary_);

  table_ = new common::RecordTable(
      {{QStringLiteral("Bereich"),
        [](const Json& todo) {
          // Prefers the readable label and falls back to the area's id, so the cell still names
          // the area when the label is empty.
          const QString label = value_text(todo, "area_label");
          return label.isEmpty() ? value_text(todo, "area") : label;
        }},
       common::column(QStringLiteral("Aufgabe"), "title"),
       {QStringLiteral("Status"),
        [](const Json& todo) { return label_of(STATUS_LABELS(), value_text(todo, "status")); }},
       {QStringLiteral("Priorität"),
        [](const Json& todo) { return label_of(PRIORITY_LABELS(), value_text(todo, "priority")); }},
       {QStringLiteral("Fällig"),
        [](const Json& todo) { return or_dash(value_text(todo, "due_date")); }},
       {QStringLiteral("Zuständig"),
        [](const Json& todo) {
          return common::text_or(common::json_member(todo, "assignee"), "name",
                                 QStringLiteral("—"));
        }},
       common::column(QStringLiteral("Aktualisiert"), "updated_at", common::Cell::DateTime)},
      this);
  // Column 1 is "Aufgabe", the title. The index counts the columns above, so it must move with
  // them if their order changes.
  table_->set_stretch_column(1);
  column->addWidget(table_, 1);

  // Each button made here is also kept in buttons_, where button() looks it up by its text.
  // Changing a label therefore changes the key that callers must pass.
  const auto make = [this](const char* text, std::function<void()> action) {
    return listed_button(buttons_, this, flow_, text, std::move(action));
  };
  QPushButton* create = make("＋ Neue Aufgabe", [this] { create_todo(); });
  QPushButton* edit = make("Bearbeiten", [this] { edit_todo(); });
  QPushButton* claim = make("Mir zuweisen", [this] { run_action(QStringLiteral("claim")); });
  QPushButton* release = make("Zuweisung lösen", [this] { run_action(QStringLiteral("release")); });
  QPushButton* complete = make("Erledigen", [this] { run_action(QStringLiteral("complete")); });
  QPushButton* reopen = make("Wieder öffnen", [this] { run_action(QStringLiteral("reopen")); });
  QPushButton* remove = make("Löschen", [this] { delete_todo(); });
  QPushButton* route = make("Zum Bereich", [this] { open_route(); });
  column->addLayout(button_row({create, edit, claim, release, complete, reopen, remove, route}));

  // Built before they are connected: building the panel loads nothing.
  for (QComboBox* filter : {status_filter_, area_filter_, assigned_filter_}) {
    // All three filters go to the server, so any change needs a new load rather than a pass over
    // the rows already here.
    connect(filter, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  }
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { edit_todo(); });
  // The change methods rely on this, since they pass no follow-up of their own that would load the
  // list again.
  flow_.set_reload([this] { refresh(); });
}

QPushButton* TodoPanel::button(const QString& text) const { return find_button(buttons_, text); }

void TodoPanel::refresh() {
  // The filter values are read now and captured as strings. The request callback thus touches no
  // widget and keeps the values that held when the load was asked for.
  flow_.load([status = choice_key(status_filter_).toStdString(),
              area = choice_key(area_filter_).toStdString(),
              assigned = choice_key(assigned_filter_).toStdString()](
                 RemoteControlClient& client) { return client.todos(status, area, assigned); },
             [this](const Json& answer) { show_loaded(answer); },
             {kTitle, QStringLiteral("Die Aufgaben konnten nicht geladen werden:")});
}

// Replaces everything shown by one answer. areas_ has to be set before rebuild_area_filter(),
// which reads it.
void TodoPanel::show_loaded(const Json& answer) {
  todos_ = objects_of(answer, "items");
  areas_ = objects_of(answer, "areas");
  rebuild_area_filter();
  const Json& summary = common::json_member(answer, "summary");
  // The badge comes from the summary, not from the number of rows: with the filter on completed
  // to-dos, the rows say nothing about the active ones.
  Q_EMIT badge_changed(common::badge_count(count_of(summary, "active")));
  summary_->setText(QStringLiteral("%1 aktiv · %2 überfällig · %3 nicht zugewiesen · %4 erledigt")
                        .arg(count_of(summary, "active"))
                        .arg(count_of(summary, "overdue"))
                        .arg(count_of(summary, "unassigned"))
                        .arg(count_of(summary, "completed")));
  table_->set_records(todos_);
  // Gives the action buttons a target right after a load. The selection goes back to the first row
  // each time, whichever to-do was selected before.
  if (table_->record_count() > 0) table_->selectRow(0);
}

// Signals are blocked because clear() and the new index would otherwise call refresh(), whose
// answer would rebuild the filter again, and so on.
void TodoPanel::rebuild_area_filter() {
  // The filter follows the areas of the answer; rebuilding it is no choice of the user.
  const QSignalBlocker quiet(area_filter_);
  // Must be read before clear(), which drops the items and with them the choice.
  const QString chosen = choice_key(area_filter_);
  area_filter_->clear();
  area_filter_->addItem(QStringLiteral("Alle Bereiche"), QString());
  for (const Json& area : areas_) {
    const QString id = value_text(area, "id");
    const QString label = value_text(area, "label");
    area_filter_->addItem(label.isEmpty() ? id : label, id);
  }
  // If "finance" was chosen and is still among the areas, it is selected again at its new
  // position. If it is gone, findData() gives -1 and the filter falls back to index 0, "Alle
  // Bereiche".
  const int index = chosen.isEmpty() ? 0 : area_filter_->findData(chosen);
  area_filter_->setCurrentIndex(index < 0 ? 0 : index);
}

void TodoPanel::create_todo() {
  // The null to-do puts the dialog into its mode for a new entry. The payload is copied into the
  // request callback, since the reference belongs to the caller of this lambda.
  run_form(make_form<TodoDialog>(areas_, Json(), this), [this](const Json& payload,
                                                               const FormTurn& turn) {
    save_form(
        flow_, [payload](RemoteControlClient& client) { return client.create_todo(payload); }, turn,
        change_failure(kTitle));
  });
}

void TodoPanel::edit_todo() {
  const std::optional<Json> todo = table_->selected_record();
  if (!todo) return;
  run_form(
      flow_, make_form<TodoDialog>(areas_, *todo, this),
      [this, id = record_id(*todo)](const Json& payload, const FormTurn& turn) {
        save_form(
            flow_,
            [id, payload](RemoteControlClient& client) { return client.update_todo(id, payload); },
            turn, change_failure(kTitle));
      });
}

// The action name goes to the server as given, without a check here. With nothing selected the
// call does nothing.
void TodoPanel::run_action(const QString& action) {
  const std::optional<Json> todo = table_->selected_record();
  if (!todo) return;
  flow_.change([id = record_id(*todo), action = action.toStdString()](
                   RemoteControlClient& client) { return client.todo_action(id, action); },
               nullptr, change_failure(kTitle));
}

void TodoPanel::delete_todo() {
  const std::optional<Json> todo = table_->selected_record();
  if (!todo) return;
  // The record was copied before the question, so the to-do named in the box is the one deleted,
  // even if the table changes while the box is open.
  if (!confirm_delete(this, QStringLiteral("Aufgabe löschen"), value_text(*todo, "title"))) return;
  flow_.change(
      [id = record_id(*todo)](RemoteControlClient& client) { return client.delete_todo(id); },
      nullptr, change_failure(kTitle));
}

void TodoPanel::open_route() {
  const std::optional<Json> todo = table_->selected_record();
  if (!todo) return;
  const QString route = value_text(*todo, "route");
  // A to-do without a route is passed over silently. The signal travels through the planning panel
  // to the dashboard, which passes it on as its own.
  if (!route.isEmpty()) Q_EMIT navigation_requested(route);
}

}  // namespace kd::studio::views::workflows::todos
