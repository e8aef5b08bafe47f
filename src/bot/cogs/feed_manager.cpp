/*
 * Lets members list the feed sources and moderators add, test, remove and refresh them, through
 * slash commands and a panel of buttons. The panel's buttons call methods of FeedManager, which
 * answer at once, open a form or a select, or defer and finish later from a callback. The form and
 * the select write to the feed store, and each display reads the store anew. Commands, views and
 * callbacks point back to the manager, so it has to outlive them.
 */
#include "bot/cogs/feed_manager.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "bot/bot.hpp"
#include "bot/cogs/drellfeed.hpp"
#include "bot/permissions/checks.hpp"
#include "bot/social/feed_tester.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/icons.hpp"
#include "bot/ui/notifications.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

namespace {

using ui::Icons;
using ui::KavoDrellEmbed;

std::string icon(std::string_view marker, const char* text) {
  return std::string(marker) + " " + text;
}

// Fits a text into a Discord limit, counted in code points and not bytes. An empty text becomes
// "-", since Discord refuses empty field values. With a limit of 10, a text of 10 stays whole and
// one of 12 becomes its first 7 plus three dots. The limit must be at least 3, or the unsigned
// subtraction wraps.
std::string cut(const std::string& text, std::size_t limit) {
  if (text.empty()) return "-";
  if (kit::code_point_length(text) <= limit) return text;
  return std::string(kit::truncate_code_points(text, limit - 3)) + "...";
}

// Gives an empty string when the entry is no object, the key is missing or its value is no string,
// so callers can read any entry without checking it first.
std::string text_of(const kit::Json& entry, const char* key) {
  if (entry.is_object() && entry.contains(key) && entry[key].is_string()) {
    return entry[key].get<std::string>();
  }
  return {};
}

std::string sources_footer(std::size_t count) {
  return std::to_string(count) + " aktive Quelle(n)";
}

// Serves both as the first answer to an interaction and as the later answer after a defer.
void ephemeral(discord::Interaction& interaction, discord::Embed embed) {
  ui::send_ephemeral(interaction, discord::MessagePayload::of(std::move(embed)));
}

// Adds the field unless it would take the embed past Discord's total; false then.
bool add_fitting(discord::Embed& embed, std::string name, std::string value) {
  // Both texts are cut before the sum, so the check counts what would really be sent. With a total
  // of 6000 and 5900 used, a name of 20 and a value of 100 are refused, while a value of 80 still
  // fits.
  name = cut(name, discord::limits::kEmbedFieldName);
  value = cut(value, discord::limits::kEmbedFieldValue);
  if (embed.total_length() + kit::code_point_length(name) + kit::code_point_length(value) >
      discord::limits::kEmbedTotal) {
    return false;
  }
  embed.add_field(std::move(name), std::move(value), false);
  return true;
}

void no_feeds(discord::Interaction& interaction, const char* text) {
  ephemeral(interaction, KavoDrellEmbed::warning(icon(Icons::WARNING, "Keine Feeds"), text));
}

}  // namespace

FeedManager::FeedManager(discord::Bot& bot, social::FeedStore feeds,
                         const social::FeedAccess& access)
    : bot_(bot), feeds_(std::move(feeds)), access_(access), worker_(bot.loop_ptr()) {}

// The callbacks capture this, so the extension must live as long as the registered commands. Only
// add and panel carry the moderator check; list is open to everyone who can use the command.
discord::AppCommand FeedManager::command() {
  discord::AppCommand group;
  group.name = "feed";
  group.description = "DrellFeed-Quellen verwalten.";

  discord::AppCommand list_command;
  list_command.name = "list";
  list_command.description = "Zeigt alle DrellFeed-Quellen.";
  list_command.callback = [this](discord::Interaction& interaction) { list(interaction); };

  discord::AppCommand add_command;
  add_command.name = "add";
  add_command.description = "Fügt einen Feed hinzu.";
  add_command.checks = {permissions::moderator_check()};
  add_command.callback = [this](discord::Interaction& interaction) {
    open_feed_modal(interaction);
  };

  discord::AppCommand panel_command;
  panel_command.name = "panel";
  panel_command.description = "Öffnet das DrellFeed Control Center.";
  panel_command.checks = {permissions::moderator_check()};
  panel_command.callback = [this](discord::Interaction& interaction) {
    interaction.response().send_message(
        discord::MessagePayload::of(panel_embed(), std::make_shared<FeedDashboardView>(*this)));
  };

  group.subcommands = {std::move(list_command), std::move(add_command), std::move(panel_command)};
  return group;
}

discord::Embed FeedManager::panel_embed() const {
  const kit::Json feeds = feeds_.list_feeds();
  std::string description;
  for (const kit::Json& feed : feeds) description += "• **" + text_of(feed, "name") + "**\n";
  // Replaces the empty text before cut sees it, which would otherwise show "-". The footer counts
  // all feeds, even when the list of names is cut short.
  if (feeds.empty()) description = "Keine Quellen vorhanden.";
  return KavoDrellEmbed::info(icon(Icons::RSS, "DrellFeed Control Center"),
                              cut(description, discord::limits::kEmbedDescription),
                              sources_footer(feeds.size()));
}

void FeedManager::list(discord::Interaction& interaction) const {
  const kit::Json feeds = feeds_.list_feeds();
  if (feeds.empty()) {
    no_feeds(interaction, "Es sind keine DrellFeed-Quellen vorhanden.");
    return;
  }
  discord::Embed embed =
      KavoDrellEmbed::info(icon(Icons::INFO, "DrellFeed"), {}, sources_footer(feeds.size()));
  // Stops at 25 feeds or at the first that no longer fits, while the footer keeps the full count:
  // 30 feeds give at most 25 fields and "30 aktive Quelle(n)".
  for (std::size_t i = 0; i < feeds.size() && i < kFeedsShown; ++i) {
    if (!add_fitting(embed, text_of(feeds[i], "name"), text_of(feeds[i], "url"))) break;
  }
  interaction.response().send_message(discord::MessagePayload::of(std::move(embed)));
}

void FeedManager::open_feed_modal(discord::Interaction& interaction) const {
  // Discord accepts a form only as the first answer to an interaction, so nothing may defer or
  // reply before this call.
  interaction.response().send_modal(std::make_shared<FeedModal>(feeds_));
}

void FeedManager::test_feeds(discord::Interaction& interaction) {
  const kit::Json feeds = feeds_.list_feeds();
  if (feeds.empty()) {
    no_feeds(interaction, "Es sind keine Feeds vorhanden.");
    return;
  }
  // Names and addresses are copied into plain strings here on the loop, so the worker needs
  // neither the store nor the JSON.
  std::vector<std::pair<std::string, std::string>> targets;
  for (std::size_t i = 0; i < feeds.size() && i < kFeedsShown; ++i) {
    targets.emplace_back(text_of(feeds[i], "name"), text_of(feeds[i], "url"));
  }
  // Discord expects a first answer within about three seconds, and the downloads may take longer.
  interaction.response().defer(true, true);
  // The job captures copies and not this, so it does not touch the manager. It is mutable because
  // sending needs a non-const interaction, and a lambda's captured copies are const otherwise.
  worker_.run(
      [interaction, targets, access = access_]() mutable -> social::LoopWorker::Continuation {
        std::vector<social::FeedTestResult> results;
        for (const auto& target : targets)
          results.push_back(social::test_feed(target.second, access));
        return [interaction, targets, results]() mutable {
          discord::Embed embed = KavoDrellEmbed::info(icon(Icons::TEST, "Feed-Test"));
          for (std::size_t i = 0; i < targets.size(); ++i) {
            // Results were pushed once per target in the same order, so the same index names the
            // same feed.
            const social::FeedTestResult& result = results[i];
            const std::string value = result.success ? "🟢 **Erreichbar**\nBeiträge: **" +
                                                           std::to_string(result.entries) + "**"
                                                     : "🔴 **Fehler**\n" + result.message;
            if (!add_fitting(embed, targets[i].first, value)) break;
          }
          // The command handler has long returned by now, so a failed send is caught here and only
          // written to the console.
          try {
            ephemeral(interaction, std::move(embed));
          } catch (const std::exception& error) {
            print_line(std::string("[FeedManager] Feed-Test nicht gesendet: ") + error.what());
          }
        };
      });
}

void FeedManager::refresh_feeds(discord::Interaction& interaction) {
  // The cast gives null both when no extension has this name and when the one found is of another
  // type; both end in the error answer.
  auto* drellfeed = dynamic_cast<DrellFeed*>(bot_.get_extension(DrellFeed::NAME));
  if (drellfeed == nullptr) {
    ephemeral(interaction, KavoDrellEmbed::error(icon(Icons::ERROR, "Fehler"),
                                                 "DrellFeed-Modul konnte nicht gefunden werden."));
    return;
  }
  interaction.response().defer(true, true);
  // A copy of the store, so that the callback below works without the manager.
  const social::FeedStore feeds = feeds_;
  // The defer must come first: when the reload fails, refresh calls this callback before it
  // returns, and the answer then already needs a deferred interaction.
  drellfeed->refresh([interaction, feeds](std::exception_ptr failure) mutable {
    try {
      if (failure) {
        // An exception_ptr gives up its text only by being thrown again. If sending the error
        // answer fails as well, that exception leaves this inner handler and reaches the outer
        // catch.
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          ephemeral(interaction,
                    KavoDrellEmbed::error(icon(Icons::ERROR, "Fehler"),
                                          std::string("Die Feeds konnten nicht aktualisiert "
                                                      "werden: ") +
                                              error.what()));
        }
        return;
      }
      ephemeral(interaction,
                KavoDrellEmbed::success(icon(Icons::SUCCESS, "DrellFeed aktualisiert"),
                                        "**" + std::to_string(feeds.list_feeds().size()) +
                                            "** Quellen wurden geprüft.\n\nNeue Beiträge wurden "
                                            "verarbeitet."));
    } catch (const std::exception& error) {
      print_line(std::string("[FeedManager] Antwort nicht gesendet: ") + error.what());
    }
  });
}

void FeedManager::open_remove(discord::Interaction& interaction) const {
  // The select is built from the store at each click, so it offers the feeds stored at that
  // moment.
  ui::send_ephemeral(interaction,
                     discord::MessagePayload::of(
                         KavoDrellEmbed::warning(icon(Icons::REMOVE, "Feed entfernen"),
                                                 "Wähle den Feed aus, den du entfernen möchtest."),
                         std::make_shared<FeedRemoveView>(*this)));
}

void FeedManager::remove_chosen(discord::Interaction& interaction, const std::string& value) const {
  // "none" is the value of the placeholder option in FeedRemoveView, and also what its callback
  // passes when nothing was chosen.
  if (value == "none") {
    no_feeds(interaction, "Es sind keine Feeds vorhanden.");
    return;
  }
  // The value is the feed's name. The list may be minutes old, so the store's answer decides which
  // message is shown.
  if (feeds_.remove_feed(value)) {
    ephemeral(interaction, KavoDrellEmbed::success(icon(Icons::SUCCESS, "Feed entfernt"),
                                                   "**" + value + "** wurde entfernt."));
  } else {
    ephemeral(interaction, KavoDrellEmbed::error(icon(Icons::ERROR, "Fehler"),
                                                 "Der Feed konnte nicht entfernt werden."));
  }
}

FeedDashboardView::FeedDashboardView(FeedManager& manager) : manager_(manager) {
  // The callback holds the manager itself: GCC 12's UndefinedBehaviorSanitizer checks the type of
  // `this` at a wrong address when a lambda inside a generic lambda reaches a member through it.
  const auto button = [this](const char* label, std::string_view emoji, auto action) {
    // The action parameter is auto because two of the methods below are const and two are not, so
    // their member pointers have different types.
    add_item(ui::KavoButton::make(
        {.label = label,
         .emoji = std::string(emoji),
         .callback = [&manager = manager_, action](discord::Interaction& interaction) {
           (manager.*action)(interaction);
         }}));
  };
  button("Feed hinzufügen", Icons::ADD, &FeedManager::open_feed_modal);
  button("Feed testen", Icons::TEST, &FeedManager::test_feeds);
  button("Feed entfernen", Icons::REMOVE, &FeedManager::open_remove);
  button("Aktualisieren", Icons::RELOAD, &FeedManager::refresh_feeds);
}

discord::Embed FeedDashboardView::build_embed(const std::optional<discord::Guild>&) {
  return manager_.panel_embed();
}

bool FeedDashboardView::interaction_check(discord::Interaction& interaction) {
  // The one moderator gate for all four buttons. The manager's methods behind them check nothing
  // themselves, so a new way of reaching them needs its own check.
  return permissions::require_moderator(interaction);
}

FeedModal::FeedModal(const social::FeedStore& feeds)
    : discord::Modal("🌍 Feed hinzufügen"), feeds_(feeds) {
  // The ids "name" and "url" are the keys on_submit uses to find the inputs again; it dereferences
  // the result directly, so both places must change together.
  discord::TextInput name = discord::text_input("name", "Feed-Name");
  name.placeholder = "BBC World";
  discord::TextInput url = discord::text_input("url", "RSS-URL");
  url.placeholder = "https://...";
  add_input(std::move(name));
  add_input(std::move(url));
}

void FeedModal::on_submit(discord::Interaction& interaction) {
  // Asked again: the level may have been taken away while the form was open.
  if (!permissions::require_moderator(interaction)) return;
  const std::string name = input("name")->value;
  const std::string url = input("url")->value;
  // The store decides whether the feed is new; a false result is reported to the user as a name
  // that already exists.
  if (feeds_.add_feed(name, url)) {
    ephemeral(interaction,
              KavoDrellEmbed::success(icon(Icons::SUCCESS, "Feed hinzugefügt"),
                                      "**" + name + "** wurde erfolgreich gespeichert."));
  } else {
    ephemeral(interaction, KavoDrellEmbed::warning(icon(Icons::WARNING, "Feed existiert bereits"),
                                                   "**" + name + "** ist bereits vorhanden."));
  }
}

FeedRemoveView::FeedRemoveView(const FeedManager& manager)
    : discord::View(std::chrono::duration_cast<std::chrono::milliseconds>(TIMEOUT)) {
  auto select = std::make_shared<discord::Select>();
  select->placeholder = "Feed auswählen...";
  const kit::Json feeds = manager.feeds().list_feeds();
  // The limit counts options and not positions, so a skipped feed takes no place: of 27 feeds with
  // 2 unusable names, 25 are offered.
  for (std::size_t i = 0; i < feeds.size() && select->options.size() < kFeedsShown; ++i) {
    const std::string name = text_of(feeds[i], "name");
    // A name Discord cannot carry as an option value could never be removed by it.
    if (name.empty() || kit::code_point_length(name) > discord::limits::kSelectOptionText) continue;
    const std::string url = text_of(feeds[i], "url");
    std::optional<std::string> description;
    // Without an address the description stays unset instead of empty; a long one is cut at the
    // limit without dots.
    if (!url.empty()) {
      description = std::string(kit::truncate_code_points(url, discord::limits::kSelectOptionText));
    }
    select->options.push_back(discord::select_option(name, name, description));
  }
  // Discord refuses a select without options, so an empty list gets one placeholder, whose value
  // remove_chosen recognises.
  if (select->options.empty()) {
    select->options.push_back(discord::select_option("Keine Feeds vorhanden", "none"));
  }
  // The raw pointer avoids a cycle: a shared pointer to the select inside its own callback would
  // keep it alive forever. It stays valid because the select owns the callback.
  select->callback = [&manager, raw = select.get()](discord::Interaction& interaction) {
    manager.remove_chosen(interaction, raw->values.empty() ? std::string("none") : raw->values[0]);
  };
  add_item(select);
}

void setup_feed_manager(discord::Bot& bot) {
  auto extension = std::make_unique<FeedManager>(bot, social::FeedStore::standard());
  // The command is built while extension still owns the object. Moving the unique_ptr afterwards
  // does not move the object, so the this pointer in the callbacks stays right.
  bot.tree().add_command(extension->command());
  bot.add_extension(std::move(extension));
}

}  // namespace kd::bot::cogs
