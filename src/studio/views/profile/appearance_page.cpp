/*
 * Lets the member change the avatar, the Studio theme and the two personal backgrounds, and shows
 * the result on the page. The page stores nothing itself: its methods hand the work to the avatar
 * dialog, AvatarService, ThemeManager or BackgroundService. For backgrounds the way back is a
 * signal: the handler of background_changed redraws the preview of the kind concerned, so the
 * methods that store or remove a picture do not touch the labels. previews_ links each kind,
 * "profile" or "lock", to its label.
 */
#include "studio/views/profile/appearance_page.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <optional>
#include <vector>

#include "core/session/session_manager.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/services/avatar_service.hpp"
#include "studio/services/avatar_storage.hpp"
#include "studio/services/background_service.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/profile/avatar_dialog.hpp"
#include "studio/widgets/buttons/kd_primary_button.hpp"
#include "studio/widgets/buttons/kd_secondary_button.hpp"
#include "studio/widgets/containers/kd_card.hpp"
#include "studio/widgets/user/kd_avatar.hpp"

namespace kd::studio::views::profile {

namespace {

using dialogs::MessageBoxes;
using widgets::buttons::KDPrimaryButton;
using widgets::buttons::KDSecondaryButton;
using widgets::containers::KDCard;

const QString kNoBackground = QStringLiteral("Kein eigenes Hintergrundbild ausgewählt");

}  // namespace

// member_ is copied from the session once, here, so a later change to the session's member does
// not reach the avatar or its dialog through it.
AppearancePage::AppearancePage(QWidget* parent)
    : KDScrollPage(parent),
      member_(core::SessionManager::current_member().value_or(kit::Json::object())) {
  auto* avatar_card =
      new KDCard(QStringLiteral("Avatar"), QStringLiteral("Verwalte dein Profilbild."),
                 QStringLiteral("🖼"), false, content());
  avatar_ = new widgets::user::KDAvatar(member_, 96, avatar_card);
  auto* avatar_row = new QHBoxLayout();
  avatar_row->addStretch();
  avatar_row->addWidget(avatar_);
  avatar_row->addStretch();
  avatar_card->add_layout(avatar_row);
  auto* change = new KDPrimaryButton(QStringLiteral("Avatar ändern"), avatar_card);
  auto* remove = new KDSecondaryButton(QStringLiteral("Avatar entfernen"), avatar_card);
  connect(change, &QPushButton::clicked, this, &AppearancePage::open_avatar_dialog);
  connect(remove, &QPushButton::clicked, this, &AppearancePage::remove_avatar);
  auto* avatar_buttons = new QHBoxLayout();
  avatar_buttons->setSpacing(10);
  avatar_buttons->addWidget(change);
  avatar_buttons->addWidget(remove);
  avatar_card->add_layout(avatar_buttons);
  add_widget(avatar_card);

  auto* look =
      new KDCard(QStringLiteral("Darstellung"), QStringLiteral("Theme, Sprache und Akzentfarbe."),
                 QStringLiteral("🎨"), false, content());
  look->add_widget(common::plain_label(QStringLiteral("Theme"), look));
  theme_combo_ = new QComboBox(look);
  // The card is dark on every theme (and makes what it holds see-through): the list takes the
  // kit's dark field, as the cards' own editors do.
  theme_combo_->setStyleSheet(QStringLiteral(
      "QComboBox { background-color: #273341; color: white; border: 1px solid #314354;"
      " border-radius: 8px; padding: 7px 10px; }"
      "QComboBox:focus { border: 1px solid #3498F7; }"));
  // Filling the empty list selects its first entry, and the lines below move the selection to the
  // theme in use. findText() gives -1 for a theme that is not listed; the first entry then stays
  // shown without being applied.
  theme_combo_->addItems(theme::ThemeManager::available_themes());
  const int current = theme_combo_->findText(theme::ThemeManager::current_theme());
  if (current >= 0) theme_combo_->setCurrentIndex(current);
  // Connected after the selection, so building the page applies nothing.
  connect(theme_combo_, &QComboBox::currentTextChanged, this, &AppearancePage::choose_theme);
  look->add_widget(theme_combo_);
  add_widget(look);

  // The kinds given here become the keys of previews_ and the names BackgroundService is asked
  // for. They must be lower case without outer spaces, because the handler below brings an
  // incoming kind into that form before the lookup.
  add_background_card(QStringLiteral("profile"), QStringLiteral("Profil-Hintergrund"),
                      QStringLiteral("Hintergrundbild für die persönliche Profilansicht."));
  add_background_card(QStringLiteral("lock"), QStringLiteral("Sperrbildschirm-Hintergrund"),
                      QStringLiteral("Persönlicher Hintergrund bei gesperrtem Studio."));
  add_stretch();

  // Passing this as the context ends the connection when the page is destroyed, so the shared
  // service cannot call into a dead page.
  connect(&services::BackgroundService::instance(),
          &services::BackgroundService::background_changed, this,
          [this](const QString& kind, const services::OptionalMemberId&) {
            // " Lock" is looked up as "lock"; a kind without a card finds no label and changes
            // nothing.
            refresh_preview(kind.trimmed().toLower());
          });
}

void AppearancePage::add_background_card(const QString& kind, const QString& title,
                                         const QString& subtitle) {
  auto* card = new KDCard(title, subtitle, QStringLiteral("🌌"), false, content());
  auto* preview = new QLabel(card);
  preview->setTextFormat(Qt::PlainText);
  preview->setMinimumHeight(kPreviewHeight);
  preview->setAlignment(Qt::AlignCenter);
  preview->setStyleSheet(
      QStringLiteral("QLabel { border: 1px solid #314354; border-radius: 10px; color: #8EA5BB; }"));
  card->add_widget(preview);
  // Entered before the refresh_preview() call at the end of this method, which finds the label
  // through this map and would otherwise leave the card blank.
  previews_[kind] = preview;

  auto* from_file = new KDPrimaryButton(QStringLiteral("Vom PC auswählen"), card);
  auto* from_library = new KDSecondaryButton(QStringLiteral("Aus Mediathek"), card);
  auto* remove = new KDSecondaryButton(QStringLiteral("Hintergrund entfernen"), card);
  // The lambdas hold their own copy of kind, since the parameter is a reference that may be gone
  // by the time of a click.
  connect(from_file, &QPushButton::clicked, this, [this, kind] { choose_background_file(kind); });
  connect(from_library, &QPushButton::clicked, this,
          [this, kind] { choose_background_from_library(kind); });
  connect(remove, &QPushButton::clicked, this, [this, kind] { remove_background(kind); });
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addWidget(from_file);
  row->addWidget(from_library);
  row->addWidget(remove);
  card->add_layout(row);
  add_widget(card);
  refresh_preview(kind);
}

QLabel* AppearancePage::preview(const QString& kind) const {
  const auto found = previews_.find(kind);
  return found == previews_.end() ? nullptr : found->second;
}

void AppearancePage::refresh_preview(const QString& kind) {
  QLabel* label = preview(kind);
  if (label == nullptr) return;
  const QPixmap stored = services::BackgroundService::instance().pixmap(kind);
  if (stored.isNull()) {
    // A QLabel shows either a picture or text, and the later call wins: here the text comes last,
    // in the other branch the picture.
    label->setPixmap(QPixmap());
    label->setText(kNoBackground);
    return;
  }
  // Expanding scales until both sides reach the target, so one side can overshoot: 1520 x 800
  // becomes 760 x 400.
  const QPixmap covering = stored.scaled(kPreviewWidth, kPreviewHeight,
                                         Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  label->setText(QString());
  // Cuts out the centre: for 760 x 400, x is 0 and y is (400 - 150) / 2 = 125, which drops 125
  // rows above and 125 below.
  label->setPixmap(covering.copy((covering.width() - kPreviewWidth) / 2,
                                 (covering.height() - kPreviewHeight) / 2, kPreviewWidth,
                                 kPreviewHeight));
}

// Both ways of choosing a picture end here. Only a failure is reported; the redraw after a success
// is left to the background_changed handler.
void AppearancePage::store_background(const QString& kind, const QString& file) {
  if (!services::BackgroundService::instance().set_background(kind, file)) {
    MessageBoxes::warning(this, QStringLiteral("Hintergrundbild"),
                          QStringLiteral("Das gewählte Bild konnte nicht gespeichert werden."));
  }
}

void AppearancePage::choose_background_file(const QString& kind) {
  const QString file = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("KavoDrell-Hintergrund auswählen"),
      QStringLiteral("Bilder (*.png *.jpg *.jpeg *.webp *.bmp)"));
  if (!file.isEmpty()) store_background(kind, file);
}

void AppearancePage::choose_background_from_library(const QString& kind) {
  dialogs::MediaPickRequest request;
  request.parent = this;
  request.title = QStringLiteral("Hintergrund aus der Studio-Mediathek auswählen");
  request.types = {QStringLiteral("image")};
  request.multiple = false;
  dialogs::MediaPicker& picker = dialogs::MediaPicker::instance();
  // An empty library is caught before the picker opens, so the member gets an explanation instead
  // of an empty selection.
  if (picker.entry_count(request) == 0) {
    MessageBoxes::information(this, QStringLiteral("Studio-Mediathek"),
                              QStringLiteral("In der Mediathek befinden sich noch keine Bilder."));
    return;
  }
  const QPointer<AppearancePage> alive(this);
  // No value and an empty list both leave the background as it is; with multiple off, the first
  // entry is the choice.
  const std::optional<std::vector<dialogs::PickedMedia>> picked = picker.pick(request);
  // The page may have gone while the library was open.
  if (alive && picked && !picked->empty()) store_background(kind, picked->front().path);
}

void AppearancePage::remove_background(const QString& kind) {
  services::BackgroundService::instance().delete_background(kind);
}

// Runs as a slot, and Qt does not support exceptions leaving one, so whatever set_theme() throws
// ends in a warning box.
void AppearancePage::choose_theme(const QString& theme) {
  try {
    theme::ThemeManager::set_theme(theme);
  } catch (...) {
    MessageBoxes::warning(this, QStringLiteral("Darstellung"), link::error_text());
  }
}

void AppearancePage::open_avatar_dialog() {
  dialogs::OwnedDialog<AvatarDialog> dialog(member_, this);
  // Must be connected before run(): the dialog emits avatar_changed just before it accepts, so a
  // later connection would miss it. A cancelled dialog emits nothing.
  connect(&*dialog, &AvatarDialog::avatar_changed, avatar_,
          &widgets::user::KDAvatar::reload_avatar);
  dialog.run();
}

void AppearancePage::remove_avatar() {
  // The id is turned into text the same way as in AvatarDialog, so both address the same stored
  // picture.
  services::AvatarService::instance().delete_avatar(
      services::member_id_text(member_.value("id", kit::Json())));
}

}  // namespace kd::studio::views::profile
