#pragma once

// The page for name colours, which offers no function yet.

#include <optional>

#include "bot/cogs/admin_page.hpp"

namespace kd::bot::cogs {

class AdminColorsView final : public AdminPage {
 public:
  AdminColorsView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

}  // namespace kd::bot::cogs
