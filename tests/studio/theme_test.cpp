#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>

#include "core/system/paths.hpp"
#include "shell_fixture.hpp"
#include "studio/colour_contrast.hpp"
#include "studio/theme/icon_manager.hpp"
#include "studio/theme/theme_loader.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/widgets/cards/card.hpp"
#include "studio/widgets/containers/kd_card.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/kd_sidebar/navigation_parts.hpp"
#include "studio/widgets/properties/property_checkbox_group.hpp"

namespace kd::studio::test {
namespace {

using theme::IconManager;
using theme::ThemeLoader;
using theme::ThemeManager;

class ThemeTest : public ProgramFilesTest {
 protected:
  void write_theme(const QString& name, const std::string& text) {
    write_resource(fs::path("themes") / (name.toStdString() + ".qss"), text);
  }

  void store_theme(const std::string& name) { link::UserPreferences::set("theme", name); }

  // The style sheet with no theme file at all is the base sheet and one line feed.
  QString base_for(const std::string& stored) {
    const fs::path saved = resources() / "themes-aside";
    if (fs::exists(resources() / "themes")) fs::rename(resources() / "themes", saved);
    store_theme(stored);
    QString base = ThemeLoader::load();
    if (fs::exists(saved)) fs::rename(saved, resources() / "themes");
    base.chop(1);
    return base;
  }
};

TEST_F(ThemeTest, PaletteTableStartsWithArticAndFallsBackToKavodrell) {
  QStringList names;
  for (const auto& entry : ThemeLoader::PALETTES()) names.append(entry.name);
  EXPECT_EQ(names, QStringList({"artic", "aurora", "kavodrell", "classic", "dark", "glass",
                                "midnight", "nature", "ocean"}));
  EXPECT_EQ(ThemeLoader::palette("ocean").bg, "#041923");
  EXPECT_EQ(ThemeLoader::palette("glass").surface, "rgba(26, 45, 69, 205)");
  EXPECT_EQ(ThemeLoader::palette("custom").accent, ThemeLoader::palette("kavodrell").accent);
  EXPECT_EQ(ThemeLoader::palette("arctic").bg, ThemeLoader::palette("kavodrell").bg);
}

TEST_F(ThemeTest, CurrentThemeIsTheStoredPreferenceOrKavodrell) {
  EXPECT_EQ(ThemeManager::current_theme(), "kavodrell");
  store_theme("");
  EXPECT_EQ(ThemeManager::current_theme(), "kavodrell");
  // Kept even though no file exists for it: the choice survives a missing file.
  store_theme("ocean");
  EXPECT_EQ(ThemeManager::current_theme(), "ocean");
}

TEST_F(ThemeTest, AvailableThemesAreQssStemsInCodeUnitOrder) {
  EXPECT_TRUE(ThemeManager::available_themes().isEmpty());  // no themes folder
  for (const char* name : {"ocean", "b", "A", "a", "custom"}) write_theme(name, "");
  write_resource("themes/notes.txt", "");
  write_resource("themes/UPPER.QSS", "");
  fs::create_directories(resources() / "themes" / "folder.qss");
  EXPECT_EQ(ThemeManager::available_themes(), QStringList({"A", "a", "b", "custom", "ocean"}));
}

TEST_F(ThemeTest, StyleSheetIsBaseRulesThenOneLineFeedThenTheThemeFile) {
  write_theme("ocean", "QLabel#X { color: red; }\n");
  store_theme("ocean");
  const QString first = ThemeLoader::load();
  EXPECT_TRUE(first.startsWith("QWidget {"));
  EXPECT_TRUE(first.contains("background-color: #041923;"));
  EXPECT_TRUE(first.endsWith("}\n\nQLabel#X { color: red; }\n"));

  // Every apply reads the file anew; the base part stays the same.
  write_theme("ocean", "/* anders */");
  const QString second = ThemeLoader::load();
  EXPECT_TRUE(second.endsWith("}\n\n/* anders */"));
  EXPECT_EQ(first.chopped(QString("QLabel#X { color: red; }\n").size()),
            second.chopped(QString("/* anders */").size()));
}

TEST_F(ThemeTest, MissingThemeFileFallsBackToKavodrellWhileTheChoiceStays) {
  write_theme("kavodrell", "/* kavodrell rules */");
  store_theme("kavodrell");
  const QString kavodrell = ThemeLoader::load();

  store_theme("ocean");
  EXPECT_EQ(ThemeLoader::load(), kavodrell);
  EXPECT_FALSE(ThemeLoader::load().contains("#041923"));
  EXPECT_EQ(ThemeManager::current_theme(), "ocean");
  EXPECT_FALSE(ThemeManager::available_themes().contains("ocean"));
  EXPECT_EQ(preference("theme"), "ocean");
}

TEST_F(ThemeTest, WithoutAnyThemeFileTheSheetEndsWithTheLineFeed) {
  store_theme("ocean");
  const QString sheet = ThemeLoader::load();
  EXPECT_TRUE(sheet.endsWith("}\n\n"));
  EXPECT_FALSE(sheet.contains("#041923"));  // the kavodrell palette, not ocean's
  EXPECT_TRUE(sheet.contains(ThemeLoader::palette("kavodrell").bg));
}

TEST_F(ThemeTest, ThemeFileWithoutPaletteUsesTheKavodrellPalette) {
  write_theme("custom", "QLabel#Custom { color: pink; }");
  const QString kavodrell_base = base_for("kavodrell");
  EXPECT_TRUE(ThemeManager::available_themes().contains("custom"));
  ThemeManager::set_theme("custom");
  EXPECT_EQ(preference("theme"), "custom");
  EXPECT_EQ(ThemeLoader::load(), kavodrell_base + "\nQLabel#Custom { color: pink; }");
}

TEST_F(ThemeTest, StoredNameNeverReadsAFileOutsideTheThemesFolder) {
  write_theme("kavodrell", "/* default */");
  write_resource("evil.qss", "QWidget { color: red; }");
  store_theme("../evil");
  EXPECT_TRUE(ThemeLoader::load().endsWith("\n/* default */"));
}

TEST_F(ThemeTest, SetThemeStoresOnlyListedNames) {
  write_theme("ocean", "");
  struct Case {
    QString chosen;
    const char* stored;
  };
  for (const Case& c : {Case{"ocean", "ocean"}, Case{"Ocean", "kavodrell"}, Case{"", "kavodrell"},
                        Case{"forest", "kavodrell"}}) {
    ThemeManager::set_theme(c.chosen);
    EXPECT_EQ(preference("theme"), c.stored) << c.chosen.toStdString();
  }
  fs::remove_all(resources() / "themes");
  ThemeManager::set_theme("ocean");
  EXPECT_EQ(preference("theme"), "kavodrell");
}

TEST_F(ThemeTest, ApplyThemeSetsTheApplicationSheetOnlyAfterInitialize) {
  write_theme("ocean", "/* ocean */");
  store_theme("ocean");
  ThemeManager::initialize(nullptr);
  qApp->setStyleSheet(QString());
  ThemeManager::apply_theme();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());

  ThemeManager::initialize(qApp);
  ThemeManager::apply_theme();
  EXPECT_EQ(qApp->styleSheet(), ThemeLoader::load());
  // A later apply replaces the sheet whole.
  ThemeManager::set_theme("kavodrell");
  EXPECT_FALSE(qApp->styleSheet().contains("/* ocean */"));

  qApp->setStyleSheet(QString());
  ThemeManager::initialize(nullptr);
}

// Setting the sheet polishes every widget anew: a theme chosen again (each save of the settings
// does so) leaves the widgets alone, another theme reaches them once.
TEST_F(ThemeTest, OnlyAChangedThemeIsAppliedAgain) {
  write_theme("ocean", "/* ocean */");
  write_theme("nature", "/* nature */");
  ThemeManager::initialize(qApp);
  ThemeManager::set_theme("ocean");

  struct StyleChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::StyleChange) ++count;
      return false;
    }
  } changes;
  QLabel label(QStringLiteral("Einstellungen"));
  label.ensurePolished();
  label.installEventFilter(&changes);

  ThemeManager::set_theme("ocean");
  ThemeManager::apply_theme();
  EXPECT_EQ(changes.count, 0);
  EXPECT_TRUE(qApp->styleSheet().endsWith("/* ocean */"));

  ThemeManager::set_theme("nature");
  EXPECT_GE(changes.count, 1);
  EXPECT_TRUE(qApp->styleSheet().endsWith("/* nature */"));
  const int after_change = changes.count;
  ThemeManager::set_theme("nature");
  EXPECT_EQ(changes.count, after_change);

  // A sheet set by someone else is replaced by the theme's.
  qApp->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
  ThemeManager::apply_theme();
  EXPECT_TRUE(qApp->styleSheet().endsWith("/* nature */"));

  qApp->setStyleSheet(QString());
  ThemeManager::initialize(nullptr);
}

// A class inside a namespace appears to style sheets as "ns--Class"; the card rule must reach
// both card classes.
TEST_F(ThemeTest, CardRuleReachesBothNamespacedCardClasses) {
  write_theme("ocean", "");
  store_theme("ocean");
  qApp->setStyleSheet(ThemeLoader::load());
  const QColor surface(ThemeLoader::palette("ocean").surface);
  const QColor bg(ThemeLoader::palette("ocean").bg);

  widgets::containers::KDCard card("Titel");
  card.setStyleSheet(QString());  // only the application's rules
  widgets::cards::KavoDrellCard painted("Titel");
  QFrame plain;
  for (QWidget* widget : {static_cast<QWidget*>(&card), static_cast<QWidget*>(&painted),
                          static_cast<QWidget*>(&plain)}) {
    widget->ensurePolished();
  }
  EXPECT_EQ(card.palette().color(QPalette::Window), surface);
  EXPECT_EQ(painted.palette().color(QPalette::Window), surface);
  EXPECT_EQ(plain.palette().color(QPalette::Window), bg);
  qApp->setStyleSheet(QString());
}

class IconManagerTest : public ProgramFilesTest {};

TEST_F(IconManagerTest, MissingIconStaysEmptyEvenAfterTheFileAppears) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                          R"(<rect width="16" height="16" fill="#25c9f4"/></svg>)";
  write_resource("icons/material/kd_test_present.svg", svg);
  const QIcon present = IconManager::icon("kd_test_present");
  EXPECT_FALSE(present.isNull());
  EXPECT_FALSE(present.pixmap(16, 16).isNull());

  EXPECT_TRUE(IconManager::icon("kd_test_absent").isNull());
  write_resource("icons/material/kd_test_absent.svg", svg);
  EXPECT_TRUE(IconManager::icon("kd_test_absent").isNull());
  // The cache answers, whatever the folder holds now.
  fs::remove_all(resources() / "icons");
  EXPECT_FALSE(IconManager::icon("kd_test_present").isNull());
}

// The shipped resources: one theme file per palette, the navigation icons by page key, the sounds
// of every event in all three sets, logos and the studio icon, and the logos below assets.
TEST(ShippedResourcesTest, EveryFileTheDesignSystemNamesExists) {
  const fs::path resources = services::ProgramFiles::resources();
  for (const auto& entry : ThemeLoader::PALETTES()) {
    EXPECT_TRUE(fs::is_regular_file(resources / "themes" / (entry.name.toStdString() + ".qss")))
        << entry.name.toStdString();
  }
  for (const char* key :
       {"dashboard",       "notifications", "members",        "campaigns", "workflows",
        "automation",      "documents",     "finance",        "analytics", "chat",
        "discord",         "drellfeed",     "portal",         "mobile",    "communications",
        "media",           "media_factory", "encyclopedia",   "sources",   "roles",
        "permissions",     "logs",          "settings",       "orvane",    "integrations",
        "security_center", "reliability",   "release_center", "developer"}) {
    const QIcon icon(q(resources / "icons" / "navigation" / (std::string(key) + ".svg")));
    EXPECT_FALSE(icon.pixmap(18, 18).isNull()) << key;
  }
  for (const auto& event : services::SOUNDS()) {
    const std::string file = event.file.toStdString();
    for (const fs::path& folder : {resources / "sounds", resources / "sounds" / "presets" / "ocean",
                                   resources / "sounds" / "presets" / "aurora"}) {
      std::ifstream in(folder / file, std::ios::binary);
      std::string head(12, '\0');
      in.read(head.data(), 12);
      EXPECT_TRUE(head.starts_with("RIFF") && head.ends_with("WAVE")) << (folder / file);
    }
  }
  EXPECT_FALSE(QPixmap(q(resources / "logos" / "studio_logo.png")).isNull());
  EXPECT_FALSE(QPixmap(q(resources / "logos" / "studio_logo_small.png")).isNull());
  EXPECT_FALSE(QIcon(q(resources / "logos" / "studio_logo_white.svg")).pixmap(64).isNull());
  EXPECT_FALSE(QIcon(q(resources / "icons" / "studio.ico")).pixmap(32).isNull());
  EXPECT_FALSE(QIcon(q(resources / "icons" / "material" / "tag.svg")).pixmap(24).isNull());
  // The welcome picture of the first-run wizard and the logo widget's picture.
  const fs::path bundle = services::ProgramFiles::bundle();
  EXPECT_FALSE(QPixmap(q(bundle / "assets" / "branding" / "logo.png")).isNull());
  EXPECT_FALSE(QPixmap(q(bundle / "assets" / "images" / "logo.png")).isNull());
}

// The inactive sidebar buttons keep their pale text on a dark theme; the light theme draws the area
// behind them light and gives them its own text colour, so they stay readable.
TEST(ShippedResourcesTest, InactiveSidebarButtonsAreReadableOnTheLightTheme) {
  struct Case {
    const char* theme;
    QString text;
  };
  for (const Case& c : {Case{"kavodrell", "#d0deea"}, Case{"artic", "#102a38"}}) {
    SCOPED_TRACE(c.theme);
    QFile file(q(services::ProgramFiles::themes() / (std::string(c.theme) + ".qss")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    widgets::navigation::KDSidebarButton button("chat", "Studio Chat", "chat");
    button.ensurePolished();
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(c.text));
  }
  qApp->setStyleSheet(QString());
}

// The painted card is dark in every theme, so the options of a property group on it (the habitat
// ticks) need light text there, the light theme included.
TEST(ShippedResourcesTest, PropertyCheckBoxesOnACardAreReadableInEveryTheme) {
  const QColor card_fill(0x25, 0x25, 0x25);  // what KavoDrellCard paints
  for (const auto& entry : ThemeLoader::PALETTES()) {
    SCOPED_TRACE(entry.name.toStdString());
    QFile file(q(services::ProgramFiles::themes() / (entry.name.toStdString() + ".qss")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    widgets::cards::KavoDrellCard card("Verbreitung");
    auto* group = new widgets::properties::PropertyCheckboxGroup("Ozeane", {"atlantic"}, {}, &card);
    card.addWidget(group);
    QCheckBox* box = group->checkbox("atlantic");
    box->ensurePolished();
    EXPECT_GE(contrast(box->palette().color(QPalette::WindowText), card_fill), 4.5)
        << box->palette().color(QPalette::WindowText).name().toStdString();
  }
  qApp->setStyleSheet(QString());
}

// The shipped themes, applied as the studio applies them (base rules, the theme file, its
// pictures).
class ShippedThemesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    ThemeManager::initialize(nullptr);
    ShellTest::TearDown();
  }

  // The widget as drawn, laid out and shown on a page of the theme's ground.
  static QImage drawn(QWidget& widget) {
    widget.ensurePolished();
    widget.show();
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    return widget.grab().toImage();
  }

  // Whether a mark (an arrow) inside `area` stands out from the area's own colour (the colour
  // most of its pixels have) by at least 3:1, over more than a few pixels.
  static bool mark_stands_out(const QImage& image, const QRect& area) {
    std::map<QRgb, int> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) ++colours[image.pixel(x, y)];
    }
    const auto most = std::max_element(colours.begin(), colours.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    int marked = 0;
    for (const auto& [colour, count] : colours) {
      if (contrast(QColor(colour), QColor(most->first)) >= 3.0) marked += count;
    }
    return marked >= 6;
  }

  // Whether a box's left edge (between its rounded corners) stands out from `ground` by 3:1.
  static bool outlined(const QImage& image, const QRect& box, const QColor& ground) {
    for (int y = box.top() + 4; y <= box.bottom() - 4; ++y) {
      if (contrast(image.pixelColor(box.left(), y), ground) < 3.0) return false;
    }
    return box.height() > 8;
  }

  // Whether the field's top edge is dashed: along it, pixels of the border alternate with gaps.
  static bool dashed_top(const QImage& image) {
    const QColor gap = image.pixelColor(image.width() / 2, 3);
    int border = 0;
    int gaps = 0;
    for (int x = 12; x < image.width() - 12; ++x) {
      (image.pixelColor(x, 0) == gap ? gaps : border) += 1;
    }
    return border > 4 && gaps > 4;
  }
};

// Every shipped theme: number boxes show step arrows inside their rounded border, a choice's
// arrow stands inside its border, an unchecked box has an outline of at least 3:1, disabled
// choices and read-only fields sit on the page's ground with a dashed border (editable fields
// keep their own colour), and the page titles stand out from the ground by at least 3:1.
TEST_F(ShippedThemesTest, ControlsAndTitlesAreReadableInEveryTheme) {
  for (const auto& entry : ThemeLoader::PALETTES()) {
    SCOPED_TRACE(entry.name.toStdString());
    ThemeManager::set_theme(entry.name);
    ASSERT_EQ(preference("theme"), entry.name.toStdString());
    const QColor ground(entry.palette.bg);

    QSpinBox year;
    year.setRange(2020, 2100);
    year.setValue(2026);
    year.resize(160, year.sizeHint().height());
    const QImage spin = drawn(year);
    QStyleOptionSpinBox spin_option;
    spin_option.initFrom(&year);
    spin_option.frame = true;
    spin_option.subControls = QStyle::SC_All;
    spin_option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    for (const QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
      const QRect rect =
          year.style()->subControlRect(QStyle::CC_SpinBox, &spin_option, button, &year);
      EXPECT_TRUE(year.rect().adjusted(1, 1, -1, -1).contains(rect)) << button;
      EXPECT_TRUE(mark_stands_out(spin, rect.adjusted(3, 2, -3, -2))) << button;
    }

    QComboBox status;
    status.addItems({QStringLiteral("Offen"), QStringLiteral("In Arbeit")});
    status.resize(180, status.sizeHint().height());
    const QImage combo = drawn(status);
    QStyleOptionComboBox combo_option;
    combo_option.initFrom(&status);
    combo_option.frame = true;
    combo_option.subControls = QStyle::SC_All;
    const QRect arrow = status.style()->subControlRect(QStyle::CC_ComboBox, &combo_option,
                                                       QStyle::SC_ComboBoxArrow, &status);
    EXPECT_TRUE(status.rect().adjusted(1, 1, -1, -1).contains(arrow));
    EXPECT_TRUE(mark_stands_out(combo, arrow.adjusted(3, 3, -3, -3)));

    QCheckBox tiktok(QStringLiteral("TikTok"));
    const QImage box = drawn(tiktok);
    QStyleOptionButton box_option;
    box_option.initFrom(&tiktok);
    const QRect indicator =
        tiktok.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box_option, &tiktok);
    EXPECT_TRUE(outlined(box, indicator, ground));

    QLineEdit title(QStringLiteral("Futterspende"));
    QLineEdit route(QStringLiteral("finance"));
    route.setReadOnly(true);
    QComboBox area;
    area.addItem(QStringLiteral("Tierpflege"));
    area.setEnabled(false);
    for (QWidget* field : {static_cast<QWidget*>(&title), static_cast<QWidget*>(&route),
                           static_cast<QWidget*>(&area)}) {
      field->resize(200, field->sizeHint().height());
    }
    const QImage editable = drawn(title);
    EXPECT_NE(editable.pixelColor(4, editable.height() / 2), ground);
    EXPECT_FALSE(dashed_top(editable));
    for (QWidget* field : {static_cast<QWidget*>(&route), static_cast<QWidget*>(&area)}) {
      const QImage image = drawn(*field);
      EXPECT_EQ(image.pixelColor(4, image.height() / 2), ground)
          << field->metaObject()->className();
      EXPECT_TRUE(dashed_top(image)) << field->metaObject()->className();
    }

    for (const char* name :
         {"PageTitleSky", "PageTitleBlue", "KDPageTitle", "Title", "PageTitle", "UpdateHeading"}) {
      QLabel label(QStringLiteral("Finanzcenter"));
      label.setObjectName(QString::fromLatin1(name));
      label.ensurePolished();
      EXPECT_GE(contrast(label.palette().color(QPalette::WindowText), ground), 3.0) << name;
    }
  }
}

// The icons of the inactive page buttons stand out from the sidebar's ground by at least 3:1 in
// every shipped theme, as their names do; measured on the sidebar as drawn.
TEST_F(ShippedThemesTest, SidebarIconsStandOutInEveryTheme) {
  for (const auto& entry : ThemeLoader::PALETTES()) {
    SCOPED_TRACE(entry.name.toStdString());
    ThemeManager::set_theme(entry.name);
    widgets::navigation::KDSidebar sidebar;
    sidebar.resize(270, 900);
    int measured = 0;
    // Each section open in turn (the accordion shows one), its first page active.
    for (auto* section : sidebar.findChildren<widgets::navigation::KDNavigationSection*>()) {
      const auto buttons = section->findChildren<widgets::navigation::KDSidebarButton*>();
      ASSERT_FALSE(buttons.isEmpty());
      sidebar.set_active(buttons.front()->module());
      const QImage image = drawn(sidebar);
      for (auto* button : buttons) {
        if (button->active() || !button->isVisible()) continue;
        const QRect area(button->mapTo(&sidebar, QPoint(0, 0)), button->size());
        if (!image.rect().contains(area)) continue;
        ++measured;
        // The ground is the colour most of the button shows.
        std::map<QRgb, int> colours;
        for (int y = area.top(); y <= area.bottom(); ++y) {
          for (int x = area.left(); x <= area.right(); ++x) ++colours[image.pixel(x, y)];
        }
        const QColor ground(std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                            })->first);
        // The icon sits after the 18 px padding, before the label.
        int marked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
          for (int x = area.left() + 14; x <= area.left() + 38; ++x) {
            if (contrast(image.pixelColor(x, y), ground) >= 3.0) ++marked;
          }
        }
        EXPECT_GE(marked, 15) << button->module().toStdString() << " on "
                              << ground.name().toStdString();
      }
    }
    EXPECT_GE(measured, 20);
  }
}

// Type selectors of our own classes in the theme files name classes that exist.
TEST(ShippedResourcesTest, ThemeFilesNameExistingKitClasses) {
  auto selector = [](const QMetaObject& meta) {
    return QString::fromLatin1(meta.className()).replace("::", "--");
  };
  const QStringList known = {selector(widgets::cards::KavoDrellCard::staticMetaObject),
                             selector(widgets::containers::KDCard::staticMetaObject),
                             selector(widgets::navigation::KDSidebarButton::staticMetaObject)};
  const QRegularExpression own_class(QStringLiteral("kd--[A-Za-z0-9_-]+"));
  for (const auto& entry : ThemeLoader::PALETTES()) {
    QFile file(q(services::ProgramFiles::themes() / (entry.name.toStdString() + ".qss")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.name.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    for (const auto& match : own_class.globalMatch(text)) {
      EXPECT_TRUE(known.contains(match.captured())) << match.captured().toStdString();
    }
  }
}

}  // namespace
}  // namespace kd::studio::test
