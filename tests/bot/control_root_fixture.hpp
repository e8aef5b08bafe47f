#pragma once

// The bot on the in-memory backend over a control data root of its own, filled through the record
// stores: published and draft species with stored images, the release centre and the studio
// installer. A member runs commands and presses buttons; every step has run when the call returns.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot_ui_fixture.hpp"
#include "discord/memory_backend.hpp"
#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/media/media_store.hpp"
#include "records/release_center/release_center_store.hpp"

namespace kd::bot::test {

class ControlRootTest : public BotUiTest {
 protected:
  using EncyclopediaStore = records::encyclopedia::EncyclopediaStore;
  using MediaStore = records::media::MediaStore;

  void SetUp() override {
    BotUiTest::SetUp();
    control_ = home_.path() / "control";
    env_.set("KAVODRELL_CONTROL_DATA", control_.string());
    media_ = std::make_shared<MediaStore>(control_ / "media");
    editor_ = make_store();
  }

  // A store as the browser's views get one: new, over a new media store, and without the
  // program's seed files, so a test sees only the species it publishes itself.
  std::shared_ptr<EncyclopediaStore> make_store() const {
    return std::make_shared<EncyclopediaStore>(
        control_ / "encyclopedia", std::make_shared<MediaStore>(control_ / "media"),
        kit::system_clock(), kit::real_file_system(), std::vector<std::filesystem::path>{});
  }
  encyclopedia::StoreFactory stores() {
    return [this] {
      ++stores_made;
      return make_store();
    };
  }

  // A stored encyclopedia image with its credits, as the studio sends it after an upload.
  kit::Json image(const std::string& tag, const std::string& alt_text = {},
                  const std::string& author = {}) {
    const auto stored =
        media_->save(tag + ".png", std::string("\x89PNG\r\n\x1a\n", 8) + tag, "encyclopedia");
    return kit::Json{{"reference", stored.reference()},
                     {"alt_text", alt_text},
                     {"author", author},
                     {"license", ""},
                     {"source", ""}};
  }
  std::filesystem::path file_of(const kit::Json& image) const {
    return *media_->resolve(image["reference"].get<std::string>());
  }

  void draft(const std::string& id, kit::Json animal, kit::Json title_image = nullptr,
             kit::Json gallery = kit::Json::array()) {
    editor_->save_draft(kit::Json{{"id", id},
                                  {"base_revision", 0},
                                  {"animal", std::move(animal)},
                                  {"title_image", std::move(title_image)},
                                  {"gallery", std::move(gallery)}},
                        "redaktion");
  }
  void publish(const std::string& id, kit::Json animal, kit::Json title_image = nullptr,
               kit::Json gallery = kit::Json::array()) {
    // Publishing needs a title image; each species gets its own unless one is given.
    if (title_image.is_null()) title_image = image("titel-" + id);
    draft(id, std::move(animal), std::move(title_image), std::move(gallery));
    editor_->publish(id, "redaktion");
  }
  static kit::Json named(const std::string& german, const std::string& scientific = {}) {
    return kit::Json{{"names", {{"german", german}, {"scientific", scientific}}}};
  }

  // --- the release centre and the installer ---
  records::release_center::ReleaseCenterStore release_center() const {
    return records::release_center::ReleaseCenterStore(control_ / "release-center", control_);
  }
  void configure(const kit::Json& change) {
    release_center().save_distribution_config(change, "vorstand");
  }
  void write_manifest(const std::string& text) const {
    std::filesystem::create_directories(control_ / "studio-release");
    kit::atomic_write(control_ / "studio-release" / "manifest.json", text);
  }
  void place_installer() const {
    std::filesystem::create_directories(control_ / "studio-release");
    kit::atomic_write(control_ / "studio-release" / "KavoDrellStudioSetup.exe", "MZ");
  }

  // --- the member ---
  discord::Interaction run(const std::string& command) { return run_in(channel, command); }
  discord::Interaction run_in(discord::Snowflake where, const std::string& command) {
    discord::Interaction interaction =
        backend->invoke_command(guild_id, where, member.user, command);
    interaction.bind(*client);
    return interaction;
  }
  // The message as it stands now.
  discord::Message now(const discord::Message& message) const {
    return *backend->message(message.id);
  }
  static std::string custom_id(const discord::Message& message, const std::string& label) {
    for (const auto& row : message.components) {
      for (const auto& component : row["components"]) {
        if (component.value("label", "") == label) return component.value("custom_id", "");
      }
    }
    ADD_FAILURE() << "no control " << label;
    return {};
  }
  // The first select of the message.
  static kit::Json select_of(const discord::Message& message) {
    for (const auto& row : message.components) {
      for (const auto& component : row["components"]) {
        if (component.contains("options")) return component;
      }
    }
    return nullptr;
  }
  discord::Message press(const discord::Message& message, const std::string& label) {
    last = backend->click(channel, message.id, member.user, custom_id(message, label));
    return now(message);
  }
  discord::Message choose(const discord::Message& message, const std::string& value) {
    const kit::Json select = select_of(message);
    last = backend->click(channel, message.id, member.user, select.value("custom_id", ""),
                          discord::ComponentType::string_select, {value});
    return now(message);
  }

  std::filesystem::path control_;
  std::shared_ptr<MediaStore> media_;
  std::shared_ptr<EncyclopediaStore> editor_;
  int stores_made = 0;
  discord::Interaction last;
};

}  // namespace kd::bot::test
