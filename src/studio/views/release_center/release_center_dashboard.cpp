/*
 * Shows the server's release workspace and sends the changes started from the header's buttons.
 * refresh() asks for the whole workspace in one request and hands the answer to apply(), which
 * keeps it in payload_ and fills the gate line and the tables. The distribution dialog and the
 * diagnostics copy later read that kept answer without asking the server again. The three
 * recording actions open a form and send its body only if the form yields one. The distribution
 * configuration takes a stricter path under the name kDistribution, so that an edit does not start
 * from values about to be replaced.
 */
#include "studio/views/release_center/release_center_dashboard.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/release_center/release_dialogs.hpp"

namespace kd::studio::views::release_center {

namespace {

using common::column;
using common::prefix_column;
using kit::Json;

// The record the distribution dialog edits and its save is named for.
const QString kDistribution = QStringLiteral("distribution_config");

// An entry holds the tab's title, the path of its list in the workspace answer and its columns,
// each a heading with the record key it reads. Headings can be reworded freely; paths and keys
// have to match the server's answer.
std::vector<common::RecordTab> release_tabs() {
  return {
      {QStringLiteral("Versionen"),
       "/components",
       {column(QStringLiteral("Komponente"), "name"), column(QStringLiteral("Version"), "version"),
        column(QStringLiteral("Kanal"), "channel"),
        column(QStringLiteral("Gemeldet"), "reported_at")}},
      {QStringLiteral("Rollenabnahme"),
       "/acceptances",
       {column(QStringLiteral("Rolle"), "role"), column(QStringLiteral("Abgenommen"), "accepted"),
        column(QStringLiteral("Entschieden von"), "decided_by"),
        column(QStringLiteral("Zeit"), "decided_at")}},
      {QStringLiteral("RC-Pruefungen"),
       "/review_checks",
       {column(QStringLiteral("Pruefung"), "name"), column(QStringLiteral("Bestanden"), "passed"),
        prefix_column(QStringLiteral("Nachweis"), "evidence_fingerprint", 12),
        column(QStringLiteral("Zeit"), "recorded_at")}},
      {QStringLiteral("Blocker"),
       "/blockers",
       {column(QStringLiteral("Titel"), "title"), column(QStringLiteral("Erledigt"), "resolved"),
        column(QStringLiteral("Notiz"), "note"), column(QStringLiteral("Zeit"), "updated_at")}},
      {QStringLiteral("Handbuecher"),
       "/handbooks",
       {column(QStringLiteral("Handbuch"), "name"), column(QStringLiteral("Bytes"), "bytes"),
        prefix_column(QStringLiteral("SHA-256"), "sha256", 16)}},
      {QStringLiteral("Distribution"),
       "/packages",
       {column(QStringLiteral("Version"), "version"), column(QStringLiteral("Paket"), "artifact"),
        column(QStringLiteral("Kanal"), "channel"), column(QStringLiteral("Status"), "state"),
        column(QStringLiteral("Bytes"), "bytes"),
        prefix_column(QStringLiteral("SHA-256"), "sha256", 16)}},
      {QStringLiteral("Geraete"),
       "/devices",
       {column(QStringLiteral("Geraet"), "name"), column(QStringLiteral("Plattform"), "platform"),
        column(QStringLiteral("Installiert"), "installed_version"),
        column(QStringLiteral("Ziel"), "target_version"),
        column(QStringLiteral("Kanal"), "channel"), column(QStringLiteral("Status"), "status")}},
  };
}

}  // namespace

ReleaseCenterDashboard::ReleaseCenterDashboard(Key key, QWidget* parent)
    : RemoteWorkspace(key, parent) {
  // This local hides the column() helper inside the constructor, which is one reason to keep the
  // table columns in release_tabs().
  auto* column = new QVBoxLayout(this);
  // The order of the buttons matters: the distribution button is picked by its index below.
  // Counted from 0, "Discord-Downloads" is number 3, so a button inserted before it means changing
  // that index too.
  auto* header = new common::PageHeader(
      QStringLiteral("🚀 Release & Administration"),
      {{QStringLiteral("Rollenabnahme"), [this] { acceptance(); }},
       {QStringLiteral("RC-Pruefung"), [this] { review(); }},
       {QStringLiteral("Update-Paket"), [this] { register_package(); }},
       {QStringLiteral("Discord-Downloads"), [this] { configure_distribution(); }},
       {QStringLiteral("Diagnose kopieren"), [this] { copy_diagnostics(); }},
       {QStringLiteral("↻ Aktualisieren"), [this] { refresh(); }}},
      this);
  column->addWidget(header);
  // Before the first answer the dialog would show, and save, the defaults over the stored
  // configuration; while a save of it is on its way, what it replaces.
  distribution_button_ = header->buttons()[3];
  // The name given here has to be the one that may_open() and change_of() use in
  // configure_distribution(), or the button would follow a different record than the one being
  // saved.
  flow().add_form_button(distribution_button_, {}, [] { return kDistribution; });
  // The reload after a saved configuration, with its success text while it runs.
  flow().set_reload([this] {
    // The reload starts first because the message box waits for the user. The text is taken out of
    // saved_text_ before the box opens, so another reload during that wait finds it empty and
    // shows no second box. With no text waiting, this is a plain refresh.
    refresh();
    if (!saved_text_.isEmpty()) {
      dialogs::MessageBoxes::information(this, QStringLiteral("KavoDrell"),
                                         std::exchange(saved_text_, QString()));
    }
  });
  gate_ = common::gate_label(QStringLiteral("Noch nicht geladen"), true, this);
  column->addWidget(gate_);
  tabs_ = new common::RecordTabs(release_tabs(), this);
  column->addWidget(tabs_, 1);
}

void ReleaseCenterDashboard::refresh() {
  load_remote([](link::RemoteControlClient& client) { return client.release_workspace(); },
              [this](const Json& answer) { apply(answer); });
}

// The answer is kept before anything is shown, because configure_distribution() and
// copy_diagnostics() work from payload_ long after this call has ended. A new answer replaces the
// old one whole; nothing is merged.
void ReleaseCenterDashboard::apply(const Json& payload) {
  payload_ = payload;
  gate_->setText(common::gate_line(common::value_at(payload_, "/gate"),
                                   QStringLiteral("✅ KAVODRELL ONE PRODUKTIONSGATE BEREIT"),
                                   QStringLiteral("⚠ PRODUKTIVE ABNAHME NOCH NICHT VOLLSTAENDIG")));
  tabs_->fill(payload_);
}

void ReleaseCenterDashboard::acceptance() {
  // No body means the form was not completed, and then nothing is sent.
  if (std::optional<Json> body = common::ask_form<AcceptanceDialog>(this)) {
    // The request owns its body: it is moved into the lambda, so it does not depend on this
    // method's locals if it runs after the method has returned.
    change_remote(
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.record_release_acceptance(body);
        },
        QStringLiteral("Rollenabnahme gespeichert."));
  }
}

void ReleaseCenterDashboard::review() {
  if (std::optional<Json> body = common::ask_form<ReviewDialog>(this)) {
    change_remote(
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.record_release_review(body);
        },
        QStringLiteral("RC-Pruefung gespeichert."));
  }
}

// Takes the same path as acceptance() and review(): the form's payload() is the body, and the text
// is the success message for the change.
void ReleaseCenterDashboard::register_package() {
  if (std::optional<Json> body = common::ask_form<PackageDialog>(this)) {
    change_remote(
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.register_distribution_package(body);
        },
        QStringLiteral("Update-Paket registriert."));
  }
}

void ReleaseCenterDashboard::configure_distribution() {
  // Asked here as well as at the button, since this method is public and can be called without a
  // click.
  if (!flow().may_open(kDistribution)) return;
  if (std::optional<Json> body = common::ask_form<DistributionConfigDialog>(
          common::value_at(payload_, "/distribution_config"), this)) {
    // Named for the configuration: the dialog stays closed, and a load sent before the answer
    // runs again, until the reload after it shows what is stored.
    flow().change_of(
        kDistribution,
        [body = std::move(*body)](link::RemoteControlClient& client) {
          return client.update_distribution_config(body);
        },
        [this](const Json&) {
          // Only leaves the text behind; the reload set in the constructor shows it, so the
          // message comes with the fresh configuration already requested.
          saved_text_ = QStringLiteral("Discord-Downloads und Programme gespeichert.");
        });
  }
}

void ReleaseCenterDashboard::copy_diagnostics() {
  // A missing diagnostics entry reads as null and would be copied as the word "null"; the empty
  // object keeps the clipboard text a JSON object.
  const Json& diagnostics = common::value_at(payload_, "/diagnostics");
  dialogs::Clipboard::set_text(
      common::pretty_json(diagnostics.is_null() ? Json::object() : diagnostics));
}

}  // namespace kd::studio::views::release_center
