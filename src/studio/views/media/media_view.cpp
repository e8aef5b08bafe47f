/*
 * Shows the media library as a grid of cards and runs imports into it. Records flow from the
 * service through the model and the filter to the delegate, so indexes seen here belong to the
 * filter and are mapped back before a record is looked up. Dropped files and calls to
 * import_paths() take the same route: a job is prepared on the GUI thread, hashed and copied in a
 * background task, then committed and followed by a model reload. The view keeps no import flag of
 * its own but asks the page's tasks, and it reports outcomes through signals only.
 */
#include "studio/views/media/media_view.hpp"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>

#include <filesystem>
#include <utility>

#include "link/worker_pool.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/media/media_delegate.hpp"
#include "studio/views/media/media_filter_model.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/media_service.hpp"

namespace kd::studio::views::media {

namespace {

const QString kImportKey = QStringLiteral("import");

using common::local_paths;

}  // namespace

MediaView::MediaView(std::unique_ptr<MediaService> service, common::PageTasks& tasks,
                     QWidget* parent)
    : QListView(parent), tasks_(tasks) {
  // The model takes over the given service; without one it is constructed with only its parent.
  model_ = service ? new MediaModel(std::move(service), this) : new MediaModel(this);
  filter_ = new MediaFilterModel(this);
  filter_->setSourceModel(model_);
  delegate_ = new MediaDelegate(this);
  setModel(filter_);
  setItemDelegate(delegate_);

  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setWrapping(true);
  setUniformItemSizes(true);
  setSpacing(18);
  setGridSize(QSize(kStartGridWidth, kStartGridHeight));
  setIconSize(QSize(220, 150));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionRectVisible(true);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover, true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(true);
  setDefaultDropAction(Qt::CopyAction);

  // Must follow setModel(), which installs a new selection model; a connection made earlier would
  // listen to the replaced one.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MediaView::on_selection_changed);
  connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (const MediaAssetPtr asset = asset_at(index)) Q_EMIT assetActivated(asset);
    // Sent even when the index has no record, and after assetActivated, so it reports the
    // selection as the activation's receivers left it.
    Q_EMIT selectionCountChanged(static_cast<int>(selectionModel()->selectedIndexes().size()));
  });
  connect(this, &QWidget::customContextMenuRequested, this, &MediaView::on_context_menu);
}

MediaView::~MediaView() = default;

void MediaView::set_search(const QString& text) { filter_->set_search(text); }

void MediaView::set_category(const QString& category) { filter_->set_category(category); }

// The delegate is resized first because the grid takes its cell size from the delegate's
// card_size(). Painting is off until the new layout is requested, so no frame mixes old cells with
// new cards.
void MediaView::set_thumbnail_size(int width) {
  setUpdatesEnabled(false);
  delegate_->set_thumbnail_size(width);
  setGridSize(delegate_->card_size());
  scheduleDelayedItemsLayout();
  updateGeometries();
  setUpdatesEnabled(true);
  viewport()->update();
}

MediaAssetList MediaView::selected_assets() const {
  MediaAssetList assets;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    if (MediaAssetPtr asset = asset_at(index)) assets.push_back(std::move(asset));
  }
  return assets;
}

// Covers the whole span in which the task key is busy, and is what blocks a second import and
// further drops.
bool MediaView::importing() const { return tasks_.busy(kImportKey); }

// Returns true only when the task was accepted; on false no signal is emitted. The result arrives
// later as importFailed, saveFailed or filesImported.
bool MediaView::import_paths(const QStringList& paths) {
  if (paths.isEmpty() || importing()) return false;
  std::vector<std::filesystem::path> files;
  files.reserve(static_cast<std::size_t>(paths.size()));
  for (const QString& path : paths) files.emplace_back(path.toStdString());
  const int attempted = static_cast<int>(paths.size());
  // Read on the GUI thread: the library's checksums as they are now.
  MediaImportJob job = model_->service().prepare_import();
  // The task owns the job and the file list, so nothing it reads depends on this call's locals.
  auto work = [job = std::move(job), files = std::move(files), view = this] {
    auto progress = [view](std::size_t done, std::size_t total) {
      // The job calls this on the worker, so the numbers are handed to the view through
      // link::deliver instead of being emitted from there.
      link::deliver(view, [view, done, total] {
        Q_EMIT view->importProgress(static_cast<int>(done), static_cast<int>(total));
      });
    };
    // StagedImport can only be moved; the shared pointer gives the outcome a copyable handle. If
    // it is dropped before the commit, the destructor deletes the copied files.
    return std::make_shared<StagedImport>(job.run(files, progress));
  };
  auto done = [this, attempted](const common::TaskOutcome<std::shared_ptr<StagedImport>>& outcome) {
    // A total of 0 marks the end of progress and is sent on success and failure alike, before the
    // result signal.
    Q_EMIT importProgress(0, 0);
    if (!outcome.ok()) {
      // Nothing joined the library; the job's copies went with it.
      Q_EMIT importFailed(outcome.error());
      return;
    }
    QString save_error;
    // A failed save does not end the handler: the new records may already be in the in-memory
    // library, so the error text is kept and the grid is refreshed before it is reported.
    try {
      model_->service().commit_import(std::move(*outcome.value()));
    } catch (...) {
      save_error = common::failure_text();
    }
    model_->reload();
    filter_->invalidate();
    viewport()->update();
    clearSelection();
    if (!save_error.isEmpty()) {
      Q_EMIT saveFailed(save_error);
      return;
    }
    // The two numbers differ when files were duplicates or skipped: 5 given with 1 duplicate and 1
    // skipped gives (3, 5).
    Q_EMIT filesImported(static_cast<int>(model_->service().last_import_report().imported.size()),
                         attempted);
  };
  if (!tasks_.run(kImportKey, std::move(work), std::move(done), common::TaskMode::SingleFlight)) {
    return false;
  }
  Q_EMIT importProgress(0, attempted);
  return true;
}

// Drags are refused while an import runs or when they carry no local paths, matching the two cases
// import_paths() turns down at once.
void MediaView::dragEnterEvent(QDragEnterEvent* event) {
  if (!importing() && !local_paths(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MediaView::dragMoveEvent(QDragMoveEvent* event) {
  if (!importing() && !local_paths(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MediaView::dropEvent(QDropEvent* event) {
  // The drop is accepted only if the import really started, as one may have begun since the drag
  // entered.
  if (import_paths(local_paths(event->mimeData()))) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MediaView::on_selection_changed() {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  Q_EMIT selectionCountChanged(static_cast<int>(selected.size()));
  // A record is passed only for a single selection; none or several give null, so receivers must
  // handle it.
  Q_EMIT assetSelected(selected.size() == 1 ? asset_at(selected.front()) : nullptr);
}

void MediaView::on_context_menu(const QPoint& position) {
  const QModelIndex index = indexAt(position);
  const MediaAssetPtr asset = asset_at(index);
  // A click on empty space gives an invalid index, hence no record and no menu.
  if (!asset) return;
  // A card outside the selection becomes the selection; on a selected card it stays as it is.
  if (!selectionModel()->isSelected(index)) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  // The position is relative to the viewport, not to the outer widget, so the viewport does the
  // mapping. The selection is settled before this signal, so a menu can act on selected_assets().
  Q_EMIT contextMenuRequested(asset, viewport()->mapToGlobal(position));
}

MediaAssetPtr MediaView::asset_at(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  return model_->asset(filter_->mapToSource(index));
}

}  // namespace kd::studio::views::media
