#pragma once

// The page for name colours, which offers no function yet.

#include <optional>

#include "bot/ui/views.hpp"

namespace kd::bot::cogs {

class AdminColorsView final : public ui::KavoDrellView {
 public:
  AdminColorsView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

}  // namespace kd::bot::cogs
