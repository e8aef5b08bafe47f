/*
 * Combines the queue of automatic work items with five further panels in one tabbed page and adds
 * up their badges. The queue loads through load_queue(); show_queue() keeps the items of the
 * answer, and fill_table() shows those that pass the status and type filters. The assignment
 * filter is part of the request instead, so it needs a new load. Each counting part writes its
 * number into its own slot of parts_ through set_part(), which emits the new total. apply_filter()
 * is the way in from other pages: it sets the filter, picks the tab and loads with an item to
 * select.
 */
#include "studio/views/workflows/workflow_dashboard.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <numeric>
#include <string>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/main_window/navigation_table.hpp"
#include "studio/views/workflows/governance_panel.hpp"
#include "studio/views/workflows/operations_panel.hpp"
#include "studio/views/workflows/partnership_panel.hpp"
#include "studio/views/workflows/planning_panel.hpp"
#include "studio/views/workflows/status_report_panel.hpp"

namespace kd::studio::views::workflows {

namespace {

using kit::Json;

const QString kTitle = QStringLiteral("Workflow-Center");

common::FailureBox load_failure() {
  return {kTitle, QStringLiteral("Die Vorgänge konnten nicht geladen werden:")};
}

QString assignee_name(const Json& item) {
  // The dash stands in when there is no name to show, so an unassigned item doesn't leave a blank
  // cell.
  return common::text_or(common::json_member(item, "assignee"), "name", QStringLiteral("—"));
}

// Whether the status filter's value lets an item through.
bool status_passes(const QString& filter, const QString& status) {
  if (filter.isEmpty()) return true;
  // "active" is a value of the filter, not a status an item carries. It lets "open" and
  // "in_progress" through and holds back "completed" and "cancelled"; other values must match
  // exactly.
  if (filter == QLatin1String("active")) {
    return status == QLatin1String("open") || status == QLatin1String("in_progress");
  }
  return status == filter;
}

}  // namespace

// Serves both the type filter and the "Art" column. The keys are compared with an item's
// source_type, so they must match the server's spelling.
const Choices& TYPE_LABELS() {
  static const Choices table = {
      {QStringLiteral("account"), QStringLiteral("Kontofreigabe")},
      {QStringLiteral("ticket"), QStringLiteral("Discord-Ticket")},
      {QStringLiteral("document"), QStringLiteral("Dokument")},
      {QStringLiteral("social"), QStringLiteral("Social Media")},
      {QStringLiteral("meeting"), QStringLiteral("Sitzung / Protokoll")},
      {QStringLiteral("event"), QStringLiteral("Veranstaltung / Einsatz")},
      {QStringLiteral("cooperation"), QStringLiteral("Kooperationsanfrage")},
  };
  return table;
}

// The to-do panel uses this same table for its filter and its status column, so an entry added
// here appears there too.
const Choices& STATUS_LABELS() {
  static const Choices table = {
      {QStringLiteral("open"), QStringLiteral("Offen")},
      {QStringLiteral("in_progress"), QStringLiteral("In Bearbeitung")},
      {QStringLiteral("completed"), QStringLiteral("Erledigt")},
      {QStringLiteral("cancelled"), QStringLiteral("Abgebrochen")},
  };
  return table;
}

// Has a text for every case: no type gives "Vorgang", a type in the table gives its label, and a
// type not listed there is shown through title_case() rather than left blank.
QString type_cell(const Json& item) {
  const QString type = value_text(item, "source_type");
  if (type.isEmpty()) return QStringLiteral("Vorgang");
  for (const Choice& choice : TYPE_LABELS()) {
    if (choice.key == type) return choice.label;
  }
  return main_window::title_case(type);
}

QString priority_cell(const Json& item) {
  const QString priority = value_text(item, "priority");
  return priority.isEmpty() ? QStringLiteral("Normal") : main_window::title_case(priority);
}

WorkflowDashboard::WorkflowDashboard(QWidget* parent)
    : StudioPage(parent), flow_(this, kTitle, panel_flow()) {
  setObjectName(QStringLiteral("workflowsPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(10);
  QLabel* title = common::plain_label(QStringLiteral("🧭 Workflow-Center"), this);
  title->setObjectName(QStringLiteral("KDPageTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 800;"));
  column->addWidget(title);
  QLabel* lead = common::plain_label(
      QStringLiteral("Freigaben, Sitzungen, Beschlüsse, Aufgaben, Kalender und Vereinsfristen, "
                     "Einsätze und Kooperationen an einer Stelle."),
      this);
  lead->setObjectName(QStringLiteral("KDPageSubtitle"));
  lead->setWordWrap(true);
  column->addWidget(lead);

  // "&&": a lone "&" would mark a shortcut letter. Six titles outgrow the smallest window: all
  // stay in sight, the longest shortened.
  tabs_ = new common::InSightTabs(this);
  // The order of the addTab() calls must agree with the tab constants that apply_filter() passes
  // to setCurrentIndex(). A tab inserted between them would make links open the wrong one.
  tabs_->addTab(build_queue(), QStringLiteral("Automatische Vorgänge"));
  governance_ = new governance::GovernancePanel(tabs_);
  tabs_->addTab(governance_, QStringLiteral("Sitzungen && Beschlüsse"));
  planning_ = new planning::PlanningPanel(tabs_);
  tabs_->addTab(planning_, QStringLiteral("Aufgaben && Kalender"));
  operations_ = new operations::OperationsPanel(tabs_);
  tabs_->addTab(operations_, QStringLiteral("Ehrenamt && Einsätze"));
  partnerships_ = new partnerships::PartnershipPanel(tabs_);
  tabs_->addTab(partnerships_, QStringLiteral("Kooperationen && Anfragen"));
  status_report_ = new status_report::StatusReportPanel(tabs_);
  tabs_->addTab(status_report_, QStringLiteral("Vereinsstatus && Export"));
  column->addWidget(tabs_, 1);

  // Binds a panel to its slot, so one handler serves the four panels that report a badge. The
  // queue sets its slot itself in show_queue(), and the status report has none.
  const auto part = [this](Part which) {
    return [this, which](int count) { set_part(which, count); };
  };
  connect(governance_, &WorkflowPanel::badge_changed, this, part(GovernancePart));
  connect(planning_, &WorkflowPanel::badge_changed, this, part(PlanningPart));
  connect(operations_, &WorkflowPanel::badge_changed, this, part(OperationsPart));
  connect(partnerships_, &WorkflowPanel::badge_changed, this, part(PartnershipsPart));
  connect(planning_, &planning::PlanningPanel::navigation_requested, this,
          &StudioPage::navigation_requested);

  // Reloads the queue only; the other panels aren't touched after a change made here.
  flow_.set_reload([this] { refresh(); });
}

WorkflowDashboard::~WorkflowDashboard() = default;

// Creates the first tab and sets the filter, table and button members on the way. It has to run
// before any load, because load_queue() and fill_table() read those widgets without checking them.
QWidget* WorkflowDashboard::build_queue() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 10, 0, 0);

  status_filter_ = new QComboBox(page);
  status_filter_->addItem(QStringLiteral("Aktive Vorgänge"), QStringLiteral("active"));
  status_filter_->addItem(QStringLiteral("Alle Status"), QString());
  status_filter_->addItem(QStringLiteral("Offen"), QStringLiteral("open"));
  status_filter_->addItem(QStringLiteral("In Bearbeitung"), QStringLiteral("in_progress"));
  status_filter_->addItem(QStringLiteral("Erledigt"), QStringLiteral("completed"));
  type_filter_ = new QComboBox(page);
  type_filter_->addItem(QStringLiteral("Alle Arten"), QString());
  // Filled from the table of labels, so a type added there can be filtered at once. The status
  // entries above are listed by hand and need their own line.
  for (const Choice& choice : TYPE_LABELS()) type_filter_->addItem(choice.label, choice.key);
  assigned_filter_ = new QComboBox(page);
  assigned_filter_->addItem(QStringLiteral("Alle Zuständigkeiten"), QString());
  assigned_filter_->addItem(QStringLiteral("Nicht zugewiesen"), QStringLiteral("unassigned"));
  refresh_button_ =
      flow_button(page, flow_, QStringLiteral("↻ Aktualisieren"), [this] { refresh(); });
  auto* filters = new QHBoxLayout();
  filters->addWidget(status_filter_);
  filters->addWidget(type_filter_);
  filters->addWidget(assigned_filter_);
  filters->addStretch();
  filters->addWidget(refresh_button_);
  column->addLayout(filters);

  summary_ = summary_box(QStringLiteral("Vorgänge werden geladen …"), page);
  column->addWidget(summary_);

  table_ = new common::RecordTable(
      {{QStringLiteral("Art"), &type_cell},
       common::column(QStringLiteral("Vorgang"), "title"),
       {QStringLiteral("Status"),
        [](const Json& item) { return label_of(STATUS_LABELS(), value_text(item, "status")); }},
       {QStringLiteral("Priorität"), &priority_cell},
       {QStringLiteral("Zuständig"), &assignee_name},
       common::column(QStringLiteral("Aktualisiert"), "updated_at", common::Cell::DateTime)},
      page);
  // Column 1 is "Vorgang", the title; the index must follow if columns are moved.
  table_->set_stretch_column(1);
  column->addWidget(table_, 1);

  // The lambda keeps the bare pointer to the action name and reads it at each click, long after
  // this method has returned. Pass string literals only, since a temporary would be gone by then.
  const auto action = [this, page](const char* text, const char* name) {
    return flow_button(page, flow_, QString::fromUtf8(text),
                       [this, name] { run_action(QString::fromLatin1(name)); });
  };
  claim_button_ = action("Mir zuweisen", "claim");
  release_button_ = action("Zuweisung lösen", "release");
  complete_button_ = action("Als erledigt markieren", "complete");
  reopen_button_ = action("Wieder öffnen", "reopen");
  // A plain button rather than one tied to the flow: opening the source only emits a signal and
  // sends no request.
  source_button_ = new QPushButton(QStringLiteral("Zum Vorgang"), page);
  column->addLayout(button_row(
      {claim_button_, release_button_, complete_button_, reopen_button_, source_button_}));

  // The filters are built before they are connected: building the page loads nothing.
  connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] { fill_table(); });
  // Status and type work on the items already loaded, so changing them only refills the table. The
  // assignment filter in the next line is answered by the server and has to load.
  connect(type_filter_, &QComboBox::currentIndexChanged, this, [this] { fill_table(); });
  connect(assigned_filter_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  connect(source_button_, &QPushButton::clicked, this, [this] { open_source(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { open_source(); });
  return page;
}

// Fills every tab, not just the visible one, so the badge covers all parts without the user
// visiting them. refresh() by itself covers only the queue.
void WorkflowDashboard::on_open() {
  refresh();
  governance_->refresh();
  planning_->refresh();
  operations_->refresh();
  partnerships_->refresh();
  status_report_->refresh();
}

void WorkflowDashboard::refresh() { load_queue({}); }

// Loads the queue and then selects the item with the given id; an empty id keeps the selection
// that fill_table() makes.
void WorkflowDashboard::load_queue(const QString& item_id) {
  const std::string assigned = choice_key(assigned_filter_).toStdString();
  flow_.load(
      [assigned](link::RemoteControlClient& client) { return client.workflows({}, {}, assigned); },
      [this, item_id](const Json& answer) {
        show_queue(answer);
        // Comes after show_queue(), because the row must exist and because filling the table
        // selects row 0, which this choice replaces.
        if (!item_id.isEmpty()) select_item(item_id);
      },
      load_failure());
}

// Applies a jump from another page. The status filter is set before the load starts, so the answer
// is already shown through it.
void WorkflowDashboard::apply_filter(const main_window::NavigationContext& context) {
  const Json& filters = common::json_member(context, "filters");
  const QString status = value_text(filters, "status");
  if (!status.isEmpty()) {
    // Only the entries with a value of their own; "Alle Status" and cancelled are never chosen.
    const int index = status_filter_->findData(status);
    // An unknown status gives -1 and leaves the filter as the user had it.
    if (index >= 0) status_filter_->setCurrentIndex(index);
  }
  const QString tab = value_text(filters, "tab");
  if (tab == QLatin1String("governance")) {
    tabs_->setCurrentIndex(Governance);
  } else if (tab == QLatin1String("todos")) {
    tabs_->setCurrentIndex(Planning);
  } else if (tab == QLatin1String("calendar")) {
    tabs_->setCurrentIndex(Planning);
    // Inner tab 1 is the calendar, so this link needs two steps: the outer tab, then the inner
    // one.
    planning_->inner_tabs()->setCurrentIndex(1);
  } else if (tab == QLatin1String("operations")) {
    tabs_->setCurrentIndex(Operations);
  } else if (tab == QLatin1String("partnerships")) {
    tabs_->setCurrentIndex(Partnerships);
  } else {
    // A missing or unknown tab name ends at the queue, the tab that item_id refers to.
    tabs_->setCurrentIndex(Queue);
  }
  // Loads even when another tab was chosen, and once for the whole jump, with the item to select
  // if one was named.
  load_queue(value_text(filters, "item_id"));
}

void WorkflowDashboard::show_queue(const Json& answer) {
  items_ = objects_of(answer, "items");
  const Json& summary = common::json_member(answer, "summary");
  // Counts what the "active" filter lets through: 3 open and 2 in progress give 5, for the summary
  // line and for the badge alike. The numbers come from the server's summary, so the local filters
  // don't change them.
  const long long active = count_of(summary, "open") + count_of(summary, "in_progress");
  set_part(QueuePart, active);
  summary_->setText(QStringLiteral("%1 aktiv · %2 nicht zugewiesen · %3 mit hoher Priorität")
                        .arg(active)
                        .arg(count_of(summary, "unassigned"))
                        .arg(count_of(summary, "urgent")));
  fill_table();
}

// Builds the visible rows anew from items_, which stays complete so that a wider filter can bring
// items back. With "active" and "ticket" chosen, a completed ticket fails the first check and an
// open document the second; an open ticket is shown.
void WorkflowDashboard::fill_table() {
  const QString status = choice_key(status_filter_);
  const QString type = choice_key(type_filter_);
  std::vector<Json> shown;
  shown.reserve(items_.size());
  for (const Json& item : items_) {
    if (!status_passes(status, value_text(item, "status"))) continue;
    if (!type.isEmpty() && value_text(item, "source_type") != type) continue;
    shown.push_back(item);
  }
  // The copies are moved into the table, so row numbers there count only the shown items and can't
  // be used as indexes into items_.
  table_->set_records(std::move(shown));
  if (table_->record_count() > 0) table_->selectRow(0);
}

// Searches the shown rows only. An item held back by the filters isn't found, and the selection
// stays where it was.
void WorkflowDashboard::select_item(const QString& item_id) {
  for (int row = 0; row < table_->record_count(); ++row) {
    if (value_text(*table_->record(row), "id") == item_id) {
      table_->selectRow(row);
      return;
    }
  }
}

std::optional<Json> WorkflowDashboard::selected_item() const { return table_->selected_record(); }

void WorkflowDashboard::run_action(const QString& action) {
  const std::optional<Json> item = selected_item();
  // Unlike open_source(), which does nothing without a selection, this explains itself, since a
  // button press with no effect would look like a failure.
  if (!item) {
    dialogs::MessageBoxes::information(this, kTitle,
                                       QStringLiteral("Bitte zuerst einen Vorgang auswählen."));
    return;
  }
  const std::string item_id = record_id(*item);
  // Id and action are copied into the callback, so a later change of selection doesn't alter a
  // request already asked for.
  flow_.change(
      [item_id, action = action.toStdString()](link::RemoteControlClient& client) {
        return client.workflow_action(item_id, action);
      },
      nullptr, action_failure(kTitle));
}

void WorkflowDashboard::open_source() {
  const std::optional<Json> item = selected_item();
  if (!item) return;
  const QString route = value_text(*item, "route");
  // Serves the button and the double click alike; an item without a route leads nowhere and emits
  // nothing.
  if (!route.isEmpty()) Q_EMIT navigation_requested(route);
}

long long WorkflowDashboard::badge() const {
  // The start value 0LL sets the type of the running sum. A plain 0 would add up in int and could
  // overflow before the result is widened.
  return std::accumulate(parts_.begin(), parts_.end(), 0LL);
}

// Replaces the slot instead of adding to it, so repeated loads don't count twice. With 5 from the
// queue and 2 from the meetings the total is 7; when the queue then reports 4, it becomes 6.
void WorkflowDashboard::set_part(Part part, long long value) {
  parts_[part] = value;
  Q_EMIT badge_changed(common::badge_count(badge()));
}

}  // namespace kd::studio::views::workflows
