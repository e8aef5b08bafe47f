/*
 * Declares a page that carries only a picture count, fixed at construction, and hands its title
 * parts to the base class through virtual getters.
 */
#pragma once

// The gallery's text page; the pictures themselves show in the gallery view.

#include <cstddef>
#include <string_view>

#include "bot/encyclopedia/base_page.hpp"

namespace kd::bot::cogs::lexicon_views {

class AnimalGalleryPage final : public encyclopedia::EncyclopediaPage {
 public:
  static constexpr std::string_view TITLE_ICON = "📸";
  static constexpr std::string_view TITLE_SUFFIX = " • Galerie";

  // The page does not count pictures itself: without an argument, render says there are none.
  explicit AnimalGalleryPage(std::size_t image_count = 0) : image_count_(image_count) {}

  discord::Embed render(const encyclopedia::AnimalData& animal) const override;

 protected:
  std::string_view title_icon() const override { return TITLE_ICON; }
  std::string_view title_suffix() const override { return TITLE_SUFFIX; }

 private:
  std::size_t image_count_;
};

}  // namespace kd::bot::cogs::lexicon_views
