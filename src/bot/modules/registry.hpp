#pragma once

// The bot's feature modules in registration order, with their flags in modules.json. The file is
// replaced whole through a temporary sibling, so a crash never leaves a torn file that would stop
// the next start. Used on the bot's loop only.

#include <filesystem>
#include <string_view>
#include <vector>

#include "bot/modules/module.hpp"
#include "kit/fs.hpp"

namespace kd::bot::modules {

class ModuleRegistry final {
 public:
  static constexpr std::string_view FILE_NAME = "modules.json";

  // Registers the six default modules (all enabled), then loads `file`. A file that is no JSON
  // object fails with ValueError.
  explicit ModuleRegistry(std::filesystem::path file,
                          kit::FileSystem& file_system = kit::real_file_system());

  // Enters the module under its id; one with the same id is replaced and keeps its place.
  void register_module(Module module);
  // The module, or nullptr; callers flip `enabled` in place and then save().
  Module* get(std::string_view id);
  const Module* get(std::string_view id) const;
  std::vector<Module> all() const;

  // Writes the flags of every registered module, in registration order (four-space indentation).
  void save() const;
  // A missing file is written at once; otherwise the flags of the ids it names are taken over.
  void load();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  kit::FileSystem* file_system_;
  std::vector<Module> modules_;
};

// The process-wide registry over modules.json in the per-user data folder, built at the first call.
ModuleRegistry& module_registry();
// Drops it, so the next call reads the file anew (tests, each in its own data folder).
void reset_module_registry();

}  // namespace kd::bot::modules
