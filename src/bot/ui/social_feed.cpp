/*
 * Shows a list of posts one at a time, with buttons to page back and forth. A click moves the
 * shared index and then redraws, which builds the embed for that index and edits the message in
 * place. Building the embed also rebuilds the view's buttons, so the link button follows the post
 * on show.
 */
#include "bot/ui/social_feed.hpp"

#include <array>
#include <cstdio>

#include "bot/ui/embed.hpp"
#include "discord/message.hpp"
#include "kit/clock.hpp"
#include "kit/text.hpp"

namespace kd::bot::ui {

// An empty time gives "-", and a text that does not parse is shown as it is. Day 5, month 3, year
// 2024 at 14:07 gives "05.03.2024 14:07".
std::string post_time_text(std::string_view timestamp) {
  if (timestamp.empty()) return "-";
  const auto stamp = kit::parse_iso_stamp(timestamp);
  if (!stamp) return std::string(timestamp);
  std::array<char, 32> buffer{};
  const int length =
      std::snprintf(buffer.data(), buffer.size(), "%02d.%02d.%04d %02d:%02d", stamp->day,
                    stamp->month, stamp->year, stamp->hour, stamp->minute);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

SocialFeedView::SocialFeedView(std::vector<social::models::SocialPost> posts, std::string title)
    : posts_(std::move(posts)), title_(std::move(title)) {
  // The callbacks capture this, so the buttons must not be clicked after the view is gone. Both
  // are kept as members because build_embed clears the items and adds them again.
  previous_button_ = KavoButton::make(
      {.label = "◀", .callback = [this](discord::Interaction& i) { previous(i); }});
  next_button_ =
      KavoButton::make({.label = "▶", .callback = [this](discord::Interaction& i) { next(i); }});
  add_item(previous_button_);
  add_item(next_button_);
}

discord::Embed SocialFeedView::build_embed(const std::optional<discord::Guild>&) {
  discord::Embed embed = KavoDrellEmbed::info(title_);
  // Returns before posts_ is indexed, which an empty list would not allow.
  if (posts_.empty()) {
    embed.description = "Keine Beiträge vorhanden.";
    return embed;
  }
  const social::models::SocialPost& post = posts_[index_];
  if (kit::code_point_length(post.text) > kTextLimit) {
    // Three code points are left for the dots, so the result is exactly kTextLimit long. Counting
    // code points keeps a multi-byte character from being cut in half.
    embed.description = std::string(kit::truncate_code_points(post.text, kTextLimit - 3)) + "...";
  } else if (!post.text.empty()) {
    embed.description = post.text;
  }
  embed.add_field("\u2764\uFE0F Likes", std::to_string(post.likes), true);
  embed.add_field("💬 Kommentare", std::to_string(post.comments), true);
  embed.add_field("📅 Veröffentlicht", post_time_text(post.timestamp), true);
  if (post.image && !post.image->empty()) embed.set_image(*post.image);
  // Replaces the default footer with a position counted from one: index 1 of 5 posts reads "2 /
  // 5".
  embed.set_footer(std::to_string(index_ + 1) + " / " + std::to_string(posts_.size()));

  // Without clearing, every page turn would add another link button beside the old ones.
  clear_items();
  add_item(previous_button_);
  add_item(next_button_);
  // Discord refuses a link button without its address.
  if (!post.url.empty()) add_item(KavoButton::make({.label = "Beitrag öffnen", .url = post.url}));
  return embed;
}

void SocialFeedView::previous(discord::Interaction& interaction) {
  if (index_ > 0) --index_;
  redraw(interaction);
}

void SocialFeedView::next(discord::Interaction& interaction) {
  // Adding one to the index, rather than taking one from the size, stays correct for an empty
  // list, where size() - 1 would wrap around. At the last post the index stays, but the redraw
  // still answers the click.
  if (index_ + 1 < posts_.size()) ++index_;
  redraw(interaction);
}

void SocialFeedView::redraw(discord::Interaction& interaction) {
  discord::MessageEdit edit;
  edit.embeds = std::vector<discord::Embed>{build_embed()};
  // Needs the view to be owned by a shared_ptr; otherwise shared_from_this throws.
  edit.view = shared_from_this();
  interaction.response().edit_message(std::move(edit));
}

}  // namespace kd::bot::ui
