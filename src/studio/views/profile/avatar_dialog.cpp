/*
 * Lets the member pick, save or remove a profile picture, on the server too when the session is
 * remote. select_image only remembers a file and previews it; save_avatar checks the bytes and, in
 * a remote session, uploads first. Only the success callback merges the answer into the session
 * and stores the picture locally, so a failed upload leaves the local one untouched; removal keeps
 * the same order. Both ways end in a local step that emits avatar_changed, records an audit entry
 * and closes the dialog.
 */
#include "studio/views/profile/avatar_dialog.hpp"

#include <QByteArray>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <string>

#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"
#include "link/studio_audit.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/services/avatar_service.hpp"
#include "studio/services/avatar_storage.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/buttons/kd_primary_button.hpp"
#include "studio/widgets/buttons/kd_secondary_button.hpp"
#include "studio/widgets/user/kd_avatar.hpp"

namespace kd::studio::views::profile {

namespace {

using kit::Json;

const QString kSaveTitle = QStringLiteral("Avatar ändern");
const QString kRemoveTitle = QStringLiteral("Avatar entfernen");
const QString kUnreadable =
    QStringLiteral("Das gewählte Bild konnte nicht als Avatar gespeichert werden.");

bool server_session() { return core::SessionManager::source() == "remote"; }

// The answer's user, or the answer itself, into the session's profile.
void merge_answer(const Json& answer) {
  // For {"user": {...}} the inner object is passed on. An answer that is no object takes end()
  // here, so the comparison below fails and it is passed on whole.
  const auto user = answer.is_object() ? answer.find("user") : answer.end();
  core::SessionManager::update_remote_user(user != answer.end() ? *user : answer);
}

// Goes through UTF-16, so umlauts in a file name do not depend on the platform's narrow encoding.
std::filesystem::path file_path(const QString& file) {
  return std::filesystem::path(file.toStdU16String());
}

}  // namespace

// A member that is no object is replaced by an empty one, since value() in the body would throw on
// it.
AvatarDialog::AvatarDialog(const kit::Json& member, QWidget* parent)
    : QDialog(parent),
      member_(member.is_object() ? member : Json::object()),
      flow_(this, kSaveTitle) {
  member_id_ = services::member_id_text(member_.value("id", Json()));
  setWindowTitle(kSaveTitle);
  setModal(true);
  resize(460, 420);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(14);
  avatar_ = new widgets::user::KDAvatar(member_, 140, this);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  auto* hint = common::plain_label(QStringLiteral("Wähle ein neues Profilbild."), this);
  hint->setAlignment(Qt::AlignCenter);
  column->addWidget(hint);
  choose_button_ = new widgets::buttons::KDPrimaryButton(QStringLiteral("Bild auswählen"), this);
  remove_button_ =
      new widgets::buttons::KDSecondaryButton(QStringLiteral("Avatar entfernen"), this);
  column->addWidget(choose_button_);
  column->addWidget(remove_button_);
  column->addStretch();

  auto* footer = new QHBoxLayout();
  cancel_button_ = new widgets::buttons::KDSecondaryButton(QStringLiteral("Abbrechen"), this);
  // Both at their own width on the right: a wide "Abbrechen" read as the dialog's main button.
  cancel_button_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  save_button_ = new widgets::buttons::KDPrimaryButton(QStringLiteral("Speichern"), this);
  footer->addStretch(1);
  footer->addWidget(cancel_button_);
  footer->addWidget(save_button_);
  column->addLayout(footer);

  connect(choose_button_, &QPushButton::clicked, this, &AvatarDialog::select_image);
  connect(remove_button_, &QPushButton::clicked, this, &AvatarDialog::remove_avatar);
  connect(cancel_button_, &QPushButton::clicked, this, &AvatarDialog::reject);
  connect(save_button_, &QPushButton::clicked, this, &AvatarDialog::save_avatar);
  for (QPushButton* button : {choose_button_, remove_button_, cancel_button_, save_button_}) {
    flow_.add_button(button);
  }
}

// The callbacks given to flow_ capture this, so the flow is shut down here, while the dialog's
// members still exist.
AvatarDialog::~AvatarDialog() { flow_.shutdown(); }

// QDialog also routes Escape and closing the window through reject(), so neither dismisses the
// dialog while it is busy.
void AvatarDialog::reject() {
  if (busy()) return;
  QDialog::reject();
}

void AvatarDialog::select_image() {
  const QString file = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Profilbild auswählen"),
      QStringLiteral("Bilder (*.png *.jpg *.jpeg *.webp)"));
  if (file.isEmpty()) return;
  // Kept even when the preview below fails to load; save_avatar checks the file itself and warns.
  chosen_file_ = file;
  QPixmap preview;
  if (preview.load(file)) {
    avatar_->set_preview(preview);
  } else {
    // The picture shown is never one the dialog would not store.
    avatar_->clear_preview();
  }
}

void AvatarDialog::save_avatar() {
  if (busy()) return;
  // With no new picture chosen, saving just closes the dialog: no signal and no audit entry.
  if (chosen_file_.isEmpty()) {
    accept();
    return;
  }
  // Read once, and as a picture, before anything is sent: an unreadable file goes nowhere.
  QByteArray picture;
  QFile file(chosen_file_);
  if (file.open(QIODevice::ReadOnly)) picture = file.readAll();
  // A file that cannot be opened leaves picture empty, so one check covers that case, an empty
  // file and bytes that do not decode.
  if (picture.isEmpty() || QImage::fromData(picture).isNull()) {
    flow_.warn(kUnreadable);
    return;
  }
  if (!server_session()) {
    store_locally(picture);
    return;
  }
  // The closures hold their own copies of the path and the bytes, so they do not depend on this
  // function's locals.
  flow_.call(
      [path = file_path(chosen_file_)](link::RemoteControlClient& client) {
        return client.upload_avatar(path);
      },
      [this, picture](const Json& answer) {
        merge_answer(answer);
        store_locally(picture);
      },
      common::FailureBox{
          kSaveTitle, QStringLiteral("Das Profilbild konnte nicht zentral gespeichert werden:")});
}

// A picture the service refuses leaves the dialog open for another choice, with no signal and no
// audit entry.
void AvatarDialog::store_locally(const QByteArray& picture) {
  if (!services::AvatarService::instance().set_avatar_bytes(member_id_, picture)) {
    flow_.warn(kUnreadable);
    return;
  }
  Q_EMIT avatar_changed();
  link::StudioAudit::record(link::StudioAudit::AVATAR_UPDATE);
  accept();
}

void AvatarDialog::remove_avatar() {
  if (busy()) return;
  if (!server_session()) {
    remove_locally();
    return;
  }
  flow_.call(
      [](link::RemoteControlClient& client) { return client.delete_avatar(); },
      [this](const Json& answer) {
        merge_answer(answer);
        remove_locally();
      },
      common::FailureBox{kRemoveTitle,
                         QStringLiteral("Das zentrale Profilbild konnte nicht entfernt werden:")});
}

// The picture is deleted before the signal goes out, so a widget that reloads on it already finds
// the new state.
void AvatarDialog::remove_locally() {
  services::AvatarService::instance().delete_avatar(member_id_);
  Q_EMIT avatar_changed();
  link::StudioAudit::record(link::StudioAudit::AVATAR_REMOVE);
  accept();
}

}  // namespace kd::studio::views::profile
