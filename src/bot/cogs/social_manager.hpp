#pragma once

// Extension SocialManager (module cogs.social_manager): /social panel, the social dashboard, the
// Instagram dashboard with its status embed, settings and feed forms and token renewal, and the
// paged Instagram feed. Graph API calls run on the worker; their buttons defer first.

#include <memory>
#include <optional>
#include <string>

#include "bot/social/service.hpp"
#include "bot/social/worker.hpp"
#include "bot/ui/views.hpp"
#include "discord/client.hpp"
#include "discord/components.hpp"
#include "kit/clock.hpp"

namespace kd::core {
class SettingsRegistry;
}

namespace kd::bot::cogs {

// "{days} Tage, {hours} Stunden" until `expires_at` (never below zero); "-" for a text that is
// no time. A time without offset counts in local time.
std::string remaining_time_text(const std::string& expires_at, const kit::Clock& clock);

// What the status embed shows, gathered on the worker.
struct InstagramStatus {
  bool configured = false;
  social::connectors::ConnectionTest test;
  kit::Json profile;  // null unless the test passed
  kit::Json account;  // the default account's record, without its token
};

// Blocking: the test and the profile.
InstagramStatus gather_instagram_status(const social::SocialService& service);
discord::Embed instagram_status_embed(const InstagramStatus& status, const kit::Clock& clock);

class SocialManager final : public discord::Extension {
 public:
  static constexpr const char* NAME = "SocialManager";
  static constexpr const char* MODULE = "cogs.social_manager";

  // `settings` nullptr: the process-wide registry.
  SocialManager(discord::Bot& bot, social::SocialService service,
                core::SettingsRegistry* settings = nullptr,
                const kit::Clock& clock = kit::system_clock());
  std::string name() const override { return NAME; }

  discord::AppCommand command();
  discord::Embed dashboard_embed() const;

  // Defers, fetches on the worker, then shows the result in place of the clicked message.
  void show_status(discord::Interaction& interaction, std::shared_ptr<discord::View> dashboard);
  void show_feed(discord::Interaction& interaction);
  void renew(discord::Interaction& interaction, std::shared_ptr<discord::View> dashboard);
  void open_instagram(discord::Interaction& interaction);

  const social::SocialService& service() const { return service_; }
  core::SettingsRegistry& settings() const;
  const kit::Clock& clock() const { return *clock_; }
  const social::LoopWorker& worker() const { return worker_; }

 private:
  discord::Bot& bot_;
  social::SocialService service_;
  core::SettingsRegistry* settings_;
  const kit::Clock* clock_;
  social::LoopWorker worker_;  // last: joined before the rest goes
};

class SocialDashboardView final : public ui::KavoDrellView {
 public:
  explicit SocialDashboardView(SocialManager& manager);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild) override;

 private:
  SocialManager& manager_;
};

class InstagramDashboardView final : public ui::KavoDrellView {
 public:
  explicit InstagramDashboardView(SocialManager& manager);
  // The introduction shown when the dashboard opens; the status embed needs the Graph API.
  discord::Embed build_embed(const std::optional<discord::Guild>& guild) override;
  bool interaction_check(discord::Interaction& interaction) override;

 private:
  SocialManager& manager_;
};

class InstagramSettingsModal final : public discord::Modal {
 public:
  explicit InstagramSettingsModal(SocialManager& manager);
  void on_submit(discord::Interaction& interaction) override;

 private:
  SocialManager& manager_;
};

class InstagramFeedConfigModal final : public discord::Modal {
 public:
  explicit InstagramFeedConfigModal(SocialManager& manager);
  void on_submit(discord::Interaction& interaction) override;

 private:
  SocialManager& manager_;
};

void setup_social_manager(discord::Bot& bot);

}  // namespace kd::bot::cogs
