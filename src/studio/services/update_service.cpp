/*
 * Checks the server for a newer studio version, offers it in a dialog and saves the installer once
 * its digest and signature status have passed. check_async fetches the descriptor on a pool
 * thread, has reports_newer_update judge it and hands the result to the service's thread as
 * signals. UpdateDialog takes a descriptor, runs download_verified on a pool of its own and ends
 * in finish_download on its own thread. Both classes shut their pool down in the destructor, since
 * the workers hold a plain pointer to their object.
 */
#include "studio/services/update_service.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <exception>

#include "core/application/app_info.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/http.hpp"
#include "kit/text.hpp"
#include "link/remote_client.hpp"
#include "link/remote_config.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::services {

namespace fs = std::filesystem;

namespace {

constexpr const char* DEFAULT_NOTE = "Stabilitäts-, Sicherheits- und Funktionsaktualisierung.";

// A missing key, a value of another type and a descriptor that is no object all give the empty
// text, which the callers treat as not given.
std::string text_member(const kit::Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Accepts lower case only, so the caller has to lower the text first.
bool is_hex_digest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isdigit(c) != 0 || (c >= 'a' && c <= 'f');
         });
}

// Numbers held as digit texts without leading zeros: shorter is smaller, else by characters.
int compare_number(const std::string& a, const std::string& b) {
  // "9" against "10" is decided by length alone and gives -1, where comparing characters would put
  // "9" above. This holds only without leading zeros, which version_numbers strips.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Everything that is no digit merely separates, so digits in a suffix count as well:
// "v1.02.0-beta3" gives 1, 2, 0, 3.
std::vector<std::string> version_numbers(std::string_view version) {
  std::vector<std::string> numbers;
  std::size_t i = 0;
  while (i < version.size() && numbers.size() < 4) {
    if (std::isdigit(static_cast<unsigned char>(version[i])) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < version.size() && std::isdigit(static_cast<unsigned char>(version[end])) != 0) {
      ++end;
    }
    std::string_view run = version.substr(i, end - i);
    const std::size_t first = run.find_first_not_of('0');
    // A run of zeros only would become empty when stripped, so it is kept as one "0".
    numbers.emplace_back(first == std::string_view::npos ? std::string("0")
                                                         : std::string(run.substr(first)));
    i = end;
  }
  if (numbers.empty()) numbers.emplace_back("0");
  return numbers;
}

// 1.10 is newer than 1.9, since 10 beats 9 at the second place. 1.2.0 is newer than 1.2 by its
// length, although the extra number is zero.
bool is_newer_version(std::string_view offered, std::string_view installed) {
  const auto a = version_numbers(offered);
  const auto b = version_numbers(installed);
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int order = compare_number(a[i], b[i]);
    if (order != 0) return order > 0;
  }
  return a.size() > b.size();
}

// `available` has to be a real boolean; 1 or "true" does not count. A missing version text is
// compared as "0". An empty `installed` stands for the version of the running program.
bool reports_newer_update(const kit::Json& descriptor, std::string_view installed) {
  if (!descriptor.is_object()) return false;
  const auto available = descriptor.find("available");
  if (available == descriptor.end() || !available->is_boolean() || !available->get<bool>()) {
    return false;
  }
  const std::string_view base = installed.empty() ? core::AppInfo::VERSION : installed;
  return is_newer_version(text_member(descriptor, "version"), base);
}

// --- the check
// -------------------------------------------------------------------------------------

UpdateService::UpdateService(QObject* parent) : QObject(parent) {}

// Runs while the members still exist, as a worker may yet write running_ and deliver to this
// object.
UpdateService::~UpdateService() { pool_.shutdown(); }

void UpdateService::wait_for_check() { pool_.wait(); }

void UpdateService::check_async(bool silent) {
  bool idle = false;
  // The exchange lets one caller through even when two arrive together. A call during a running
  // check is dropped together with its `silent` flag.
  if (!running_.compare_exchange_strong(idle, true)) return;
  pool_.start([this, silent] {
    bool ok = false;
    bool newer = false;
    kit::Json descriptor = kit::Json::object();
    QString error;
    try {
      const auto config = link::RemoteControlConfig::load();
      link::RequestOptions options;
      options.timeout = link::RequestTimeout(link::RemoteControlClient::PUBLIC_TIMEOUT);
      descriptor =
          link::RemoteControlClient::_public_request(config.url(), "GET", UPDATE_PATH, options);
      newer = reports_newer_update(descriptor);
      ok = true;
    } catch (...) {
      // Caught here in full, so that running_ is cleared below after a failure too; otherwise no
      // later check could start. The text is fetched inside the handler, while the exception is
      // still the current one.
      error = link::error_text();
    }
    // Cleared before the delivery, so a slot that reacts to the signals can start the next check
    // at once.
    running_.store(false);
    // Queued to the service's thread; dropped when the service is gone by then.
    link::deliver(this, [this, ok, newer, silent, descriptor = std::move(descriptor), error] {
      if (ok) {
        // update_available comes before checked. Success is signalled for silent checks too;
        // `silent` holds back failures only.
        if (newer) Q_EMIT update_available(descriptor);
        Q_EMIT checked(true, descriptor, QString());
      } else if (!silent) {
        Q_EMIT checked(false, kit::Json::object(), error);
      }
    });
  });
}

// --- the verified download
// -------------------------------------------------------------------------

fs::path UpdateService::download_verified(const kit::Json& descriptor, const fs::path& destination,
                                          const std::optional<fs::path>& ca_file) {
  // The address and the form of the digest are checked before anything is transferred. A
  // descriptor that is no object has no address and fails at the first check, so the code after it
  // can rely on an object.
  const std::string url = text_member(descriptor, "download_url");
  if (kit::ascii_lower(url).rfind("https://", 0) != 0) {
    throw kit::ValueError("Updates duerfen nur ueber HTTPS geladen werden.");
  }
  const std::string expected = kit::ascii_lower(text_member(descriptor, "sha256"));
  if (!is_hex_digest(expected)) {
    throw kit::ValueError("Das Update besitzt keine gueltige SHA-256-Pruefsumme.");
  }
  std::string status;
  // Just read here and judged in before_commit. Without a signature entry the status stays empty
  // and is refused there.
  if (descriptor.contains("signature")) {
    status = text_member(descriptor.at("signature"), "status");
  }

  kit::HttpRequest request;
  request.url = url;
  request.timeouts = kit::HttpTimeouts::seconds(10.0, 180.0);
  request.timeouts.total = DOWNLOAD_DEADLINE;
  // The installer's size when the descriptor names one: not a byte more is read.
  request.max_body_bytes = MAX_INSTALLER_BYTES;
  // A stated size can only lower the limit: 50000000 caps the body at that many bytes, while 0, a
  // negative number, a text or anything from 2 GiB up leaves MAX_INSTALLER_BYTES in force.
  if (const auto size = descriptor.find("size");
      size != descriptor.end() && size->is_number_unsigned() && size->get<std::uint64_t>() > 0 &&
      size->get<std::uint64_t>() < MAX_INSTALLER_BYTES) {
    request.max_body_bytes = static_cast<std::size_t>(size->get<std::uint64_t>());
  }
  request.ca_file = ca_file;

  // Both callbacks below refer to this digest, so it has to live until download has returned.
  kit::Sha256 digest;
  kit::DownloadOptions options;
  fs::path temp = destination;
  // Appended to the whole name, giving "Setup.exe.part" beside "Setup.exe", so the final move
  // stays within one folder.
  temp += ".part";
  options.temp_path = temp;
  options.on_chunk = [&digest](std::string_view block) {
    // The transfer hands blocks of its own size; hash them in steps of at most one block.
    while (!block.empty()) {
      // A block of 2.5 MiB is hashed as 1, 1 and 0.5 MiB.
      const std::size_t size = std::min(block.size(), BLOCK_SIZE);
      digest.update(block.substr(0, size));
      block.remove_prefix(size);
    }
  };
  // Throwing here discards the ".part" file and leaves the destination as it was.
  options.before_commit = [&digest, &expected, &status](const fs::path&) {
    // The digest is complete only now, after the last chunk. It is compared before the status, so
    // a damaged file is reported as a checksum error whatever its status says.
    if (!kit::constant_time_equals(digest.final_hex(), expected)) {
      throw kit::ValueError("Die Pruefsumme des Updates stimmt nicht. Datei wurde verworfen.");
    }
    if (status != "signed" && status != "certificate-pending") {
      throw kit::ValueError("Der Signaturstatus des Updates ist ungueltig.");
    }
  };
  // A session of its own: the installer goes to another host than the server link's, and
  // without its token.
  kit::HttpSession session;
  session.download(request, destination, options);
  return destination;
}

// --- the dialog
// ------------------------------------------------------------------------------------

UpdateDialog::UpdateDialog(kit::Json descriptor, QWidget* parent)
    : QDialog(parent), descriptor_(std::move(descriptor)) {
  setModal(true);
  setWindowTitle(QStringLiteral("KavoDrell Studio Update"));
  setMinimumSize(560, 430);

  // Reads the member, because the constructor's parameter has already been moved from.
  std::string channel = text_member(descriptor_, "channel");
  if (channel.empty()) channel = "stable";

  // The widgets get the dialog as parent, which deletes them with it.
  auto* layout = new QVBoxLayout(this);
  auto* heading =
      new QLabel(QStringLiteral("KavoDrell Studio ") + q(text_member(descriptor_, "version")) +
                     QStringLiteral(" ist verfügbar"),
                 this);
  heading->setObjectName(QStringLiteral("UpdateHeading"));
  // Version and channel come from the server: shown as written, never as markup.
  heading->setTextFormat(Qt::PlainText);
  // Its colour comes from the theme (QLabel#UpdateHeading), readable on a light one too.
  heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800;"));
  layout->addWidget(heading);

  auto* installed =
      new QLabel(QStringLiteral("Installiert: ") + q(std::string(core::AppInfo::VERSION)) +
                     QStringLiteral(" · Kanal: ") + q(channel),
                 this);
  installed->setObjectName(QStringLiteral("UpdateInstalled"));
  installed->setTextFormat(Qt::PlainText);
  layout->addWidget(installed);

  auto* notes = new QTextBrowser(this);
  notes->setObjectName(QStringLiteral("UpdateNotes"));
  notes->setOpenExternalLinks(false);
  // With this off, a click on a link does not make the browser load another page in place of the
  // notes.
  notes->setOpenLinks(false);
  notes->setHtml(notes_html());
  layout->addWidget(notes, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The action role leaves the dialog open on a click, so it is still there to show the outcome;
  // Close has the reject role and ends it through rejected.
  download_button_ =
      buttons->addButton(QStringLiteral("Installer herunterladen"), QDialogButtonBox::ActionRole);
  connect(download_button_, &QPushButton::clicked, this, &UpdateDialog::download);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Ends the worker before the members go. The transfer itself uses captured copies and needs the
// dialog only to deliver its outcome.
UpdateDialog::~UpdateDialog() { pool_.shutdown(); }

void UpdateDialog::wait_for_download() { pool_.wait(); }

// A missing, empty or non-list `notes` gives the default note. Entries that are no text are shown
// as their JSON, so the number 7 appears as 7.
QString UpdateDialog::notes_html() const {
  QStringList notes;
  const auto it = descriptor_.is_object() ? descriptor_.find("notes") : descriptor_.end();
  if (descriptor_.is_object() && it != descriptor_.end() && it->is_array()) {
    for (const auto& note : *it) {
      notes << (note.is_string() ? q(note.get<std::string>()) : q(note.dump()));
    }
  }
  if (notes.isEmpty()) notes << QString::fromUtf8(DEFAULT_NOTE);
  // The notes come from the server: shown as text, never as markup.
  QString html = QStringLiteral("<h3>Was ist neu?</h3><ul>");
  for (const auto& note : notes) html += QStringLiteral("<li>") + note.toHtmlEscaped() + "</li>";
  html += QStringLiteral(
      "</ul><p>Das Update wird erst nach deiner ausdrücklichen Bestätigung installiert.</p>");
  return html;
}

// Does nothing without a download address, and an empty path from the file dialog ends it before
// the button changes.
void UpdateDialog::download() {
  if (text_member(descriptor_, "download_url").empty()) return;
  const QString path = dialogs::FileDialogs::get_save_file_name(
      this, QStringLiteral("Verifizierten KavoDrell-Installer speichern"),
      QString::fromUtf8(DEFAULT_FILE_NAME), QStringLiteral("Programme (*.exe)"));
  if (path.isEmpty()) return;
  // Disabled before the worker starts, so a second click cannot begin another transfer to the same
  // ".part" file; finish_download enables it again.
  download_button_->setEnabled(false);
  // Descriptor, path and certificate file are copied into the task, so the worker shares no
  // members with the dialog's thread.
  pool_.start([this, path, descriptor = descriptor_, ca_file = ca_file_] {
    bool ok = false;
    QString error;
    try {
      UpdateService::download_verified(descriptor, fs::path(path.toStdString()), ca_file);
      ok = true;
    } catch (...) {
      error = link::error_text();
    }
    // finish_download touches widgets and opens boxes, so it is delivered to the dialog instead of
    // being called from the worker.
    link::deliver(this, [this, ok, path, error] { finish_download(ok, path, error); });
  });
}

void UpdateDialog::finish_download(bool ok, const QString& path, const QString& error) {
  // Comes first for both outcomes, so a failed download can be tried again from the same dialog.
  download_button_->setEnabled(true);
  if (!ok) {
    dialogs::MessageBoxes::critical(this, QStringLiteral("Update-Pruefung"), error);
    return;
  }
  // The folder opens once the box has closed: not when the dialog went meanwhile, not over the
  // lock screen.
  dialogs::MessageBoxes::information(
      this, QStringLiteral("Update verifiziert"),
      QStringLiteral("Der Installer wurde geladen und seine SHA-256-Pruefsumme bestaetigt. Vor der "
                     "Installation wird weiterhin eine ausdrueckliche Bestaetigung benoetigt."),
      [folder = QFileInfo(path).absoluteDir().absolutePath()] {
        // Uses a folder text worked out when the box was opened, so the callback reads nothing
        // from the dialog.
        dialogs::SystemBrowser::open_folder(folder);
      });
}

}  // namespace kd::studio::services
