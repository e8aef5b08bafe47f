#pragma once

// The overview's figure cards: side by side in one row while each card gets the width its whole
// figure needs, else in balanced rows (3 and 2, then 2, 2 and 1, then one per row), so that no
// figure and no title is ever cut, however narrow the window or large the amount.

#include "studio/views/common/items_layout.hpp"

namespace kd::studio::views::finance {

class CardGrid final : public common::ItemsLayout {
 public:
  explicit CardGrid(int spacing);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  // How many cards stand in a row at that width.
  int columns_at(int width) const;

 private:
  // The widest card's minimum width: what its whole figure needs.
  int widest() const;
  int column_width(int width, int columns) const;
  // One row's height at that column width: the tallest card's.
  int row_height(int column_width) const;
};

}  // namespace kd::studio::views::finance
