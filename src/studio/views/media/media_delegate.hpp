#pragma once

// Paints each record of the media grid as a rounded dark card: thumbnail or placeholder,
// favourite badge, title, type and size line and tags. Every card has the same size, which
// follows the page's zoom.
//
// Thumbnails are made and read on the delegate's own workers, never while a card paints: a card
// whose thumbnail is not at hand yet shows its empty picture area, and the widget it was painted
// on is repainted once the thumbnail has come. The thumbnails shown are kept in memory.

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

#include "studio/views/media/media_asset.hpp"

namespace kd::studio::views::common {
class PageTasks;
}

namespace kd::studio::views::media {

class MediaDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 120;
  static constexpr int kMaximumWidth = 420;
  static constexpr int kRadius = 14;
  // The card is the item inset by kInset; the thumbnail sits kPadding inside the card.
  static constexpr int kInset = 6;
  static constexpr int kPadding = 9;

  explicit MediaDelegate(QObject* parent = nullptr);
  // Waits only for the thumbnail being made at that moment.
  ~MediaDelegate() override;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The card for a zoom width (clamped to 120 ... 420): the thumbnail that wide and 0.68 times as
  // high, the card 30 wider and 105 higher.
  void set_thumbnail_size(int width);
  QSize thumbnail_size() const { return thumbnail_; }
  QSize card_size() const { return card_; }

  // "512 B", "1.5 KB", "2.35 MB", "1.00 GB".
  static QString format_size(qint64 bytes);

  // Whether the record's thumbnail at the current size is at hand (made, or known to be
  // impossible), so that a card paints it without waiting.
  bool thumbnail_known(const MediaAsset& asset) const;

 Q_SIGNALS:
  // A thumbnail asked for by a paint has come (or is known to be impossible).
  void thumbnailReady();

 private:
  QString thumbnail_key(const MediaAsset& asset) const;
  // The thumbnail at hand, or a null pixmap while it is made (asked for here) or when there is
  // none (`missing` then true).
  QPixmap thumbnail_for(const MediaAsset& asset, const QWidget* canvas, bool& missing) const;

  // The start values, which the rule above would make 220 x 149 and 250 x 254.
  QSize thumbnail_{220, 150};
  QSize card_{250, 255};

  // Painting is const to Qt; what it asks for and what came back are the delegate's own.
  mutable QCache<QString, QPixmap> thumbnails_;
  mutable QSet<QString> missing_;
  mutable QSet<QString> asked_;
  mutable std::vector<QPointer<QWidget>> canvases_;
  // Counts the zoom changes: work asked for an older size is left undone.
  std::shared_ptr<std::atomic<unsigned>> zoom_ = std::make_shared<std::atomic<unsigned>>(0);
  // Last member: its workers end before what they deliver to goes.
  std::unique_ptr<common::PageTasks> tasks_;
};

}  // namespace kd::studio::views::media
