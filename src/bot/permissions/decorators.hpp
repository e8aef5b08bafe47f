#pragma once

// Wrappers for view callbacks: the guard of the level runs first, and the callback runs only when
// it let the member through (a refusal is already answered then).
//
//   KavoButton::make({.label = "Löschen", .callback = admin_only([this](Interaction& i) {...})});

#include <functional>
#include <type_traits>
#include <utility>

#include "bot/permissions/checks.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::permissions {

namespace detail {

template <typename R, typename... Args>
std::function<R(discord::Interaction&, Args...)> guarded(
    bool (*guard)(discord::Interaction&),
    std::function<R(discord::Interaction&, Args...)> callback) {
  return [guard, callback = std::move(callback)](discord::Interaction& interaction,
                                                 Args... args) -> R {
    if (!guard(interaction)) {
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return R{};
      }
    }
    return callback(interaction, std::forward<Args>(args)...);
  };
}

}  // namespace detail

// `callback` takes the interaction first; the wrapper has the callback's own signature.
template <typename F>
auto admin_only(F callback) {
  return detail::guarded(&require_admin, std::function(std::move(callback)));
}

template <typename F>
auto moderator_only(F callback) {
  return detail::guarded(&require_moderator, std::function(std::move(callback)));
}

template <typename F>
auto team_only(F callback) {
  return detail::guarded(&require_team, std::function(std::move(callback)));
}

}  // namespace kd::bot::permissions
