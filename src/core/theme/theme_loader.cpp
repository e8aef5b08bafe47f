/*
 * Reads a style sheet from the themes folder, turning an absent file into empty text.
 */
#include "core/theme/theme_loader.hpp"

#include "core/system/paths.hpp"
#include "kit/fs.hpp"

namespace kd::core {

std::string ThemeLoader::load(std::string_view file_name) {
  return kit::read_text_file(KDPaths::themes() / file_name).value_or(std::string());
}

}  // namespace kd::core
