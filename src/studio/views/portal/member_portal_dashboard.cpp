/*
 * Shows the signed-in member's portal workspace in four tabs and sends the member's changes to the
 * server. LoadAndChangePage does the fetching: the constructor hands it the member_portal() call,
 * and _show spreads the JSON it receives over the profile fields and the two tables. Saving,
 * sending and uploading each turn the current input into a plain value and pass it to change()
 * inside a lambda. The widgets are built once in the constructor, and fields_, keyed by the names
 * in PROFILE_KEYS, serves the profile data in both directions.
 */
#include "studio/views/portal/member_portal_dashboard.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "studio/dialogs/file_dialogs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::portal {

namespace {

using common::Cell;
using common::cell_text;
using common::column;
using common::json_member;
using common::list_member;
using common::RecordTable;
using kit::Json;

// _show relies on this mode too: a value the profile lacks has to come out as empty text, or the
// account's value would not be tried.
constexpr Cell kCell = Cell::EmptyWhenFalse;

// Paired with PROFILE_KEYS by index, so both arrays must keep the same order and length: index 4
// puts "PLZ" beside postal_code.
const char* const kProfileLabels[6] = {"Anzeigename", "E-Mail", "Telefon", "Straße", "PLZ", "Ort"};

// The row has no parent yet; the caller's addLayout() takes ownership of it. The trailing stretch
// takes the spare width, so the button stays on the left.
QHBoxLayout* button_row(QPushButton* button) {
  auto* row = new QHBoxLayout();
  row->addWidget(button);
  row->addStretch();
  return row;
}

}  // namespace

const char* const MemberPortalDashboard::PROFILE_KEYS[6] = {"display_name", "email",       "phone",
                                                            "street",       "postal_code", "city"};

MemberPortalDashboard::MemberPortalDashboard(QWidget* parent)
    : LoadAndChangePage(
          QStringLiteral("Portal"), "account",
          [](link::RemoteControlClient& client) { return client.member_portal(); }, parent) {
  build();
}

void MemberPortalDashboard::build() {
  setObjectName(QStringLiteral("portalPage"));
  auto* column_layout = new QVBoxLayout(this);
  column_layout->setContentsMargins(24, 20, 24, 20);
  column_layout->setSpacing(12);
  column_layout->addWidget(heading(
      QStringLiteral("Mein KavoDrell Portal · eigenes Profil, Beiträge, Anfragen und Dateien"),
      this));

  tabs_ = new QTabWidget(this);

  auto* profile_tab = new QWidget(tabs_);
  auto* profile_layout = new QVBoxLayout(profile_tab);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Every profile key gets its edit here, which _profile_request and _show depend on: they use
  // at(), which throws for a missing key.
  for (int index = 0; index < 6; ++index) {
    auto* edit = new QLineEdit(profile_tab);
    edit->setMaximumWidth(560);
    fields_[PROFILE_KEYS[index]] = edit;
    form->addRow(QString::fromUtf8(kProfileLabels[index]), edit);
  }
  profile_layout->addLayout(form);
  save_profile_ = new QPushButton(QStringLiteral("Eigenes Profil speichern"), profile_tab);
  save_profile_->setObjectName(QStringLiteral("PrimaryButton"));
  connect(save_profile_, &QPushButton::clicked, this, &MemberPortalDashboard::_save_profile);
  profile_layout->addLayout(button_row(save_profile_));
  profile_layout->addStretch();
  tabs_->addTab(profile_tab, QStringLiteral("Profil"));

  contributions_ = new RecordTable({column(QStringLiteral("Zeitraum"), "period", kCell),
                                    column(QStringLiteral("Status"), "status", kCell),
                                    column(QStringLiteral("Soll"), "amount_due", kCell),
                                    column(QStringLiteral("Bezahlt"), "amount_paid", kCell),
                                    column(QStringLiteral("Fällig"), "due_at", kCell)},
                                   tabs_);
  tabs_->addTab(contributions_, QStringLiteral("Beiträge"));

  auto* request_tab = new QWidget(tabs_);
  auto* request_layout = new QVBoxLayout(request_tab);
  subject_ = new QLineEdit(request_tab);
  subject_->setPlaceholderText(QStringLiteral("Betreff"));
  request_layout->addWidget(subject_);
  message_ = new QPlainTextEdit(request_tab);
  message_->setPlaceholderText(QStringLiteral("Nachricht oder Antrag"));
  request_layout->addWidget(message_, 1);
  send_ = new QPushButton(QStringLiteral("Anfrage senden"), request_tab);
  connect(send_, &QPushButton::clicked, this, &MemberPortalDashboard::_send_request);
  request_layout->addLayout(button_row(send_));
  tabs_->addTab(request_tab, QStringLiteral("Anfragen"));

  auto* files_tab = new QWidget(tabs_);
  auto* files_layout = new QVBoxLayout(files_tab);
  upload_ = new QPushButton(QStringLiteral("Datei sicher hochladen"), files_tab);
  connect(upload_, &QPushButton::clicked, this, &MemberPortalDashboard::_upload_file);
  files_layout->addLayout(button_row(upload_));
  files_ = new RecordTable({column(QStringLiteral("Datei"), "filename", kCell),
                            column(QStringLiteral("Größe"), "size", kCell),
                            column(QStringLiteral("Zeit"), "created_at", kCell)},
                           files_tab);
  files_layout->addWidget(files_, 1);
  tabs_->addTab(files_tab, QStringLiteral("Dateien"));
  column_layout->addWidget(tabs_, 1);

  refresh_ = new QPushButton(QStringLiteral("↻ Portal aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &MemberPortalDashboard::refresh);
  column_layout->addLayout(button_row(refresh_));
}

// Looks the key up without inserting it: an unknown key gives null, where operator[] would add an
// empty entry.
QLineEdit* MemberPortalDashboard::field(const std::string& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second;
}

// All six keys are sent whether or not they were edited: a cleared field goes out as "", and "
// Bonn " as "Bonn".
Json MemberPortalDashboard::_profile_request() const {
  Json profile = Json::object();
  for (const char* key : PROFILE_KEYS) {
    profile[key] = fields_.at(key)->text().trimmed().toStdString();
  }
  return profile;
}

Json MemberPortalDashboard::_support_request() const {
  return Json{{"type", "support"},
              {"subject", subject_->text().trimmed().toStdString()},
              {"message", message_->toPlainText().trimmed().toStdString()}};
}

void MemberPortalDashboard::_save_profile() {
  // The request is built in the capture, before change() runs, so the form is read here on the GUI
  // thread and the lambda touches no widget.
  change([profile = _profile_request()](link::RemoteControlClient& c) {
    return c.update_portal_profile(profile);
  });
}

void MemberPortalDashboard::_send_request() {
  change([request = _support_request()](link::RemoteControlClient& c) {
    return c.create_portal_request(request);
  });
}

void MemberPortalDashboard::_upload_file() {
  const QString file = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Portal-Datei auswählen"), QStringLiteral("Alle Dateien (*)"));
  // A cancelled file dialog gives an empty name, and nothing is sent.
  if (file.isEmpty()) return;
  change([path = std::filesystem::path(file.toStdString())](link::RemoteControlClient& c) {
    return c.upload_portal_file(path);
  });
}

// Replaces the text of all six fields, so typing that was not saved is lost whenever a workspace
// is shown.
void MemberPortalDashboard::_show(const Json& workspace) {
  const Json& profile = json_member(workspace, "profile");
  const Json& account = json_member(workspace, "account");
  for (const char* key : PROFILE_KEYS) {
    // The profile's value, else the account's, else nothing.
    QString text = cell_text(json_member(profile, key), kCell);
    // With an empty city in the profile and "Bonn" in the account the field shows "Bonn", and the
    // next save sends it as part of the profile.
    if (text.isEmpty()) text = cell_text(json_member(account, key), kCell);
    fields_.at(key)->setText(text);
  }
  contributions_->set_records(list_member(workspace, "contributions"));
  files_->set_records(list_member(workspace, "files"));
}

}  // namespace kd::studio::views::portal
