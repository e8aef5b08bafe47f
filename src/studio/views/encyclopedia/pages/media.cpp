/*
 * Keeps a title image and a gallery as JSON objects and shows them with buttons for choosing,
 * replacing, ordering and crediting. Changes to the images end in refresh, which rebuilds the
 * display and requests previews; the answers enter through apply_preview, are decoded on a worker
 * and drawn by show_preview. New images leave as uploadRequested and return through
 * apply_uploaded. Both exchanges name their target by a slot string, and because the gallery may
 * change in between, a position in it is checked against the image's media key before it is used.
 */
#include "studio/views/encyclopedia/pages/media.hpp"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <utility>

#include "kit/text.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/common/flow_layout.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/encyclopedia/encyclopedia_media_dialog.hpp"
#include "studio/views/encyclopedia/encyclopedia_service.hpp"
#include "studio/widgets/cards/card.hpp"

namespace kd::studio::views::encyclopedia::pages {

using kit::Json;

namespace {

const QSize kTitleBox(640, 260);
const QSize kIconSize(96, 72);

const QString kTitle = QStringLiteral("title");
const QString kGalleryAdd = QStringLiteral("gallery-add");
const QString kReplace = QStringLiteral("gallery-replace:");
// The colon keeps the prefixes apart: neither "gallery-add" nor "gallery-replace:2:k" begins with
// "gallery:", so index_in does not mistake them for a shown gallery entry.
const QString kGallery = QStringLiteral("gallery:");

// The keys edit_credit copies from the form. asset_metadata fills the same four, so a key added
// here belongs there too.
constexpr const char* kCreditKeys[] = {"source", "author", "license", "alt_text"};

QString value_text(const Json& media, const char* key) {
  if (!media.is_object()) return {};
  const auto it = media.find(key);
  return it == media.end() ? QString() : common::cell_text(*it);
}

// The index of a slot "{prefix}{index}", or -1.
int index_in(const QString& slot, const QString& prefix) {
  if (!slot.startsWith(prefix)) return -1;
  bool ok = false;
  // "gallery:3" gives 3, while "gallery:" and "gallery:x" fail in toInt and end as -1.
  const int index = slot.mid(prefix.size()).toInt(&ok);
  return ok && index >= 0 ? index : -1;
}

// The parts of a replacement slot "gallery-replace:{index}:{key}": the index where the image was
// (-1: no replacement slot) and its media key (empty for an image without one).
std::pair<int, std::string> replacement_in(const QString& slot) {
  if (!slot.startsWith(kReplace)) return {-1, {}};
  const QString rest = slot.mid(kReplace.size());
  // Only the first colon divides, so a key may contain colons of its own: "gallery-replace:2:a:b"
  // gives 2 and "a:b".
  const qsizetype colon = rest.indexOf(QLatin1Char(':'));
  bool ok = false;
  const int index = (colon < 0 ? rest : rest.left(colon)).toInt(&ok);
  if (!ok || index < 0) return {-1, {}};
  return {index, colon < 0 ? std::string() : rest.mid(colon + 1).toStdString()};
}

std::string key_of(const Json& media) { return EncyclopediaStudioService::media_key(media); }

QString trimmed(const QString& text) {
  return QString::fromStdString(std::string(kit::strip(text.toStdString())));
}

// What a library image brings along as its credit.
Json asset_metadata(const dialogs::PickedMedia& asset) {
  // The alternative text falls back from the description to the display name and then to the file
  // name, each tried after trimming, so a description of spaces does not win.
  QString alt = trimmed(asset.description);
  if (alt.isEmpty()) alt = trimmed(asset.display_name);
  if (alt.isEmpty()) alt = trimmed(asset.filename);
  return Json{{"source", trimmed(asset.copyright).toStdString()},
              {"author", trimmed(asset.author).toStdString()},
              {"license", trimmed(asset.license).toStdString()},
              {"alt_text", alt.toStdString()}};
}

// The image of a file scaled into `box` (aspect kept, smoothly), or a null image when the path is
// no readable image. Runs on a worker.
QImage decode(const QString& path, QSize box) {
  if (!QFileInfo(path).isFile()) return {};
  QImageReader reader(path);
  // Applies the orientation stored in the file, so the size compared with the box below is that of
  // the picture as it is shown.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  // A smaller image is returned as it is, not enlarged. One of 4000 by 3000 in a box of 640 by 260
  // is bound by the height and becomes about 346 by 260.
  if (image.width() <= box.width() && image.height() <= box.height()) return image;
  return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

MediaPage::MediaPage(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  // The rows of buttons go on in a further row where the editor is narrow, so the page fits
  // beside the editor's navigation at the smallest window.
  const auto add_button = [this](common::FlowLayout* row, MediaButton which, const char* text,
                                 const char* name = nullptr) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    if (name) button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    // set_editable and set_disabled_reason go through buttons_ without a null check, so each
    // MediaButton value needs a button made here.
    buttons_[static_cast<int>(which)] = button;
    return button;
  };

  auto* title_card = new widgets::cards::KavoDrellCard(QStringLiteral("🖼 Titelbild"), this);
  title_card->setObjectName(QStringLiteral("EncyclopediaTitleMediaCard"));
  preview_ = new QLabel(QStringLiteral("Kein Titelbild"), title_card);
  preview_->setTextFormat(Qt::PlainText);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setMinimumHeight(180);
  // The picture never widens the page; a narrow page shows its middle.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  preview_->setStyleSheet(
      QStringLiteral("border:1px solid #334155; border-radius:8px; color:#94a3b8;"));
  details_ = new QLabel(title_card);
  details_->setTextFormat(Qt::PlainText);
  details_->setWordWrap(true);
  title_card->addWidget(preview_);
  title_card->addWidget(details_);
  auto* title_buttons = new common::FlowLayout();
  connect(add_button(title_buttons, MediaButton::TitleUpload, "Vom PC auswählen",
                     "EncyclopediaTitleUploadButton"),
          &QPushButton::clicked, this, [this] { choose_file(kTitle); });
  connect(add_button(title_buttons, MediaButton::TitleLibrary, "Aus Mediathek",
                     "EncyclopediaTitleLibraryButton"),
          &QPushButton::clicked, this, [this] { choose_from_library(kTitle, false); });
  connect(add_button(title_buttons, MediaButton::TitleCredit, "Bildnachweis bearbeiten",
                     "EncyclopediaTitleMetadataButton"),
          &QPushButton::clicked, this, [this] { edit_credit(kTitle); });
  connect(add_button(title_buttons, MediaButton::TitleRemove, "Entfernen",
                     "EncyclopediaTitleRemoveButton"),
          &QPushButton::clicked, this, [this] {
            // An empty title_ stands for having no title image; refresh then shows the placeholder
            // text and requests no preview for it.
            title_.reset();
            refresh();
          });
  title_card->addLayout(title_buttons);
  column->addWidget(title_card);

  auto* gallery_card = new widgets::cards::KavoDrellCard(QStringLiteral("🖼 Galerie"), this);
  gallery_card->setObjectName(QStringLiteral("EncyclopediaGalleryMediaCard"));
  list_ = new QListWidget(gallery_card);
  list_->setIconSize(kIconSize);
  list_->setWordWrap(true);
  gallery_card->addWidget(list_);
  auto* gallery_buttons = new common::FlowLayout();
  connect(add_button(gallery_buttons, MediaButton::GalleryUpload, "Vom PC hinzufügen"),
          &QPushButton::clicked, this, [this] { choose_file(kGalleryAdd); });
  connect(add_button(gallery_buttons, MediaButton::GalleryLibrary, "Aus Mediathek hinzufügen"),
          &QPushButton::clicked, this, [this] { choose_from_library(kGalleryAdd, true); });
  connect(add_button(gallery_buttons, MediaButton::ReplaceUpload, "Ersetzen (PC)"),
          &QPushButton::clicked, this, [this] {
            // The slot is built at the click and carries the key of the selected image, so
            // reordering the gallery during the upload does not redirect the replacement to a
            // neighbour.
            if (const int row = current_row(); row >= 0) choose_file(replace_slot(row));
          });
  connect(add_button(gallery_buttons, MediaButton::ReplaceLibrary, "Ersetzen (Mediathek)"),
          &QPushButton::clicked, this, [this] {
            if (const int row = current_row(); row >= 0)
              choose_from_library(replace_slot(row), false);
          });
  connect(add_button(gallery_buttons, MediaButton::GalleryCredit, "Nachweis"),
          &QPushButton::clicked, this, [this] {
            if (const int row = current_row(); row >= 0)
              edit_credit(kGallery + QString::number(row));
          });
  connect(add_button(gallery_buttons, MediaButton::MoveUp, "Nach oben"), &QPushButton::clicked,
          this, [this] { move(-1); });
  connect(add_button(gallery_buttons, MediaButton::MoveDown, "Nach unten"), &QPushButton::clicked,
          this, [this] { move(1); });
  connect(add_button(gallery_buttons, MediaButton::GalleryRemove, "Entfernen"),
          &QPushButton::clicked, this, [this] {
            const int row = current_row();
            if (row < 0) return;
            // The later images move up by one. Preview answers still under way for their old
            // positions are sorted out by the key check in show_preview.
            gallery_.erase(gallery_.begin() + row);
            refresh();
          });
  gallery_card->addLayout(gallery_buttons);
  column->addWidget(gallery_card);
  column->addStretch();
}

// The decoding jobs capture this, so the decoder is shut down here, while the page's members still
// exist.
MediaPage::~MediaPage() { decoder_.shutdown(); }

// The images come from the JSON record alone; the typed record is not used. Both members are
// emptied first, so a record without images leaves none of the previous one behind. Gallery
// entries that are not objects are skipped and so do not appear in state() either.
void MediaPage::load(const records::encyclopedia::AnimalData&, const Json& record) {
  title_.reset();
  gallery_.clear();
  if (record.is_object()) {
    if (const auto it = record.find("title_image"); it != record.end() && it->is_object()) {
      title_ = *it;
    }
    if (const auto it = record.find("gallery"); it != record.end() && it->is_array()) {
      for (const Json& entry : *it) {
        if (entry.is_object()) gallery_.push_back(entry);
      }
    }
  }
  refresh();
}

void MediaPage::set_editable(bool enabled) {
  for (QPushButton* button : buttons_) {
    // Enabling also clears the tooltip, since the reason only makes sense on a disabled button.
    button->setEnabled(enabled);
    button->setToolTip(enabled ? QString() : disabled_reason_);
  }
}

void MediaPage::set_disabled_reason(const QString& reason) {
  disabled_reason_ = reason;
  for (QPushButton* button : buttons_) {
    // Only buttons that are disabled now get the new text; the others receive the stored reason
    // when set_editable disables them.
    if (!button->isEnabled()) button->setToolTip(reason);
  }
}

// Returns whether the image was taken. An unknown slot gives false without a message, a
// replacement whose target is gone gives false with a warning, and in both cases the images stay
// as they were and no refresh runs.
bool MediaPage::apply_uploaded(const QString& slot, const Json& media) {
  if (slot == kTitle) {
    title_ = media;
  } else if (slot == kGalleryAdd) {
    // Appends in the order in which uploads come back, which need not be the order in which they
    // were requested.
    gallery_.push_back(media);
  } else if (slot.startsWith(kReplace)) {
    const int index = replaced_in(slot);
    if (index < 0) {
      // Removed (or replaced) while the upload ran: taking another image's place would lose it.
      services::NotificationService::warning(
          QStringLiteral("Das zu ersetzende Bild ist nicht mehr in der Galerie; das hochgeladene "
                         "Bild wurde nicht übernommen."));
      return false;
    }
    gallery_[index] = media;
  } else {
    return false;
  }
  refresh();
  return true;
}

// For row 2 with the key "k" this gives "gallery-replace:2:k". A row outside the gallery gives an
// empty key, as does an image that has none.
QString MediaPage::replace_slot(int row) const {
  const std::string key =
      row >= 0 && row < static_cast<int>(gallery_.size()) ? key_of(gallery_[row]) : std::string();
  return kReplace + QString::number(row) + QLatin1Char(':') + QString::fromStdString(key);
}

int MediaPage::replaced_in(const QString& slot) const {
  const auto [index, key] = replacement_in(slot);
  return index < 0 ? -1 : find_image(key, index);
}

// Looks at the expected position first, so that among several images with the same key the one
// meant is found, and only then takes the first match from the start. If "k" was at 2 and an
// earlier image has been removed, the search finds it at 1.
int MediaPage::find_image(const std::string& key, int near) const {
  const int count = static_cast<int>(gallery_.size());
  const auto holds = [&](int at) { return key_of(gallery_[at]) == key; };
  if (near >= 0 && near < count && holds(near)) return near;
  // An empty key fits any image without a key, so searching for it could pick the wrong one. Such
  // an image is recognised only at its old position.
  if (key.empty()) return -1;
  for (int at = 0; at < count; ++at) {
    if (holds(at)) return at;
  }
  return -1;
}

void MediaPage::apply_preview(const QString& slot, const QString& path, const QString& media_id) {
  // Gallery images are decoded at twice the icon size, 192 by 144, and the title image at the size
  // it is shown in.
  const QSize box = slot == kTitle ? kTitleBox : kIconSize * 2;
  // Counts the decodings under way. The delivered callback lowers it before looking at the image,
  // so an unreadable file is counted down as well.
  ++decoding_;
  // The job takes slot, path and key by value because it outlives this call. It produces a QImage,
  // which may be used outside the GUI thread; the conversion to a QPixmap waits until
  // show_preview.
  decoder_.start([this, slot, path, media_id, box] {
    QImage image = decode(path, box);
    link::deliver(this, [this, slot, media_id, image = std::move(image)] {
      --decoding_;
      if (!image.isNull()) show_preview(slot, media_id, image);
    });
  });
}

void MediaPage::show_preview(const QString& slot, const QString& media_id, const QImage& image) {
  // The answer was fetched for one image; the slot may hold another one by now.
  const auto holds = [&media_id](const Json& media) {
    // media_id is compared with the result of media_key and not with the "media_id" entry
    // directly, so callers have to pass a key made the same way.
    return QString::fromStdString(EncyclopediaStudioService::media_key(media)) == media_id;
  };
  if (slot == kTitle) {
    if (!title_ || !holds(*title_)) return;
    preview_->setText({});
    // Unlike decode, this also enlarges: an image of 320 by 130 is shown at 640 by 260.
    preview_->setPixmap(
        QPixmap::fromImage(image.scaled(kTitleBox, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return;
  }
  // Both bounds are needed, since the gallery and the list widget are separate containers and the
  // index is used in each. A mismatch drops the answer silently, as the refresh after a change has
  // requested new previews.
  const int index = index_in(slot, kGallery);
  if (index < 0 || index >= static_cast<int>(gallery_.size()) || index >= list_->count() ||
      !holds(gallery_[index])) {
    return;
  }
  list_->item(index)->setIcon(QIcon(QPixmap::fromImage(image)));
}

// Stores only ids, with an empty string for a missing title image. A gallery image without a
// media_id is left out here, though state() still contains it.
void MediaPage::save_to(records::encyclopedia::AnimalData& animal) const {
  animal.media.hero_asset_id = title_ ? value_text(*title_, "media_id").toStdString() : "";
  animal.media.gallery_asset_ids.clear();
  for (const Json& entry : gallery_) {
    const QString id = value_text(entry, "media_id");
    if (!id.isEmpty()) animal.media.gallery_asset_ids.push_back(id.toStdString());
  }
}

// Returns the images in full, with a null title_image when there is none. The positions are
// written into copies, as this method is const, and follow the current order from 0.
Json MediaPage::state() const {
  Json gallery = Json::array();
  for (std::size_t index = 0; index < gallery_.size(); ++index) {
    Json entry = gallery_[index];
    entry["position"] = index;
    gallery.push_back(std::move(entry));
  }
  return Json{{"title_image", title_ ? *title_ : Json()}, {"gallery", std::move(gallery)}};
}

// Missing credits are spelled out, so an image with only the file name "wal.jpg" reads "wal.jpg •
// Alt: nicht hinterlegt • Quelle: nicht hinterlegt" and so on for author and license.
QString MediaPage::description(const Json& media) {
  if (!media.is_object()) return QStringLiteral("Keine Bildinformationen");
  const auto part = [&media](const char* key) {
    const QString value = value_text(media, key);
    return value.isEmpty() ? QStringLiteral("nicht hinterlegt") : value;
  };
  const QString filename = value_text(media, "filename");
  return QStringList{
      filename.isEmpty() ? QStringLiteral("Bild") : filename,
      QStringLiteral("Alt: ") + part("alt_text"), QStringLiteral("Quelle: ") + part("source"),
      QStringLiteral("Urheber: ") + part("author"), QStringLiteral("Lizenz: ") + part("license")}
      .join(QStringLiteral(" • "));
}

void MediaPage::refresh() {
  // The old picture goes first. A label shows either a pixmap or a text, and the file name stands
  // in until a preview arrives.
  preview_->setPixmap(QPixmap());
  preview_->setText(title_ ? value_text(*title_, "filename") : QStringLiteral("Kein Titelbild"));
  details_->setText(description(title_ ? *title_ : Json()));

  // Clearing the list also drops the selection and the icons. A caller that wants to keep a row
  // selected has to set it again, as move does.
  list_->clear();
  for (std::size_t index = 0; index < gallery_.size(); ++index) {
    Json& entry = gallery_[index];
    entry["position"] = index;
    // Passing list_ to the constructor appends the item and makes the list its owner, so clear()
    // deletes it.
    auto* item = new QListWidgetItem(
        QString::number(index + 1) + QStringLiteral(". ") + description(entry), list_);
    item->setData(Qt::UserRole, value_text(entry, "media_id"));
  }

  // The requests go out after the list is complete: an answer given directly within the signal
  // needs the item at its index to exist already.
  if (title_) Q_EMIT previewRequested(*title_, kTitle);
  for (std::size_t index = 0; index < gallery_.size(); ++index) {
    Q_EMIT previewRequested(gallery_[index], kGallery + QString::number(index));
  }
}

// Gives the form its starting values. Adding to the gallery has no image yet, and a replacement
// may have lost its target; both give null.
Json MediaPage::current_in(const QString& slot) const {
  if (slot == kTitle) return title_ ? *title_ : Json();
  const int index = replaced_in(slot);
  if (index >= 0) return gallery_[index];
  return nullptr;
}

void MediaPage::choose_file(const QString& slot) {
  const QString path = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Enzyklopädie-Bild auswählen"),
      QStringLiteral("Bilder (*.png *.jpg *.jpeg *.webp *.gif)"));
  if (path.isEmpty()) return;
  // The image to replace left while the file was chosen: nothing to replace.
  if (slot.startsWith(kReplace) && replaced_in(slot) < 0) return;
  // The target can still disappear while this form is open or the upload runs, so apply_uploaded
  // looks for it once more.
  if (const std::optional<Json> metadata =
          common::ask_form<EncyclopediaMediaDialog>(current_in(slot), this)) {
    Q_EMIT uploadRequested(path, *metadata, slot);
  }
}

void MediaPage::choose_from_library(const QString& slot, bool multiple) {
  dialogs::MediaPickRequest request;
  request.parent = this;
  request.title = QStringLiteral("Bild aus der Studio-Mediathek auswählen");
  request.types = {QStringLiteral("image")};
  request.multiple = multiple;
  std::optional<std::vector<dialogs::PickedMedia>> picked;
  try {
    // No value and an empty selection both end the method quietly below; only an exception leads
    // to a message.
    picked = dialogs::MediaPicker::instance().pick(request);
  } catch (...) {
    dialogs::MessageBoxes::warning(
        this, QStringLiteral("Studio-Mediathek"),
        QStringLiteral("Die Mediathek konnte nicht geöffnet werden:\n") + common::failure_text());
    return;
  }
  if (!picked || picked->empty()) return;
  if (multiple) {
    // Several images are requested without a form, each with the credit the library holds for it.
    // The credit can be edited later in the gallery.
    for (const dialogs::PickedMedia& asset : *picked) {
      Q_EMIT uploadRequested(asset.path, asset_metadata(asset), slot);
    }
    return;
  }
  const dialogs::PickedMedia& asset = picked->front();
  if (slot.startsWith(kReplace) && replaced_in(slot) < 0) return;
  // A replacement starts from the old image's values, so keys outside the credit are carried into
  // the form, while the four credit keys are overwritten by those of the new image.
  Json values = current_in(slot);
  if (!values.is_object()) values = Json::object();
  // The library's credit wins, also where it is empty.
  const Json credit = asset_metadata(asset);
  for (const auto& [key, value] : credit.items()) values[key] = value;
  if (const std::optional<Json> metadata = common::ask_form<EncyclopediaMediaDialog>(values, this)) {
    Q_EMIT uploadRequested(asset.path, *metadata, slot);
  }
}

// The pointer leads into title_ or gallery_ and is valid only until these change, so it must not
// be kept across a dialog or a refresh.
Json* MediaPage::image_in(const QString& slot) {
  if (slot == kTitle) return title_ ? &*title_ : nullptr;
  const int index = index_in(slot, kGallery);
  return index >= 0 && index < static_cast<int>(gallery_.size()) ? &gallery_[index] : nullptr;
}

void MediaPage::edit_credit(const QString& slot) {
  const Json* shown = image_in(slot);
  if (!shown) return;
  // Taken before the dialog opens, because shown may no longer point to an image once it closes.
  const std::string key = EncyclopediaStudioService::media_key(*shown);
  const std::optional<Json> metadata = common::ask_form<EncyclopediaMediaDialog>(*shown, this);
  if (!metadata) return;
  // Answers may have changed the images while the dialog was open: the credit goes to the image
  // it was opened on, wherever it is now.
  Json* media = nullptr;
  if (slot == kTitle) {
    media = image_in(slot);
    // A title image exchanged in the meantime must not receive the credit meant for its
    // predecessor.
    if (media && key_of(*media) != key) media = nullptr;
  } else if (const int index = find_image(key, index_in(slot, kGallery)); index >= 0) {
    media = &gallery_[index];
  }
  if (!media) return;
  // Only the credit is copied. Whatever else the form returns is ignored, so the image keeps its
  // media_id and file name.
  for (const char* credit : kCreditKeys) (*media)[credit] = (*metadata)[credit];
  refresh();
}

int MediaPage::current_row() const {
  const int row = list_->currentRow();
  return row >= 0 && row < static_cast<int>(gallery_.size()) ? row : -1;
}

void MediaPage::move(int by) {
  const int row = current_row();
  const int other = row + by;
  // The row is tested as well as the target: without a selection row is -1, and moving down would
  // make other 0, a valid index.
  if (row < 0 || other < 0 || other >= static_cast<int>(gallery_.size())) return;
  std::swap(gallery_[row], gallery_[other]);
  refresh();
  // Keeps the moved image selected after the rebuild, so repeated clicks carry the same image
  // further.
  list_->setCurrentRow(other);
}

}  // namespace kd::studio::views::encyclopedia::pages
