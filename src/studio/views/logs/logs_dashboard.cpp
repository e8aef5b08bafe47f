/*
 * Shows the audit log in one table under a row of filters. Opening the page and pressing the
 * button both lead to refresh(), which copies the filter values and hands the request to flow_.
 * The answer comes back to show(), a failure to the handler set in the constructor. Both end by
 * replacing the loading text in the status line, which is the one place where the page reports.
 */
#include "studio/views/logs/logs_dashboard.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::logs {

namespace {

using common::Cell;
using common::Column;
using kit::Json;

// Plain text columns of this page share one cell mode; the time column is built separately because
// it reshapes its text.
Column column(const QString& header, std::string key) {
  return common::column(header, std::move(key), Cell::EmptyWhenFalse);
}

// Date and time to the second: fractions and zone fall away.
Column time_column() {
  // The cut at 19 is 10 characters of date, 1 space and 8 characters of time. Swapping the T for a
  // space keeps the length, and a shorter text stays whole.
  return Column{QStringLiteral("Zeit"), [](const Json& entry) {
                  return common::cell_text(common::value_at(entry, "/timestamp"),
                                           Cell::EmptyWhenFalse)
                      .replace(QLatin1Char('T'), QLatin1Char(' '))
                      .left(19);
                }};
}

}  // namespace

LogsDashboard::LogsDashboard(QWidget* parent)
    : main_window::StudioPage(parent), flow_(this, QStringLiteral("Aktivitätsprotokoll")) {
  auto* layout = new QVBoxLayout(this);
  QLabel* title = common::heading(QStringLiteral("📜 Aktivitätsprotokoll"), this);
  title->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 800;"));
  layout->addWidget(title);
  QLabel* hint = common::plain_label(
      QStringLiteral("Für Administration und Moderation: Wer hat wann welche Studio- oder "
                     "Serveraktion ausgeführt?"),
      this);
  hint->setObjectName(QStringLiteral("KDPageSubtitle"));
  layout->addWidget(hint);

  auto* filters = new QHBoxLayout();
  // Named apart from "search": a navigation context only opens this page.
  user_ = new QLineEdit(this);
  user_->setObjectName(QStringLiteral("user_filter"));
  user_->setPlaceholderText(QStringLiteral("Benutzer filtern"));
  filters->addWidget(user_);
  action_ = new QLineEdit(this);
  action_->setObjectName(QStringLiteral("action_filter"));
  action_->setPlaceholderText(QStringLiteral("Aktion filtern"));
  filters->addWidget(action_);
  result_ = new QComboBox(this);
  // The second argument is the item's data, which refresh() sends in place of the label:
  // "Fehlgeschlagen" goes out as "failed". Labels can be reworded freely, but the data must stay
  // what the server expects.
  result_->addItem(QStringLiteral("Alle Ergebnisse"), QString());
  result_->addItem(QStringLiteral("Erfolgreich"), QStringLiteral("completed"));
  result_->addItem(QStringLiteral("Fehlgeschlagen"), QStringLiteral("failed"));
  filters->addWidget(result_);
  refresh_button_ = new QPushButton(QStringLiteral("Aktualisieren"), this);
  connect(refresh_button_, &QPushButton::clicked, this, &LogsDashboard::refresh);
  filters->addWidget(refresh_button_);
  layout->addLayout(filters);

  status_ = common::plain_label(QString(), this);
  layout->addWidget(status_);
  table_ = new common::RecordTable(
      {time_column(), column(QStringLiteral("Benutzer"), "username"),
       column(QStringLiteral("Rolle"), "role"), column(QStringLiteral("Aktion"), "action"),
       column(QStringLiteral("Ergebnis"), "result"), column(QStringLiteral("Details"), "detail")},
      this);
  layout->addWidget(table_, 1);
  // Has to follow the creation of the button, since the flow is given the pointer itself.
  flow_.add_button(refresh_button_);
  // A load that fails says why in the status line; the table keeps its rows.
  flow_.set_offline([](const QString&) { return Json(); },
                    [this](const QString& error, const Json&) {
                      // Overwrites the loading text set by refresh(), which would otherwise stay
                      // after a failed load.
                      status_->setText(QStringLiteral("Protokoll nicht verfügbar: ") + error);
                    });
}

// Shuts the flow down while the child widgets still exist. Its handlers write to status_ and
// table_, which the QWidget base destroys only after this body and the members are done.
LogsDashboard::~LogsDashboard() { flow_.shutdown(); }

void LogsDashboard::refresh() {
  // Set before the load starts, so the outcome replaces this text and not the other way round.
  status_->setText(QStringLiteral("Aktivitäten werden geladen …"));
  // Read here, on the GUI thread; the worker only gets the values.
  flow_.load(
      [username = user_->text().trimmed().toStdString(),
       action = action_->text().trimmed().toStdString(),
       result =
           result_->currentData().toString().toStdString()](link::RemoteControlClient& client) {
        // The result filter comes from the item data, while both text filters arrive trimmed, so
        // one holding only spaces acts like one left blank.
        return client.audit_entries(username, action, result);
      },
      [this](const Json& answer) { show(answer); });
}

// Replaces the rows as a whole. The count is read from the table after they are set, so the status
// line gives the number of records the table holds.
void LogsDashboard::show(const Json& answer) {
  table_->set_records(common::list_at(answer, "/entries"));
  status_->setText(QString::number(table_->record_count()) +
                   QStringLiteral(" Aktivität(en) angezeigt."));
}

}  // namespace kd::studio::views::logs
