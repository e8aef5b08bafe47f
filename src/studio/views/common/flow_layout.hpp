#pragma once

// A row of widgets (a page's buttons) that goes on in a second row where the first is full, so a
// narrow window cuts none of them short. The order is kept, left to right and then downwards;
// each widget keeps its own width. Where everything fits, it is one left-aligned row.

#include "studio/views/common/items_layout.hpp"

class QWidget;

namespace kd::studio::views::common {

class FlowLayout final : public ItemsLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr);

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // As narrow as the widest widget: the rest moves to further rows.
  QSize minimumSize() const override;
  // Everything in one row.
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (only measures when `apply` is false); the height used.
  int arrange(const QRect& rect, bool apply) const;
  int horizontal_gap() const;
  int vertical_gap() const;
};

}  // namespace kd::studio::views::common
