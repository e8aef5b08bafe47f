#pragma once

// Extension FeedManager (module cogs.feed_manager): the /feed commands and the DrellFeed control
// center with its add form, feed test and remove select. Feed tests and runs wait for downloads:
// their buttons defer first and answer when the worker is back.

#include <memory>
#include <optional>
#include <string>

#include "bot/social/feed_reader.hpp"
#include "bot/social/feed_store.hpp"
#include "bot/social/worker.hpp"
#include "bot/ui/views.hpp"
#include "discord/client.hpp"
#include "discord/components.hpp"

namespace kd::bot::cogs {

// Discord shows at most this many options in a select and fields in an embed.
inline constexpr std::size_t kFeedsShown = 25;

class FeedManager final : public discord::Extension {
 public:
  static constexpr const char* NAME = "FeedManager";
  static constexpr const char* MODULE = "cogs.feed_manager";

  FeedManager(discord::Bot& bot, social::FeedStore feeds,
              const social::FeedAccess& access = social::feed_access());
  std::string name() const override { return NAME; }

  // The /feed group (list, add, panel).
  discord::AppCommand command();

  // The control center's embed.
  discord::Embed panel_embed() const;
  void list(discord::Interaction& interaction) const;
  void open_feed_modal(discord::Interaction& interaction) const;
  // Defers, tests every feed (the first kFeedsShown) on the worker, answers with the results.
  void test_feeds(discord::Interaction& interaction);
  // Defers, runs DrellFeed's refresh, answers when it is done.
  void refresh_feeds(discord::Interaction& interaction);
  void open_remove(discord::Interaction& interaction) const;
  void remove_chosen(discord::Interaction& interaction, const std::string& value) const;

  discord::Bot& bot() const { return bot_; }
  const social::FeedStore& feeds() const { return feeds_; }
  const social::LoopWorker& worker() const { return worker_; }

 private:
  discord::Bot& bot_;
  social::FeedStore feeds_;
  social::FeedAccess access_;
  social::LoopWorker worker_;  // last: joined before the rest goes
};

// The DrellFeed control center; every button is for moderators only.
class FeedDashboardView final : public ui::KavoDrellView {
 public:
  explicit FeedDashboardView(FeedManager& manager);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild) override;
  bool interaction_check(discord::Interaction& interaction) override;

 private:
  FeedManager& manager_;
};

class FeedModal final : public discord::Modal {
 public:
  explicit FeedModal(const social::FeedStore& feeds);
  void on_submit(discord::Interaction& interaction) override;

 private:
  social::FeedStore feeds_;
};

class FeedRemoveView final : public discord::View {
 public:
  static constexpr std::chrono::seconds TIMEOUT{180};
  explicit FeedRemoveView(const FeedManager& manager);
};

void setup_feed_manager(discord::Bot& bot);

}  // namespace kd::bot::cogs
