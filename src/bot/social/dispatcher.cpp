/*
 * Turns a post into a Discord embed and sends it to a channel as one message. dispatch gets the
 * embed from build_embed and adds the button view; neither keeps any state between calls.
 */
#include "bot/social/dispatcher.hpp"

#include <memory>

#include "discord/client.hpp"
#include "discord/components.hpp"
#include "kit/text.hpp"

namespace kd::bot::social {

discord::Embed SocialDispatcher::build_embed(const std::string& platform,
                                             const models::SocialPost& post) {
  discord::Embed embed;
  embed.title = "Neuer " + platform + "-Beitrag";
  if (!post.text.empty()) {
    // Counted in code points, not bytes, so an umlaut or emoji is not cut in half. A longer text
    // keeps the limit minus 3 code points, and the three dots bring it to exactly the limit.
    embed.description = kit::code_point_length(post.text) > discord::limits::kEmbedDescription
                            ? std::string(kit::truncate_code_points(
                                  post.text, discord::limits::kEmbedDescription - 3)) +
                                  "..."
                            : post.text;
  }
  embed.color = 0x3498DB;
  if (post.image && !post.image->empty()) embed.set_image(*post.image);
  embed.add_field("\u2764\uFE0F Likes", std::to_string(post.likes), true);
  embed.add_field("💬 Kommentare", std::to_string(post.comments), true);
  // Discord refuses a field with an empty value, hence the dash.
  embed.add_field("📅 Veröffentlicht", post.timestamp.empty() ? "-" : post.timestamp, false);
  embed.set_footer("KavoDrell Social Engine");
  return embed;
}

void SocialDispatcher::dispatch(discord::Client& client, discord::Snowflake channel_id,
                                const std::string& platform, const models::SocialPost& post) {
  // Stays null for a post without an address.
  std::shared_ptr<discord::View> view;
  if (!post.url.empty()) {
    view = std::make_shared<discord::View>();
    view->add_item(discord::Button::link("🔗 Beitrag ansehen", post.url));
  }
  client.send_message(channel_id, discord::MessagePayload::of(build_embed(platform, post), view));
}

}  // namespace kd::bot::social
