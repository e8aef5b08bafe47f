#pragma once

// The media grid's filter: the sidebar's category and the search text. It never sorts, so the
// visible cards keep library order.

#include <QSortFilterProxyModel>
#include <QString>

namespace kd::studio::views::media {

class MediaFilterModel final : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit MediaFilterModel(QObject* parent = nullptr);

  // Stored lower-cased and trimmed.
  void set_search(const QString& text);
  // "All", "Images", "Videos", "Audio", "Documents" or "Favorites".
  void set_category(const QString& category);

  const QString& search() const { return search_; }
  const QString& category() const { return category_; }
  bool favorites_only() const { return favorites_only_; }

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString search_;
  QString category_ = QStringLiteral("All");
  bool favorites_only_ = false;
};

}  // namespace kd::studio::views::media
