#pragma once

// The design system's motion durations in milliseconds.

namespace kd::studio::animations {

struct Motion final {
  // Default fade; fade-in of the new page of a page transition.
  static constexpr int NORMAL = 220;
  // Default slide.
  static constexpr int PAGE = 280;
  // Fade-out of the old page of a page transition, and the delay before the switch.
  static constexpr int GLOW = 180;
};

}  // namespace kd::studio::animations
