#pragma once

// The administration area on the in-memory backend: the bot with cogs.roles, cogs.verify and
// cogs.admin loaded, an administrator and a plain member, and fresh settings, modules and
// credentials in the test's own data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/cogs/admin.hpp"
#include "bot/cogs/roles.hpp"
#include "bot/cogs/settings_values.hpp"
#include "bot/cogs/verify.hpp"
#include "bot/modules/registry.hpp"
#include "bot_ui_fixture.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/settings/settings_registry.hpp"
#include "kit/fs.hpp"

namespace kd::bot::test {

class AdminTest : public BotUiTest {
 protected:
  void SetUp() override {
    BotUiTest::SetUp();
    core::set_credential_store(std::make_shared<core::MemoryCredentialStore>());
    core::reset_settings_registry();
    modules::reset_module_registry();
    cogs::setup_roles(*client);
    cogs::setup_verify(*client);
    cogs::setup_admin(*client);
    admin_role = add_role("Vorstand", 40, {discord::Permissions::kAdministrator});
    admin = backend->make_member(guild_id, "vorstand", {admin_role});
    backend->clear_calls();
  }

  void TearDown() override {
    core::reset_settings_registry();
    modules::reset_module_registry();
    core::set_credential_store(nullptr);
    BotUiTest::TearDown();
  }

  static void set(const std::string& id, const std::string& value) {
    cogs::store_settings({{id, value}});
  }
  static std::string setting(const std::string& id) { return cogs::setting_text(id); }

  // /admin as `who` in the guild; the dashboard message, when one was sent.
  std::optional<discord::Message> open_admin(const discord::Member& who) {
    last = backend->invoke_command(guild_id, channel, who.user, "admin");
    const auto sent = backend->answers(last.id);
    if (sent.empty() || !sent[0].detail.contains("embeds") || sent[0].detail["embeds"].empty()) {
      return std::nullopt;
    }
    last.bind(*client);
    return last.original_response();
  }

  discord::Message current_message(const discord::Message& shown) const {
    return *backend->message(shown.id);
  }

  // The component with this label (buttons) or placeholder (selects) on the message as it is now.
  kit::Json component(const discord::Message& shown, const std::string& text) const {
    for (const auto& row : current_message(shown).components) {
      for (const auto& item : row["components"]) {
        if (item.value("label", "") == text || item.value("placeholder", "") == text) return item;
      }
    }
    ADD_FAILURE() << "kein Element " << text;
    return kit::Json::object();
  }

  std::vector<std::string> labels(const discord::Message& shown) const {
    std::vector<std::string> out;
    for (const auto& row : current_message(shown).components) {
      for (const auto& item : row["components"]) {
        out.push_back(item.value("label", item.value("placeholder", "")));
      }
    }
    return out;
  }

  // Clicks the button of this label as the administrator; returns the interaction.
  discord::Interaction press(const discord::Message& shown, const std::string& label,
                             const discord::Member& who) {
    return backend->click(channel, shown.id, who.user,
                          component(shown, label).value("custom_id", ""));
  }
  discord::Interaction press(const discord::Message& shown, const std::string& label) {
    return press(shown, label, admin);
  }
  discord::Interaction choose(const discord::Message& shown, const std::string& placeholder,
                              std::vector<std::string> values) {
    const kit::Json select = component(shown, placeholder);
    return backend->click(channel, shown.id, admin.user, select.value("custom_id", ""),
                          static_cast<discord::ComponentType>(select.value("type", 3)),
                          std::move(values));
  }

  static std::string title(const discord::Message& message) {
    return message.embeds.empty() ? std::string() : message.embeds[0].title.value_or("");
  }
  static std::string description(const discord::Message& message) {
    return message.embeds.empty() ? std::string() : message.embeds[0].description.value_or("");
  }
  // "name=value" of every field.
  static std::vector<std::string> fields(const discord::Message& message) {
    std::vector<std::string> out;
    if (message.embeds.empty()) return out;
    for (const auto& field : message.embeds[0].fields)
      out.push_back(field.name + "=" + field.value);
    return out;
  }

  // The text of the last answer to an interaction (content, or title|description of an embed).
  std::string reply(const discord::Interaction& interaction) const {
    const auto steps = backend->answers(interaction.id);
    return steps.empty() ? std::string() : text_of(steps.back());
  }

  std::string file_bytes(const std::string& name) const {
    return kit::read_text_file(data_folder() / name).value_or("<fehlt>");
  }

  discord::Snowflake admin_role = 0;
  discord::Member admin;
  discord::Interaction last;
};

}  // namespace kd::bot::test
