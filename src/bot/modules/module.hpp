#pragma once

// One feature module of the bot with its stored on/off flag. The flag is shown and switched on the
// dashboard only; no feature consults it.

#include <string>

namespace kd::bot::modules {

struct Module {
  std::string id;
  std::string name;  // with its emoji, as buttons and the module list show it
  std::string description;
  bool enabled = true;
};

}  // namespace kd::bot::modules
