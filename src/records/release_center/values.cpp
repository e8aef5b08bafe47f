/*
 * Reads text members of request objects without converting other types, and reduces a path to its
 * last component.
 */
#include "records/release_center/values.hpp"

#include <string>

#include "kit/errors.hpp"

namespace kd::records::release_center::detail {

std::string text_field(const kit::Json& object, std::string_view key, std::string_view fallback) {
  const kit::Json& value = member(object, key);
  if (value.is_null()) {
    return std::string(fallback);
  }
  if (!value.is_string()) {
    throw kit::ValueError("Das Feld " + std::string(key) + " muss ein Text sein.");
  }
  return value.get<std::string>();
}

std::string base_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  // For "a\\b/setup.exe" this gives "setup.exe". A path ending in a separator gives an empty name,
  // because substr accepts a start equal to the size.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") {
    return {};
  }
  return std::string(name);
}

}  // namespace kd::records::release_center::detail
