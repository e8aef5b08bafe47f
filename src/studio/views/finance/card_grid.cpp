/*
 * Lays out equal-sized cards in rows by three steps: columns_at picks the column count from the
 * widest minimum width, column_width shares out what the gaps leave, and row_height takes the
 * tallest card at that width. heightForWidth and setGeometry both run these steps on the width
 * inside the margins, so the height announced fits the rows placed; change them together.
 */
#include "studio/views/finance/card_grid.hpp"

#include <QWidget>

#include <algorithm>

namespace kd::studio::views::finance {

CardGrid::CardGrid(int spacing) { setSpacing(spacing); }

int CardGrid::widest() const {
  int widest = 0;
  for (const QLayoutItem* item : items_) widest = std::max(widest, item->minimumSize().width());
  return widest;
}

int CardGrid::columns_at(int width) const {
  const int cards = count();
  const int needed = widest();
  // Tries the largest count first. With five cards of 200, spacing 10 and width 700, 5 needs 1040,
  // 4 is skipped because its two rows would even out to 3, and 3 needs 620 and is returned.
  // Without cards the loop never runs and the result is 1, so callers can divide by it.
  for (int columns = cards; columns > 1; --columns) {
    // Rows as even as they come: five cards in two rows stand as 3 and 2, never as 4 and 1.
    const int rows = (cards + columns - 1) / columns;
    const int even = (cards + rows - 1) / rows;
    if (even == columns && columns * needed + (columns - 1) * spacing() <= width) return columns;
  }
  return 1;
}

int CardGrid::column_width(int width, int columns) const {
  // The division rounds down: 700 across 3 columns with spacing 10 gives 226, and the 2 pixels
  // over stay free at the right.
  return std::max(0, (width - (columns - 1) * spacing()) / columns);
}

int CardGrid::row_height(int column_width) const {
  int height = 0;
  for (const QLayoutItem* item : items_) {
    height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(column_width)
                                                        : item->sizeHint().height());
  }
  return height;
}

QSize CardGrid::sizeHint() const {
  int width = 0;
  for (const QLayoutItem* item : items_) width += item->sizeHint().width();
  width += std::max(0, count() - 1) * spacing();
  const QMargins margins = contentsMargins();
  return QSize(width + margins.left() + margins.right(), heightForWidth(width));
}

QSize CardGrid::minimumSize() const {
  const QMargins margins = contentsMargins();
  const int width = widest();
  return QSize(width + margins.left() + margins.right(),
               row_height(width) + margins.top() + margins.bottom());
}

Qt::Orientations CardGrid::expandingDirections() const { return Qt::Horizontal; }

bool CardGrid::hasHeightForWidth() const { return true; }

int CardGrid::heightForWidth(int width) const {
  if (items_.isEmpty()) return 0;
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  const int columns = columns_at(inner);
  const int rows = (count() + columns - 1) / columns;
  return rows * row_height(column_width(inner, columns)) + (rows - 1) * spacing() + margins.top() +
         margins.bottom();
}

void CardGrid::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (items_.isEmpty()) return;
  const QRect inner = rect.marginsRemoved(contentsMargins());
  const int columns = columns_at(inner.width());
  const int width = column_width(inner.width(), columns);
  const int height = row_height(width);
  for (int index = 0; index < count(); ++index) {
    const int row = index / columns;
    const int column = index % columns;
    items_.at(index)->setGeometry(QRect(inner.x() + column * (width + spacing()),
                                        inner.y() + row * (height + spacing()), width, height));
  }
}

}  // namespace kd::studio::views::finance
