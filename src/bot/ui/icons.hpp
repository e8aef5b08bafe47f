/*
 * Gives the emojis names as compile-time text constants, so titles and labels need not repeat
 * escape sequences. The type only groups them and cannot be instantiated. The views point at
 * string literals, so they stay valid for the whole run.
 */
#pragma once

// The emojis of the bot's titles, labels and button emojis. Those that Discord shows as emoji only
// with a variation selector carry U+FE0F after the base character.

#include <string_view>

namespace kd::bot::ui {

struct Icons final {
  Icons() = delete;

  static constexpr std::string_view INFO = "\U0001F30D";          // 🌍
  static constexpr std::string_view SUCCESS = "\u2705";           // ✅
  static constexpr std::string_view WARNING = "\u26A0\uFE0F";     // ⚠️
  static constexpr std::string_view ERROR = "\u274C";             // ❌
  static constexpr std::string_view SETTINGS = "\u2699\uFE0F";    // ⚙️
  static constexpr std::string_view FEED = "\U0001F4F0";          // 📰
  static constexpr std::string_view RSS = "\U0001F4E1";           // 📡
  static constexpr std::string_view ADD = "\u2795";               // ➕
  // Two code points that show as one emoji, U+1F5D1 and the selector, so cutting the text between
  // them can change how it looks.
  static constexpr std::string_view REMOVE = "\U0001F5D1\uFE0F";  // 🗑️
  static constexpr std::string_view TEST = "\U0001F9EA";          // 🧪
  static constexpr std::string_view RELOAD = "\U0001F504";        // 🔄
  static constexpr std::string_view TICKET = "\U0001F3AB";        // 🎫
  // The same emoji as SUCCESS.
  static constexpr std::string_view VERIFY = "\u2705";            // ✅
  static constexpr std::string_view ANALYTICS = "\U0001F4CA";     // 📊
  static constexpr std::string_view WEBSITE = "\U0001F310";       // 🌐
  static constexpr std::string_view MEMBER = "\U0001F465";        // 👥
  static constexpr std::string_view HEART = "\U0001F499";         // 💙
  static constexpr std::string_view WHALE = "\U0001F40B";         // 🐋
  static constexpr std::string_view EDIT = "\u270F\uFE0F";        // ✏️
};

}  // namespace kd::bot::ui
