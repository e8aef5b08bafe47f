/*
 * Shows the server's reliability workspace and records evidence for it. Two requests bring a whole
 * workspace: refresh() reads the current one, and refresh_metrics() has the server capture new
 * metrics first. Both end in apply(), which sets the gate line and fills the tables. The three
 * record methods follow one pattern: ask a form for a body, stop if there is none, otherwise send
 * it as a change with a success text. The column helpers at the top format metric values that need
 * more than a plain lookup.
 */
#include "studio/views/reliability/reliability_dashboard.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/reliability/reliability_dialogs.hpp"

namespace kd::studio::views::reliability {

namespace {

using common::Column;
using common::column;
using common::prefix_column;
using kit::Json;

// The entry of load_average at `index`; a shorter or missing list leaves the cell empty.
Column load_column(const QString& header, std::size_t index) {
  // The index is captured by value because the column's function is called later, when rows are
  // filled, long after load_column() has returned.
  return Column{header, [index](const Json& metric) {
                  const Json& load = common::value_at(metric, "/load_average");
                  // The size is checked before the entry is read. With [0.4, 0.3] the columns for
                  // indexes 0 and 1 show their values, and index 2 fails the test 2 >= 2 and stays
                  // blank.
                  if (!load.is_array() || index >= load.size()) return QString();
                  return common::cell_text(load[index]);
                }};
}

Column percent_column(const QString& header, std::string key) {
  return Column{header, [key = std::move(key)](const Json& metric) {
                  const QString value = common::cell_text(common::value_at(metric, "/" + key));
                  // The unit is added only to a value: 42 becomes "42 %", while a metric without
                  // the key stays blank instead of showing a lone percent sign.
                  return value.isEmpty() ? value : value + QStringLiteral(" %");
                }};
}

std::vector<common::RecordTab> reliability_tabs() {
  // Apart from the first, the tabs give only a title, a path and columns. The first adds a
  // function that supplies its rows, because their order differs from the one in the answer.
  return {
      {QStringLiteral("Status & Metriken"),
       "/metrics",
       {column(QStringLiteral("Zeit"), "captured_at"),
        percent_column(QStringLiteral("Freier Speicher"), "disk_free_percent"),
        column(QStringLiteral("Daten"), "data_bytes"), load_column(QStringLiteral("Load 1m"), 0),
        load_column(QStringLiteral("Load 5m"), 1), load_column(QStringLiteral("Load 15m"), 2)},
       // Newest first: the server lists them oldest first.
       [](const Json& answer) {
         // The list is a local vector, so its records can be moved out in reverse without touching
         // the answer. Entries t1, t2, t3 come out as t3, t2, t1. Nothing is compared by
         // captured_at: the result is newest first only as long as the server sends oldest first.
         std::vector<Json> metrics = common::list_at(answer, "/metrics");
         return std::vector<Json>(std::make_move_iterator(metrics.rbegin()),
                                  std::make_move_iterator(metrics.rend()));
       }},
      {QStringLiteral("Backups"),
       "/backup_runs",
       {column(QStringLiteral("Zeit"), "recorded_at"), column(QStringLiteral("Status"), "status"),
        column(QStringLiteral("Bytes"), "bytes"),
        column(QStringLiteral("Verschluesselt"), "encrypted"),
        column(QStringLiteral("Extern"), "external_copy"),
        column(QStringLiteral("Verifiziert"), "verified"),
        prefix_column(QStringLiteral("Nachweis"), "evidence_fingerprint", 12)}},
      {QStringLiteral("Restore-Uebungen"),
       "/restore_drills",
       {column(QStringLiteral("Zeit"), "recorded_at"), column(QStringLiteral("Status"), "status"),
        column(QStringLiteral("Backup"), "backup_id"),
        column(QStringLiteral("Isoliert"), "isolated"),
        column(QStringLiteral("RTO"), "rto_seconds"),
        column(QStringLiteral("Datensaetze"), "records_verified")}},
      {QStringLiteral("Hintergrundjobs"),
       "/jobs",
       {column(QStringLiteral("Zeit"), "created_at"), column(QStringLiteral("Art"), "kind"),
        column(QStringLiteral("Status"), "state"), column(QStringLiteral("Versuche"), "attempts"),
        column(QStringLiteral("Akteur"), "created_by"),
        column(QStringLiteral("Fehler"), "last_error")}},
      {QStringLiteral("Circuit Breaker"),
       "/circuits",
       {column(QStringLiteral("Dienst"), "name"), column(QStringLiteral("Zustand"), "state"),
        column(QStringLiteral("Fehler"), "failures"),
        column(QStringLiteral("Letzter Erfolg"), "last_success_at"),
        column(QStringLiteral("Letzter Fehler"), "last_error")}},
      {QStringLiteral("Offline-Konflikte"),
       "/offline_conflicts",
       {column(QStringLiteral("Zeit"), "created_at"), column(QStringLiteral("Objekt"), "entity"),
        column(QStringLiteral("ID"), "entity_id"),
        column(QStringLiteral("Basisrevision"), "base_revision"),
        column(QStringLiteral("Status"), "state")}},
      {QStringLiteral("10.x LTS"),
       "/lts_checks",
       {column(QStringLiteral("Pruefung"), "name"), column(QStringLiteral("Bestanden"), "passed"),
        prefix_column(QStringLiteral("Nachweis"), "evidence_fingerprint", 12),
        column(QStringLiteral("Zeit"), "recorded_at")}},
  };
}

}  // namespace

ReliabilityDashboard::ReliabilityDashboard(Key key, QWidget* parent)
    : RemoteWorkspace(key, parent) {
  auto* column = new QVBoxLayout(this);
  // The last button does more than reload: it calls refresh_metrics(), which asks the server for a
  // new capture. The header has no button for a plain refresh().
  column->addWidget(new common::PageHeader(
      QStringLiteral("⚙ Betrieb & Zuverlaessigkeit"),
      {{QStringLiteral("Backup dokumentieren"), [this] { record_backup(); }},
       {QStringLiteral("Restore-Uebung"), [this] { record_restore(); }},
       {QStringLiteral("LTS-Nachweis"), [this] { record_lts(); }},
       {QStringLiteral("↻ Metriken aktualisieren"), [this] { refresh_metrics(); }}},
      this));
  // This text stands until the first answer reaches apply(), so an unloaded page is not mistaken
  // for one with open evidence.
  gate_ = common::gate_label(QStringLiteral("Noch nicht geladen"), true, this);
  column->addWidget(gate_);
  tabs_ = new common::RecordTabs(reliability_tabs(), this);
  column->addWidget(tabs_, 1);
}

// Only reads: unlike refresh_metrics() it asks for no new measurement, so the newest metrics row
// can be as old as the last capture.
void ReliabilityDashboard::refresh() {
  load_remote([](link::RemoteControlClient& client) { return client.reliability_workspace(); },
              [this](const Json& answer) { apply(answer); });
}

void ReliabilityDashboard::refresh_metrics() {
  // A capture is a change of its own (a later load never drops its outcome, its refusal
  // included); it answers with the whole workspace, which replaces the display.
  run_remote([](link::RemoteControlClient& client) { return client.capture_reliability_metrics(); },
             [this](const Json& answer) { apply(answer); });
}

// Takes a complete workspace, whichever request brought it, since the gate line and all tables are
// set from this one answer. A partial answer would not be merged with what was shown before.
void ReliabilityDashboard::apply(const Json& payload) {
  gate_->setText(common::gate_line(common::value_at(payload, "/gate"),
                                   QStringLiteral("✅ BETRIEBS-GATE BEREIT"),
                                   QStringLiteral("⚠ BETRIEBSNACHWEISE OFFEN")));
  tabs_->fill(payload);
}

void ReliabilityDashboard::record_backup() {
  // Backups and restore drills share one dialog class, and the flag selects which of the two it is
  // for. It has to agree with the request below: false goes with record_backup_run(), true with
  // record_restore_drill().
  if (std::optional<Json> body = common::ask_form<BackupDialog>(false, this)) {
    // The body is moved into the lambda, so the request keeps its own copy of the data once this
    // method's optional is gone.
    change_remote([body = std::move(*body)](
                      link::RemoteControlClient& client) { return client.record_backup_run(body); },
                  QStringLiteral("Backup-Nachweis gespeichert."));
  }
}

void ReliabilityDashboard::record_restore() {
  // Here the flag is true, so the body is meant for record_restore_drill(); a form left without a
  // body again sends nothing.
  if (std::optional<Json> body = common::ask_form<BackupDialog>(true, this)) {
    change_remote(
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.record_restore_drill(body);
        },
        QStringLiteral("Restore-Uebung gespeichert."));
  }
}

void ReliabilityDashboard::record_lts() {
  // The LTS evidence has a dialog of its own and needs no flag; the rest runs as in the two
  // methods above.
  if (std::optional<Json> body = common::ask_form<LtsCheckDialog>(this)) {
    change_remote([body = std::move(*body)](
                      link::RemoteControlClient& client) { return client.record_lts_check(body); },
                  QStringLiteral("LTS-Nachweis gespeichert."));
  }
}

}  // namespace kd::studio::views::reliability
