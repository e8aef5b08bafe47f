/*
 * Pages through the pictures of one species inside the same message. The entries are fixed at
 * construction and index_ marks the current one; previous and next move it and then resend the
 * message, which build_embed and the message builder make from that entry. index_ stays below
 * entries_.size() whenever there are entries, and the code that reads an entry first handles the
 * empty gallery. The home button leaves the gallery by sending the species view's own message.
 */
#include "bot/cogs/lexicon_gallery.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "bot/cogs/lexicon_animal.hpp"
#include "bot/encyclopedia/message_builder.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

namespace {

// Missing members, values that are not text and text of whitespace alone all come back empty, so
// callers need one test only.
std::string trimmed_member(const kit::Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return {};
  return std::string(kit::strip(it->get<std::string>()));
}

// The picture's credits, one per line, only those that are set; empty when none is.
std::string picture_information(const kit::Json& entry) {
  std::string out;
  // The break goes in front of every line but the first: author "A" and license "B" give "📷 A", a
  // line break, then "📄 B".
  auto line = [&out](const std::string& text) {
    if (text.empty()) return;
    if (!out.empty()) out += '\n';
    out += text;
  };
  const std::string alt_text = trimmed_member(entry, "alt_text");
  const std::string author = trimmed_member(entry, "author");
  const std::string source = trimmed_member(entry, "source");
  const std::string license = trimmed_member(entry, "license");
  // The raw value is tested here, because with its decoration added the text would never be empty.
  if (!alt_text.empty()) line("**" + alt_text + "**");
  if (!author.empty()) line("📷 " + author);
  if (!source.empty()) line("🌐 " + source);
  if (!license.empty()) line("📄 " + license);
  // The limit applies to the joined text, as all credits share one embed field.
  return std::string(kit::truncate_code_points(out, discord::limits::kEmbedFieldValue));
}

}  // namespace

// Shares ownership of the species view, so home() still has it with its page unchanged.
LexiconGalleryView::LexiconGalleryView(encyclopedia::AnimalData animal,
                                       std::vector<kit::Json> entries,
                                       std::shared_ptr<LexiconAnimalView> species,
                                       std::shared_ptr<encyclopedia::EncyclopediaService> service)
    : animal_(std::move(animal)),
      entries_(std::move(entries)),
      species_(std::move(species)),
      service_(std::move(service)) {
  add_item(ui::KavoButton::make(
      {.label = "⬅️", .row = 0, .callback = [this](discord::Interaction& i) { previous(i); }}));
  add_item(ui::KavoButton::make(
      {.label = "🏠", .row = 0, .callback = [this](discord::Interaction& i) { home(i); }}));
  add_item(ui::KavoButton::make(
      {.label = "➡️", .row = 0, .callback = [this](discord::Interaction& i) { next(i); }}));
}

discord::Embed LexiconGalleryView::build_embed(const std::optional<discord::Guild>&) {
  // At least 1, so the footer of an empty gallery reads "Bild 1/1" and not "1/0".
  const std::size_t total = std::max<std::size_t>(entries_.size(), 1);
  // The name has no length limit here, so the whole title is cut to what an embed title may hold.
  const std::string title(kit::truncate_code_points("📸 " + animal_.common_name() + " • Galerie",
                                                    discord::limits::kEmbedTitle));
  const std::string footer =
      "KavoDrell Encyclopedia • Bild " + std::to_string(index_ + 1) + "/" + std::to_string(total);
  if (entries_.empty()) {
    return ui::KavoDrellEmbed::info(title, "Für dieses Tier sind derzeit keine Bilder vorhanden.",
                                    footer);
  }
  discord::Embed embed = ui::KavoDrellEmbed::info(
      title, "Bild " + std::to_string(index_ + 1) + " von " + std::to_string(entries_.size()),
      footer);
  const std::string information = picture_information(entries_[index_]);
  if (!information.empty()) embed.add_field("ℹ️ Bildinformationen", information, false);
  return embed;
}

discord::MessageEdit LexiconGalleryView::message_arguments() {
  discord::Embed embed = build_embed();
  // Without pictures there is no entry to index or attach, so the edit carries just the embed and
  // the view.
  if (entries_.empty()) {
    discord::MessageEdit edit;
    edit.embeds = std::vector<discord::Embed>{std::move(embed)};
    edit.view = shared_from_this();
    return edit;
  }
  const encyclopedia::EncyclopediaMessageBuilder builder(
      animal_, species_->record().value_or(kit::Json()), embed, shared_from_this(), service_);
  return builder.build_gallery_message(entries_[index_], shared_from_this(), std::move(embed));
}

void LexiconGalleryView::previous(discord::Interaction& interaction) {
  // With three pictures, 0 goes to 2. Zero is tested first because index_ is unsigned and would
  // wrap on subtraction.
  if (!entries_.empty()) index_ = index_ == 0 ? entries_.size() - 1 : index_ - 1;
  show(interaction);
}

void LexiconGalleryView::next(discord::Interaction& interaction) {
  // With three pictures, 2 goes to 3 % 3 = 0. The empty test also prevents a modulo by zero.
  if (!entries_.empty()) index_ = (index_ + 1) % entries_.size();
  show(interaction);
}

void LexiconGalleryView::home(discord::Interaction& interaction) {
  interaction.response().edit_message(species_->message_arguments());
}

void LexiconGalleryView::show(discord::Interaction& interaction) {
  interaction.response().edit_message(message_arguments());
}

}  // namespace kd::bot::cogs
