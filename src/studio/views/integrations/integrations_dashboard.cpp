/*
 * Shows the integration data in tabs described by a table, and creates accounts and webhooks
 * through forms. integration_tabs() pairs each tab with a path into the answer and with columns
 * that turn a record into text. refresh() fetches one answer and apply() spreads it over the
 * record tabs and the documentation. The create methods ask their form first and contact the
 * server only if it yields a request.
 */
#include "studio/views/integrations/integrations_dashboard.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/integrations/integration_dialogs.hpp"

namespace kd::studio::views::integrations {

namespace {

using common::Cell;
using common::Column;
using kit::Json;

// Fixes the cell mode for this page's plain columns, so the tab table below gives just header and
// key.
Column column(const QString& header, std::string key) {
  return common::column(header, std::move(key), Cell::EmptyWhenFalse);
}

// Joins a list member into one cell: ["status.read", "events.write"] under "scopes" reads
// "status.read, events.write". The lambda keeps its own copy of the path, "/scopes" here, because
// the parameter is gone by the time cells are made.
Column joined_column(const QString& header, std::string key) {
  return Column{header, [key = "/" + key](const Json& record) {
                  QStringList parts;
                  for (const Json& entry : common::list_at(record, key)) {
                    parts.append(common::cell_text(entry));
                  }
                  return parts.join(QStringLiteral(", "));
                }};
}

Column dash_column(const QString& header, std::string key) {
  return Column{header, [key = "/" + key](const Json& record) {
                  // The finished text is tested, not the JSON value, so whatever the cell mode
                  // leaves blank ends as a dash, for example an account without an expiry.
                  const QString text =
                      common::cell_text(common::value_at(record, key), Cell::EmptyWhenFalse);
                  return text.isEmpty() ? QStringLiteral("-") : text;
                }};
}

// Goes by kit::truthy and not by a check for a boolean type; the cell reads "ja" or "nein" and is
// never blank.
Column yes_no_column(const QString& header, std::string key) {
  return Column{header, [key = "/" + key](const Json& record) {
                  return kit::truthy(common::value_at(record, key)) ? QStringLiteral("ja")
                                                                    : QStringLiteral("nein");
                }};
}

// Each entry is a title, the place of its list in the answer, and its columns. List paths carry
// their leading slash here, while column keys are bare names that get it in the column helpers.
// Both must match the member names in the server's answer, as nothing else ties them together.
std::vector<common::RecordTab> integration_tabs() {
  return {
      {QStringLiteral("Technische Konten"),
       "/accounts",
       {column(QStringLiteral("Name"), "name"), joined_column(QStringLiteral("Scopes"), "scopes"),
        column(QStringLiteral("Token-Hinweis"), "token_hint"),
        dash_column(QStringLiteral("Ablauf"), "expires_at"),
        column(QStringLiteral("Limit/min"), "rate_limit_per_minute"),
        dash_column(QStringLiteral("Letzte Nutzung"), "last_used_at")}},
      {QStringLiteral("Webhooks"),
       "/webhooks",
       {column(QStringLiteral("Name"), "name"), column(QStringLiteral("URL"), "url"),
        joined_column(QStringLiteral("Ereignisse"), "events"),
        yes_no_column(QStringLiteral("Sandbox"), "sandbox"),
        yes_no_column(QStringLiteral("Aktiv"), "active")}},
      {QStringLiteral("Protokoll"),
       "/logs",
       {column(QStringLiteral("Zeit"), "at"),
        column(QStringLiteral("Integration"), "integration_id"),
        column(QStringLiteral("Aktion"), "action"), column(QStringLiteral("Ergebnis"), "result"),
        column(QStringLiteral("Akteur"), "actor")}},
  };
}

}  // namespace

IntegrationsDashboard::IntegrationsDashboard(Key key, QWidget* parent)
    : RemoteWorkspace(key, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new common::PageHeader(QStringLiteral("🔌 API- & Integrationscenter"),
                             {{QStringLiteral("Technisches Konto"), [this] { create_account(); }},
                              {QStringLiteral("Sandbox-Webhook"), [this] { create_webhook(); }},
                              {QStringLiteral("↻ Aktualisieren"), [this] { refresh(); }}},
                             this));
  layout->addWidget(common::plain_label(
      QStringLiteral("Versionierte API, Scopes, Ablauf, Widerruf, Rate-Limits und "
                     "nachvollziehbare Integrationsprotokolle."),
      this));
  tabs_ = new common::RecordTabs(integration_tabs(), this);
  // This tab is not part of integration_tabs(), so tabs_->fill() has no column description for it
  // and apply() writes its text separately.
  documentation_ = new QPlainTextEdit(tabs_);
  documentation_->setReadOnly(true);
  tabs_->addTab(documentation_, QStringLiteral("API-Dokumentation"));
  layout->addWidget(tabs_, 1);
}

// One call brings the data for all tabs, so accounts, webhooks, log and documentation come from
// the same answer.
void IntegrationsDashboard::refresh() {
  load_remote([](link::RemoteControlClient& client) { return client.integration_workspace(); },
              [this](const Json& answer) { apply(answer); });
}

void IntegrationsDashboard::apply(const Json& payload) {
  tabs_->fill(payload);
  // A null documentation is replaced by an empty object, so record_line() gets a non-null value
  // and the text of an earlier load is still overwritten.
  const Json& documentation = common::value_at(payload, "/documentation");
  documentation_->setPlainText(
      common::record_line(documentation.is_null() ? Json::object() : documentation));
}

// Uses run_remote() with its own answer handler because the token has to be read from the answer;
// the reload is therefore started by hand at the end.
void IntegrationsDashboard::create_account() {
  std::optional<Json> request = common::ask_form<AccountDialog>(this);
  if (!request) return;
  // The request moves into the lambda, which then owns it and does not depend on this function's
  // local variable.
  run_remote(
      [request = std::move(*request)](link::RemoteControlClient& client) {
        return client.create_integration_account(request);
      },
      [this](const Json& answer) {
        // Shown once, then gone: the token goes into no member, log line or file.
        const Json& token = common::value_at(answer, "/token");
        // An answer without a token still opens the box, with a notice in place of the token, and
        // the page reloads in both cases.
        const QString text = common::cell_text(token, Cell::EmptyWhenFalse);
        // Taken before the box opens: a QPointer turns null when its object is destroyed, whereas
        // a bare this would give no sign of it.
        const QPointer<IntegrationsDashboard> alive(this);
        dialogs::MessageBoxes::information(
            this, QStringLiteral("Zugriffsschluessel – nur jetzt sichtbar"),
            text.isEmpty() ? QStringLiteral("Kein Token erhalten.") : text);
        // The page may have gone with the box.
        if (alive) refresh();
      });
}

// The answer holds nothing this page has to show, so change_remote() gets a fixed success text
// where create_account() passes a handler.
void IntegrationsDashboard::create_webhook() {
  if (std::optional<Json> request = common::ask_form<WebhookDialog>(this)) {
    change_remote(
        [request = std::move(*request)](link::RemoteControlClient& client) {
          return client.save_integration_webhook(request);
        },
        QStringLiteral("Sandbox-Webhook gespeichert."));
  }
}

}  // namespace kd::studio::views::integrations
