/*
 * Builds the application's style sheet as one text. load() asks ThemeManager for the current name,
 * settles which theme file applies, fills the base template with that theme's palette and appends
 * the file's own rules. Palette and file are looked up separately, so a theme file without a
 * palette of its own is laid over the default colours. Nothing is set on the application here; the
 * caller receives the finished string.
 */
#include "studio/theme/theme_loader.hpp"

#include <QFile>
#include <QFileInfo>

#include "core/logging/logger.hpp"
#include "studio/services/program_files.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/widgets/cards/card.hpp"
#include "studio/widgets/containers/kd_card.hpp"

namespace kd::studio::theme {

namespace {

// Rules in this order; @role@ stands for a palette colour, @kdcard@ and @kavodrellcard@ for the
// type selectors of the two card classes.
constexpr const char* kBaseTemplate = R"(QWidget {
    background-color: @bg@;
    color: @text@;
    selection-background-color: @accent2@;
    selection-color: @text@;
    font-family: "Segoe UI";
    font-size: 10pt;
}
QMainWindow, QDialog, QMessageBox {
    background-color: @bg@;
}
QFrame, QGroupBox {
    border-color: @border@;
    color: @text@;
}
QFrame#Card, QFrame#DashboardCard, QFrame#LockCard, @kdcard@, @kavodrellcard@ {
    background-color: @surface@;
    border: 1px solid @border@;
    border-radius: 12px;
}
QLabel {
    background: transparent;
    color: @text@;
}
QLabel#Title, QLabel#PageTitle {
    color: @accent@;
    font-weight: 700;
}
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QDateTimeEdit, QComboBox {
    background-color: @surface2@;
    color: @text@;
    border: 1px solid @border@;
    border-radius: 8px;
    padding: 7px 10px;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus {
    border: 1px solid @accent@;
}
QComboBox QAbstractItemView {
    background-color: @surface@;
    color: @text@;
    border: 1px solid @border@;
    selection-background-color: @accent2@;
}
QPushButton {
    background-color: @surface2@;
    color: @text@;
    border: 1px solid @border@;
    border-radius: 8px;
    padding: 8px 13px;
    font-weight: 600;
}
QPushButton:hover {
    border-color: @accent@;
    background-color: @accent2@;
}
QPushButton:pressed {
    background-color: @accent@;
    color: @button_text@;
}
QPushButton:disabled {
    color: @muted@;
    background-color: @surface@;
}
QPushButton#PrimaryButton, QPushButton[primary="true"] {
    background-color: @accent@;
    color: @button_text@;
    border-color: @accent@;
}
QListWidget, QListView, QTreeWidget, QTreeView, QTableWidget, QTableView {
    background-color: @surface@;
    alternate-background-color: @surface2@;
    color: @text@;
    border: 1px solid @border@;
    border-radius: 8px;
    outline: none;
}
QHeaderView::section {
    background-color: @surface2@;
    color: @text@;
    border: none;
    border-bottom: 1px solid @border@;
    padding: 8px;
    font-weight: 700;
}
QAbstractItemView::item:selected {
    background-color: @accent2@;
    color: @text@;
}
QMenu {
    background-color: @surface@;
    color: @text@;
    border: 1px solid @border@;
}
QMenu::item:selected {
    background-color: @accent2@;
}
QToolTip {
    background-color: @surface2@;
    color: @text@;
    border: 1px solid @border@;
    padding: 5px;
}
QScrollBar:vertical, QScrollBar:horizontal {
    background: @bg@;
    border: none;
    width: 11px;
    height: 11px;
}
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: @border@;
    border-radius: 5px;
    min-height: 24px;
    min-width: 24px;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
}
QTabWidget::pane {
    border: 1px solid @border@;
    background: @surface@;
}
QTabBar::tab {
    background: @surface2@;
    color: @muted@;
    padding: 9px 14px;
}
QTabBar::tab:selected {
    color: @text@;
    border-bottom: 2px solid @accent@;
}
QStatusBar {
    background: @surface@;
    color: @muted@;
    border-top: 1px solid @border@;
}
)";

// Style sheets name a class inside a namespace with "--" in place of "::".
QString type_selector(const QMetaObject& meta) {
  // The name comes from the class's meta object, so the selector follows when the class is renamed
  // or moved to another namespace. This needs Q_OBJECT in the class itself; without it the
  // inherited meta object would give the name of a base class.
  return QString::fromLatin1(meta.className()).replace(QStringLiteral("::"), QStringLiteral("--"));
}

// A stored name is only ever a file stem in the themes folder, never a way out of it.
bool is_plain_name(const QString& name) {
  // Both kinds of slash are refused on every platform, so "dark" passes while "sub/dark" and
  // "sub\dark" do not. An empty name is refused because it would lead to a file called just
  // ".qss".
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         !name.contains(QChar(0));
}

// Only joins text and does not touch the disk, so it may be called before the name has been
// checked.
QString theme_file(const QString& name) {
  return services::to_qstring(services::ProgramFiles::themes()) + QLatin1Char('/') + name +
         QStringLiteral(".qss");
}

}  // namespace

const std::vector<NamedPalette>& ThemeLoader::PALETTES() {
  // Each inner list fills Palette by position: bg, surface, surface2, text, muted, border, accent,
  // accent2, button_text. Since they are all strings, two swapped entries still compile and merely
  // show wrong colours. The list is built on the first call and then stays, which is why palette()
  // can hand out references into it.
  static const std::vector<NamedPalette> palettes = {
      {"artic",
       {"#eaf7fb", "#f8fdff", "#dceff5", "#102a38", "#52717e", "#99c9d8", "#168fb8", "#82d8ef",
        "#ffffff"}},
      {"aurora",
       {"#120d22", "#21163a", "#2d2150", "#f4efff", "#b9acd2", "#654f87", "#7df9c7", "#b16cff",
        "#101727"}},
      {"kavodrell",
       {"#071323", "#0d1d32", "#132a43", "#edf7ff", "#8faec3", "#245875", "#25c9f4", "#2f7df4",
        "#06121f"}},
      {"classic",
       {"#202326", "#2b2f33", "#353a40", "#f4f4f4", "#b8bec5", "#555d65", "#4aa3df", "#367eb4",
        "#ffffff"}},
      {"dark",
       {"#090a0c", "#121418", "#1a1d22", "#eeeeee", "#9ba1aa", "#323740", "#d7e3f4", "#667085",
        "#101216"}},
      {"glass",
       {"#0a1220", "rgba(26, 45, 69, 205)", "rgba(46, 70, 98, 185)", "#f3f8ff", "#aec5d9",
        "rgba(160, 211, 238, 125)", "#85e6ff", "#7d8cff", "#07111e"}},
      {"midnight",
       {"#050816", "#0c1230", "#151d45", "#eef1ff", "#969fc8", "#313b73", "#7c8cff", "#4057d6",
        "#080b1b"}},
      {"nature",
       {"#0e1b16", "#172a21", "#213a2d", "#eff9f1", "#a6c2ad", "#3e6a50", "#72d58c", "#4c9c65",
        "#0b1d12"}},
      {"ocean",
       {"#041923", "#082b39", "#0c3b4d", "#ecfbff", "#8fc1cf", "#176076", "#22d3c5", "#138bb8",
        "#031b22"}},
  };
  return palettes;
}

const Palette& ThemeLoader::palette(const QString& theme) {
  // One pass serves both cases: an exact match returns at once, and the default entry is
  // remembered on the way. The comparison respects case, so "Dark" gets the default palette.
  const Palette* fallback = nullptr;
  for (const auto& entry : PALETTES()) {
    if (entry.name == theme) return entry.palette;
    if (entry.name == QLatin1String(ThemeManager::DEFAULT_THEME)) fallback = &entry.palette;
  }
  // Relies on the list holding an entry named DEFAULT_THEME. Renaming or removing that entry
  // without changing the constant would leave this pointer null.
  return *fallback;
}

QString ThemeLoader::base_stylesheet(const QString& theme) {
  const Palette& colours = palette(theme);
  QString sheet = QString::fromUtf8(kBaseTemplate);
  const std::pair<const char*, const QString*> roles[] = {
      {"@bg@", &colours.bg},
      {"@surface@", &colours.surface},
      {"@surface2@", &colours.surface2},
      {"@text@", &colours.text},
      {"@muted@", &colours.muted},
      {"@border@", &colours.border},
      {"@accent@", &colours.accent},
      {"@accent2@", &colours.accent2},
      {"@button_text@", &colours.button_text},
  };
  // The closing @ is part of each token, so "@surface@" does not match inside "@surface2@" and the
  // order of the roles does not matter. A new role in the template needs a row here, or its token
  // stays in the sheet as plain text.
  for (const auto& [token, value] : roles) sheet.replace(QLatin1String(token), *value);
  sheet.replace(QLatin1String("@kdcard@"),
                type_selector(widgets::containers::KDCard::staticMetaObject));
  sheet.replace(QLatin1String("@kavodrellcard@"),
                type_selector(widgets::cards::KavoDrellCard::staticMetaObject));
  return sheet;
}

QString ThemeLoader::load() {
  QString name = ThemeManager::current_theme();
  QString file = theme_file(name);
  // The name is tested first, so the disk is not asked about a name that failed. On either failure
  // name and file change together, which keeps the palette and the appended rules on the same
  // theme.
  if (!is_plain_name(name) || !QFileInfo::exists(file)) {
    name = QLatin1String(ThemeManager::DEFAULT_THEME);
    file = theme_file(name);
  }
  QString additions;
  // The default theme's file was not checked above and may be missing too; then the base rules
  // stand alone. A folder that happens to bear the file's name is also passed over here.
  if (QFileInfo(file).isFile()) {
    QFile handle(file);
    if (handle.open(QIODevice::ReadOnly)) {
      additions = QString::fromUtf8(handle.readAll());
    } else {
      core::Logger::warning("Theme-Datei nicht lesbar: " + file.toStdString());
    }
  }
  // The theme's own rules come last because, between selectors of equal weight, Qt lets the later
  // rule win. That is how a theme file overrides the base.
  return base_stylesheet(name) + QLatin1Char('\n') + additions;
}

}  // namespace kd::studio::theme
