/*
 * Builds the embed of a feed entry and sends it. The title, fields and footer are set first, and
 * the description then gets what is left of Discord's total for one embed.
 */
#include "bot/social/sender.hpp"

#include <algorithm>
#include <string>

#include "discord/client.hpp"
#include "kit/text.hpp"

namespace kd::bot::social {

namespace {

constexpr std::uint32_t kColor = 0x3498DB;
constexpr const char* kFooter = "KavoDrell DrellFeed";

// Counts code points, not bytes. The dots are part of the limit: 300 characters cut to 256 become
// 253 plus "...". `limit` must be at least 3, as the subtraction is unsigned.
std::string cut(const std::string& text, std::size_t limit) {
  if (kit::code_point_length(text) <= limit) return text;
  return std::string(kit::truncate_code_points(text, limit - 3)) + "...";
}

std::string field_value(const std::string& text) {
  return text.empty() ? std::string("-") : cut(text, discord::limits::kEmbedFieldValue);
}

}  // namespace

discord::Embed build_embed(const SocialPost& post) {
  discord::Embed embed;
  embed.title = cut("🌍 " + post.platform, discord::limits::kEmbedTitle);
  embed.color = kColor;
  embed.add_field("Titel", field_value(post.title), false);
  embed.add_field("Autor", field_value(post.author), true);
  embed.add_field("Link", field_value(post.url), false);
  embed.set_footer(kFooter);
  if (!post.text.empty()) {
    // The description takes what the message total leaves.
    const std::size_t used = embed.total_length();
    // With Discord's limits, a full title (256) and three full fields (1024 each) use 3361 with
    // names and footer, which leaves 2639 of 6000 for the text.
    const std::size_t room =
        std::min(discord::limits::kEmbedDescription, discord::limits::kEmbedTotal - used);
    embed.description = cut(post.text, room);
  }
  return embed;
}

void send_embed(discord::Client& client, const SocialPost& post, discord::Snowflake channel_id) {
  if (channel_id == 0 || !client.get_channel(channel_id)) return;
  client.send_message(channel_id, discord::MessagePayload::of(build_embed(post)));
}

}  // namespace kd::bot::social
