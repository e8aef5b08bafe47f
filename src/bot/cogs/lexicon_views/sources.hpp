#pragma once

// The sources of the profile, as Markdown links where they have an address.

#include <string>
#include <string_view>
#include <vector>

#include "bot/encyclopedia/base_page.hpp"
#include "kit/json.hpp"

namespace kd::bot::cogs::lexicon_views {

class AnimalSourcesPage final : public encyclopedia::EncyclopediaPage {
 public:
  static constexpr std::string_view TITLE_ICON = "📚";
  static constexpr std::string_view TITLE_SUFFIX = " • Quellen";

  // The source lines, cut to the 1024 characters of one field; none without sources.
  static std::string source_lines(const std::vector<kit::Json>& sources);

  discord::Embed render(const encyclopedia::AnimalData& animal) const override;

 protected:
  std::string_view title_icon() const override { return TITLE_ICON; }
  std::string_view title_suffix() const override { return TITLE_SUFFIX; }
};

}  // namespace kd::bot::cogs::lexicon_views
