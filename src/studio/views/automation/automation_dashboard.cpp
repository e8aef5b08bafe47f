/*
 * Lets the user manage automation workflows and look through escalations, runs and the audit
 * trail. refresh() joins two server answers into one object, and apply() spreads it over the
 * template box, the workflow table and the three list tabs. Building a workflow, using a template
 * and changing a state go through change_remote() with a success message, while a test run goes
 * through run_remote() and shows the returned trace. The actions on an existing workflow take
 * their target from the table's selection and do nothing without one.
 */
#include "studio/views/automation/automation_dashboard.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/automation/workflow_dialog.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::automation {

namespace {

using common::Cell;
using common::Column;
using kit::Json;

// Serves as the button's text and as the title of every message box of a test run.
const QString kTestRun = QStringLiteral("Testlauf");

// Stands in for common::column on this page so that its plain columns share one cell rule,
// EmptyWhenFalse. A column added through common::column directly would not get it.
Column column(const QString& header, std::string key) {
  return common::column(header, std::move(key), Cell::EmptyWhenFalse);
}

// The paths start with "/escalations" or "/automation", the two keys under which refresh() stores
// the server's answers. Renaming a key there means changing the paths here and in apply().
std::vector<common::RecordTab> lists() {
  return {
      {QStringLiteral("Eskalationen"),
       "/escalations/events",
       {column(QStringLiteral("Ereignis"), "title"),
        column(QStringLiteral("Prioritaet"), "priority"),
        column(QStringLiteral("Status"), "status"),
        Column{QStringLiteral("Empfaenger"),
               [](const Json& event) {
                 QStringList names;
                 // Several recipients share one cell: "A" and "B" become "A, B", and an empty list
                 // gives an empty cell.
                 for (const Json& name : common::list_at(event, "/recipients")) {
                   names.append(common::cell_text(name));
                 }
                 return names.join(QStringLiteral(", "));
               }},
        column(QStringLiteral("Zeit"), "created_at")}},
      {QStringLiteral("Ausführungen"),
       "/automation/recent_runs",
       {column(QStringLiteral("Workflow"), "workflow_id"),
        column(QStringLiteral("Ereignis"), "event"), column(QStringLiteral("Status"), "status"),
        column(QStringLiteral("Version"), "version"),
        column(QStringLiteral("Zeit"), "created_at")}},
      {QStringLiteral("Audit"),
       "/automation/audit",
       {column(QStringLiteral("Zeit"), "at"), column(QStringLiteral("Akteur"), "actor"),
        column(QStringLiteral("Aktion"), "action"), column(QStringLiteral("Objekt"), "entity_id")}},
  };
}

std::vector<Column> workflow_columns() {
  return {column(QStringLiteral("Name"), "name"), column(QStringLiteral("Status"), "status"),
          column(QStringLiteral("Version"), "latest_version"),
          Column{QStringLiteral("Aktiv"),
                 [](const Json& workflow) {
                   // EmptyWhenFalse turns a false value into empty text, which then becomes "-",
                   // so a workflow without an active version is marked instead of left blank.
                   const QString active = common::cell_text(
                       common::value_at(workflow, "/active_version"), Cell::EmptyWhenFalse);
                   return active.isEmpty() ? QStringLiteral("-") : active;
                 }},
          column(QStringLiteral("Geaendert"), "updated_at")};
}

}  // namespace

AutomationDashboard::AutomationDashboard(Key key, QWidget* parent) : RemoteWorkspace(key, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new common::PageHeader(QStringLiteral("⚙ Workflow- & Eskalationscenter"),
                             {{QStringLiteral("＋ Workflow bauen"), [this] { build_workflow(); }},
                              {QStringLiteral("↻ Aktualisieren"), [this] { refresh(); }}},
                             this));
  layout->addWidget(common::plain_label(
      QStringLiteral("Trigger, Bedingungen, Aktionen, Freigaben und Fristen versioniert auf dem "
                     "VPS verwalten."),
      this));

  // The workflows tab is built by hand because it holds more than a table. It is therefore not
  // among the lists, and apply() has to fill its table separately.
  tabs_ = new common::RecordTabs(lists(), this);
  auto* workflows_tab = new QWidget(tabs_);
  auto* column = new QVBoxLayout(workflows_tab);
  auto* template_row = new QHBoxLayout();
  templates_ = new QComboBox(workflows_tab);
  templates_->setMinimumWidth(280);
  template_row->addWidget(templates_);
  auto* use = new QPushButton(QStringLiteral("Vorlage verwenden"), workflows_tab);
  connect(use, &QPushButton::clicked, this, &AutomationDashboard::use_template);
  template_row->addWidget(use);
  template_row->addStretch();
  column->addLayout(template_row);
  workflows_ = new common::RecordTable(workflow_columns(), workflows_tab);
  column->addWidget(workflows_, 1);
  auto* test_row = new QHBoxLayout();
  context_ = new QPlainTextEdit(workflows_tab);
  // A valid object to begin with, so a test run can be started without typing anything.
  context_->setPlainText(QStringLiteral("{\"status\": \"pending\"}"));
  context_->setMaximumHeight(80);
  test_row->addWidget(context_, 1);
  // Each row pairs a button's text with the member function it calls, and the row order is the
  // order on screen. A further action without arguments needs only another row.
  const std::pair<QString, void (AutomationDashboard::*)()> actions[] = {
      {kTestRun, &AutomationDashboard::simulate},
      {QStringLiteral("Aktivieren"), &AutomationDashboard::activate},
      {QStringLiteral("Deaktivieren"), &AutomationDashboard::deactivate}};
  for (const auto& [text, slot] : actions) {
    auto* button = new QPushButton(text, workflows_tab);
    connect(button, &QPushButton::clicked, this, slot);
    test_row->addWidget(button);
  }
  column->addLayout(test_row);
  tabs_->insertTab(0, workflows_tab, QStringLiteral("Workflows"));
  // Inserting a tab in front keeps the former current page selected, so the new first tab has to
  // be chosen explicitly.
  tabs_->setCurrentIndex(0);
  layout->addWidget(tabs_, 1);
}

void AutomationDashboard::refresh() {
  // One worker reads both workspaces; a failure of either fails the whole load.
  load_remote(
      [](link::RemoteControlClient& client) {
        // This function uses only the client it is given and no widget, because it runs on the
        // worker. The page is touched in the second function, which receives the answer.
        Json automation = client.automation_workspace();
        Json escalations = client.escalation_workspace();
        return Json{{"automation", std::move(automation)}, {"escalations", std::move(escalations)}};
      },
      [this](const Json& answer) { apply(answer); });
}

void AutomationDashboard::apply(const Json& payload) {
  payload_ = payload;
  // The chosen template stays chosen across the reload, by its id (else the first).
  const QVariant chosen = templates_->currentData();
  // Clearing also drops the current item, so the choice had to be read before this line.
  templates_->clear();
  for (const Json& entry : common::list_at(payload_, "/automation/templates")) {
    const QString id = common::cell_text(common::value_at(entry, "/id"));
    const QString name = common::cell_text(common::value_at(entry, "/name"));
    // A template without a name is listed by its id. The id is stored as the item's data in either
    // case, and use_template() sends that and not the visible text.
    templates_->addItem(name.isEmpty() ? id : name, id);
  }
  // Before the first load the box is empty and the choice invalid, so the box's own selection of
  // its first item stands. If the chosen template is gone, findData gives -1 and max turns that
  // into 0, the first entry.
  if (chosen.isValid()) templates_->setCurrentIndex(std::max(0, templates_->findData(chosen)));
  workflows_->set_records(common::list_at(payload_, "/automation/workflows"));
  tabs_->fill(payload_);
}

void AutomationDashboard::build_workflow() {
  std::optional<Json> definition = common::ask_form<WorkflowDialog>(this);
  // No definition, or one whose name is missing or empty, ends here without a request or a
  // message.
  if (!definition || definition->value("name", std::string()).empty()) return;
  change_remote(
      [definition = std::move(*definition)](link::RemoteControlClient& client) {
        return client.save_automation_workflow(definition);
      },
      QStringLiteral("Workflow-Version gespeichert."));
}

void AutomationDashboard::use_template() {
  // An empty box has index -1, so there is no template to send.
  if (templates_->currentIndex() < 0) return;
  change_remote(
      [id = templates_->currentData().toString().toStdString()](link::RemoteControlClient& client) {
        return client.create_automation_from_template(id);
      },
      QStringLiteral("Vorlage als Workflow angelegt."));
}

// Gives the id as text, whatever JSON type the server used, and as a copy, so a reload that
// replaces the table's records does not affect a request already under way.
std::optional<std::string> AutomationDashboard::selected_workflow() const {
  const std::optional<kit::Json> workflow = workflows_->selected_record();
  if (!workflow) return std::nullopt;
  return common::cell_text(common::value_at(*workflow, "/id")).toStdString();
}

void AutomationDashboard::simulate() {
  const std::optional<std::string> id = selected_workflow();
  if (!id) return;
  Json context;
  try {
    // Text that does not parse throws, and the parser's message is shown to the user instead of
    // sending a request.
    context = common::parse_typed_json(context_->toPlainText(), Json::object());
  } catch (const std::exception& error) {
    dialogs::MessageBoxes::warning(this, kTestRun, QString::fromStdString(error.what()));
    return;
  }
  // The server reads the context as the record a run starts from.
  if (!context.is_object()) {
    dialogs::MessageBoxes::warning(
        this, kTestRun,
        QStringLiteral(
            "Der Testkontext muss ein JSON-Objekt sein, zum Beispiel {\"betrag\": 100}."));
    return;
  }
  run_remote(
      [id = *id, context = std::move(context)](link::RemoteControlClient& client) {
        return client.simulate_automation(id, context);
      },
      [this](const Json& answer) {
        // An answer without a trace is shown as an empty list, "[]", and not as "null".
        const Json& trace = common::value_at(answer, "/trace");
        dialogs::MessageBoxes::information(
            this, kTestRun, common::pretty_json(trace.is_null() ? Json::array() : trace));
      });
}

void AutomationDashboard::set_state(const char* action) {
  const std::optional<std::string> id = selected_workflow();
  if (!id) return;
  change_remote(
      [id = *id, action = std::string(action)](link::RemoteControlClient& client) {
        return client.set_automation_state(id, action);
      },
      QStringLiteral("Workflow-Status aktualisiert."));
}

}  // namespace kd::studio::views::automation
