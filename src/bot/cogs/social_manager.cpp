/*
 * Serves a slash command whose dashboard leads to the Instagram status, feed, settings and token
 * renewal. Clicks reach SocialManager, whose slow methods share one path: defer, fetch in a job on
 * worker_, then return a closure that edits the message or reports the failure. Views and forms
 * hold a reference to the manager and take its service, registry and clock from there, so the
 * manager has to outlive them. Moderator rights are tested when the Instagram dashboard opens, on
 * its clicks and again when a form is submitted.
 */
#include "bot/cogs/social_manager.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "bot/bot.hpp"
#include "bot/permissions/checks.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/icons.hpp"
#include "bot/ui/notifications.hpp"
#include "bot/ui/social_feed.hpp"
#include "core/settings/settings_registry.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

namespace {

using ui::Icons;
using ui::KavoDrellEmbed;

constexpr const char* kNoAccess =
    "❌ Du hast keine Berechtigung, das Instagram-Dashboard zu verwalten.";

std::string icon(std::string_view marker, const char* text) {
  return std::string(marker) + " " + text;
}

void ephemeral(discord::Interaction& interaction, discord::MessagePayload payload) {
  ui::send_ephemeral(interaction, std::move(payload));
}

// Answers a failure after a deferral; a send that fails too only reaches the console.
void report_failure(discord::Interaction& interaction, const std::exception_ptr& failure) {
  // Stays in place for a thrown object that does not derive from std::exception and so has no
  // message.
  std::string text = "Unbekannter Fehler";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    text = error.what();
  } catch (...) {
  }
  try {
    ephemeral(interaction, discord::MessagePayload("❌ " + text));
  } catch (const std::exception& error) {
    print_line(std::string("[SocialManager] Antwort nicht gesendet: ") + error.what());
  }
}

// As Python's str.capitalize: the first letter in upper case, the rest in lower case.
std::string capitalized(const std::string& key) {
  // Cuts after the first code point rather than the first byte, so a multi-byte letter stays
  // whole. first.size() is its length in bytes and marks where the rest begins: "instagram" splits
  // into "i" and "nstagram" and becomes "Instagram".
  const std::string_view first = kit::truncate_code_points(key, 1);
  return kit::unicode_upper(first) + kit::unicode_lower(std::string_view(key).substr(first.size()));
}

// Gives "-" for a missing or null field and also when the profile itself is no object, which
// happens when the service returned none. Numbers go through dump, so a count of 1234 reads
// "1234".
std::string shown(const kit::Json& profile, const char* key) {
  if (!profile.is_object() || !profile.contains(key) || profile[key].is_null()) return "-";
  if (profile[key].is_string()) return profile[key].get<std::string>();
  return profile[key].dump();
}

std::string local_time_text(kit::TimePoint instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The format yields 19 characters plus the terminator, so 32 bytes suffice; a longer format has
  // to be checked against this size.
  std::array<char, 32> buffer{};
  std::strftime(buffer.data(), buffer.size(), "%d.%m.%Y %H:%M:%S", &local);
  return buffer.data();
}

// Stricter than setting_text: a stored number or flag counts as empty here instead of being shown
// in its JSON form. It also reads the registry passed in, which may differ from the process-wide
// one.
std::string settings_text(core::SettingsRegistry& settings, const char* id) {
  const core::Setting* setting = settings.get(id);
  if (setting == nullptr || !setting->value.is_string()) return {};
  return setting->value.get<std::string>();
}

}  // namespace

std::string remaining_time_text(const std::string& expires_at, const kit::Clock& clock) {
  const std::optional<kit::IsoStamp> stamp = kit::parse_iso_stamp(expires_at);
  if (!stamp) return "-";
  std::int64_t end = 0;
  // A stamp with an offset names a fixed instant. One without is taken apart into fields and put
  // through the machine's time zone by mktime.
  if (stamp->offset_minutes) {
    const std::optional<kit::TimePoint> instant = kit::parse_iso_utc(expires_at);
    if (!instant) return "-";
    end = std::chrono::duration_cast<std::chrono::seconds>(instant->time_since_epoch()).count();
  } else {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2025-03 becomes 125 and 2.
    local.tm_year = stamp->year - 1900;
    local.tm_mon = stamp->month - 1;
    local.tm_mday = stamp->day;
    local.tm_hour = stamp->hour;
    local.tm_min = stamp->minute;
    local.tm_sec = stamp->second;
    // Lets mktime work out whether summer time applies on that date; a fixed 0 would shift summer
    // stamps by an hour.
    local.tm_isdst = -1;
    end = static_cast<std::int64_t>(std::mktime(&local));
  }
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  // A time already past gives 0 and so "0 Tage, 0 Stunden". With 200000 seconds left, 200000 /
  // 86400 is 2 days, the remaining 27200 seconds hold 7 full hours, and the text is "2 Tage, 7
  // Stunden". Minutes are dropped, not rounded.
  const std::int64_t left = std::max<std::int64_t>(0, end - now);
  return std::to_string(left / 86400) + " Tage, " + std::to_string(left % 86400 / 3600) +
         " Stunden";
}

// The steps depend on each other: without a stored account no request is made and the default
// status with configured = false comes back, and the profile is fetched just after a passed test.
// Errors thrown by the service pass to the caller.
InstagramStatus gather_instagram_status(const social::SocialService& service) {
  InstagramStatus status;
  const std::optional<kit::Json> account =
      service.get_account("instagram", social::SocialService::DEFAULT_ACCOUNT);
  if (!account) return status;
  status.configured = true;
  status.account = *account;
  // The status is copied into closures and on to the embed code, so the token is taken out of this
  // copy of the record first.
  status.account.erase("access_token");
  status.test = service.test_instagram();
  if (status.test.success) status.profile = service.instagram_profile().value_or(kit::Json());
  return status;
}

// Has three outcomes: not configured and test failed each return early with just a description,
// and a passed test fills the fields. The early returns matter because the profile is null in both
// cases.
discord::Embed instagram_status_embed(const InstagramStatus& status, const kit::Clock& clock) {
  discord::Embed embed = KavoDrellEmbed::info("📸 Instagram Dashboard", {}, std::nullopt, clock);
  if (!status.configured) {
    embed.description = "🔴 Instagram ist noch nicht eingerichtet.";
    return embed;
  }
  if (!status.test.success) {
    embed.description = "🔴 " + status.test.error;
    return embed;
  }
  embed.add_field("👤 Benutzer", shown(status.profile, "username"), true);
  embed.add_field("👥 Follower", shown(status.profile, "followers_count"), true);
  embed.add_field("➡ Folgt", shown(status.profile, "follows_count"), true);
  embed.add_field("📷 Beiträge", shown(status.profile, "media_count"), true);
  // API, status and token kind are fixed texts, not values from the status struct. The connected
  // state follows from the passed test above; the API version has to be changed here by hand.
  embed.add_field("🌐 API", "Meta Graph API v25.0", true);
  embed.add_field("🟢 Status", "🟢 Verbunden", true);
  embed.add_field("🔑 Token", "Long-Lived", true);
  // A record without an expiry, or with one that is not a string, shows "-" rather than failing in
  // get.
  const std::string expires =
      status.account.contains("expires_at") && status.account["expires_at"].is_string()
          ? remaining_time_text(status.account["expires_at"].get<std::string>(), clock)
          : "-";
  embed.add_field("⏳ Restlaufzeit", expires, true);
  embed.add_field("📁 Konto", shown(status.account, "name"), true);
  embed.set_footer("Aktualisiert: " + local_time_text(clock.now()));
  return embed;
}

// The bot and the clock are kept by reference and pointer, so both must outlive this object; the
// service is moved in and owned.
SocialManager::SocialManager(discord::Bot& bot, social::SocialService service,
                             core::SettingsRegistry* settings, const kit::Clock& clock)
    : bot_(bot),
      service_(std::move(service)),
      settings_(settings),
      clock_(&clock),
      worker_(bot.loop_ptr()) {}

// Resolved on each call, so without an injected registry the process-wide one is not touched
// during construction.
core::SettingsRegistry& SocialManager::settings() const {
  return settings_ != nullptr ? *settings_ : core::settings_registry();
}

discord::AppCommand SocialManager::command() {
  discord::AppCommand group;
  group.name = "social";
  group.description = "Social-Media-Verwaltung.";
  discord::AppCommand panel;
  panel.name = "panel";
  panel.description = "Öffnet das Social Dashboard.";
  // Opening the panel asks for no level; open_instagram decides later what the user gets to see.
  // Each call builds a fresh view, while the callback itself relies on this object staying alive.
  panel.callback = [this](discord::Interaction& interaction) {
    interaction.response().send_message(discord::MessagePayload::of(
        dashboard_embed(), std::make_shared<SocialDashboardView>(*this)));
  };
  group.subcommands = {std::move(panel)};
  return group;
}

discord::Embed SocialManager::dashboard_embed() const {
  std::string description;
  const kit::Json document = service_.accounts().list_accounts();
  // Each platform key holds its collection of accounts. "instagram" with two of them gives the
  // line "Instagram: **2** Account(s)".
  for (const auto& [platform, accounts] : document.items()) {
    description +=
        capitalized(platform) + ": **" + std::to_string(accounts.size()) + "** Account(s)\n";
  }
  return KavoDrellEmbed::info(icon(Icons::INFO, "Social Dashboard"), description,
                              std::string("KavoDrell Core"), *clock_);
}

void SocialManager::show_status(discord::Interaction& interaction,
                                std::shared_ptr<discord::View> dashboard) {
  interaction.response().defer();
  // The job outlives this call, so the interaction is captured by copy; a reference would dangle.
  // The shared pointer keeps the dashboard alive meanwhile, and mutable is needed because the
  // copies are changed or moved from later.
  worker_.run([this, interaction, dashboard]() mutable -> social::LoopWorker::Continuation {
    InstagramStatus status;
    std::exception_ptr failure;
    try {
      status = gather_instagram_status(service_);
    } catch (...) {
      // Keeps the exception as a value, so that the fetch ends normally and the continuation can
      // answer the user.
      failure = std::current_exception();
    }
    return [this, interaction, dashboard, status, failure]() mutable {
      if (failure) {
        report_failure(interaction, failure);
        return;
      }
      try {
        discord::MessageEdit edit;
        edit.embeds = std::vector<discord::Embed>{instagram_status_embed(status, *clock_)};
        // Attaches the same dashboard object again, so its buttons stay under the new embed and
        // can be clicked for another round.
        edit.view = dashboard;
        interaction.edit_original_response(std::move(edit));
      } catch (...) {
        report_failure(interaction, std::current_exception());
      }
    };
  });
}

// Follows the same two steps as show_status but takes no dashboard: the result replaces the
// message with a new feed view. Users without moderator rights arrive here straight from
// open_instagram.
void SocialManager::show_feed(discord::Interaction& interaction) {
  interaction.response().defer();
  worker_.run([this, interaction]() mutable -> social::LoopWorker::Continuation {
    std::vector<social::models::SocialPost> posts;
    std::exception_ptr failure;
    try {
      posts = service_.instagram_media(25);
    } catch (...) {
      failure = std::current_exception();
    }
    return [interaction, posts, failure]() mutable {
      try {
        // Rethrowing inside the try lets one handler answer both a failed fetch and a failed edit.
        if (failure) std::rethrow_exception(failure);
        auto feed = std::make_shared<ui::SocialFeedView>(posts, "📸 Instagram Feed");
        discord::MessageEdit edit;
        edit.embeds = std::vector<discord::Embed>{feed->build_embed()};
        edit.view = std::shared_ptr<discord::View>(feed);
        interaction.edit_original_response(std::move(edit));
      } catch (...) {
        report_failure(interaction, std::current_exception());
      }
    };
  });
}

// App id and secret are read and checked before the deferral, so a missing value is answered at
// once and no job is started. The job gets copies of both strings, so a later change of the
// settings does not affect a running renewal.
void SocialManager::renew(discord::Interaction& interaction,
                          std::shared_ptr<discord::View> dashboard) {
  std::string app_id;
  std::string app_secret;
  try {
    app_id = settings_text(settings(), "instagram_app_id");
    app_secret = settings_text(settings(), "instagram_app_secret");
  } catch (...) {
    report_failure(interaction, std::current_exception());
    return;
  }
  if (app_id.empty() || app_secret.empty()) {
    ephemeral(interaction, discord::MessagePayload("❌ Bitte zuerst App ID und App Secret in den "
                                                   "Instagram-Einstellungen hinterlegen."));
    return;
  }
  interaction.response().defer();
  worker_.run([this, interaction, dashboard, app_id,
               app_secret]() mutable -> social::LoopWorker::Continuation {
    social::connectors::TokenRenewal renewal;
    InstagramStatus status;
    std::exception_ptr failure;
    try {
      // The renewal has to come first: the status gathered after it reads the account again, so
      // the embed is built from the record as it stands after the renewal.
      renewal = service_.renew_instagram_token(app_id, app_secret);
      status = gather_instagram_status(service_);
    } catch (...) {
      failure = std::current_exception();
    }
    return [this, interaction, dashboard, renewal, status, failure]() mutable {
      if (failure) {
        report_failure(interaction, failure);
        return;
      }
      try {
        discord::MessageEdit edit;
        edit.embeds = std::vector<discord::Embed>{instagram_status_embed(status, *clock_)};
        edit.view = dashboard;
        interaction.edit_original_response(std::move(edit));
        // The edit has already used the original response for the status embed, so the
        // confirmation goes out as a separate message. It shows the expiry text as the renewal
        // returned it.
        ephemeral(interaction, discord::MessagePayload("✅ Verbindung erfolgreich erneuert.\n\n"
                                                       "Gültig bis:\n" +
                                                       renewal.expires_at));
      } catch (...) {
        report_failure(interaction, std::current_exception());
      }
    };
  });
}

// The level decides between two views: moderators get the management dashboard, others go directly
// to the feed. The dashboard needs no request to Instagram, so the clicked message is edited at
// once without deferring.
void SocialManager::open_instagram(discord::Interaction& interaction) {
  if (!permissions::is_moderator(interaction)) {
    show_feed(interaction);
    return;
  }
  auto dashboard = std::make_shared<InstagramDashboardView>(*this);
  discord::MessageEdit edit;
  edit.embeds = std::vector<discord::Embed>{dashboard->build_embed(interaction.guild())};
  edit.view = std::shared_ptr<discord::View>(dashboard);
  interaction.response().edit_message(std::move(edit));
}

// The button callbacks capture this view or the manager's methods through it, so the view has to
// stay alive while its buttons can be clicked.
SocialDashboardView::SocialDashboardView(SocialManager& manager) : manager_(manager) {
  add_item(ui::KavoButton::make({.label = "Instagram",
                                 .emoji = "📸",
                                 .callback = [this](discord::Interaction& interaction) {
                                   manager_.open_instagram(interaction);
                                 }}));
  // Adds a button that answers with a fixed notice. The callback keeps just the pointer to the
  // text, which works because string literals live as long as the program; text from a temporary
  // string would dangle.
  const auto later = [this](const char* label, const char* emoji, const char* text) {
    add_item(ui::KavoButton::make(
        {.label = label, .emoji = emoji, .callback = [text](discord::Interaction& interaction) {
           ephemeral(interaction, discord::MessagePayload(text));
         }}));
  };
  later("Facebook", "📘", "🚧 Facebook wird in v2.9 implementiert.");
  later("TikTok", "🎵", "🚧 TikTok wird in v2.9 implementiert.");
  later("YouTube", "▶️", "🚧 YouTube wird später implementiert.");
  later("Bluesky", "🦋", "🚧 Bluesky wird später implementiert.");
}

discord::Embed SocialDashboardView::build_embed(const std::optional<discord::Guild>&) {
  return manager_.dashboard_embed();
}

InstagramDashboardView::InstagramDashboardView(SocialManager& manager) : manager_(manager) {
  // The action is a template parameter because each lambda passed below has its own type.
  const auto button = [this](const char* label, auto action) {
    add_item(ui::KavoButton::make({.label = label, .callback = action}));
  };
  button("⚙ Einstellungen", [this](discord::Interaction& interaction) {
    // Discord accepts a form only as the first response to a click, so nothing may defer or answer
    // before this call. The same holds for the feed form.
    interaction.response().send_modal(std::make_shared<InstagramSettingsModal>(manager_));
  });
  button("📡 Feed konfigurieren", [this](discord::Interaction& interaction) {
    interaction.response().send_modal(std::make_shared<InstagramFeedConfigModal>(manager_));
  });
  // Shared by the test and refresh buttons, which do the same work. shared_from_this is called at
  // the click and not in the constructor, where no shared_ptr owns the view yet; the view must
  // therefore be created with make_shared.
  const auto status = [this](discord::Interaction& interaction) {
    manager_.show_status(interaction, shared_from_this());
  };
  button("🧪 Verbindung testen", status);
  button("♻ Verbindung erneuern", [this](discord::Interaction& interaction) {
    manager_.renew(interaction, shared_from_this());
  });
  button("🔄 Aktualisieren", status);
  button("📸 Feed ansehen",
         [this](discord::Interaction& interaction) { manager_.show_feed(interaction); });
}

discord::Embed InstagramDashboardView::build_embed(const std::optional<discord::Guild>&) {
  return KavoDrellEmbed::info("📸 Instagram",
                              "Instagram Verwaltung\n\nKonfiguriere die Verbindung und teste sie "
                              "direkt aus KavoDrell Core.",
                              std::nullopt, manager_.clock());
}

bool InstagramDashboardView::interaction_check(discord::Interaction& interaction) {
  if (permissions::is_moderator(interaction)) return true;
  // The refusal is sent before returning false, so that the click does not stay without an answer.
  ephemeral(interaction, discord::MessagePayload(kNoAccess));
  return false;
}

// The ids given to the inputs are the keys on_submit looks up, so both places must change
// together. Reading the stored app id needs manager_, which is set before the body runs.
InstagramSettingsModal::InstagramSettingsModal(SocialManager& manager)
    : discord::Modal("📸 Instagram konfigurieren"), manager_(manager) {
  discord::TextInput name = discord::text_input("account_name", "Accountname");
  name.default_value = social::SocialService::DEFAULT_ACCOUNT;
  discord::TextInput token =
      discord::text_input("access_token", "Access Token", discord::TextInputStyle::paragraph);
  token.placeholder = "EAAG...";
  discord::TextInput user = discord::text_input("user_id", "Instagram User ID");
  user.placeholder = "17841400000000000";
  discord::TextInput app_id = discord::text_input("app_id", "Meta App ID");
  app_id.required = false;
  const std::string stored_id = settings_text(manager_.settings(), "instagram_app_id");
  if (!stored_id.empty()) app_id.default_value = stored_id;
  discord::TextInput app_secret =
      discord::text_input("app_secret", "Meta App Secret", discord::TextInputStyle::paragraph);
  // The stored secret is not filled in as the app id is. The field may stay empty, and on_submit
  // then leaves the stored secret as it is.
  app_secret.required = false;
  // Five inputs are the most a Discord form can hold, so a further setting needs another form.
  add_input(std::move(name));
  add_input(std::move(token));
  add_input(std::move(user));
  add_input(std::move(app_id));
  add_input(std::move(app_secret));
}

namespace {

// The level is asked again when a form comes back: it may have been taken away while it was open.
bool still_moderator(discord::Interaction& interaction) {
  if (permissions::is_moderator(interaction)) return true;
  ephemeral(interaction, discord::MessagePayload(kNoAccess));
  return false;
}

}  // namespace

// Saves in two stages: first the account through the service, then the app data through the
// registry. A failure in the first stage ends the method before the registry is touched; one in
// the second gets its own text, which says that the account is already stored.
void InstagramSettingsModal::on_submit(discord::Interaction& interaction) {
  if (!still_moderator(interaction)) return;
  // Strips surrounding white space, which easily comes along when a token is pasted. An id without
  // an input gives an empty string.
  const auto field = [this](const char* id) {
    const discord::TextInput* found = input(id);
    return found != nullptr ? std::string(kit::strip(found->value)) : std::string();
  };
  const std::string name = field("account_name");
  const auto failed = [&](const std::string& text) {
    ephemeral(interaction, discord::MessagePayload::of(KavoDrellEmbed::error(
                               icon(Icons::ERROR, "Speichern fehlgeschlagen"), text)));
  };
  bool saved = false;
  try {
    saved =
        manager_.service().save_instagram_account(name, field("access_token"), field("user_id"));
  } catch (const std::exception& error) {
    failed(std::string("Das Instagram-Konto wurde nicht gespeichert: ") + error.what());
    return;
  }
  // false is an answer of its own beside the exception: the name is already taken in another
  // spelling, and the app data from the form are not stored either.
  if (!saved) {
    ephemeral(interaction,
              discord::MessagePayload::of(KavoDrellEmbed::warning(
                  icon(Icons::WARNING, "Konto existiert bereits"),
                  "**" + name + "** ist in anderer Schreibweise bereits gespeichert.")));
    return;
  }
  core::SettingsRegistry& settings = manager_.settings();
  try {
    // The two fields treat empty input differently: an emptied app id clears the stored one, since
    // the form showed it, while an empty secret means unchanged. A setting that is not registered
    // is passed over.
    if (core::Setting* app_id = settings.get("instagram_app_id")) app_id->value = field("app_id");
    const std::string secret = field("app_secret");
    if (!secret.empty()) {
      if (core::Setting* app_secret = settings.get("instagram_app_secret"))
        app_secret->value = secret;
    }
    settings.save();
  } catch (const std::exception& error) {
    failed("Das Instagram-Konto **" + name +
           "** wurde gespeichert, die Meta-App-Daten aber nicht: " + error.what());
    return;
  }
  ephemeral(interaction, discord::MessagePayload::of(KavoDrellEmbed::success(
                             icon(Icons::SUCCESS, "Instagram gespeichert"),
                             "Instagram-Konfiguration inklusive Meta App wurde gespeichert.")));
}

InstagramFeedConfigModal::InstagramFeedConfigModal(SocialManager& manager)
    : discord::Modal("📡 Instagram Feed konfigurieren"), manager_(manager) {
  discord::TextInput target = discord::text_input("channel_id", "Discord Channel ID");
  target.placeholder = "123456789012345678";
  discord::TextInput enabled = discord::text_input("enabled", "Feed aktivieren? (ja/nein)");
  enabled.default_value = "ja";
  add_input(std::move(target));
  add_input(std::move(enabled));
}

void InstagramFeedConfigModal::on_submit(discord::Interaction& interaction) {
  if (!still_moderator(interaction)) return;
  const social::SocialService& service = manager_.service();
  const std::optional<kit::Json> account =
      service.get_account("instagram", social::SocialService::DEFAULT_ACCOUNT);
  if (!account) {
    ephemeral(interaction,
              discord::MessagePayload::of(KavoDrellEmbed::warning(
                  icon(Icons::WARNING, "Kein Konto"), "Bitte zuerst Instagram konfigurieren.")));
    return;
  }
  // The inputs are dereferenced without a null check, which relies on the constructor having added
  // both under exactly these ids.
  const std::string channel_text(kit::strip(input("channel_id")->value));
  discord::Snowflake channel_id = 0;
  const auto [end, error] =
      std::from_chars(channel_text.data(), channel_text.data() + channel_text.size(), channel_id);
  // Needs a number from the first to the last character: "123 456" stops at the space, and a value
  // too large for a Snowflake sets error. Both are refused before anything is stored.
  if (channel_text.empty() || error != std::errc{} ||
      end != channel_text.data() + channel_text.size()) {
    ephemeral(interaction, discord::MessagePayload::of(
                               KavoDrellEmbed::error(icon(Icons::ERROR, "Ungültige Channel-ID"),
                                                     "Die Channel-ID muss eine ganze Zahl sein.")));
    return;
  }
  const std::string answer = kit::unicode_lower(kit::strip(input("enabled")->value));
  // Case and outer spaces do not matter, so " JA " switches the feed on. Any text outside these
  // four, an empty one included, stores it as switched off.
  const bool enabled = answer == "ja" || answer == "yes" || answer == "true" || answer == "1";
  // The feed is looked up and stored under the name in the account's record, not under the
  // constant used to find the account.
  const std::string name = (*account)["name"].get<std::string>();
  const kit::Json entry = {{"account", name}, {"channel_id", channel_id}, {"enabled", enabled}};
  // Looking first makes a repeated submission change the existing feed instead of adding a second
  // one for the same account.
  if (service.feeds().get_platform_feed("instagram", name)) {
    service.feeds().update_platform_feed("instagram", name, entry);
  } else {
    service.feeds().add_platform_feed("instagram", entry);
  }
  ephemeral(interaction, discord::MessagePayload::of(
                             KavoDrellEmbed::success(icon(Icons::SUCCESS, "Feed gespeichert"),
                                                     "Die Feed-Konfiguration wurde gespeichert.")));
}

void setup_social_manager(discord::Bot& bot) {
  auto extension = std::make_unique<SocialManager>(bot, social::SocialService::standard());
  // Must come before the move, which leaves extension empty. The command holds a pointer to the
  // manager; moving the unique_ptr passes on ownership but not the object's address, so that
  // pointer stays valid.
  bot.tree().add_command(extension->command());
  bot.add_extension(std::move(extension));
}

}  // namespace kd::bot::cogs
