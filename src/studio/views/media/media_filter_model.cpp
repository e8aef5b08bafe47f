/*
 * Decides which records of the source model the grid shows. The two setters store their criterion
 * and invalidate the filter, which makes the proxy test the source rows again. A row has to pass
 * the favourites test, the category's type and the search text, the costly text comparison coming
 * last.
 */
#include "studio/views/media/media_filter_model.hpp"

#include <QStringList>

#include <optional>
#include <utility>

#include "studio/views/common/text.hpp"
#include "studio/views/media/media_model.hpp"

namespace kd::studio::views::media {

namespace {

// No value means no limit on the type, which holds for "All", "Favorites" and unknown names.
// Logos, icons and other files match none of the four types, so these categories hide them.
std::optional<MediaType> category_type(const QString& category) {
  static const std::pair<QString, MediaType> kCategories[] = {
      {QStringLiteral("Images"), MediaType::IMAGE},
      {QStringLiteral("Videos"), MediaType::VIDEO},
      {QStringLiteral("Audio"), MediaType::AUDIO},
      {QStringLiteral("Documents"), MediaType::DOCUMENT},
  };
  for (const auto& [name, type] : kCategories) {
    if (name == category) return type;
  }
  return std::nullopt;
}

}  // namespace

MediaFilterModel::MediaFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void MediaFilterModel::set_search(const QString& text) {
  search_ = text.toLower().trimmed();
  invalidateFilter();
}

void MediaFilterModel::set_category(const QString& category) {
  category_ = category;
  favorites_only_ = category == QLatin1String("Favorites");
  invalidateFilter();
}

bool MediaFilterModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  const QModelIndex index = sourceModel()->index(source_row, 0, source_parent);
  const auto record = index.data(MediaModel::AssetRole).value<MediaAssetPtr>();
  if (!record) return false;
  if (favorites_only_ && !record->favorite) return false;
  if (const std::optional<MediaType> type = category_type(category_);
      type && record->type != *type) {
    return false;
  }
  if (search_.isEmpty()) return true;
  QStringList tags;
  for (const std::string& tag : record->tags) tags << common::qtext(tag);
  // Lower-cased like the stored search text, which is looked for as one piece, not word by word.
  // Tags "meer" and "strand" are found by "meer strand" but not by "strand meer".
  const QString haystack =
      QStringList{common::qtext(record->filename),    common::qtext(record->display_name),
                  common::qtext(record->description), common::qtext(record->author),
                  common::qtext(record->license),     tags.join(QLatin1Char(' '))}
          .join(QLatin1Char(' '))
          .toLower();
  return haystack.contains(search_);
}

}  // namespace kd::studio::views::media
