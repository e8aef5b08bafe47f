#pragma once

// The core platform's small theme hook: one style sheet file applied to the Qt application. The
// studio's real theming is its own ThemeManager.

#include <string>
#include <string_view>

namespace kd::core {

class ThemeLoader final {
 public:
  ThemeLoader() = delete;

  // The UTF-8 text of the file in the themes folder; empty when it does not exist. A file that
  // exists but cannot be read fails with the file system's error.
  static std::string load(std::string_view file_name = "theme.qss");
};

}  // namespace kd::core
