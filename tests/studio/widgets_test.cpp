/*
 * Tests the studio's widgets one at a time through what a user or the theme sees of them: texts,
 * object names, sizes, style sheets and, for the painted ones, the colour of single pixels. Input
 * is simulated with Qt events sent straight to the widget, so no real pointer or keyboard is
 * needed. The confirm dialog blocks its caller, so its key press or click is queued on a timer
 * before it opens. Tests with several inputs run them from a small local table and name the
 * failing one in the message.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <type_traits>

#include "shell_fixture.hpp"
#include "studio/widgets/buttons/buttons.hpp"
#include "studio/widgets/cards/card.hpp"
#include "studio/widgets/dialogs/kd_confirm_dialog.hpp"
#include "studio/widgets/widgets.hpp"

namespace kd::studio::test {
namespace {

namespace w = widgets;

// The package's public buttons are the controls family; the buttons folder keeps its own.
static_assert(std::is_same_v<w::KDPrimaryButton, w::controls::KDPrimaryButton>);
static_assert(std::is_same_v<w::KDDangerButton, w::controls::KDDangerButton>);
static_assert(std::is_base_of_v<w::KDButton, w::KDSecondaryButton>);
static_assert(!std::is_same_v<w::KDPrimaryButton, w::buttons::KDPrimaryButton>);
// The two secondary buttons share only their name: code that takes a KDButton accepts the
// package's one, but not this one.
static_assert(!std::is_base_of_v<w::KDButton, w::buttons::KDSecondaryButton>);
static_assert(std::is_same_v<w::KDAvatar, w::avatars::KDAvatar>);

// Keys are matched exactly and by case: "Red" misses the table just as "purple" and the empty key
// do, and all three end up green.
TEST(StatusBadgeTest, ColourKeysOutsideTheTableAreGreen) {
  struct Case {
    const char* key;
    const char* background;
  };
  for (const Case& c : {Case{"green", "#1ABC9C"}, Case{"red", "#E74C3C"}, Case{"orange", "#F39C12"},
                        Case{"blue", "#4FC3F7"}, Case{"gray", "#7F8C8D"}, Case{"purple", "#1ABC9C"},
                        Case{"", "#1ABC9C"}, Case{"Red", "#1ABC9C"}}) {
    w::KDStatusBadge badge("Aktiv", c.key);
    // The property name and the closing semicolon are part of the searched text, so the same
    // colour used for a border or a font would not pass.
    EXPECT_TRUE(badge.styleSheet().contains(
        QStringLiteral("background-color: %1;").arg(QLatin1String(c.background))))
        << c.key;
  }
  EXPECT_TRUE(w::KDStatusBadge("Aktiv").styleSheet().contains("#1ABC9C"));
}

// set_value takes numbers and texts alike, and a zero has to show as "0", not as an empty label.
TEST(StatCardTest, NumberAndTextShowAlike) {
  w::KDStatCard card(0, "Mitglieder");
  EXPECT_EQ(card.value_label()->text(), "0");
  EXPECT_EQ(card.title_label()->text(), "Mitglieder");
  card.set_value(QStringLiteral("0"));
  EXPECT_EQ(card.value_label()->text(), "0");
  card.set_value(128);
  EXPECT_EQ(card.value_label()->text(), "128");
  EXPECT_EQ(card.objectName(), "kdStatCard");
}

TEST(RoleBadgeTest, ShowsIconBlankAndNameOnTheRoleColour) {
  w::KDRoleBadge badge(kit::Json{{"icon", "👑"}, {"name", "Vorstand"}, {"color", "#8E44AD"}});
  EXPECT_EQ(badge.text(), QStringLiteral("👑 Vorstand"));
  EXPECT_TRUE(badge.styleSheet().contains("background-color: #8E44AD;"));
}

// Clearing an empty bar changes nothing and stays silent. Typing "Mia" emits once per key, so 3
// times; the clear after it is the fourth signal and carries the empty text.
TEST(SearchBarTest, ClearEmitsOnlyWhenThereWasText) {
  w::KDSearchBar bar;
  EXPECT_EQ(bar.edit()->placeholderText(), "Mitglieder durchsuchen...");
  QSignalSpy changed(&bar, &w::KDSearchBar::text_changed);
  bar.clear();
  EXPECT_EQ(changed.count(), 0);
  QTest::keyClicks(bar.edit(), "Mia");
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(bar.text(), "Mia");
  bar.clear();
  // An assertion that stops the test, because last() below needs at least one recorded signal.
  ASSERT_EQ(changed.count(), 4);
  EXPECT_EQ(changed.last().at(0).toString(), QString());
}

// Sends hover events by hand and reads the painted colour back. sendEvent delivers at once, so the
// new look can be checked on the next line without running the event loop.
class PaintedCardTest : public ::testing::Test {
 protected:
  static void enter(QWidget& widget) {
    // The local, window and global position in that order; one point does for all three, since the
    // tests look only at whether the card is hovered.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &event);
  }
  static void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
  }
  // The face colour inside the outline.
  static QColor face(QWidget& card) { return pixel(card, QPoint(card.width() / 2, 60)); }
};

// Selection outranks hover: the face is #252525 at rest, #2A2A2A under the pointer and #2D3238
// when selected, with or without the pointer.
TEST_F(PaintedCardTest, SelectedLookSurvivesHoverAndLeave) {
  w::cards::KavoDrellCard card("Art");
  // At this size face() samples (120, 60), the middle of the card.
  card.resize(240, 120);
  EXPECT_EQ(card.title_label()->objectName(), "CardTitle");
  EXPECT_EQ(face(card), QColor(0x25, 0x25, 0x25));
  enter(card);
  EXPECT_TRUE(card.is_hovered());
  EXPECT_EQ(face(card), QColor(0x2A, 0x2A, 0x2A));
  card.setSelected(true);
  EXPECT_EQ(face(card), QColor(0x2D, 0x32, 0x38));
  leave(card);
  // Hover is still tracked while the card is selected: the flag drops although the colour stays.
  EXPECT_FALSE(card.is_hovered());
  EXPECT_EQ(face(card), QColor(0x2D, 0x32, 0x38));
  enter(card);
  EXPECT_EQ(face(card), QColor(0x2D, 0x32, 0x38));
  card.setSelected(false);
  leave(card);
  EXPECT_EQ(face(card), QColor(0x25, 0x25, 0x25));
}

// Blanks around and between words do not count, middle words are skipped, a single word gives one
// letter and a name without words gives "?".
TEST(AvatarTest, InitialsOfFirstAndLastWord) {
  struct Case {
    const char* name;
    const char* initials;
  };
  // The emoji takes two UTF-16 units, so the initials have to be cut by whole characters; taking
  // the first QChar would leave half of it.
  for (const Case& c :
       {Case{"anna maria schmidt", "AS"}, Case{"mia", "M"}, Case{"   ", "?"}, Case{"", "?"},
        Case{"  jonas   weber ", "JW"}, Case{"élise", "É"}, Case{"😀 smile", "😀S"}}) {
    EXPECT_EQ(w::KDAvatar::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials))
        << c.name;
  }
}

TEST(AvatarTest, MemberRecordGivesIdAndNameAndOnlyItsOwnChangeDropsThePreview) {
  // A member record gives both id and name, and the numeric id 42 is kept as the text "42", the
  // form in which changes are announced below.
  w::KDAvatar avatar(kit::Json{{"id", 42}, {"display_name", "Lena Vogel"}}, 64);
  EXPECT_EQ(avatar.member_id(), "42");
  EXPECT_EQ(avatar.name(), "Lena Vogel");
  EXPECT_EQ(avatar.size(), QSize(64, 64));

  QPixmap picture(10, 10);
  picture.fill(Qt::red);
  avatar.set_preview(picture);
  // Another member's change must leave the preview alone; only the matching id drops it.
  avatar.on_avatar_changed("7");
  EXPECT_TRUE(avatar.has_preview());
  avatar.on_avatar_changed("42");
  EXPECT_FALSE(avatar.has_preview());

  // A bare text or number is a name and not an id, so such an avatar has no member. Without a size
  // it is 56 x 56.
  w::KDAvatar by_name("Tom");
  EXPECT_TRUE(by_name.member_id().isEmpty());
  EXPECT_EQ(by_name.size(), QSize(56, 56));
  w::KDAvatar by_number(kit::Json(5));
  EXPECT_EQ(by_number.name(), "5");
  EXPECT_TRUE(by_number.member_id().isEmpty());
}

TEST(AvatarTest, PreviewCoversTheCircleElseInitialsOnBlue) {
  w::KDAvatar avatar("Max Muster", 40);
  // (20, 4) lies 16 above the centre of a circle with radius 20: inside it, but clear of the
  // initials in the middle. The corner (0, 0) is about 28 away and so outside.
  EXPECT_EQ(pixel(avatar, QPoint(20, 4)), QColor(0x4F, 0xC3, 0xF7));
  EXPECT_NE(pixel(avatar, QPoint(0, 0)), QColor(0x4F, 0xC3, 0xF7));  // outside the circle
  // Tells covering from fitting: covering 40 x 40 scales 80 x 20 to 160 x 40 and fills the full
  // height, while fitting would give 40 x 10 and leave (20, 4) without picture.
  QPixmap wide(80, 20);
  wide.fill(QColor(0x11, 0x88, 0x44));
  avatar.set_preview(wide);
  EXPECT_EQ(pixel(avatar, QPoint(20, 20)), QColor(0x11, 0x88, 0x44));
  EXPECT_EQ(pixel(avatar, QPoint(20, 4)), QColor(0x11, 0x88, 0x44));
  EXPECT_NE(pixel(avatar, QPoint(0, 0)), QColor(0x11, 0x88, 0x44));  // clipped to the circle
}

TEST(ConfirmDialogTest, ResultIsOneOnlyForLoeschen) {
  struct Case {
    const char* press;
    int result;
  };
  for (const Case& c : {Case{"Abbrechen", 0}, Case{"Löschen", 1}, Case{"Escape", 0}}) {
    const QString press = QString::fromUtf8(c.press);
    // confirm() does not return until the dialog closes, so the press is queued first and runs
    // inside the dialog's own event loop. The text is captured by value because the lambda runs
    // later.
    QTimer::singleShot(0, [press] {
      auto* dialog = qobject_cast<w::dialogs::KDConfirmDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (press == "Escape") {
        QTest::keyClick(dialog, Qt::Key_Escape);
      } else if (press == dialog->delete_button()->text()) {
        dialog->delete_button()->click();
      } else {
        dialog->cancel_button()->click();
      }
    });
    EXPECT_EQ(w::dialogs::KDConfirmDialog::confirm(nullptr, "Mitglied löschen", "Wirklich?"),
              c.result)
        << c.press;
  }
}

TEST(ConfirmDialogTest, EnterDoesNotDelete) {
  // Return is the only input, so confirm() comes back at all only if that key closes the dialog,
  // and it has to do so as a refusal.
  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
  EXPECT_EQ(w::dialogs::KDConfirmDialog::confirm(nullptr, "Rolle löschen", "Sicher?"), 0);
}

// Confirmations name members and roles as the server or a user wrote them: never markup.
TEST(ConfirmDialogTest, TitleAndMessageArePlainText) {
  // Looks like a link to Qt, whose labels by default detect markup by themselves. It stands in
  // title and message, so both labels must show the tags as typed.
  const QString name = QStringLiteral(R"(<a href="file:///x">Anna</a>)");
  const w::dialogs::KDConfirmDialog dialog(name, "Soll das Mitglied\n\n" + name, nullptr);
  const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
  // The exact count makes an added label fail here until it is considered too.
  ASSERT_EQ(labels.size(), 2);
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(name));
  }
}

TEST(ControlButtonTest, UnknownStyleLooksPrimaryAndSubclassesFixTheirStyle) {
  const w::KDButton primary("A", nullptr, "primary");
  EXPECT_EQ(w::KDButton("A", nullptr, "glow").styleSheet(), primary.styleSheet());
  EXPECT_EQ(w::KDPrimaryButton("A").styleSheet(), primary.styleSheet());
  EXPECT_EQ(w::KDSecondaryButton("A").styleSheet(),
            w::KDButton("A", nullptr, "secondary").styleSheet());
  EXPECT_EQ(w::KDDangerButton("A").styleSheet(), w::KDButton("A", nullptr, "danger").styleSheet());
  // Without this check the equalities above would also hold if every style gave the same sheet.
  EXPECT_NE(w::KDDangerButton("A").styleSheet(), primary.styleSheet());
  EXPECT_EQ(primary.objectName(), "KDButton");
  EXPECT_EQ(primary.minimumSize(), QSize(130, 42));
  EXPECT_EQ(primary.cursor().shape(), Qt::PointingHandCursor);

  w::KDButton restyled("B");
  // Restyling a finished button must end at the same sheet as building it in that style.
  restyled.apply_style("danger");
  EXPECT_EQ(restyled.styleSheet(), w::KDDangerButton("B").styleSheet());
}

TEST(FolderButtonTest, OwnStylesAndSizes) {
  w::buttons::KDPrimaryButton primary("Speichern");
  w::buttons::KDSecondaryButton secondary("Weiter");
  w::buttons::KDDangerButton danger("Entfernen");
  EXPECT_EQ(primary.minimumHeight(), 40);
  EXPECT_EQ(secondary.minimumHeight(), 44);
  EXPECT_EQ(danger.minimumHeight(), 40);
  // Fills the width it is offered but keeps its height, with the text on the left.
  EXPECT_EQ(secondary.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(secondary.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_TRUE(primary.styleSheet().contains("#2AA9FF"));
  EXPECT_TRUE(secondary.styleSheet().contains("text-align: left"));
  EXPECT_TRUE(danger.styleSheet().contains("#D32F2F"));
}

class LogoTest : public ProgramFilesTest {};

TEST_F(LogoTest, ShowsTheNameWithoutFileAndScalesTheImageWithIt) {
  // Built before the picture exists, so the order matters: the file written below must not be
  // there yet.
  w::KDLogoWidget missing(160);
  EXPECT_EQ(missing.text(), "KavoDrell");
  EXPECT_EQ(missing.objectName(), "KDLogoWidget");

  fs::create_directories(root() / "assets" / "images");
  QImage image(400, 200, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(q(root() / "assets" / "images" / "logo.png")));
  // The default width is 220 and the ratio is kept: 400 x 200 becomes 220 x 110, and 96 wide gives
  // 48 high.
  w::KDLogoWidget logo;
  EXPECT_EQ(logo.pixmap().size(), QSize(220, 110));
  logo.set_logo_size(96);
  EXPECT_EQ(logo.pixmap().size(), QSize(96, 48));
  EXPECT_TRUE(logo.text().isEmpty());

  // A file that does not decode shows the name too.
  std::ofstream(root() / "assets" / "images" / "logo.png", std::ios::trunc) << "kein Bild";
  // The stream above was a temporary and is closed by now, so the broken content is on disk when
  // the file is read again.
  logo.load_logo();
  EXPECT_EQ(logo.text(), "KavoDrell");
}

TEST(TextFieldTest, NamedForTheTheme) {
  w::KDTextField field("Name");
  EXPECT_EQ(field.placeholderText(), "Name");
  EXPECT_EQ(field.objectName(), "KDTextField");
  EXPECT_EQ(field.minimumHeight(), 40);
}

}  // namespace
}  // namespace kd::studio::test
