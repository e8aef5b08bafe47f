#pragma once

// The studio's palettes and its one application style sheet: the base rules filled with the
// theme's palette, then the theme's own style file.

#include <QString>

#include <vector>

namespace kd::studio::theme {

// Nine colour roles, each a colour text that Qt style sheets accept.
struct Palette {
  QString bg;
  QString surface;
  QString surface2;
  QString text;
  QString muted;
  QString border;
  QString accent;
  QString accent2;
  QString button_text;
};

struct NamedPalette {
  QString name;
  Palette palette;
};

class ThemeLoader final {
 public:
  ThemeLoader() = delete;

  // The nine palettes in their fixed order ("artic" first).
  static const std::vector<NamedPalette>& PALETTES();
  // The palette of that theme, or the "kavodrell" palette for a name without one.
  static const Palette& palette(const QString& theme);

  // The whole style sheet for the current theme; never fails (an unreadable theme file adds
  // nothing).
  static QString load();

 private:
  static QString base_stylesheet(const QString& theme);
};

}  // namespace kd::studio::theme
