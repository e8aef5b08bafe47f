#pragma once

// panels.json: every role panel of the bot in one JSON object, read whole at the start and
// replaced whole (through panels.tmp, forced to the disk, renamed) after every change, so a reader
// sees either the old or the new file and never a torn one.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/panels/models.hpp"
#include "kit/fs.hpp"

namespace kd::bot::panels {

// The panels under their keys (each the panel's id), in the order of the file; new panels go to
// the end.
using PanelMap = std::vector<std::pair<std::string, Panel>>;

class PanelStorage final {
 public:
  static constexpr std::string_view FILE_NAME = "panels.json";

  explicit PanelStorage(std::filesystem::path file,
                        kit::FileSystem& file_system = kit::real_file_system());
  // panels.json in the per-user data folder.
  static PanelStorage standard();

  const std::filesystem::path& file() const { return file_; }

  // All panels; none when the file does not exist. A text that is no JSON, a top level that is
  // no object, a panel or button that lacks a required key, carries a key that is no field of its
  // record or holds a value of the wrong type fails with ValueError. The file is never changed.
  PanelMap load() const;
  // Replaces the file with the whole map (four-space indentation, non-ASCII kept, no final line
  // break, "{}" when empty), creating its folder when missing. On failure the old file stays.
  void save(const PanelMap& panels) const;

 private:
  std::filesystem::path file_;
  kit::FileSystem* file_system_;
};

}  // namespace kd::bot::panels
