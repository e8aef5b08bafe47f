/*
 * Shows the projects as a list beside a rich-text detail and starts the requests that create
 * projects, metrics and reports. One answer brings projects and metrics together; show_loaded()
 * stores both, fills the list and selects the first row, and the selection signal then renders the
 * detail from the stored records. List rows and projects_ share one order, which is how a row
 * leads back to its record. The two create actions collect a form and hand its payload to
 * change(), while the report goes through call() because its answer is displayed.
 */
#include "studio/views/campaigns/impact_projects_panel.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "kit/money.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/campaigns/impact_dialogs.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

const QString kDash = QStringLiteral("—");

// Used for the period, where a project without an end date would otherwise show nothing after
// "bis".
QString or_dash(const QString& text) { return text.isEmpty() ? kDash : text; }

// The first `length` code points of `text`: a character outside the BMP is never split.
QString first_characters(const QString& text, int length) {
  // `end` counts UTF-16 units while `taken` counts code points. For "a😀b" and a length of 2 the
  // steps are 1 and 2 units, so left(3) keeps "a😀". A surrogate without its partner counts as one
  // character, and a length of 0 gives an empty text.
  qsizetype end = 0;
  for (int taken = 0; taken < length && end < text.size(); ++taken) {
    end +=
        text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
            ? 2
            : 1;
  }
  return text.left(end);
}

QString metric_item(const Json& metric) {
  // All seven values go into a single arg() call, which replaces the markers in one pass. In a
  // chain of calls, a "%2" inside a metric's name would be taken for a marker and filled with the
  // next value.
  return QStringLiteral(
             "<li><b>%1:</b> %2 %3<br><small>%4 · Quelle: %5 · Verantwortlich: %6 · "
             "%7</small></li>")
      .arg(rich_lines(metric, "name"), rich_lines(metric, "value"), rich_lines(metric, "unit"),
           rich_lines(metric, "period"), rich_lines(metric, "source"),
           rich_lines(metric, "responsible"),
           is_true(member(metric, "verified")) ? QStringLiteral("geprüft")
                                               : QStringLiteral("ungeprüft"));
}

}  // namespace

ImpactProjectsPanel::ImpactProjectsPanel(QWidget* parent)
    : CampaignPanel(QStringLiteral("Projekte & Wirkung"), parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  // Stands until show_loaded() replaces it with the counts.
  summary_ =
      common::plain_label(QStringLiteral("Projekt- und Wirkungsakten werden geladen …"), this);
  create_button_ = new QPushButton(QStringLiteral("＋ Projekt"), this);
  refresh_button_ = new QPushButton(QStringLiteral("↻ Aktualisieren"), this);
  column->addLayout(header_row(summary_, {create_button_, refresh_button_}));

  project_view_ = detail_view(this);
  metric_button_ = new QPushButton(QStringLiteral("＋ Kennzahl mit Quelle"), this);
  report_button_ = new QPushButton(QStringLiteral("📄 Transparenzbericht erzeugen"), this);
  project_list_ = record_list(this);
  column->addWidget(
      list_beside_detail(
          project_list_,
          detail_above_buttons(project_view_, {metric_button_, report_button_}, this), this),
      1);

  // Runs for a lost selection too: without a project the view is emptied. It reads projects_ and
  // metrics_ at the moment of the signal, so both must be up to date before the list's selection
  // changes.
  connect(project_list_, &QListWidget::currentRowChanged, this, [this] {
    const std::optional<Json> project = selected_project();
    project_view_->setHtml(project ? project_detail(*project, metrics_) : QString());
  });
  connect(create_button_, &QPushButton::clicked, this, &ImpactProjectsPanel::create_project);
  connect(refresh_button_, &QPushButton::clicked, this, &ImpactProjectsPanel::refresh);
  connect(metric_button_, &QPushButton::clicked, this, &ImpactProjectsPanel::add_metric);
  connect(report_button_, &QPushButton::clicked, this, &ImpactProjectsPanel::create_report);

  for (QPushButton* button : {create_button_, refresh_button_, metric_button_, report_button_}) {
    add_button(button);
  }
}

// Returns the request instead of making it. The function captures nothing of the panel and works
// only with the client it is given.
PanelWork ImpactProjectsPanel::load_work() const {
  return [](link::RemoteControlClient& client) { return client.impact_projects(); };
}

void ImpactProjectsPanel::show_loaded(const Json& answer) {
  // Both vectors are replaced before the list is touched, since a row change renders from them.
  projects_ = records_of(answer, "projects");
  metrics_ = records_of(answer, "metrics");
  const Json& summary = member(answer, "summary");
  // Chained arg() calls do no harm here, as the inserted numbers cannot contain a marker.
  summary_->setText(QStringLiteral("%1 aktive Projekte · %2/%3 Kennzahlen geprüft")
                        .arg(count_of(summary, "projects_active"))
                        .arg(count_of(summary, "metrics_verified"))
                        .arg(count_of(summary, "metrics_total")));
  QStringList lines;
  // One line per project in vector order, with none skipped or sorted; selected_project() relies
  // on that match.
  for (const Json& project : projects_)
    lines.append(list_line(project, {"title", "status", "responsible"}));
  set_lines(project_list_, lines);
  // With no projects left no row gets selected below, and the detail of an earlier project would
  // otherwise stay on screen.
  project_view_->clear();
  // The detail appears through the currentRowChanged handler. A reload goes to the first project,
  // whichever one was selected before.
  if (!projects_.empty()) project_list_->setCurrentRow(0);
}

// Hands out a copy, so a caller may keep it while a dialog is open even if a reload replaces
// projects_ meanwhile.
std::optional<Json> ImpactProjectsPanel::selected_project() const {
  return current_record(project_list_, projects_);
}

// Works from its arguments alone and needs no panel.
QString ImpactProjectsPanel::project_detail(const Json& project, const std::vector<Json>& metrics) {
  QString html = QStringLiteral("<h2>%1</h2>").arg(rich_lines(project, "title"));
  html += QStringLiteral("<p><b>Ziel:</b> %1</p>").arg(rich_lines(project, "goal"));
  html += QStringLiteral("<p><b>Verantwortlich:</b> %1 · %2 bis %3<br><b>Budget:</b> %4 EUR</p>")
              .arg(rich_lines(project, "responsible"),
                   rich_lines(or_dash(field_text(project, "starts_on"))),
                   rich_lines(or_dash(field_text(project, "ends_on"))),
                   QString::fromStdString(kit::cents_to_text(count_of(project, "budget_cents"))));
  html += QStringLiteral("<h3>Wirkungskennzahlen mit Herkunft</h3><ul>");
  const Json& id = member(project, "id");
  bool any = false;
  // Without this check, a project whose id is null would collect the metrics whose project_id is
  // null as well.
  if (!id.is_null()) {
    for (const Json& metric : metrics) {
      if (member(metric, "project_id") != id) continue;
      html += metric_item(metric);
      any = true;
    }
  }
  // Covers a project without an id as well as one that no metric refers to.
  if (!any) html += QStringLiteral("<li>Noch keine Kennzahl</li>");
  html += QStringLiteral("</ul>");
  return html;
}

// The limit applies to the JSON alone, and the notice comes on top. Of a JSON text of 7000
// characters the first 6000 are shown, with no sign of the cut, so the shown part need not be
// complete JSON.
QString ImpactProjectsPanel::report_text(const Json& report) {
  return QStringLiteral("Der revisionsfeste Bericht wurde zentral abgelegt.\n\n") +
         first_characters(QString::fromStdString(kit::dump_pretty(report, 2, false)),
                          REPORT_LENGTH);
}

void ImpactProjectsPanel::create_project() {
  const QString title = QStringLiteral("Projekt anlegen");
  dialogs::OwnedDialog<impact::ProjectDialog> dialog(this);
  // An amount it cannot read sends nothing: the form comes back with what was typed.
  const std::optional<Json> payload = ask_form(*dialog, title, Refused::AskAgain);
  if (!payload) return;
  // The request holds its own copy of the payload and so does not depend on this function's
  // locals.
  change(title, [body = *payload](link::RemoteControlClient& client) {
    return client.create_impact_project(body);
  });
}

void ImpactProjectsPanel::add_metric() {
  const std::optional<Json> project = selected_project();
  if (!project) return;
  // The id is taken before the form opens: the metric goes to the project selected at that time,
  // even if the selection changes before the form is confirmed. With no selection or no id, no
  // form appears.
  const std::optional<std::string> id = record_id(*project);
  if (!id) return;
  const QString title = QStringLiteral("Wirkungskennzahl");
  dialogs::OwnedDialog<impact::MetricDialog> dialog(this);
  // Unlike the project form, a refused payload ends the action; no field of this form is read as
  // an amount.
  const std::optional<Json> payload = ask_form(*dialog, title, Refused::End);
  if (!payload) return;
  change(title, [id = *id, body = *payload](link::RemoteControlClient& client) {
    return client.add_impact_metric(id, body);
  });
}

void ImpactProjectsPanel::create_report() {
  const std::optional<Json> project = selected_project();
  if (!project) return;
  const std::optional<std::string> id = record_id(*project);
  if (!id) return;
  const QString title = QStringLiteral("Transparenzbericht");
  // The handler receives the server's report and shows it in a box. The title is captured by value
  // because both the request's caption and the box use it.
  call(
      title,
      [id = *id](link::RemoteControlClient& client) { return client.create_impact_report(id); },
      [this, title](const Json& report) {
        dialogs::MessageBoxes::information(this, title, report_text(report));
      });
}

}  // namespace kd::studio::views::campaigns
