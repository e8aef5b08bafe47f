#pragma once

// A small page for the kit's and the router's tests, and the way a command opens one.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bot/navigation/router.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/views.hpp"
#include "bot_ui_fixture.hpp"

namespace kd::bot::test {

// Shows its name; remembers the guild its embed was built with.
class NamedPage final : public ui::KavoDrellView {
 public:
  explicit NamedPage(std::string name) : name_(std::move(name)) {}

  discord::Embed build_embed(const std::optional<discord::Guild>& guild) override {
    built_for = guild ? guild->name : "keine Guild";
    return ui::KavoDrellEmbed::info(name_);
  }

  // Adds a button that runs `callback` with the interaction; returns its custom id.
  std::string button(std::string label, std::function<void(discord::Interaction&)> callback) {
    auto item = ui::KavoButton::make({.label = std::move(label), .callback = std::move(callback)});
    add_item(item);
    return item->custom_id;
  }

  std::string built_for;

 private:
  std::string name_;
};

// Pages opened by the command "seite" as a new ephemeral dashboard.
class PageTest : public BotUiTest {
 protected:
  void SetUp() override {
    BotUiTest::SetUp();
    discord::AppCommand command;
    command.name = "seite";
    command.description = "Öffnet eine Seite";
    command.callback = [this](discord::Interaction& interaction) {
      navigation::Router::open_dashboard(interaction, next_page, next_notification);
    };
    client->tree().add_command(command);
  }

  // Opens `page` as the command does and returns the message that shows it.
  discord::Message open(std::shared_ptr<ui::KavoDrellView> page) {
    next_page = std::move(page);
    discord::Interaction interaction =
        backend->invoke_command(guild_id, channel, member.user, "seite");
    interaction.bind(*client);
    last_command = interaction.id;
    return interaction.original_response();
  }

  discord::Interaction click(const discord::Message& message, const std::string& custom_id) {
    return backend->click(channel, message.id, member.user, custom_id);
  }

  std::vector<discord::RecordedCall> answers(const discord::Interaction& interaction) const {
    return backend->answers(interaction.id);
  }

  std::shared_ptr<ui::KavoDrellView> next_page;
  std::optional<navigation::Notification> next_notification;
  discord::Snowflake last_command = 0;
};

}  // namespace kd::bot::test
