#pragma once

// The ids of the encyclopedia browser's section pages, in the order the species view shows them.

#include <array>
#include <string_view>

namespace kd::bot::encyclopedia {

struct EncyclopediaPages final {
  EncyclopediaPages() = delete;

  static constexpr std::string_view OVERVIEW = "overview";
  static constexpr std::string_view HABITAT = "habitat";
  static constexpr std::string_view DIET = "diet";
  static constexpr std::string_view THREATS = "threats";
  static constexpr std::string_view PROTECTION = "protection";
  static constexpr std::string_view GALLERY = "gallery";
  static constexpr std::string_view RANGE_MAP = "range_map";
  static constexpr std::string_view AUDIO = "audio";
  static constexpr std::string_view SOURCES = "sources";

  static constexpr std::array<std::string_view, 9> ALL = {
      OVERVIEW, HABITAT, DIET, THREATS, PROTECTION, GALLERY, RANGE_MAP, AUDIO, SOURCES};
};

}  // namespace kd::bot::encyclopedia
