/*
 * Fills three tabs with notices, handoffs and completion reports from one operations_center answer
 * and sends the user's changes back through the client. load_work supplies the request;
 * show_loaded turns its answer into the situation label and the list lines, and keeps the notices
 * and handoffs as JSON. Actions on an existing record look it up from the selected row and the
 * kept vector, so both must stay in the same order. Each change first collects its input or id on
 * the panel and then gives change a callable holding copies, so the request itself reads no
 * widget.
 */
#include "studio/views/campaigns/operations_center_panel.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <string>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/campaigns/alarm_dialog.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

// These titles go to change; kAlarmTitle also goes to ask_form and kReportTitle to the five report
// questions. The handoff prompts use a wording of their own.
const QString kAlarmTitle = QStringLiteral("Hinweis");
const QString kHandoffTitle = QStringLiteral("Übergabe");
const QString kReportTitle = QStringLiteral("Abschlussbericht");

// A tab of the inner tab widget: its list above a row of its buttons.
QWidget* list_above_buttons(QWidget* parent, QListWidget* list,
                            std::initializer_list<QPushButton*> buttons) {
  // The lists arrive as children of the tab widget and the buttons without a parent. Both end up
  // belonging to the page, the list by setParent and the buttons through the page's layout, so Qt
  // deletes them with it.
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 10, 0, 0);
  list->setParent(page);
  column->addWidget(list, 1);
  column->addLayout(button_row(buttons));
  return page;
}

// A named user wins over a role. With an empty target_user_id, target_role "moderator", summary
// "Box reinigen" and status "open" the line reads "Box reinigen · → moderator · open".
QString handoff_line(const Json& handoff) {
  QString target = field_text(handoff, "target_user_id");
  if (target.isEmpty()) target = field_text(handoff, "target_role");
  // One arg call with three values replaces all markers in a single pass, so a "%2" inside a
  // summary stays plain text. Chained calls would fill it.
  return QStringLiteral("%1 · → %2 · %3")
      .arg(field_text(handoff, "summary"), target, field_text(handoff, "status"));
}

// The case reference sits one level down in "references" and the outcome at the top, the same
// shape that create_completion_report sends.
QString report_line(const Json& report) {
  return field_text(member(report, "references"), "case") + QStringLiteral(" · ") +
         field_text(report, "outcome");
}

}  // namespace

OperationsCenterPanel::OperationsCenterPanel(QWidget* parent)
    : CampaignPanel(QStringLiteral("Operations Center"), parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  situation_ = common::plain_label(QStringLiteral("Gemeinsames Lagebild wird geladen …"), this);
  refresh_button_ = new QPushButton(QStringLiteral("↻ Lagebild aktualisieren"), this);
  column->addLayout(header_row(situation_, {refresh_button_}));

  tabs_ = new QTabWidget(this);
  alarm_list_ = record_list(tabs_);
  handoff_list_ = record_list(tabs_);
  report_list_ = record_list(tabs_);
  // Created without a parent, because list_above_buttons places them on a page that does not exist
  // yet.
  alarm_button_ = new QPushButton(QStringLiteral("＋ Hinweis"));
  acknowledge_button_ = new QPushButton(QStringLiteral("Bestätigen"));
  resolve_button_ = new QPushButton(QStringLiteral("Erledigen"));
  handoff_button_ = new QPushButton(QStringLiteral("＋ Übergabe"));
  accept_button_ = new QPushButton(QStringLiteral("Übernehmen"));
  report_button_ = new QPushButton(QStringLiteral("＋ Abschlussbericht"));
  tabs_->addTab(
      list_above_buttons(tabs_, alarm_list_, {alarm_button_, acknowledge_button_, resolve_button_}),
      QStringLiteral("Hinweise"));
  tabs_->addTab(list_above_buttons(tabs_, handoff_list_, {handoff_button_, accept_button_}),
                QStringLiteral("Übergaben"));
  tabs_->addTab(list_above_buttons(tabs_, report_list_, {report_button_}),
                QStringLiteral("Abschlussberichte"));
  column->addWidget(tabs_, 1);

  connect(refresh_button_, &QPushButton::clicked, this, &OperationsCenterPanel::refresh);
  connect(alarm_button_, &QPushButton::clicked, this, &OperationsCenterPanel::create_alarm);
  // update_alarm needs the verb, so these two buttons go through lambdas; the other buttons
  // connect straight to a method.
  connect(acknowledge_button_, &QPushButton::clicked, this,
          [this] { update_alarm("acknowledge"); });
  connect(resolve_button_, &QPushButton::clicked, this, [this] { update_alarm("resolve"); });
  connect(handoff_button_, &QPushButton::clicked, this, &OperationsCenterPanel::create_handoff);
  connect(accept_button_, &QPushButton::clicked, this, &OperationsCenterPanel::accept_handoff);
  connect(report_button_, &QPushButton::clicked, this,
          &OperationsCenterPanel::create_completion_report);

  // Registered without a condition, unlike the buttons in RescuePlanningPanel that pass a
  // permission check.
  for (QPushButton* button : {refresh_button_, alarm_button_, acknowledge_button_, resolve_button_,
                              handoff_button_, accept_button_, report_button_}) {
    add_button(button);
  }
}

// The callable captures nothing and works only on the client it is given, so it does not depend on
// the panel's state.
PanelWork OperationsCenterPanel::load_work() const {
  return [](link::RemoteControlClient& client) { return client.operations_center(); };
}

// The counts sit in separate sub-objects, and projects uses the key "projects_active" rather than
// "open". Counts of 3, 5, 12 and 2 give "Rettungen offen: 3 · Pflegeplätze frei: 5 · Fälle offen:
// 12 · Projekte aktiv: 2", with the privacy text on the second line. That server text is filled in
// last, so a percent marker inside it is not replaced.
QString OperationsCenterPanel::situation_text(const Json& answer) {
  const Json& situation = member(answer, "situation");
  return QStringLiteral(
             "Rettungen offen: %1 · Pflegeplätze frei: %2 · Fälle offen: %3 · Projekte aktiv: "
             "%4\n🔒 %5")
      .arg(count_of(member(situation, "rescues"), "open"))
      .arg(count_of(member(situation, "foster"), "available"))
      .arg(count_of(member(situation, "cases"), "open"))
      .arg(count_of(member(situation, "projects"), "projects_active"))
      .arg(field_text(situation, "privacy"));
}

// Row n of the notice and handoff lists must be record n of alarms_ and handoffs_, since
// update_alarm and accept_handoff pair the two. Filtering or sorting has to happen on the vectors
// before the lines are built.
void OperationsCenterPanel::show_loaded(const Json& answer) {
  situation_->setText(situation_text(answer));
  alarms_ = records_of(answer, "alarms");
  handoffs_ = records_of(answer, "handoffs");
  QStringList lines;
  for (const Json& alarm : alarms_) lines.append(list_line(alarm, {"level", "title", "status"}));
  set_lines(alarm_list_, lines);
  lines.clear();
  for (const Json& handoff : handoffs_) lines.append(handoff_line(handoff));
  set_lines(handoff_list_, lines);
  lines.clear();
  // Report lines come straight from the answer and no vector is kept, because no action refers
  // back to a report.
  for (const Json& report : records_of(answer, "completion_reports"))
    lines.append(report_line(report));
  set_lines(report_list_, lines);
}

void OperationsCenterPanel::create_alarm() {
  dialogs::OwnedDialog<operations::AlarmDialog> dialog(this);
  const std::optional<Json> payload = ask_form(*dialog, kAlarmTitle, Refused::End);
  if (!payload) return;
  // The payload is copied into the callable, since the dialog ends with this method.
  change(kAlarmTitle, [body = *payload](link::RemoteControlClient& client) {
    return client.create_operations_alarm(body);
  });
}

// Does nothing without a selected notice or when its record has no id. The verb is copied into a
// std::string, so the callable does not rely on the caller's pointer.
void OperationsCenterPanel::update_alarm(const char* action) {
  const std::optional<Json> alarm = current_record(alarm_list_, alarms_);
  if (!alarm) return;
  const std::optional<std::string> id = record_id(*alarm);
  if (!id) return;
  change(kAlarmTitle, [id = *id, verb = std::string(action)](link::RemoteControlClient& client) {
    return client.update_operations_alarm(id, verb);
  });
}

// Asks for summary, role and reference in turn. A cancelled or blank summary or role ends the
// action before anything is sent. Trimming serves only that check: the text goes out as typed,
// outer spaces included.
void OperationsCenterPanel::create_handoff() {
  const std::optional<QString> summary = dialogs::Prompts::get_multiline_text(
      this, QStringLiteral("Klare Übergabe"), QStringLiteral("Aufgabe / aktueller Stand"));
  if (!summary || summary->trimmed().isEmpty()) return;
  const std::optional<QString> role = dialogs::Prompts::get_text(
      this, QStringLiteral("Klare Übergabe"), QStringLiteral("Zielrolle (z. B. moderator)"));
  if (!role || role->trimmed().isEmpty()) return;
  // The reference may stay open: Cancel leaves it empty. Not so when the panel went meanwhile.
  const QPointer<OperationsCenterPanel> alive(this);
  const QString reference =
      dialogs::Prompts::get_text(this, QStringLiteral("Klare Übergabe"),
                                 QStringLiteral("Fall-/Einsatz-/Projektreferenz"))
          .value_or(QString());
  if (!alive) return;
  const Json body{{"summary", summary->toStdString()},
                  {"target_role", role->toStdString()},
                  {"reference", reference.toStdString()},
                  {"sensitive", false}};
  change(kHandoffTitle, [body](link::RemoteControlClient& client) {
    return client.create_operations_handoff(body);
  });
}

// Sends only the id of the selected handoff; without a selection or an id there is no request.
void OperationsCenterPanel::accept_handoff() {
  const std::optional<Json> handoff = current_record(handoff_list_, handoffs_);
  if (!handoff) return;
  const std::optional<std::string> id = record_id(*handoff);
  if (!id) return;
  change(kHandoffTitle, [id = *id](link::RemoteControlClient& client) {
    return client.accept_operations_handoff(id);
  });
}

// Asks five questions one after another. Cancel at any of them drops the whole report, including
// the answers already given.
void OperationsCenterPanel::create_completion_report() {
  struct Question {
    const char* label;
    bool multiline;
  };
  QStringList answers;
  for (const Question& question :
       {Question{"Fallreferenz *", false}, Question{"Einsatzreferenz *", false},
        Question{"Projektreferenz *", false}, Question{"Ergebnis *", true},
        Question{"Nachweis-IDs/Links *", false}}) {
    const QString label = QString::fromUtf8(question.label);
    const std::optional<QString> answer =
        question.multiline ? dialogs::Prompts::get_multiline_text(this, kReportTitle, label)
                           : dialogs::Prompts::get_text(this, kReportTitle, label);
    if (!answer) return;
    answers.append(*answer);
  }
  // The answers are read by position: 0 case, 1 rescue, 2 project, 3 outcome, 4 evidence.
  // Reordering or inserting a question above means changing these indexes too.
  const Json body{{"references",
                   {{"case", answers[0].toStdString()},
                    {"rescue", answers[1].toStdString()},
                    {"project", answers[2].toStdString()}}},
                  {"outcome", answers[3].toStdString()},
                  {"evidence", text_list(answers[4], true)}};
  change(kReportTitle, [body](link::RemoteControlClient& client) {
    return client.create_operations_completion_report(body);
  });
}

}  // namespace kd::studio::views::campaigns
