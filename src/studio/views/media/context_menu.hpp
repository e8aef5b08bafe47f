#pragma once

// The context menu of the media grid, built from the selected records: the one-record menu for
// exactly one, the several-records menu for any other number. Choosing an entry only signals;
// the page does the work.

#include <QMenu>

#include "studio/views/media/media_asset.hpp"

namespace kd::studio::views::media {

class MediaContextMenu final : public QMenu {
  Q_OBJECT
 public:
  explicit MediaContextMenu(MediaAssetList assets, QWidget* parent = nullptr);

  const MediaAssetList& assets() const { return assets_; }
  // The texts of the entries in order; separators as empty texts.
  QStringList entry_texts() const;
  // The entry with this text; null when there is none.
  QAction* entry(const QString& text) const;

 Q_SIGNALS:
  void openRequested(const kd::studio::views::media::MediaAssetPtr& asset);
  void favoriteRequested(const kd::studio::views::media::MediaAssetPtr& asset);
  void renameRequested(const kd::studio::views::media::MediaAssetPtr& asset);
  void deleteRequested(const kd::studio::views::media::MediaAssetPtr& asset);
  void favoriteManyRequested(const kd::studio::views::media::MediaAssetList& assets);
  void unfavoriteManyRequested(const kd::studio::views::media::MediaAssetList& assets);
  void tagManyRequested(const kd::studio::views::media::MediaAssetList& assets);
  void deleteManyRequested(const kd::studio::views::media::MediaAssetList& assets);

 private:
  MediaAssetList assets_;
};

}  // namespace kd::studio::views::media
