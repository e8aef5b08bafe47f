/*
 * Tests a button that holds a colour, a button that holds an emoji, and the dialog behind the
 * latter. Dialogs are answered by the fixture: color_answers_ queues colours, and on_dialog_ is a
 * callback that drives the open dialog and returns its result. With neither set, a dialog counts
 * as cancelled, which is how the unchanged cases are reached. An answer has to be in place before
 * the click that opens the dialog.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "../page_test.hpp"
#include "studio/views/discord/panel_tools.hpp"

namespace kd::studio::test {
namespace {

using views::discord::ColorPickerButton;
using views::discord::EmojiPickerButton;
using views::discord::EmojiPickerDialog;
using views::discord::EMOJIS;

using PanelToolsTest = PageTest;

TEST_F(PanelToolsTest, ColoursAreNormalisedAndGetAReadableText) {
  struct Case {
    const char* given;
    const char* held;
    const char* text;
  };
  // The text colour depends on the largest plus the smallest of the red, green and blue shares: up
  // to 300 gives white, above it dark. #5865F2 gives 242 + 88 = 330, so dark; #FF0000 gives 255 +
  // 0 = 255, so white. Unreadable input falls back to #5865F2, and the alpha in #80FF0000 is
  // dropped.
  for (const Case& c :
       {Case{"", "#5865F2", "#08111F"}, Case{"nonsense", "#5865F2", "#08111F"},
        Case{"#abc", "#AABBCC", "#08111F"}, Case{"red", "#FF0000", "#FFFFFF"},
        Case{"#80FF0000", "#FF0000", "#FFFFFF"}, Case{"#0099FF", "#0099FF", "#FFFFFF"},
        // The largest and the smallest share add up to 300 and to 301.
        Case{"#969696", "#969696", "#FFFFFF"}, Case{"#979696", "#979696", "#08111F"}}) {
    SCOPED_TRACE(c.given);
    ColorPickerButton button(QString::fromUtf8(c.given));
    EXPECT_EQ(button.color(), c.held);
    EXPECT_EQ(button.text(), c.held);
    EXPECT_EQ(button.styleSheet(), QStringLiteral("background:") + c.held + ";color:" + c.text +
                                       ";font-weight:700;border:1px solid rgba(255,255,255,0.35);");
  }
}

TEST_F(PanelToolsTest, EverySetColourEmitsAndACancelledDialogChangesNothing) {
  ColorPickerButton button;
  QSignalSpy changed(&button, &ColorPickerButton::colorChanged);
  button.set_color("#123456");
  button.set_color("#123456");
  // Setting the colour already held still emits, so listeners can't take the signal as proof of a
  // change.
  EXPECT_EQ(changed.count(), 2);

  // Cancelled: nothing changes, nothing is emitted.
  button.click();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(button.color(), "#123456");

  color_answers_.push_back(QColor(0x20, 0xbf, 0xa9));
  button.click();
  ASSERT_EQ(changed.count(), 3);
  EXPECT_EQ(changed.at(2).at(0).toString(), "#20BFA9");
}

TEST_F(PanelToolsTest, TheEmojiGridHoldsThe24InRowsOfEight) {
  const QStringList& emojis = EMOJIS();
  ASSERT_EQ(emojis.size(), 24);
  // Compared by code point, since some entries end in the variation selector U+FE0F, which is
  // easily lost in an editor.
  EXPECT_EQ(emojis.at(0), QString::fromUcs4(U"\U0001F43E"));
  EXPECT_EQ(emojis.at(15), QString::fromUcs4(U"\U0001F6E1\uFE0F"));
  EXPECT_EQ(emojis.at(18), QString::fromUcs4(U"\u26A0\uFE0F"));
  EXPECT_EQ(emojis.at(19), QString::fromUcs4(U"\u2139\uFE0F"));
  EXPECT_EQ(emojis.at(23), QString::fromUcs4(U"\U0001F4AC"));

  EmojiPickerDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Emoji auswählen");
  auto* grid = dialog.findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  // Asks the layout for the cell a button really occupies. Index 23 is 2 * 8 + 7, so row 2, column
  // 7.
  const auto position = [&](int index) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(dialog.emoji_buttons().at(index)), &row, &column, &rows,
                          &columns);
    return std::pair(row, column);
  };
  EXPECT_EQ(position(8), std::pair(1, 0));   // 💙
  EXPECT_EQ(position(16), std::pair(2, 0));  // ✅
  EXPECT_EQ(position(23), std::pair(2, 7));
  EXPECT_EQ(dialog.emoji_buttons().at(8)->text(), QString::fromUcs4(U"\U0001F499"));
  EXPECT_FALSE(dialog.apply_button()->isCheckable());
  dialog.custom_field()->setText(QStringLiteral("🦔"));
  grab(dialog, "discord-emoji-picker", dialog.sizeHint());
}

TEST_F(PanelToolsTest, TheEmojiButtonTakesWhatTheDialogAccepts) {
  EmojiPickerButton button(QStringLiteral("🐾"));
  // Closed without a choice: the emoji stays.
  button.click();
  EXPECT_EQ(button.emoji(), "🐾");

  // Only installs the callback; the next button.click() runs it. A negative index types the custom
  // text instead of clicking a grid button. The captures are copies because the callback outlives
  // this call.
  const auto pick = [this](int index, const char* custom) {
    on_dialog_ = [index, custom](QDialog& dialog) {
      auto& picker = dynamic_cast<EmojiPickerDialog&>(dialog);
      if (index >= 0) {
        picker.emoji_buttons().at(index)->click();
      } else {
        picker.custom_field()->setText(QString::fromUtf8(custom));
        picker.apply_button()->click();
      }
      return dialog.result();
    };
  };
  pick(16, "");
  button.click();
  EXPECT_EQ(button.emoji(), "✅");
  // Spaces around the text are trimmed, those inside it stay.
  pick(-1, "  kein Emoji  ");
  button.click();
  EXPECT_EQ(button.emoji(), "kein Emoji");
  // Return in the free field takes what was typed, not the first emoji of the grid.
  on_dialog_ = [](QDialog& dialog) {
    auto& picker = dynamic_cast<EmojiPickerDialog&>(dialog);
    // The field can only take the focus in a visible dialog.
    dialog.show();
    picker.custom_field()->setFocus();
    picker.custom_field()->setText(QStringLiteral("🦔"));
    QTest::keyClick(picker.custom_field(), Qt::Key_Return);
    return dialog.result();
  };
  button.click();
  EXPECT_EQ(button.emoji(), "🦔");
  // An empty field clears the emoji.
  pick(-1, "");
  button.click();
  EXPECT_EQ(button.emoji(), "");
  // The placeholder is only the button's text; emoji() stays empty.
  EXPECT_EQ(button.text(), "🙂 Wählen");
}

}  // namespace
}  // namespace kd::studio::test
