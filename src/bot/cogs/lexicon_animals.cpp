/*
 * Lists the published species in pages and opens the one chosen. LexiconAnimalsView loads the list
 * once, and page_ decides which slice layout() puts into a fresh AnimalSelect. The paging buttons
 * change page_ and then redraw, while a choice in the select travels through its callback to
 * choose(), which builds the species view. The callbacks hold a plain `this`, so they are valid
 * only while the list view lives.
 */
#include "bot/cogs/lexicon_animals.hpp"

#include <algorithm>

#include "bot/cogs/lexicon_animal.hpp"
#include "bot/navigation/router.hpp"
#include "bot/ui/embed.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

namespace {

// Anything missing or not an object yields a shared null value, so lookups can be nested without
// checks between them. The static keeps that returned reference valid.
const kit::Json& member(const kit::Json& object, const char* key) {
  static const kit::Json kNone;
  if (!object.is_object()) return kNone;
  const auto it = object.find(key);
  return it == object.end() ? kNone : *it;
}

// A name as the select shows it: a text that is not empty, else nothing.
std::string text(const kit::Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Counts code points, not bytes, so umlauts and emoji are not split. Only the label and
// description are cut; the id stays whole because choose() looks the species up by it.
std::string cut(const std::string& value) {
  return std::string(kit::truncate_code_points(value, discord::limits::kSelectOptionText));
}

}  // namespace

AnimalSelect::AnimalSelect(std::vector<kit::Json> records, Callback on_choice)
    : discord::Select(discord::ComponentType::string_select),
      records_(std::move(records)),
      on_choice_(std::move(on_choice)) {
  placeholder = "Tier auswählen";
  min_values = 1;
  max_values = 1;
  // Reads the member records_, since the parameter was moved from above.
  for (const kit::Json& record : records_) options.push_back(option_for(record));
}

// A name that is missing, empty or not text is passed over: with german "" and common "Orca" the
// label is "Orca".
discord::SelectOption AnimalSelect::option_for(const kit::Json& record) {
  const std::string id = text(member(record, "id"));
  const kit::Json& names = member(member(record, "animal"), "names");
  std::string label;
  for (const char* key : {"german", "common", "english"}) {
    label = text(member(names, key));
    if (!label.empty()) break;
  }
  if (label.empty()) label = id;
  std::string description = text(member(names, "scientific"));
  if (description.empty()) description = "KavoDrell Encyclopedia";
  discord::SelectOption option = discord::select_option(cut(label), id, cut(description));
  option.emoji = "🐾";
  return option;
}

// max_values is 1, so the first value is the whole choice; an empty selection does nothing.
void AnimalSelect::on_interaction(discord::Interaction& interaction) {
  if (on_choice_ && !values.empty()) on_choice_(interaction, values.front());
}

// stores_ is declared before service_, so it is filled by the time make_service reads it. It is
// kept for the species views opened later.
LexiconAnimalsView::LexiconAnimalsView(encyclopedia::StoreFactory stores)
    : stores_(std::move(stores)), service_(encyclopedia::make_service(stores_)) {
  animals_ = service_->list_animals();
  previous_button_ = ui::KavoButton::make(
      {.label = "⬅️ Zurück", .row = 1, .callback = [this](discord::Interaction& i) {
         previous(i);
       }});
  next_button_ = ui::KavoButton::make({.label = "Weiter ➡️",
                                       .row = 1,
                                       .callback = [this](discord::Interaction& i) { next(i); }});
  layout();
}

// Page numbers start at 0: 25 species give 24 / 25 = 0, 26 give 1. The empty case is split off
// because size() - 1 would wrap around.
std::size_t LexiconAnimalsView::last_page() const {
  return animals_.empty() ? 0 : (animals_.size() - 1) / PAGE_SIZE;
}

void LexiconAnimalsView::layout() {
  clear_items();
  // With 60 species on page 2, first is 50 and end is 60, so the select gets 10 options. Both
  // bounds are clamped to keep the iterators inside the list.
  const std::size_t first = std::min(page_ * PAGE_SIZE, animals_.size());
  const std::size_t end = std::min(first + PAGE_SIZE, animals_.size());
  // An empty list gets no select, because Discord does not accept one without options.
  if (first < end) {
    std::vector<kit::Json> records(animals_.begin() + static_cast<std::ptrdiff_t>(first),
                                   animals_.begin() + static_cast<std::ptrdiff_t>(end));
    auto select = std::make_shared<AnimalSelect>(
        std::move(records),
        [this](discord::Interaction& i, const std::string& id) { choose(i, id); });
    select->row = 0;
    add_item(std::move(select));
  }
  if (animals_.size() > PAGE_SIZE) {
    previous_button_->disabled = page_ == 0;
    // For 60 species, page 1 gives 50 < 60 and stays enabled; page 2 gives 75 and disables the
    // button.
    next_button_->disabled = page_ * PAGE_SIZE + PAGE_SIZE >= animals_.size();
    add_item(previous_button_);
    add_item(next_button_);
  }
}

discord::Embed LexiconAnimalsView::build_embed(const std::optional<discord::Guild>&) {
  if (animals_.empty()) {
    return ui::KavoDrellEmbed::info("🐾 Tier-Enzyklopädie",
                                    "Derzeit sind noch keine Tierprofile veröffentlicht.");
  }
  // Rounds up: 60 species give 84 / 25 = 3 pages.
  const std::size_t pages = (animals_.size() + PAGE_SIZE - 1) / PAGE_SIZE;
  return ui::KavoDrellEmbed::info("🐾 Tier-Enzyklopädie",
                                  "Wähle ein veröffentlichtes Tierprofil.\n\nSeite " +
                                      std::to_string(page_ + 1) + " von " + std::to_string(pages) +
                                      " • " + std::to_string(animals_.size()) + " Tiere");
}

void LexiconAnimalsView::previous(discord::Interaction& interaction) {
  if (page_ > 0) --page_;
  redraw(interaction);
}

void LexiconAnimalsView::next(discord::Interaction& interaction) {
  // Clamped, so a press on the last page redraws that page.
  page_ = std::min(last_page(), page_ + 1);
  redraw(interaction);
}

void LexiconAnimalsView::redraw(discord::Interaction& interaction) {
  // Must come before the refresh, so that the select and button states match the new page_.
  layout();
  navigation::router.refresh(interaction,
                             std::static_pointer_cast<ui::KavoDrellView>(shared_from_this()));
}

void LexiconAnimalsView::choose(discord::Interaction& interaction, const std::string& animal_id) {
  // The species view reads its record anew by id; if none is found, it shows its own error embed.
  auto species = std::make_shared<LexiconAnimalView>(animal_id, stores_);
  interaction.response().edit_message(species->message_arguments());
}

}  // namespace kd::bot::cogs
