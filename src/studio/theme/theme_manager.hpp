#pragma once

// Chooses the per-user theme and sets the one style sheet on the Qt application, which reaches
// every window, dialog and widget. GUI thread only.

#include <QString>
#include <QStringList>

class QApplication;

namespace kd::studio::theme {

class ThemeManager final {
 public:
  static constexpr const char* DEFAULT_THEME = "kavodrell";
  // The file prefix under which a theme file reaches the pictures beside it
  // ("url(theme:images/kavodrell/arrow-up.svg)"); apply_theme points it at the themes folder.
  static constexpr const char* IMAGE_PREFIX = "theme";

  ThemeManager() = delete;

  // Remembers the application for apply_theme.
  static void initialize(QApplication* application);

  // The stems of the *.qss files in the themes folder, sorted by character code; empty when the
  // folder is missing.
  static QStringList available_themes();

  // The stored preference "theme" of the current user, "kavodrell" when empty.
  static QString current_theme();

  // Builds the style sheet anew and sets it on the application (and points IMAGE_PREFIX at the
  // themes folder) unless the application holds that very sheet already; nothing before
  // initialize.
  // Never throws (start-up relies on it).
  static void apply_theme();

  // Stores the name (a name without a theme file becomes "kavodrell") and applies it. Fails with
  // the preferences' write error.
  static void set_theme(const QString& name);
};

}  // namespace kd::studio::theme
