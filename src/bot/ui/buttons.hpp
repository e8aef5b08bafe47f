#pragma once

// A button that carries its callback and a free payload. The callback takes the interaction, or
// the interaction and the button itself (to read `data`); the button calls it in the form it has.

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::ui {

class KavoButton;

// The two forms of a button's callback; a callable that takes the button is given the button.
template <typename F>
concept TakesButton = std::invocable<F&, discord::Interaction&, KavoButton&>;
template <typename F>
concept TakesInteraction = std::invocable<F&, discord::Interaction&> && !TakesButton<F>;

class KavoButton : public discord::Button {
 public:
  // One of the two callback forms, or none: then a click does nothing and stays unanswered.
  class Callback final {
   public:
    Callback() = default;
    Callback(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no callback
    template <TakesButton F>
    Callback(F callback) : with_button_(std::move(callback)) {}  // NOLINT: lambdas convert
    template <TakesInteraction F>
    Callback(F callback) : plain_(std::move(callback)) {}  // NOLINT: lambdas convert

    explicit operator bool() const { return plain_ || with_button_; }
    void operator()(discord::Interaction& interaction, KavoButton& button) const;

   private:
    std::function<void(discord::Interaction&)> plain_;
    std::function<void(discord::Interaction&, KavoButton&)> with_button_;
  };

  // Every field optional, named at the call: KavoButton::make({.label = "Zurück", ...}).
  struct Options {
    std::optional<std::string> label = std::nullopt;
    std::optional<std::string> emoji = std::nullopt;
    discord::ButtonStyle style = discord::ButtonStyle::primary;
    bool disabled = false;
    std::optional<int> row = std::nullopt;          // 0 to 4, or automatic placement
    std::optional<std::string> url = std::nullopt;  // a link button, which Discord never reports
    std::string custom_id = {};  // empty: a random one, living as long as its view
    Callback callback = {};
    std::any data = {};
  };

  explicit KavoButton(Options options);
  static std::shared_ptr<KavoButton> make(Options options) {
    return std::make_shared<KavoButton>(std::move(options));
  }

  // Runs the callback; its failures reach the view's error report.
  void on_interaction(discord::Interaction& interaction) override;

  std::any data;

 private:
  Callback on_click_;
};

}  // namespace kd::bot::ui
