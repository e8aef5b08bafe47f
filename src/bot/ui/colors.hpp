/*
 * Names the embed colours as 0xRRGGBB numbers: 0x3498DB is red 52, green 152, blue 219.
 */
#pragma once

// The 24-bit colours of the bot's embeds.

#include <cstdint>

namespace kd::bot::ui::colors {

inline constexpr std::uint32_t PRIMARY = 0x3498DB;
// Equal to PRIMARY, so an info embed cannot be told from a primary one by colour.
inline constexpr std::uint32_t INFO = 0x3498DB;
inline constexpr std::uint32_t SUCCESS = 0x2ECC71;
inline constexpr std::uint32_t WARNING = 0xF39C12;
inline constexpr std::uint32_t ERROR = 0xE74C3C;
inline constexpr std::uint32_t PURPLE = 0x9B59B6;
inline constexpr std::uint32_t DARK = 0x2C3E50;
inline constexpr std::uint32_t LIGHT = 0xECF0F1;

}  // namespace kd::bot::ui::colors
