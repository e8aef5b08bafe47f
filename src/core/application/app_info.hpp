#pragma once

#include <string_view>

namespace kd::core {

// The application's identity.
struct AppInfo final {
  static constexpr std::string_view NAME = "KavoDrell Studio";
  static constexpr std::string_view VERSION = "10.4.1";
  static constexpr int BUILD = 5;
  static constexpr std::string_view CHANNEL = "stable";
};

// Developer switches; ENABLED opens the developer tools and their sidebar group.
struct Developer final {
  static constexpr bool ENABLED = true;
};

}  // namespace kd::core
