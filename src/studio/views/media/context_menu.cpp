/*
 * Builds a menu from a list of media records and turns a chosen entry into a signal that carries
 * the records it concerns. The constructor picks one of two sets of entries by the list's size
 * alone, so an empty list also gets the several-records entries. The two lookups read the finished
 * entries back by their text.
 */
#include "studio/views/media/context_menu.hpp"

#include <utility>

namespace kd::studio::views::media {

MediaContextMenu::MediaContextMenu(MediaAssetList assets, QWidget* parent)
    : QMenu(parent), assets_(std::move(assets)) {
  if (assets_.size() == 1) {
    const MediaAssetPtr asset = assets_.front();
    addAction(QStringLiteral("Open"), this, [this, asset] { Q_EMIT openRequested(asset); });
    addSeparator();
    // The wording is fixed when the menu is built; a flag changed while it is open does not alter
    // it.
    addAction(asset->favorite ? QStringLiteral("Remove Favorite") : QStringLiteral("Add Favorite"),
              this, [this, asset] { Q_EMIT favoriteRequested(asset); });
    addAction(QStringLiteral("Rename"), this, [this, asset] { Q_EMIT renameRequested(asset); });
    addSeparator();
    addAction(QStringLiteral("Delete"), this, [this, asset] { Q_EMIT deleteRequested(asset); });
    return;
  }
  addAction(QStringLiteral("⭐ Add to Favorites"), this,
            [this] { Q_EMIT favoriteManyRequested(assets_); });
  addAction(QStringLiteral("☆ Remove Favorites"), this,
            [this] { Q_EMIT unfavoriteManyRequested(assets_); });
  addSeparator();
  addAction(QStringLiteral("🏷 Add Tags"), this, [this] { Q_EMIT tagManyRequested(assets_); });
  addSeparator();
  addAction(QStringLiteral("🗑 Delete Selected"), this,
            [this] { Q_EMIT deleteManyRequested(assets_); });
}

QStringList MediaContextMenu::entry_texts() const {
  QStringList texts;
  for (const QAction* action : actions())
    texts << (action->isSeparator() ? QString() : action->text());
  return texts;
}

QAction* MediaContextMenu::entry(const QString& text) const {
  for (QAction* action : actions()) {
    // Separators are skipped, so an empty text does not find one.
    if (!action->isSeparator() && action->text() == text) return action;
  }
  return nullptr;
}

}  // namespace kd::studio::views::media
