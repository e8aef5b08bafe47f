#pragma once

// The media page's list model: the rows are the records of its own media service's library,
// that very sequence, in library order. The page changes records in place and then tells the
// model (update_asset for one card, reload after imports and removals).

#include <QAbstractListModel>

#include <memory>

#include "studio/views/media/media_asset.hpp"
#include "studio/views/media/media_service.hpp"

namespace kd::studio::views::media {

class MediaModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  // The row's MediaAssetPtr.
  static constexpr int AssetRole = Qt::UserRole + 1;

  // With the page's service: the library under the per-user folder, migrated and loaded now.
  explicit MediaModel(QObject* parent = nullptr);
  // With a service of the caller's (a library elsewhere, a test's file system).
  explicit MediaModel(std::unique_ptr<MediaService> service, QObject* parent = nullptr);
  ~MediaModel() override;

  MediaService& service() { return *service_; }
  const MediaService& service() const { return *service_; }

  // Resets the model around the library's current sequence (the view's selection goes with it).
  void reload();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The display role gives the display name, AssetRole the record; other roles nothing.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The row's record; null for an invalid index.
  MediaAssetPtr asset(const QModelIndex& index) const;
  // Reports the row of the first record equal to `asset` as changed; nothing when there is none.
  void update_asset(const MediaAsset& asset);

 private:
  std::unique_ptr<MediaService> service_;
};

}  // namespace kd::studio::views::media
