#pragma once

// The bookkeeping every hand-made layout of the pages shares: the items in the order they were
// added, owned by the layout. Subclasses place them.

#include <QLayout>
#include <QLayoutItem>
#include <QList>

namespace kd::studio::views::common {

class ItemsLayout : public QLayout {
 public:
  using QLayout::QLayout;
  ~ItemsLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  }

 protected:
  QList<QLayoutItem*> items_;
};

}  // namespace kd::studio::views::common
