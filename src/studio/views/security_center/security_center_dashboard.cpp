/*
 * Turns one server answer into a gate line and five tables, and sends the bodies of two forms back
 * to the server. refresh() asks for the workspace through load_remote(), whose second function
 * hands the answer to apply(), and apply() fills the gate label and the tabs. security_tabs()
 * describes the tables as data: a title, a path into the answer, the columns and, where the rows
 * are not a plain list under that path, a function that builds them.
 */
#include "studio/views/security_center/security_center_dashboard.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/security_center/security_dialogs.hpp"

namespace kd::studio::views::security_center {

namespace {

using common::Cell;
using common::Column;
using kit::Json;

// Shared by column() and the count of persons, so that both kinds of cell blank out the same
// values.
constexpr Cell kRule = Cell::EmptyWhenFalse;

Column column(const QString& header, std::string key) {
  return common::column(header, std::move(key), kRule);
}

// A column of two words by the truth of a flag.
Column flag_column(const QString& header, std::string key, const char* yes, const char* no) {
  // A false flag gets a word here where column() would leave the cell empty: "configured" false
  // reads "nein". The lambda keeps the two pointers and not their text, so pass string literals or
  // other text that outlives the table.
  return Column{
      header, [key = std::move(key), yes, no](const Json& record) {
        return QString::fromUtf8(kit::truthy(common::value_at(record, "/" + key)) ? yes : no);
      }};
}

// One row per category, in the answer's order.
std::vector<Json> retention_rows(const Json& answer) {
  std::vector<Json> rows;
  const Json& retention = common::value_at(answer, "/retention");
  // Anything but an object gives no rows, and so an empty table.
  if (!retention.is_object()) return rows;
  rows.reserve(retention.size());
  for (auto entry = retention.begin(); entry != retention.end(); ++entry) {
    // A member "logs" holding days 30 and a legal basis becomes a row with category "logs", days
    // 30 and that basis, which is the flat shape the columns read.
    rows.push_back({{"category", entry.key()},
                    {"days", common::value_at(*entry, "/days")},
                    {"legal_basis", common::value_at(*entry, "/legal_basis")}});
  }
  return rows;
}

// The row functions take the whole answer, not the part under the tab's path, so they look up
// their own member. Retention needs one because its categories are the keys of an object.
std::vector<common::RecordTab> security_tabs() {
  return {
      {QStringLiteral("Betroffenenrechte"),
       "/privacy_requests",
       {column(QStringLiteral("Zeit"), "created_at"), column(QStringLiteral("Art"), "type"),
        column(QStringLiteral("Person"), "subject"), column(QStringLiteral("Status"), "status"),
        column(QStringLiteral("Erfasst von"), "created_by")}},
      {QStringLiteral("Aufbewahrung"),
       "/retention",
       {column(QStringLiteral("Kategorie"), "category"), column(QStringLiteral("Tage"), "days"),
        column(QStringLiteral("Rechtsgrund/Zweck"), "legal_basis")},
       retention_rows},
      {QStringLiteral("Geheimnisse"),
       "/secret_inventory",
       {column(QStringLiteral("Geheimnis"), "name"),
        flag_column(QStringLiteral("Konfiguriert"), "configured", "ja", "nein"),
        column(QStringLiteral("Hinweis"), "hint"),
        flag_column(QStringLiteral("Wert sichtbar"), "value_exposed", "WARNUNG", "NEIN")}},
      {QStringLiteral("Rollen-Rezertifizierung"),
       "/recertifications",
       {column(QStringLiteral("Kampagne"), "name"), column(QStringLiteral("Faellig"), "due_date"),
        column(QStringLiteral("Status"), "status"),
        Column{QStringLiteral("Personen"),
               [](const Json& campaign) {
                 const Json& subjects = common::value_at(campaign, "/subjects");
                 // Three subjects show "3"; a campaign without a list counts as 0, which kRule
                 // shows as an empty cell.
                 const std::size_t count = subjects.is_array() ? subjects.size() : 0;
                 return common::cell_text(Json(count), kRule);
               }},
        column(QStringLiteral("Erstellt"), "created_at")}},
      // Always one row, also when the answer lacks the chain.
      {QStringLiteral("Audit-Integritaet"),
       "/audit_chain",
       {column(QStringLiteral("Kette gueltig"), "valid"),
        column(QStringLiteral("Eintraege"), "entries"),
        column(QStringLiteral("HMAC-versiegelt"), "sealed"),
        column(QStringLiteral("Fehler"), "error")},
       [](const Json& answer) {
         return std::vector<Json>{common::value_at(answer, "/audit_chain")};
       }},
  };
}

}  // namespace

SecurityCenterDashboard::SecurityCenterDashboard(Key key, QWidget* parent)
    : RemoteWorkspace(key, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new common::PageHeader(QStringLiteral("🛡 Datenschutz & Sicherheit"),
                             {{QStringLiteral("Datenschutzanfrage"), [this] { create_privacy(); }},
                              {QStringLiteral("Externe Pruefung"), [this] { attest_review(); }},
                              {QStringLiteral("↻ Pruefen"), [this] { refresh(); }}},
                             this));
  // Empty until apply() has the first answer; the constructor asks the server for nothing.
  gate_ = common::gate_label(QString(), false, this);
  layout->addWidget(gate_);
  tabs_ = new common::RecordTabs(security_tabs(), this);
  layout->addWidget(tabs_, 1);
}

void SecurityCenterDashboard::refresh() {
  // The request function captures nothing of the page and works with the client alone; widgets are
  // touched just in the function that takes the answer.
  load_remote([](link::RemoteControlClient& client) { return client.security_workspace(); },
              [this](const Json& answer) { apply(answer); });
}

// Gate and tables are filled from the same answer, so they can't show two different states of the
// server.
void SecurityCenterDashboard::apply(const Json& payload) {
  gate_->setText(common::gate_line(common::value_at(payload, "/gate"),
                                   QStringLiteral("✅ PRODUKTIONS-GATE BEREIT"),
                                   QStringLiteral("⚠ EXTERNE PRUEFUNG/RESTPUNKTE OFFEN")));
  tabs_->fill(payload);
}

void SecurityCenterDashboard::create_privacy() {
  if (std::optional<Json> body = common::ask_form<PrivacyDialog>(this)) {
    // The body is moved into the request function, which then needs neither the closed dialog nor
    // this page. A form that gives no body sends nothing.
    change_remote(
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.create_privacy_request(body);
        },
        QStringLiteral("Datenschutzanfrage revisionssicher erfasst."));
  }
}

void SecurityCenterDashboard::attest_review() {
  if (std::optional<Json> body = common::ask_form<ReviewDialog>(this)) {
    // Takes the same path as create_privacy(), with the review's body and its own success text.
    change_remote(
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.attest_external_review(body);
        },
        QStringLiteral("Externe Pruefung dokumentiert."));
  }
}

}  // namespace kd::studio::views::security_center
