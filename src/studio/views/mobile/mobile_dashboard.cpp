/*
 * Turns the server's mobile workspace into a device table with a summary line, and works out the
 * address at which the companion opens. The constructor gives the base page the call that fetches
 * the workspace, and _show draws the answer. Signing off goes through the base page's change with
 * the id of the selected row. Opening the companion needs no server call: the stored setting or
 * the built-in default passes through companion_url, and only an address that it accepts reaches
 * the browser.
 */
#include "studio/views/mobile/mobile_dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <string>

#include "core/logging/logger.hpp"
#include "core/settings/settings_service.hpp"
#include "link/remote_config.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::mobile {

namespace {

using common::cell_text;
using common::column;
using common::json_member;
using common::list_member;
using common::RecordTable;
using kit::Json;

// The cell goes by truthiness rather than by a strict true, so a null or false value reads "Aus".
common::Column push_column() {
  return common::Column{QStringLiteral("Push"), [](const Json& device) {
                          return kit::truthy(json_member(device, "push_enabled"))
                                     ? QStringLiteral("Aktiv")
                                     : QStringLiteral("Aus");
                        }};
}

// "22:00–07:00" while quiet hours are on, else "Aus".
common::Column quiet_hours_column() {
  return common::Column{QStringLiteral("Ruhezeit"), [](const Json& device) {
                          const Json& quiet = json_member(device, "quiet_hours");
                          // The switch is tested before the times, so a start and end still stored
                          // on a device with quiet hours off are not shown.
                          if (!kit::truthy(json_member(quiet, "enabled"))) {
                            return QStringLiteral("Aus");
                          }
                          return cell_text(json_member(quiet, "start")) + QStringLiteral("–") +
                                 cell_text(json_member(quiet, "end"));
                        }};
}

}  // namespace

MobileDashboard::MobileDashboard(QWidget* parent)
    : LoadAndChangePage(
          QStringLiteral("KavoDrell Mobil"), "devices",
          [](link::RemoteControlClient& client) { return client.mobile_workspace(); }, parent) {
  build();
}

void MobileDashboard::build() {
  setObjectName(QStringLiteral("mobilePage"));
  auto* column_layout = new QVBoxLayout(this);
  column_layout->setContentsMargins(24, 20, 24, 20);
  column_layout->setSpacing(12);
  column_layout->addWidget(heading(
      QStringLiteral("KavoDrell Mobil · PWA, Offline-Erfassung und Geräteverwaltung"), this));
  QLabel* hint = common::plain_label(
      QStringLiteral("Die Begleitansicht öffnet sich im Browser und kann auf Android, iOS und "
                     "Desktop installiert werden.\nAufgaben, Einsatznotizen, Chat-Nachrichten und "
                     "Medien werden offline vorgemerkt und konfliktgeprüft synchronisiert."),
      this);
  hint->setWordWrap(true);
  column_layout->addWidget(hint);

  auto* buttons = new QHBoxLayout();
  open_ = new QPushButton(QStringLiteral("📱 Mobile Begleitansicht öffnen"), this);
  open_->setObjectName(QStringLiteral("PrimaryButton"));
  connect(open_, &QPushButton::clicked, this, &MobileDashboard::_open_companion);
  refresh_ = new QPushButton(QStringLiteral("↻ Geräte aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &MobileDashboard::refresh);
  sign_off_ = new QPushButton(QStringLiteral("Gerät abmelden"), this);
  connect(sign_off_, &QPushButton::clicked, this, &MobileDashboard::_sign_off);
  for (QPushButton* button : {open_, refresh_, sign_off_}) buttons->addWidget(button);
  // The stretch after the last button takes the free width and keeps the three together on the
  // left.
  buttons->addStretch();
  column_layout->addLayout(buttons);

  devices_ = new RecordTable(
      {column(QStringLiteral("Gerät"), "name"), column(QStringLiteral("Plattform"), "platform"),
       push_column(), quiet_hours_column(), column(QStringLiteral("Zuletzt aktiv"), "last_seen_at"),
       column(QStringLiteral("ID"), "id")},
      this);
  // The stretch factor of 1 gives the table all spare height, while the texts and buttons keep
  // their own.
  column_layout->addWidget(devices_, 1);

  // Empty until _show fills it, so no count stands here before the first workspace has arrived.
  summary_ = common::plain_label(QString(), this);
  column_layout->addWidget(summary_);
}

QString MobileDashboard::default_base_url() {
  // The length is passed along because the constant is read as data and size, without relying on a
  // terminating null.
  const QUrl control(QString::fromUtf8(link::DEFAULT_CONTROL_URL.data(),
                                       static_cast<qsizetype>(link::DEFAULT_CONTROL_URL.size())));
  // Scheme, host and port remain. With the path removed there is no trailing slash either, so
  // companion_url ends up with exactly "/mobile/" as the path.
  return control
      .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString();
}

QString MobileDashboard::base_url() {
  try {
    const std::optional<std::string> stored =
        core::settings::SettingsService::value(kSettingCategory, kSettingKey);
    // A setting made only of spaces counts as not set and gives the default; any other value is
    // returned trimmed but unchecked, as companion_url does the checking.
    if (stored && !QString::fromStdString(*stored).trimmed().isEmpty()) {
      return QString::fromStdString(*stored).trimmed();
    }
  } catch (const std::exception& error) {
    // An unreadable settings table leaves the deployment's default.
    core::Logger::warning(std::string("Die Adresse der mobilen Begleitansicht konnte nicht "
                                      "gelesen werden: ") +
                          error.what());
  }
  return default_base_url();
}

std::optional<QUrl> MobileDashboard::companion_url(const QString& base) {
  const QUrl url(base, QUrl::StrictMode);
  // QUrl gives the scheme in lower case, so "HTTPS" passes too. A bare "?" or "#" at the end
  // already counts as a query or fragment and is refused.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return std::nullopt;
  }
  // Trailing slashes go first so that none is doubled: "/app//" becomes "/app" and then
  // "/app/mobile/", while "/" and an empty path both give "/mobile/".
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  // Working on a copy keeps the host and any port of the base; only the path changes.
  QUrl companion = url;
  companion.setPath(path + QStringLiteral("/mobile/"));
  return companion;
}

void MobileDashboard::_open_companion() {
  // The setting is read anew on each click, so a changed address holds from the next click without
  // rebuilding the page.
  const std::optional<QUrl> url = companion_url(base_url());
  if (!url) {
    dialogs::MessageBoxes::warning(
        this, title(),
        QStringLiteral("Die mobile Begleitansicht öffnet sich nur über eine gesicherte "
                       "https-Adresse. Bitte die Adresse der Begleitansicht in den Einstellungen "
                       "prüfen."));
    return;
  }
  // Without a browser nothing opens, and nothing is reported.
  dialogs::SystemBrowser::open_url(*url);
}

void MobileDashboard::_sign_off() {
  // With no row selected there is no record, and the click does nothing.
  const std::optional<kit::Json> device = devices_->selected_record();
  if (!device) return;
  // The id is copied into the closure, which therefore needs neither the table nor the local
  // record when it runs; a reload may have replaced the rows by then.
  change([id = common::id_text(json_member(*device, "id"))](link::RemoteControlClient& c) {
    return c.remove_mobile_device(id);
  });
}

void MobileDashboard::_show(const Json& workspace) {
  // The records are only counted, while the devices fill the table and are counted too: 3 devices
  // and 12 records read "3 Gerät(e) · 12 mobile Offline-Datensätze".
  const Json& devices = list_member(workspace, "devices");
  devices_->set_records(devices);
  summary_->setText(QStringLiteral("%1 Gerät(e) · %2 mobile Offline-Datensätze")
                        .arg(devices.size())
                        .arg(list_member(workspace, "records").size()));
}

}  // namespace kd::studio::views::mobile
