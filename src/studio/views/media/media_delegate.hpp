#pragma once

// Paints each record of the media grid as a rounded dark card: thumbnail or placeholder,
// favourite badge, title, type and size line and tags. Every card has the same size, which
// follows the page's zoom.

#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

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

 private:
  // The start values, which the rule above would make 220 x 149 and 250 x 254.
  QSize thumbnail_{220, 150};
  QSize card_{250, 255};
};

}  // namespace kd::studio::views::media
