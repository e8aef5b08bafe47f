#pragma once

// The media page's grid: one card per record of the page's library, filtered by the sidebar's
// category and the search, zoomable. Local files dropped onto it are imported: hashing and
// copying run on the page's tasks, one import at a time (drops are refused meanwhile), and the
// new records join the library back on the GUI thread.

#include <QListView>
#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

#include "studio/views/common/page_tasks.hpp"
#include "studio/views/media/context_menu.hpp"
#include "studio/views/media/media_asset.hpp"

namespace kd::studio::views::media {

class MediaDelegate;
class MediaFilterModel;
class MediaModel;
class MediaService;

class MediaView final : public QListView {
  Q_OBJECT
 public:
  static constexpr int kStartGridWidth = 260;
  static constexpr int kStartGridHeight = 285;

  // With the library of `service` (the page's under the per-user folder when null); imports run on
  // `tasks`, which must outlive the view's imports (the page's tasks, its last member).
  MediaView(std::unique_ptr<MediaService> service, common::PageTasks& tasks,
            QWidget* parent = nullptr);
  ~MediaView() override;

  MediaModel* source_model() const { return model_; }
  MediaFilterModel* filter_model() const { return filter_; }
  MediaDelegate* delegate() const { return delegate_; }

  void set_search(const QString& text);
  void set_category(const QString& category);
  // The delegate's card for the zoom width, and the grid cells with it.
  void set_thumbnail_size(int width);

  // The records of the selected cards, in the order the view lists its selected indexes.
  MediaAssetList selected_assets() const;
  // Whether dropped files are being hashed and copied.
  bool importing() const;
  // Imports local files as a drop does; false when an import runs already.
  bool import_paths(const QStringList& paths);

 Q_SIGNALS:
  // The record when exactly one card is selected, otherwise null.
  void assetSelected(const kd::studio::views::media::MediaAssetPtr& asset);
  void assetActivated(const kd::studio::views::media::MediaAssetPtr& asset);
  void contextMenuRequested(const kd::studio::views::media::MediaAssetPtr& asset,
                            const QPoint& global_position);
  void selectionCountChanged(int count);
  void filesImported(int imported, int attempted);
  // Files done of the files dropped, while an import runs; (0, 0) once it has ended.
  void importProgress(int done, int total);
  // The import's records joined the library, but the library could not be written.
  void saveFailed(const QString& error);
  // The hashing and copying broke off as a whole; nothing was imported.
  void importFailed(const QString& error);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void on_selection_changed();
  void on_context_menu(const QPoint& position);
  MediaAssetPtr asset_at(const QModelIndex& index) const;

  MediaModel* model_ = nullptr;
  MediaFilterModel* filter_ = nullptr;
  MediaDelegate* delegate_ = nullptr;
  common::PageTasks& tasks_;
};

}  // namespace kd::studio::views::media
