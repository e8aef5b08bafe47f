/*
 * Answers a view's questions straight from the service's library and keeps no rows of its own, so
 * the count, the lookup and the change reports all index the same sequence.
 */
#include "studio/views/media/media_model.hpp"

#include <algorithm>
#include <utility>

#include "studio/views/common/text.hpp"

namespace kd::studio::views::media {

MediaModel::MediaModel(QObject* parent) : MediaModel(std::make_unique<MediaService>(), parent) {}

MediaModel::MediaModel(std::unique_ptr<MediaService> service, QObject* parent)
    : QAbstractListModel(parent), service_(std::move(service)) {}

MediaModel::~MediaModel() = default;

void MediaModel::reload() {
  // Nothing happens between the two calls because the library has already changed; they only make
  // views drop their old indexes and ask again.
  beginResetModel();
  endResetModel();
}

int MediaModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root, an invalid index, has rows; a record has no children.
  if (parent.isValid()) return 0;
  return static_cast<int>(service_->library().count());
}

QVariant MediaModel::data(const QModelIndex& index, int role) const {
  const MediaAssetPtr record = asset(index);
  if (!record) return {};
  if (role == Qt::DisplayRole) return common::qtext(record->display_name);
  if (role == AssetRole) return QVariant::fromValue(record);
  return {};
}

MediaAssetPtr MediaModel::asset(const QModelIndex& index) const {
  const auto& records = service_->library().all();
  // Checked against the library's present size: with 3 records, row 3 from an older index gives
  // null.
  if (!index.isValid() || index.model() != this || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= records.size()) {
    return nullptr;
  }
  return records[static_cast<std::size_t>(index.row())];
}

void MediaModel::update_asset(const MediaAsset& asset) {
  const auto& records = service_->library().all();
  // Compares records, not pointers, so a copy can find its row.
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const MediaAssetPtr& held) { return *held == asset; });
  if (it == records.end()) return;
  const QModelIndex changed = index(static_cast<int>(it - records.begin()));
  Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole, AssetRole});
}

}  // namespace kd::studio::views::media
