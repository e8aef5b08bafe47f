#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "studio/views/common/flow_layout.hpp"

namespace kd::studio::test {
namespace {

// A row of buttons stays one row where it fits and goes on below where it does not, in its
// order, every button as wide as its text needs; the rows' height is what the parent layout asks.
TEST(FlowLayoutTest, ARowGoesOnBelowWhereItIsFull) {
  QWidget panel;
  auto* row = new views::common::FlowLayout(&panel);
  row->setSpacing(6);
  std::vector<QPushButton*> buttons;
  for (const char* text : {"＋ Neue Aufgabe", "Bearbeiten", "Mir zuweisen", "Zuweisung lösen"}) {
    buttons.push_back(new QPushButton(QString::fromUtf8(text), &panel));
    row->addWidget(buttons.back());
  }
  panel.show();
  QCoreApplication::processEvents();
  const int one_row = row->sizeHint().width();
  const auto height = [&buttons](std::size_t first, std::size_t last) {
    int tallest = 0;
    for (std::size_t at = first; at <= last; ++at) {
      tallest = std::max(tallest, buttons[at]->sizeHint().height());
    }
    return tallest;
  };
  EXPECT_EQ(row->heightForWidth(one_row), height(0, 3));
  int widest = 0;
  for (QPushButton* button : buttons) widest = std::max(widest, button->sizeHint().width());
  EXPECT_EQ(row->minimumSize().width(), widest);

  // Room for the first two only: two rows of two.
  const int two = buttons[0]->sizeHint().width() + 6 + buttons[1]->sizeHint().width();
  EXPECT_EQ(row->heightForWidth(two + 10), height(0, 1) + 6 + height(2, 3));
  panel.resize(two + 10, row->heightForWidth(two + 10));
  QCoreApplication::processEvents();
  EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
  EXPECT_LT(buttons[0]->x(), buttons[1]->x());
  EXPECT_GT(buttons[2]->y(), buttons[1]->y());
  EXPECT_EQ(buttons[2]->x(), 0);
  for (QPushButton* button : buttons) {
    EXPECT_EQ(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
}

}  // namespace
}  // namespace kd::studio::test
