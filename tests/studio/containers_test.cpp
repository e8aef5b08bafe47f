/*
 * Pins down how cards, pages and sections build their labels and content, and how a card's edit
 * mode travels to the properties added to it. The plain card tests cover the header texts and a
 * card that cannot be edited. The fixture's tests start from an editable card with two editable
 * properties and one read-only one, and take it into edit mode and out again by cancel or save.
 * The visibility of the three header buttons is folded into one tuple, so a state is compared as a
 * whole.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "studio/widgets/containers/kd_card.hpp"
#include "studio/widgets/containers/kd_page.hpp"
#include "studio/widgets/containers/kd_section.hpp"
#include "studio/widgets/properties/kd_property.hpp"

namespace kd::studio::test {
namespace {

using widgets::containers::KDCard;
using widgets::containers::KDPage;
using widgets::containers::KDSection;
using widgets::properties::KDProperty;

// Which header buttons are visible: edit, save, cancel.
std::tuple<bool, bool, bool> header(const KDCard& card) {
  // isHidden() rather than isVisible(): most cards here are never shown, and a child of an unshown
  // parent is not visible even if nobody hid it.
  return {!card.edit_button()->isHidden(), !card.save_button()->isHidden(),
          !card.cancel_button()->isHidden()};
}

constexpr std::tuple<bool, bool, bool> kViewMode{true, false, false};
constexpr std::tuple<bool, bool, bool> kEditMode{false, true, true};
constexpr std::tuple<bool, bool, bool> kNoButtons{false, false, false};

TEST(CardTest, TitleCarriesTheIconAndNeedsATitle) {
  KDCard with_icon("Profil", "Deine Daten", "🐾");
  ASSERT_NE(with_icon.title_label(), nullptr);
  EXPECT_EQ(with_icon.title_label()->text(), QStringLiteral("🐾  Profil"));
  ASSERT_NE(with_icon.subtitle_label(), nullptr);
  EXPECT_TRUE(with_icon.subtitle_label()->wordWrap());

  // An icon without a title makes no label, and an empty subtitle makes none either, so callers of
  // both accessors must expect null.
  KDCard icon_only("", "", "🐾");
  EXPECT_EQ(icon_only.title_label(), nullptr);
  EXPECT_EQ(icon_only.subtitle_label(), nullptr);
  EXPECT_EQ(KDCard("Titel").title_label()->text(), "Titel");
  EXPECT_EQ(with_icon.objectName(), "KDCard");
  EXPECT_EQ(with_icon.content()->objectName(), "CONTENT");
}

// In a narrow card the wrapped title and subtitle get the lines they need, none cut off.
TEST(CardTest, WrappedHeaderTextsKeepTheirHeight) {
  KDCard card("Persönliche Informationen",
              "Diese Informationen gehören zu deinem KavoDrell Studio Konto.", "👤", true);
  card.title_label()->setWordWrap(true);
  card.resize(380, 420);
  card.show();
  // One pass of the event loop lets the layout run after show(); before it the labels do not have
  // their final size.
  QTest::qWait(0);
  for (QLabel* label : {card.title_label(), card.subtitle_label()}) {
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // Guards the test itself: a text that fits on one line would pass the check above without any
    // wrapping.
    EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height());
  }
  EXPECT_EQ(card.title_label()->y(), 0);
}

// Without the fourth constructor argument enter_edit_mode() changes nothing, and cancel() and
// save() leave the buttons hidden although no edit was begun.
TEST(CardTest, NotEditableCardNeverShowsAHeaderButton) {
  KDCard card("Info");
  auto* property = new KDProperty("Name", "Mia");
  card.add_widget(property);
  EXPECT_EQ(header(card), kNoButtons);
  card.enter_edit_mode();
  EXPECT_FALSE(card.edit_mode());
  EXPECT_FALSE(property->is_edit_mode());
  EXPECT_EQ(header(card), kNoButtons);
  card.cancel();
  card.save();
  EXPECT_EQ(header(card), kNoButtons);
}

// The raw pointers only observe. Two tests below delete properties, by clear() or directly, and
// the pointers dangle from then on.
class EditableCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = new KDProperty("Anzeigename", "Mia Berger");
    mail_ = new KDProperty("E-Mail", "mia@example.org");
    user_ = new KDProperty("Benutzername", "mia", false);
    card_.add_widget(name_);
    card_.add_widget(mail_);
    card_.add_widget(user_);
  }

  // Types into the read-only property's editor as well, so the tests can show that its text is
  // dropped both on cancel and on save.
  void type_everywhere() {
    name_->editor()->setText("Mia B.");
    mail_->editor()->setText("neu@example.org");
    user_->editor()->setText("hack");
  }

  KDCard card_{"Profil", "", "", true};
  KDProperty* name_ = nullptr;
  KDProperty* mail_ = nullptr;
  KDProperty* user_ = nullptr;
};

TEST_F(EditableCardTest, EditButtonEntersEditModeForEveryProperty) {
  EXPECT_EQ(card_.properties().size(), 3U);
  EXPECT_EQ(header(card_), kViewMode);
  // A real click instead of enter_edit_mode(), so the button's connection is tested too.
  QTest::mouseClick(card_.edit_button(), Qt::LeftButton);
  EXPECT_TRUE(card_.edit_mode());
  EXPECT_EQ(header(card_), kEditMode);
  EXPECT_TRUE(name_->is_edit_mode());
  EXPECT_TRUE(mail_->is_edit_mode());
  EXPECT_FALSE(user_->is_edit_mode());  // read-only stays in view mode
}

TEST_F(EditableCardTest, CancelRestoresEveryProperty) {
  card_.enter_edit_mode();
  type_everywhere();
  QTest::mouseClick(card_.cancel_button(), Qt::LeftButton);
  EXPECT_FALSE(card_.edit_mode());
  EXPECT_EQ(header(card_), kViewMode);
  // Stored value, label and editor must agree after a cancel: a stale editor text would come back
  // at the next edit.
  for (auto [property, value] : {std::pair{name_, "Mia Berger"},
                                 std::pair{mail_, "mia@example.org"}, std::pair{user_, "mia"}}) {
    EXPECT_EQ(property->get_value(), value);
    EXPECT_EQ(property->value_label()->text(), value);
    EXPECT_EQ(property->editor()->text(), value);
    EXPECT_FALSE(property->is_edit_mode());
  }
}

TEST_F(EditableCardTest, SaveKeepsTheEditedValuesOfEditableProperties) {
  card_.enter_edit_mode();
  type_everywhere();
  QTest::mouseClick(card_.save_button(), Qt::LeftButton);
  EXPECT_EQ(header(card_), kViewMode);
  EXPECT_EQ(name_->get_value(), "Mia B.");
  EXPECT_EQ(name_->value_label()->text(), "Mia B.");
  EXPECT_EQ(mail_->get_value(), "neu@example.org");
  EXPECT_EQ(user_->get_value(), "mia");
  EXPECT_FALSE(name_->is_edit_mode());
  // Editing again starts from the saved value.
  card_.enter_edit_mode();
  EXPECT_EQ(name_->editor()->text(), "Mia B.");
}

// A property inside an added layout is not registered and does not follow edit mode, and a widget
// that is no property is not counted.
TEST_F(EditableCardTest, OnlyWidgetsAddedDirectlyAreRegistered) {
  auto* row = new QHBoxLayout();
  auto* nested = new KDProperty("Ort", "Berlin");
  row->addWidget(nested);
  card_.add_layout(row);
  card_.add_widget(new QLabel("Hinweis"));
  EXPECT_EQ(card_.properties().size(), 3U);
  card_.enter_edit_mode();
  EXPECT_FALSE(nested->is_edit_mode());
}

TEST_F(EditableCardTest, ClearForgetsPropertiesAndDeletesTheContent) {
  auto* row = new QHBoxLayout();
  QPointer<QLabel> nested = new QLabel("im Layout");
  row->addWidget(nested);
  card_.add_layout(row);
  card_.add_spacing(10);
  // The QPointer turns null when the property is destroyed, which name_ itself cannot show.
  QPointer<KDProperty> name = name_;
  card_.enter_edit_mode();
  card_.clear();
  EXPECT_TRUE(card_.properties().empty());
  EXPECT_EQ(card_.content_layout()->count(), 0);
  // Buttons keep the edit-mode state until the next save or cancel, which touches no property.
  EXPECT_EQ(header(card_), kEditMode);
  card_.save();
  EXPECT_EQ(header(card_), kViewMode);
  // Deferred deletions wait for the event loop; delivering them by hand makes them happen before
  // the checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(name.isNull());
  EXPECT_TRUE(nested.isNull());
}

TEST_F(EditableCardTest, PropertyDeletedElsewhereIsSkipped) {
  // The card is not told through its own methods that this property is gone, so edit and cancel
  // must pass over the entry and still restore the others.
  delete mail_;
  card_.enter_edit_mode();
  card_.cancel();
  EXPECT_TRUE(name_->get_value() == "Mia Berger");
}

// Unlike a card, a page makes both labels even without text. They take indices 0 and 1 of the
// column, so the first added widget lands at 2.
TEST(PageTest, TitleAndSubtitleLabelsExistAlsoWhenEmpty) {
  KDPage page;
  ASSERT_NE(page.title_label(), nullptr);
  ASSERT_NE(page.subtitle_label(), nullptr);
  EXPECT_EQ(page.title_label()->objectName(), "KDPageTitle");
  EXPECT_EQ(page.subtitle_label()->objectName(), "KDPageSubtitle");
  EXPECT_TRUE(page.title_label()->text().isEmpty());
  auto* body = new QLabel("Inhalt");
  page.add_widget(body);
  EXPECT_EQ(page.column()->indexOf(page.title_label()), 0);
  EXPECT_EQ(page.column()->indexOf(page.subtitle_label()), 1);
  EXPECT_EQ(page.column()->indexOf(body), 2);
  EXPECT_EQ(page.column()->contentsMargins(), QMargins(25, 25, 25, 25));

  KDSection section;
  EXPECT_EQ(section.title_label()->objectName(), "KDSectionTitle");
  EXPECT_EQ(section.column()->spacing(), 12);
}

}  // namespace
}  // namespace kd::studio::test
