#pragma once

// Folders and files of the read-only resources. Nothing is tested or created.

#include <filesystem>
#include <string_view>

namespace kd::core {

class KDResources final {
 public:
  using path = std::filesystem::path;

  KDResources() = delete;

  // The resources folder, fixed on first use for the life of the process.
  static const path& ROOT();
  static path root() { return ROOT(); }

  static path icons();
  static path images();
  static path sounds();
  static path fonts();
  static path themes();
  static path logos();

  static path icon(std::string_view file_name);
  static path image(std::string_view file_name);
  static path sound(std::string_view file_name);
  static path theme(std::string_view file_name);
  static path font(std::string_view file_name);

  static path studio_logo();
  static path studio_logo_small();
  static path studio_logo_white();
};

}  // namespace kd::core
