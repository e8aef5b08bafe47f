#pragma once

// The species view: one published profile with its nine section buttons. It reads the record
// once, when it is built; section and gallery presses only check the media files anew.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot/encyclopedia/renderer.hpp"
#include "bot/ui/views.hpp"
#include "discord/interaction.hpp"
#include "discord/message.hpp"
#include "kit/json.hpp"

namespace kd::bot::cogs {

class LexiconAnimalView final : public ui::KavoDrellView {
 public:
  explicit LexiconAnimalView(std::string animal_id, encyclopedia::StoreFactory stores = {});

  // The current section page, or the error embed when the species was not found.
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
  // The page with its title image attached, ready for a message edit.
  discord::MessageEdit message_arguments();

  void show_page(discord::Interaction& interaction, std::string_view page);
  // The gallery in place of the page; a species that was not found shows its error again.
  void open_gallery(discord::Interaction& interaction);

  const std::string& current_page() const { return page_; }
  const std::optional<kit::Json>& record() const { return record_; }
  const std::optional<encyclopedia::AnimalData>& animal() const { return animal_; }
  const std::shared_ptr<encyclopedia::EncyclopediaService>& service() const { return service_; }

 private:
  std::shared_ptr<encyclopedia::EncyclopediaService> service_;
  encyclopedia::EncyclopediaRenderer renderer_;
  std::string page_;
  std::optional<kit::Json> record_;
  std::optional<encyclopedia::AnimalData> animal_;
};

}  // namespace kd::bot::cogs
