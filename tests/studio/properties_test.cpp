/*
 * Exercises the property widgets and the scroll page on their own, through setters, simulated
 * keys, signals and their child widgets. KDProperty separates a committed value from the editor's
 * text: entering edit mode copies the value into the editor, save commits the text and cancel
 * drops it. The form fields instead compare their current value with a baseline, which setText,
 * setValue and resetModified move but typing and clear do not.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "studio/widgets/pages/kd_scroll_page.hpp"
#include "studio/widgets/properties/kd_property.hpp"
#include "studio/widgets/properties/property_checkbox_group.hpp"
#include "studio/widgets/properties/property_long_text.hpp"
#include "studio/widgets/properties/property_text.hpp"

namespace kd::studio::test {
namespace {

using widgets::properties::KDProperty;
using widgets::properties::PropertyCheckboxGroup;
using widgets::properties::PropertyLongTextField;
using widgets::properties::PropertyTextField;

TEST(PropertyTest, ReadOnlyPropertyIgnoresEditAndSave) {
  KDProperty property("Benutzername", "mia", false);
  property.enter_edit_mode();
  EXPECT_FALSE(property.is_edit_mode());
  property.editor()->setText("anders");
  property.save();
  EXPECT_EQ(property.get_value(), "mia");
  // The stack is switched to the editor directly, past the refusal of enter_edit_mode, so that
  // cancel has something to undo. Even a read-only property must go back to the display and refill
  // the editor with "mia".
  property.stack()->setCurrentIndex(1);
  property.cancel();
  EXPECT_FALSE(property.is_edit_mode());
  EXPECT_EQ(property.editor()->text(), "mia");
}

TEST(PropertyTest, CancelDiscardsTypingAndEditingAgainShowsTheCommittedValue) {
  KDProperty property("Anzeigename", "Mia");
  EXPECT_FALSE(property.is_edit_mode());
  property.enter_edit_mode();
  EXPECT_TRUE(property.is_edit_mode());
  // The keys are added after the existing text, so the editor holds "Mia Berger" while the
  // committed value is still "Mia".
  QTest::keyClicks(property.editor(), " Berger");
  EXPECT_EQ(property.get_editor_value(), "Mia Berger");
  property.cancel();
  EXPECT_FALSE(property.is_edit_mode());
  EXPECT_EQ(property.editor()->text(), "Mia");
  EXPECT_EQ(property.get_value(), "Mia");

  // leave keeps the editor's text; entering again resets it to the committed value.
  property.enter_edit_mode();
  property.editor()->setText("Entwurf");
  property.leave_edit_mode();
  EXPECT_EQ(property.editor()->text(), "Entwurf");
  property.enter_edit_mode();
  EXPECT_EQ(property.editor()->text(), "Mia");
}

TEST(PropertyTest, SetValueInEditModeReplacesEditorAndValueAtOnce) {
  KDProperty property("E-Mail", "a@example.org");
  property.enter_edit_mode();
  property.editor()->setText("getippt");
  // Setting a value from outside wins over the typed draft: "getippt" is lost, label, editor and
  // value agree, and edit mode stays on.
  property.set_value("b@example.org");
  EXPECT_TRUE(property.is_edit_mode());
  EXPECT_EQ(property.get_value(), "b@example.org");
  EXPECT_EQ(property.value_label()->text(), "b@example.org");
  EXPECT_EQ(property.editor()->text(), "b@example.org");
}

TEST(PropertyTest, EditorValueComesFromATextPropertyElseTheCommittedValue) {
  KDProperty property("Rolle", "Vorstand");
  QComboBox combo;
  combo.addItem("Kasse");
  // A QComboBox has currentText but no property called text, so the result is the committed
  // "Vorstand" and not the visible "Kasse".
  property.set_editor(&combo);
  EXPECT_EQ(property.get_editor_value(), "Vorstand");

  QLineEdit other("Anderes");
  property.set_editor(&other);
  EXPECT_EQ(property.get_editor_value(), "Anderes");
  // save keeps using the built-in editor.
  property.enter_edit_mode();
  property.editor()->setText("Neu");
  property.save();
  EXPECT_EQ(property.get_value(), "Neu");

  auto gone = std::make_unique<QLineEdit>("weg");
  property.set_editor(gone.get());
  // The editor dies while the property still refers to it. The property has to notice this and
  // fall back to "Neu", the value saved just before.
  gone.reset();
  EXPECT_EQ(property.get_editor_value(), "Neu");
}

// A member's name or address from the server is shown as it is, never read as markup.
TEST(PropertyTest, ValueIsPlainTextNeverMarkup) {
  KDProperty property("Anzeigename", "<b>Mia</b>");
  // QLabel's default format, AutoText, would recognise the tags and render them. The format is
  // checked again after the save because that path writes the label anew.
  EXPECT_EQ(property.value_label()->textFormat(), Qt::PlainText);
  property.enter_edit_mode();
  property.editor()->setText("<img src=x>");
  property.save();
  EXPECT_EQ(property.value_label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(property.value_label()->text(), "<img src=x>");
}

TEST(PropertyTest, SeparatorOnlyWhenAsked) {
  const KDProperty plain("A", "1");
  const KDProperty separated("A", "1", true, true);
  // QLabel is itself a QFrame, so the plain property may already have such children. Comparing two
  // properties that differ only in the last argument leaves exactly the separator.
  EXPECT_EQ(separated.findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size() -
                plain.findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size(),
            1);
  EXPECT_TRUE(plain.value_label()->wordWrap());
  EXPECT_EQ(plain.value_label()->textInteractionFlags(), Qt::TextSelectableByMouse);
}

TEST(PropertyTextFieldTest, ModifiedFlagFollowsTheBaseline) {
  PropertyTextField field("Titel", "Titel eingeben");
  QSignalSpy changed(&field, &PropertyTextField::valueChanged);
  field.setText("Hund");
  EXPECT_FALSE(field.isModified());
  EXPECT_EQ(changed.count(), 1);  // setText emits like any other change
  QTest::keyClick(field.edit(), Qt::Key_E);
  EXPECT_TRUE(field.isModified());
  EXPECT_EQ(field.value(), "Hunde");
  // The flag is a comparison, not a memory of edits: "Hund" became "Hunde" and is "Hund" again,
  // which equals the baseline.
  QTest::keyClick(field.edit(), Qt::Key_Backspace);
  EXPECT_FALSE(field.isModified());
  // Clearing empties the text but leaves the baseline at "Hund", so it counts as a change until
  // resetModified adopts the empty text.
  field.clear();
  EXPECT_TRUE(field.isModified());
  EXPECT_EQ(changed.last().at(0).toString(), QString());
  field.resetModified();
  EXPECT_FALSE(field.isModified());
  // A null QString equals an empty one, so this is no modification either.
  field.setValue(QString());
  EXPECT_FALSE(field.isModified());
  EXPECT_EQ(field.text(), QString());
}

TEST(PropertyLongTextFieldTest, EmitsTheWholeTextAndKeepsItsHeight) {
  PropertyLongTextField field("Beschreibung", "", 150);
  EXPECT_EQ(field.label()->objectName(), "PropertyTitle");
  EXPECT_EQ(field.edit()->height(), 150);
  QSignalSpy changed(&field, &PropertyLongTextField::valueChanged);
  field.setText("Zeile 1\nZeile 2");
  // One setText may emit more than once, so only the last signal is held to the complete text,
  // line break included.
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last().at(0).toString(), "Zeile 1\nZeile 2");
  EXPECT_EQ(field.value(), "Zeile 1\nZeile 2");
}

// A form gives room left over to its stretch, not to the field: the title stays on the editor.
TEST(PropertyLongTextFieldTest, DoesNotGrowInATallerColumn) {
  QWidget form;
  auto* column = new QVBoxLayout(&form);
  auto* field = new PropertyLongTextField("Beschreibung", "", 110, &form);
  column->addWidget(field);
  column->addStretch();
  // At 900 pixels the column has far more room than the field needs, so a field able to expand
  // would end up taller than its size hint.
  form.resize(400, 900);
  form.show();
  // The layout must have been applied before the height is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(field->height(), field->sizeHint().height());
}

class CheckboxGroupTest : public ::testing::Test {
 protected:
  // Only "a" and "c" have a label, so the box for "b" has to show its bare key.
  PropertyCheckboxGroup group_{"Lebensraum", {"a", "b", "c"}, {{"a", "Wald"}, {"c", "Wiese"}}};
};

TEST_F(CheckboxGroupTest, BoxesInOptionOrderWithLabelsOrBareKeys) {
  EXPECT_EQ(group_.objectName(), "PropertyCheckboxGroup");
  EXPECT_EQ(group_.label()->objectName(), "PropertyTitle");
  QStringList texts;
  for (const auto& [key, box] : group_.options()) {
    texts.append(box->text());
    EXPECT_EQ(box->objectName(), "PropertyCheckbox");
    EXPECT_EQ(box->font().pointSize(), 11);
  }
  EXPECT_EQ(texts, QStringList({"Wald", "b", "Wiese"}));
}

TEST_F(CheckboxGroupTest, ValueIsInOptionOrderAndModifiedComparesAsLists) {
  // The value is read from the boxes and gives {a, b}, while the baseline is the {b, a} passed in.
  // The lists differ in order, hence modified, until resetModified stores the list as read.
  group_.setValue({"b", "a"});
  EXPECT_EQ(group_.value(), QStringList({"a", "b"}));
  EXPECT_TRUE(group_.isModified());  // the baseline keeps the given order
  group_.resetModified();
  EXPECT_FALSE(group_.isModified());

  // No box exists for "x", so it is missing from the value but remains in the baseline: {c}
  // against {c, x} is modified.
  group_.setValue({"c", "x"});
  EXPECT_EQ(group_.value(), QStringList({"c"}));
  EXPECT_TRUE(group_.isModified());

  group_.setValue({"a", "c"});
  EXPECT_FALSE(group_.isModified());
  group_.checkbox("b")->setChecked(true);
  EXPECT_TRUE(group_.isModified());
  group_.checkbox("b")->setChecked(false);
  EXPECT_FALSE(group_.isModified());
  // The baseline is still {a, c} here, so an empty selection differs from it.
  group_.clear();
  EXPECT_TRUE(group_.value().isEmpty());
  EXPECT_TRUE(group_.isModified());
}

TEST_F(CheckboxGroupTest, EveryChangedBoxEmitsTheWholeList) {
  QSignalSpy changed(&group_, &PropertyCheckboxGroup::valueChanged);
  // Both boxes start unchecked and are switched one after the other, so listeners also see the
  // intermediate list {a} before {a, b}. Code that reacts to valueChanged must cope with such
  // partial states.
  group_.setValue({"a", "b"});
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toStringList(), QStringList({"a"}));
  EXPECT_EQ(changed.at(1).at(0).toStringList(), QStringList({"a", "b"}));
  group_.setValue({"a", "b"});
  EXPECT_EQ(changed.count(), 2);  // nothing changed
  // Two boxes are checked, so clearing adds two signals to the two counted before.
  group_.clear();
  EXPECT_EQ(changed.count(), 4);
}

TEST(ScrollPageTest, ContentColumnScrollsVerticallyOnly) {
  widgets::pages::KDScrollPage page;
  EXPECT_TRUE(page.scroll()->widgetResizable());
  EXPECT_EQ(page.scroll()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(page.scroll()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(page.scroll()->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(page.scroll()->widget(), page.content());
  EXPECT_EQ(page.layout()->spacing(), 20);
  EXPECT_EQ(page.layout()->alignment(), Qt::AlignTop);

  auto* label = new QLabel("Eintrag");
  page.add_widget(label);
  page.add_spacing(8);
  page.add_stretch();
  // The label, the spacing and the stretch each take one item in the layout.
  EXPECT_EQ(page.layout()->count(), 3);
  // Adding the label hands it to the content widget, which then deletes it; that is why the test
  // does not.
  EXPECT_EQ(label->parentWidget(), page.content());
  // Qt's own view of the page still sees the outer column.
  EXPECT_EQ(static_cast<QWidget&>(page).layout()->indexOf(page.scroll()), 0);
}

}  // namespace
}  // namespace kd::studio::test
