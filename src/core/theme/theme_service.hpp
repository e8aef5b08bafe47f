#pragma once

// Applies the core theme hook's style sheet; lives in kd_core_gui because it needs the widgets'
// application object.

#include <string_view>

namespace kd::core {

class ThemeService final {
 public:
  ThemeService() = delete;

  // Sets the application's style sheet to that file's text (an empty text clears it); does
  // nothing before the Qt application object exists.
  static void apply(std::string_view file_name = "theme.qss");
  static void reload();
};

}  // namespace kd::core
