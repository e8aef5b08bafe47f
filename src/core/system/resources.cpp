/*
 * Builds resource paths by joining fixed names onto one root, which is asked of KDPaths once. The
 * file helpers go through the folder helpers, so a changed folder name moves everything below it.
 */
#include "core/system/resources.hpp"

#include "core/system/paths.hpp"

namespace kd::core {

const KDResources::path& KDResources::ROOT() {
  // Initialised at the first call, even when several threads arrive together; a folder installed
  // later is not noticed.
  static const path root = KDPaths::resources();
  return root;
}

KDResources::path KDResources::icons() { return ROOT() / "icons"; }
KDResources::path KDResources::images() { return ROOT() / "images"; }
KDResources::path KDResources::sounds() { return ROOT() / "sounds"; }
KDResources::path KDResources::fonts() { return ROOT() / "fonts"; }
KDResources::path KDResources::themes() { return ROOT() / "themes"; }
KDResources::path KDResources::logos() { return ROOT() / "logos"; }

// Pass relative names: the path operator drops the folder when its right side is absolute.
KDResources::path KDResources::icon(std::string_view file_name) { return icons() / file_name; }
KDResources::path KDResources::image(std::string_view file_name) { return images() / file_name; }
KDResources::path KDResources::sound(std::string_view file_name) { return sounds() / file_name; }
KDResources::path KDResources::theme(std::string_view file_name) { return themes() / file_name; }
KDResources::path KDResources::font(std::string_view file_name) { return fonts() / file_name; }

KDResources::path KDResources::studio_logo() { return logos() / "studio_logo.png"; }
KDResources::path KDResources::studio_logo_small() { return logos() / "studio_logo_small.png"; }
KDResources::path KDResources::studio_logo_white() { return logos() / "studio_logo_white.svg"; }

}  // namespace kd::core
