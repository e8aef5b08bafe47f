/*
 * Places items left to right and starts a new row when the next one would pass the right edge. One
 * walk, arrange(), does both jobs: heightForWidth() runs it to measure and setGeometry() to place,
 * so at the same width both give the same rows. The size queries have to count margins, gaps and
 * empty items as that walk does.
 */
#include "studio/views/common/flow_layout.hpp"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace kd::studio::views::common {

FlowLayout::FlowLayout(QWidget* parent) : ItemsLayout(parent) { setContentsMargins(0, 0, 0, 0); }

int FlowLayout::horizontal_gap() const {
  // A negative spacing means that none is set, so the parent's style decides.
  if (spacing() >= 0) return spacing();
  const QWidget* owner = parentWidget();
  return owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)
               : 6;
}

int FlowLayout::vertical_gap() const {
  if (spacing() >= 0) return spacing();
  const QWidget* owner = parentWidget();
  return owner ? owner->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, owner) : 6;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  bool first = true;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width() + (first ? 0 : horizontal_gap());
    height = std::max(height, hint.height());
    first = false;
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// QRect's right() is x + width - 1, hence the + 1 below. At width 100 with gaps of 6, items 40
// wide start at 0 and 46; a third would end at 132, so it wraps.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins margins = contentsMargins();
  const QRect area = rect.marginsRemoved(margins);
  int x = area.x();
  int y = area.y();
  int row_height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // A widget that does not fit starts the next row (unless it is the first of its row).
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += row_height + vertical_gap();
      row_height = 0;
    }
    if (apply) {
      item->setGeometry(
          QRect(QPoint(x, y), QSize(std::min(hint.width(), area.width()), hint.height())));
    }
    x += hint.width() + horizontal_gap();
    row_height = std::max(row_height, hint.height());
  }
  // y already includes the top margin; subtracting rect.y() turns the position into a height.
  return y + row_height - rect.y() + margins.bottom();
}

}  // namespace kd::studio::views::common
