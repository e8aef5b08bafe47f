#pragma once

// The species list: every published profile, 25 to a page, with a select to open one.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/views.hpp"
#include "discord/components.hpp"
#include "discord/interaction.hpp"
#include "kit/json.hpp"

namespace kd::bot::cogs {

// The species of one page; a choice hands the chosen record id to the callback.
class AnimalSelect final : public discord::Select {
 public:
  using Callback = std::function<void(discord::Interaction&, const std::string&)>;

  AnimalSelect(std::vector<kit::Json> records, Callback on_choice);

  // German, else common, else English name, else the id; the scientific name as description.
  static discord::SelectOption option_for(const kit::Json& record);

  const std::vector<kit::Json>& records() const { return records_; }
  void on_interaction(discord::Interaction& interaction) override;

 private:
  std::vector<kit::Json> records_;
  Callback on_choice_;
};

class LexiconAnimalsView final : public ui::KavoDrellView {
 public:
  static constexpr std::size_t PAGE_SIZE = 25;

  // Reads the published list once; paging does not read it again.
  explicit LexiconAnimalsView(encyclopedia::StoreFactory stores = {});

  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  void previous(discord::Interaction& interaction);
  void next(discord::Interaction& interaction);
  // Opens the species view of `animal_id` in place of the list.
  void choose(discord::Interaction& interaction, const std::string& animal_id);

  std::size_t page() const { return page_; }
  const std::vector<kit::Json>& animals() const { return animals_; }

 private:
  std::size_t last_page() const;
  void layout();
  void redraw(discord::Interaction& interaction);

  encyclopedia::StoreFactory stores_;
  std::shared_ptr<encyclopedia::EncyclopediaService> service_;
  std::vector<kit::Json> animals_;
  std::size_t page_ = 0;
  // Kept so that laying out again never destroys the button whose click is running.
  std::shared_ptr<ui::KavoButton> previous_button_;
  std::shared_ptr<ui::KavoButton> next_button_;
};

}  // namespace kd::bot::cogs
