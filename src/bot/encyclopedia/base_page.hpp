#pragma once

// The base of the browser's section pages: how empty values and lists show, the title and head
// that every page shares, and the footer. A page appends its own text to the head and adds its
// fields; the renderer picks the page by id.

#include <string>
#include <string_view>
#include <vector>

#include "discord/embed.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/animal_data.hpp"

namespace kd::bot::encyclopedia {

using records::encyclopedia::AnimalData;

class EncyclopediaPage {
 public:
  static constexpr std::string_view TITLE_ICON = "📚";
  static constexpr std::string_view TITLE_SUFFIX = "";
  static constexpr std::string_view MISSING = "Nicht hinterlegt";
  static constexpr std::string_view FOOTER = "KavoDrell Encyclopedia • Kindness Carries Far";

  EncyclopediaPage() = default;
  virtual ~EncyclopediaPage() = default;
  EncyclopediaPage(const EncyclopediaPage&) = delete;
  EncyclopediaPage& operator=(const EncyclopediaPage&) = delete;

  // The value as trimmed text; null, "", 0 and false count as empty and give `fallback`.
  static std::string value(const kit::Json& value, std::string_view fallback = MISSING);
  static std::string value(const std::string& text, std::string_view fallback = MISSING);
  static std::string value(const char* text, std::string_view fallback = MISSING) {
    return value(std::string(text), fallback);
  }
  // One line "• item" per item that is not blank, trimmed, in order; `fallback` when none is left.
  static std::string entries(const std::vector<std::string>& items,
                             std::string_view fallback = MISSING);

  // The info embed with the page's title ("{icon} {name}{suffix}") and the common head, which ends
  // in an empty line so that the page's own text follows directly.
  discord::Embed create_embed(const AnimalData& animal) const;
  // Sets the encyclopedia's footer.
  static discord::Embed finish(discord::Embed embed);

  virtual discord::Embed render(const AnimalData& animal) const = 0;

 protected:
  // Each page class sets its own TITLE_ICON and TITLE_SUFFIX and returns them here.
  virtual std::string_view title_icon() const { return TITLE_ICON; }
  virtual std::string_view title_suffix() const { return TITLE_SUFFIX; }
};

}  // namespace kd::bot::encyclopedia
