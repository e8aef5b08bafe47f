#pragma once

// A page that shows a list of social posts one at a time, with buttons to the previous and the
// next post and a link to the post on its platform.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/social/models/post.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/views.hpp"

namespace kd::bot::ui {

// A post's time stamp as "01.05.2024 08:30" in the stamp's own offset; a stamp that cannot be
// read stays as it is, and an empty one shows "-" (Discord refuses an empty field).
std::string post_time_text(std::string_view timestamp);

class SocialFeedView final : public KavoDrellView {
 public:
  // Longest post text shown whole; a longer one is cut and ends in "...".
  static constexpr std::size_t kTextLimit = 4000;

  SocialFeedView(std::vector<social::models::SocialPost> posts, std::string title);

  // The current post (or the note that there is none), its position in the footer. Rebuilds the
  // items for the current post: previous, next and the link to the post (when it has an address).
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  // Both move one post unless at the end and edit the message in place, also when they did not
  // move.
  void previous(discord::Interaction& interaction);
  void next(discord::Interaction& interaction);

  std::size_t index() const { return index_; }
  const std::vector<social::models::SocialPost>& posts() const { return posts_; }
  const std::string& title() const { return title_; }

 private:
  void redraw(discord::Interaction& interaction);

  std::vector<social::models::SocialPost> posts_;
  std::string title_;
  std::size_t index_ = 0;
  // Kept so that rebuilding the items never destroys the button whose click is running.
  std::shared_ptr<KavoButton> previous_button_;
  std::shared_ptr<KavoButton> next_button_;
};

}  // namespace kd::bot::ui
