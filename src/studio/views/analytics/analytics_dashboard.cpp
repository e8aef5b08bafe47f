/*
 * Shows the server's key figures and board reports in tabs, with a text pane for the records
 * behind the selected figure. refresh() fetches one answer, and apply() keeps it and fills the
 * header line and both tables from it. Selecting a figure needs no further request, because its
 * detail records came along inside the figure's own record. Creating a report goes through the
 * base class's change path.
 */
#include "studio/views/analytics/analytics_dashboard.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

#include <optional>

#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::analytics {

namespace {

using common::Column;
using common::column;
using kit::Json;

// Both names are tab titles and also the keys by which figures() and reports() find their tables,
// so title and lookup have to share one constant.
const QString kFigures = QStringLiteral("Kennzahlen");
const QString kReports = QStringLiteral("Vorstandsberichte");

// The value's text as sent, or "-" for none (and, with `zero_is_none`, for 0).
QString text_or_dash(const Json& value, bool zero_is_none = false) {
  if (value.is_null() || (zero_is_none && value.is_number() && !kit::truthy(value))) {
    return QStringLiteral("-");
  }
  return common::cell_text(value);
}

std::vector<common::RecordTab> analytics_tabs() {
  return {
      {kFigures,
       "/metrics",
       {column(QStringLiteral("Kennzahl"), "label"), column(QStringLiteral("Wert"), "value"),
        Column{QStringLiteral("Ziel"),
               [](const Json& figure) {
                 // A goal of 0 is a real goal and is shown as 0; only a null value becomes "-".
                 return text_or_dash(common::value_at(figure, "/goal/value"));
               }},
        Column{QStringLiteral("Fortschritt"),
               [](const Json& figure) {
                 // Here 0 counts as no progress figure, so 0 is shown as "-" while 40 stays 40.
                 return text_or_dash(common::value_at(figure, "/goal_progress"), true);
               }},
        column(QStringLiteral("Datenquelle"), "source"),
        column(QStringLiteral("Formel"), "formula")}},
      {kReports,
       "/exports",
       {column(QStringLiteral("Zeit"), "created_at"),
        column(QStringLiteral("Erstellt von"), "created_by"),
        column(QStringLiteral("Fingerprint"), "source_fingerprint"),
        column(QStringLiteral("ID"), "id")}},
  };
}

}  // namespace

AnalyticsDashboard::AnalyticsDashboard(Key key, QWidget* parent) : RemoteWorkspace(key, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new common::PageHeader(
      QStringLiteral("📊 Analytics & Vereinsberichte"),
      {{QStringLiteral("Vorstandsbericht exportieren"), [this] { export_report(); }},
       {QStringLiteral("↻ Aktualisieren"), [this] { refresh(); }}},
      this));
  info_ = common::plain_label(
      QStringLiteral(
          "Kennzahlen werden mit Formel, Datenquelle und reproduzierbarem Fingerprint berechnet."),
      this);
  info_->setWordWrap(true);
  layout->addWidget(info_);
  tabs_ = new common::RecordTabs(analytics_tabs(), this);
  drilldown_ = new QPlainTextEdit(tabs_);
  drilldown_->setReadOnly(true);
  // Index 1 puts the pane between the figures and the reports. The tables are looked up by name,
  // so the shifted index of the reports does no harm.
  tabs_->insertTab(1, drilldown_, QStringLiteral("Drill-down"));
  layout->addWidget(tabs_, 1);
  // Connected last, since the slot uses both the tabs and the text pane.
  connect(figures(), &QTableWidget::itemSelectionChanged, this,
          &AnalyticsDashboard::show_drilldown);
}

common::RecordTable* AnalyticsDashboard::figures() const { return tabs_->table(kFigures); }

common::RecordTable* AnalyticsDashboard::reports() const { return tabs_->table(kReports); }

void AnalyticsDashboard::refresh() {
  load_remote([](link::RemoteControlClient& client) { return client.analytics_workspace(); },
              [this](const Json& answer) { apply(answer); });
}

void AnalyticsDashboard::apply(const Json& payload) {
  // Kept as a member because payload() hands it out after the call.
  payload_ = payload;
  info_->setText(QStringLiteral("Stand ") +
                 text_or_dash(common::value_at(payload_, "/generated_at")) +
                 QStringLiteral(" · Daten-Fingerprint ") +
                 text_or_dash(common::value_at(payload_, "/source_fingerprint")));
  tabs_->fill(payload_);
}

void AnalyticsDashboard::show_drilldown() {
  const std::optional<kit::Json> figure = figures()->selected_record();
  if (!figure) {
    // The figure shown went with a reload.
    drilldown_->clear();
    return;
  }
  // The records may lie inside the figure, so that local copy must live until the loop is done.
  const Json& records = common::value_at(*figure, "/drilldown");
  QStringList lines;
  if (records.is_array()) {
    for (const Json& record : records) lines.append(common::record_line(record));
  }
  // A figure without records gets a sentence, whereas no selection leaves the pane blank. Records
  // are set apart by an empty line.
  drilldown_->setPlainText(lines.isEmpty() ? QStringLiteral("Keine sichtbaren Detaildaten.")
                                           : lines.join(QStringLiteral("\n\n")));
}

void AnalyticsDashboard::export_report() {
  change_remote([](link::RemoteControlClient& client) { return client.create_analytics_export(); },
                QStringLiteral("Reproduzierbarer Vorstandsbericht wurde erzeugt."));
}

}  // namespace kd::studio::views::analytics
