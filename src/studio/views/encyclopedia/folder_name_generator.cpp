/*
 * Derives an id in two passes: the first spells out German letters, the second decomposes what is
 * left and keeps the characters an id may hold. The order matters: decomposed first, "ä" would
 * become "a" plus a mark, and its "e" would be lost.
 */
#include "studio/views/encyclopedia/folder_name_generator.hpp"

#include <array>
#include <utility>

#include "kit/text.hpp"

namespace kd::studio::views::encyclopedia {

std::string FolderNameGenerator::generate(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kUmlauts = {{
      {"ß", "ss"},
      {"ä", "ae"},
      {"ö", "oe"},
      {"ü", "ue"},
      {"Ä", "Ae"},
      {"Ö", "Oe"},
      {"Ü", "Ue"},
  }};
  std::string spelt;
  spelt.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    bool replaced = false;
    for (const auto& [umlaut, spelling] : kUmlauts) {
      if (name.substr(at, umlaut.size()) == umlaut) {
        spelt += spelling;
        at += umlaut.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) spelt += name[at++];
  }

  // Only ASCII is left after the decomposition; bytes of longer sequences are dropped.
  std::string id;
  // A dropped ASCII sign ends a white-space run, a dropped non-ASCII byte does not: "a - b" gives
  // "a__b", while "a – b" with a long dash gives "a_b".
  bool in_space = false;
  for (const char c : kit::nfkd(spelt)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) continue;
    if (kit::is_python_space(byte)) {
      if (!in_space) id += '_';
      in_space = true;
      continue;
    }
    in_space = false;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '_') {
      id += lower;
    }
  }
  return id;
}

}  // namespace kd::studio::views::encyclopedia
