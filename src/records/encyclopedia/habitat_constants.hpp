/*
 * Gives four closed vocabularies (biomes, climates, continents, oceans) one common shape: id
 * constants, ALL as the list of ids and LABELS as pairs of id and display text. The label() of
 * each struct hands its own LABELS to detail::label_in, so one template serves lists of different
 * lengths. All of it is constexpr over string literals, so the views stay valid for the whole run
 * and nothing depends on start-up order. ALL and LABELS are separate arrays, so a new id has to be
 * entered in both.
 */
#pragma once

// The ids the habitat lists hold and their English display labels, in the order the studio offers
// them as check boxes.

#include <array>
#include <string_view>
#include <utility>

namespace kd::records::encyclopedia {

using HabitatLabel = std::pair<std::string_view, std::string_view>;

namespace detail {
// N is deduced from the table passed in. The comparison is exact, so with the biome table "reef"
// gives "Coral Reef", while "Reef" or " reef" gives an empty view.
template <std::size_t N>
constexpr std::string_view label_in(const std::array<HabitatLabel, N>& labels,
                                    std::string_view id) {
  // A linear scan where the first match wins; the longest table here has 11 pairs.
  for (const auto& [key, label] : labels) {
    if (key == id) return label;
  }
  return {};
}
}  // namespace detail

struct Biomes final {
  static constexpr std::string_view OCEAN = "ocean";
  static constexpr std::string_view COAST = "coast";
  static constexpr std::string_view REEF = "reef";
  static constexpr std::string_view ESTUARY = "estuary";
  static constexpr std::string_view RIVER = "river";
  static constexpr std::string_view LAKE = "lake";
  static constexpr std::string_view FOREST = "forest";
  static constexpr std::string_view SAVANNA = "savanna";
  static constexpr std::string_view DESERT = "desert";
  static constexpr std::string_view TUNDRA = "tundra";
  static constexpr std::string_view MOUNTAIN = "mountain";

  // The size is written out: one id too many fails to compile, but a size raised without a new id
  // leaves an empty view at the end.
  static constexpr std::array<std::string_view, 11> ALL = {
      OCEAN, COAST, REEF, ESTUARY, RIVER, LAKE, FOREST, SAVANNA, DESERT, TUNDRA, MOUNTAIN};
  // The outer second brace opens the array inside std::array; without it the first pair would be
  // taken for that array and the list would not compile. A label cannot be derived from its id:
  // "coast" reads "Coastal".
  static constexpr std::array<HabitatLabel, 11> LABELS = {{
      {OCEAN, "Ocean"},
      {COAST, "Coastal"},
      {REEF, "Coral Reef"},
      {ESTUARY, "Estuary"},
      {RIVER, "River"},
      {LAKE, "Lake"},
      {FOREST, "Forest"},
      {SAVANNA, "Savanna"},
      {DESERT, "Desert"},
      {TUNDRA, "Tundra"},
      {MOUNTAIN, "Mountain"},
  }};
  // The label of an id; empty for an id outside ALL.
  static constexpr std::string_view label(std::string_view id) {
    return detail::label_in(LABELS, id);
  }
};

struct Climates final {
  static constexpr std::string_view POLAR = "polar";
  static constexpr std::string_view TEMPERATE = "temperate";
  static constexpr std::string_view TROPICAL = "tropical";
  static constexpr std::string_view SUBTROPICAL = "subtropical";
  static constexpr std::string_view ARID = "arid";

  static constexpr std::array<std::string_view, 5> ALL = {POLAR, TEMPERATE, TROPICAL, SUBTROPICAL,
                                                          ARID};
  // Ids are compared whole, so "subtropical" never matches the entry for "tropical".
  static constexpr std::array<HabitatLabel, 5> LABELS = {{
      {POLAR, "Polar"},
      {TEMPERATE, "Temperate"},
      {TROPICAL, "Tropical"},
      {SUBTROPICAL, "Subtropical"},
      {ARID, "Arid"},
  }};
  static constexpr std::string_view label(std::string_view id) {
    return detail::label_in(LABELS, id);
  }
};

struct Continents final {
  static constexpr std::string_view AFRICA = "africa";
  static constexpr std::string_view ANTARCTICA = "antarctica";
  static constexpr std::string_view ASIA = "asia";
  static constexpr std::string_view EUROPE = "europe";
  // Ids of two words use an underscore, which only the label table turns into a blank.
  static constexpr std::string_view NORTH_AMERICA = "north_america";
  static constexpr std::string_view SOUTH_AMERICA = "south_america";
  static constexpr std::string_view AUSTRALIA = "australia";

  static constexpr std::array<std::string_view, 7> ALL = {
      AFRICA, ANTARCTICA, ASIA, EUROPE, NORTH_AMERICA, SOUTH_AMERICA, AUSTRALIA};
  static constexpr std::array<HabitatLabel, 7> LABELS = {{
      {AFRICA, "Africa"},
      {ANTARCTICA, "Antarctica"},
      {ASIA, "Asia"},
      {EUROPE, "Europe"},
      {NORTH_AMERICA, "North America"},
      {SOUTH_AMERICA, "South America"},
      {AUSTRALIA, "Australia"},
  }};
  static constexpr std::string_view label(std::string_view id) {
    return detail::label_in(LABELS, id);
  }
};

struct Oceans final {
  static constexpr std::string_view ATLANTIC = "atlantic";
  static constexpr std::string_view PACIFIC = "pacific";
  static constexpr std::string_view INDIAN = "indian";
  static constexpr std::string_view SOUTHERN = "southern";
  static constexpr std::string_view ARCTIC = "arctic";

  static constexpr std::array<std::string_view, 5> ALL = {ATLANTIC, PACIFIC, INDIAN, SOUTHERN,
                                                          ARCTIC};
  // The labels add the word "Ocean" to the id. The biome id "ocean" is not in this list and gets
  // an empty label here.
  static constexpr std::array<HabitatLabel, 5> LABELS = {{
      {ATLANTIC, "Atlantic Ocean"},
      {PACIFIC, "Pacific Ocean"},
      {INDIAN, "Indian Ocean"},
      {SOUTHERN, "Southern Ocean"},
      {ARCTIC, "Arctic Ocean"},
  }};
  static constexpr std::string_view label(std::string_view id) {
    return detail::label_in(LABELS, id);
  }
};

}  // namespace kd::records::encyclopedia
