#include "studio/views/media/media_picker_dialog.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/page_tasks.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/media/thumbnail_service.hpp"

namespace kd::studio::views::media {

namespace {

using common::qtext;

constexpr std::array kAllTypes = {MediaType::IMAGE,    MediaType::VIDEO, MediaType::AUDIO,
                                  MediaType::DOCUMENT, MediaType::LOGO,  MediaType::ICON,
                                  MediaType::OTHER};

// The types a request names ("image", or the member name "IMAGE"); nothing when it names types
// but none that exists, so that such a request lists nothing rather than everything.
std::optional<std::set<MediaType>> requested_types(const QStringList& names) {
  std::set<MediaType> types;
  for (const QString& name : names) {
    for (const MediaType type : kAllTypes) {
      if (name.compare(qtext(media_type_value(type)), Qt::CaseInsensitive) == 0) {
        types.insert(type);
      }
    }
  }
  if (!names.isEmpty() && types.empty()) return std::nullopt;
  return types;
}

}  // namespace

MediaPickerDialog::MediaPickerDialog(const QString& title, std::set<std::string> selected_ids,
                                     std::set<MediaType> allowed_types, bool multiple,
                                     QWidget* parent, const MediaServiceOptions& options)
    : QDialog(parent),
      options_(options),
      preselected_(std::move(selected_ids)),
      allowed_(std::move(allowed_types)) {
  setWindowTitle(title);
  setMinimumSize(560, 480);
  // Opens wide enough for four pictures a row; the smallest size holds only two.
  resize(780, 600);
  auto* column = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  info_ = new QLabel(this);
  info_->setWordWrap(true);
  header->addWidget(info_, 1);
  reload_button_ = new QPushButton(QStringLiteral("↻ Mediathek neu laden"), this);
  header->addWidget(reload_button_);
  column->addLayout(header);

  items_ = new QListWidget(this);
  items_->setViewMode(QListView::IconMode);
  items_->setIconSize(QSize(kIconWidth, kIconHeight));
  items_->setGridSize(QSize(180, 142));
  items_->setResizeMode(QListView::Adjust);
  items_->setMovement(QListView::Static);
  items_->setWordWrap(true);
  items_->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                    : QAbstractItemView::SingleSelection);
  column->addWidget(items_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(items_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(reload_button_, &QPushButton::clicked, this, &MediaPickerDialog::reload);
  read();
}

MediaPickerDialog::~MediaPickerDialog() {
  // Before any member goes: the work under way ends and delivers nothing.
  tasks_.reset();
}

common::PageTasks& MediaPickerDialog::tasks() {
  if (!tasks_) tasks_ = std::make_unique<common::PageTasks>();
  return *tasks_;
}

bool MediaPickerDialog::working() const { return tasks_ && !tasks_->idle(); }

void MediaPickerDialog::done(int result) {
  // Once closed, the dialog needs no more pictures: their work ends here, and nothing of it
  // arrives afterwards.
  tasks_.reset();
  QDialog::done(result);
}

QStringList MediaPickerDialog::selected_ids() const {
  QStringList ids;
  for (const QListWidgetItem* item : items_->selectedItems()) {
    ids << item->data(Qt::UserRole).toString();
  }
  return ids;
}

std::vector<MediaAssetPtr> MediaPickerDialog::selected_assets() const {
  // By the item's own row: ids may repeat or be missing in an index other writers changed.
  std::vector<MediaAssetPtr> assets;
  for (QListWidgetItem* item : items_->selectedItems()) {
    const int row = items_->row(item);
    if (row >= 0 && row < static_cast<int>(shown_.size())) {
      assets.push_back(shown_[static_cast<std::size_t>(row)]);
    }
  }
  return assets;
}

void MediaPickerDialog::reload() { read(); }

void MediaPickerDialog::read() {
  listed_ = false;
  reload_button_->setEnabled(false);
  info_->setText(QString::fromUtf8(LISTING));
  // One read after the other, so the service is only ever used by one worker.
  tasks().run(
      QStringLiteral("library"),
      [library = service_, options = options_]() {
        if (*library) {
          (*library)->load();
        } else {
          library->emplace(options);
        }
        // Copies: the records handed to the GUI thread share nothing with the service.
        std::vector<MediaAssetPtr> records;
        records.reserve((*library)->library().count());
        for (const MediaAssetPtr& asset : (*library)->library().all()) {
          records.push_back(std::make_shared<MediaAsset>(*asset));
        }
        return records;
      },
      [this](const common::TaskOutcome<std::vector<MediaAssetPtr>>& outcome) {
        fill(outcome.ok() ? outcome.value() : std::vector<MediaAssetPtr>{}, outcome.error());
      },
      common::TaskMode::Queued);
}

void MediaPickerDialog::fill(const std::vector<MediaAssetPtr>& assets, const QString& error) {
  // Pictures asked for the list before are neither made nor shown.
  listing_->fetch_add(1);
  shown_.clear();
  items_->clear();
  const QItemSelectionModel::SelectionFlags select =
      items_->selectionMode() == QAbstractItemView::SingleSelection
          ? QItemSelectionModel::ClearAndSelect
          : QItemSelectionModel::Select;
  for (const MediaAssetPtr& asset : assets) {
    if (!allowed_.empty() && !allowed_.contains(asset->type)) continue;
    QListWidgetItem* item = make_item(*asset);
    shown_.push_back(asset);
    items_->addItem(item);
    if (preselected_.contains(asset->id)) items_->setCurrentItem(item, select);
  }
  const int count = items_->count();
  if (!error.isEmpty()) {
    info_->setText(QString::fromUtf8(NOT_OPENED) + QLatin1Char(' ') + error);
  } else {
    info_->setText(
        count == 0
            ? QString::fromUtf8(NOTHING_LISTED)
            : QStringLiteral("%1 Medium/Medien aus der internen Studio-Mediathek").arg(count));
  }
  listed_ = true;
  reload_button_->setEnabled(true);
  start_pictures();
}

void MediaPickerDialog::start_pictures() {
  const unsigned listing = listing_->load();
  // Every picture sits in a box of the icon's size, and the box stands while the picture is made,
  // so the names line up in a row and nothing moves when a picture arrives.
  QPixmap empty(kIconWidth, kIconHeight);
  empty.fill(Qt::transparent);
  const QIcon placeholder(empty);
  for (std::size_t row = 0; row < shown_.size(); ++row) {
    const MediaAsset& record = *shown_[row];
    // Never a picture: left without one at once.
    if (record.type == MediaType::VIDEO || record.type == MediaType::AUDIO) continue;
    items_->item(static_cast<int>(row))->setIcon(placeholder);
    tasks().run(
        QStringLiteral("picture-%1").arg(++picture_calls_),
        [record, listing, current = listing_]() -> QImage {
          // A reload came first: this list is gone.
          if (current->load() != listing) return {};
          const QImage picture = ThumbnailService::fitted_image(record, kIconWidth, kIconHeight);
          if (picture.isNull()) return {};
          QImage boxed(kIconWidth, kIconHeight, QImage::Format_ARGB32_Premultiplied);
          boxed.fill(Qt::transparent);
          QPainter painter(&boxed);
          painter.drawImage(
              QPoint((kIconWidth - picture.width()) / 2, (kIconHeight - picture.height()) / 2),
              picture);
          return boxed;
        },
        [this, row, listing](const common::TaskOutcome<QImage>& outcome) {
          if (listing_->load() != listing) return;
          QListWidgetItem* item = items_->item(static_cast<int>(row));
          if (item == nullptr) return;
          // No picture: no icon, as for a video.
          item->setIcon(outcome.ok() && !outcome.value().isNull()
                            ? QIcon(QPixmap::fromImage(outcome.value()))
                            : QIcon());
        });
  }
}

QListWidgetItem* MediaPickerDialog::make_item(const MediaAsset& asset) const {
  const std::string& name = asset.display_name.empty() ? asset.filename : asset.display_name;
  const QString path = qtext(asset.path);
  auto* item = new QListWidgetItem(qtext(name) + QStringLiteral("  ·  ") +
                                   qtext(media_type_name(asset.type)));
  item->setData(Qt::UserRole, qtext(asset.id));
  item->setData(Qt::UserRole + 1, path);
  item->setToolTip(path);
  return item;
}

// --- LibraryMediaPicker ---

int LibraryMediaPicker::entry_count(const dialogs::MediaPickRequest& request) {
  const std::optional<std::set<MediaType>> types = requested_types(request.types);
  if (!types) return 0;
  // Asked on the GUI thread before a page opens the picker: the index alone answers, without the
  // load that repairs paths and hashes files.
  int count = 0;
  for (const MediaType type : MediaService::indexed_types(MediaService::default_index_root())) {
    if (types->empty() || types->contains(type)) ++count;
  }
  return count;
}

std::optional<std::vector<dialogs::PickedMedia>> LibraryMediaPicker::pick(
    const dialogs::MediaPickRequest& request) {
  std::optional<std::set<MediaType>> types = requested_types(request.types);
  if (!types) return std::nullopt;
  std::set<std::string> preselected;
  for (const QString& id : request.preselected) preselected.insert(id.toStdString());
  // The picker goes with the page that opened it when that goes while it is open: nothing picked.
  dialogs::OwnedDialog<MediaPickerDialog> dialog(
      request.title, std::move(preselected), std::move(*types), request.multiple, request.parent);
  if (dialog.run() != QDialog::Accepted) return std::nullopt;
  std::vector<dialogs::PickedMedia> picked;
  for (const MediaAssetPtr& asset : dialog->selected_assets()) {
    picked.push_back({qtext(asset->id), qtext(asset->display_name), qtext(asset->filename),
                      qtext(asset->path), qtext(asset->author), qtext(asset->license),
                      qtext(asset->copyright), qtext(asset->description)});
  }
  return picked;
}

void install_media_picker() {
  dialogs::MediaPicker::set_instance(std::make_shared<LibraryMediaPicker>());
}

}  // namespace kd::studio::views::media
