#pragma once

namespace kd::core {

// The core platform's sound hook. Its operations do nothing: the studio plays its event sounds
// through its own SoundService.
class SoundService final {
 public:
  SoundService() = delete;

  static void startup() {}
  static void success() {}
  static void warning() {}
  static void error() {}
  static void click() {}
};

}  // namespace kd::core
