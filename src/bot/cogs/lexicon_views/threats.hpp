/*
 * Declares the threats page, which keeps no state of its own: the animal comes in with each render
 * call, and the title parts reach the base class through the two overridden getters.
 */
#pragma once

// The dangers the species faces.

#include <string_view>

#include "bot/encyclopedia/base_page.hpp"

namespace kd::bot::cogs::lexicon_views {

class AnimalThreatsPage final : public encyclopedia::EncyclopediaPage {
 public:
  static constexpr std::string_view TITLE_ICON = "⚠";
  static constexpr std::string_view TITLE_SUFFIX = " • Bedrohungen";

  discord::Embed render(const encyclopedia::AnimalData& animal) const override;

 protected:
  std::string_view title_icon() const override { return TITLE_ICON; }
  std::string_view title_suffix() const override { return TITLE_SUFFIX; }
};

}  // namespace kd::bot::cogs::lexicon_views
