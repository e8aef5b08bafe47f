/*
 * Runs the bot from token check to teardown on an event loop in the calling thread. run makes the
 * loop and main_run does the rest: it builds the client, publishes it to the host, loads the
 * extensions, connects and stays in the loop. The handlers set in create_bot do the first-ready
 * work and keep the shared status record current. Views, command error handler, dispatcher and
 * scheduler come from the process-wide BotWiring. A failure is held until the cleanup is done and
 * then passed on.
 */
#include "bot/bot.hpp"

#include <exception>
#include <iostream>

#include "bot/bot_runtime.hpp"
#include "bot/cogs/roles.hpp"
#include "bot/cogs/tickets.hpp"
#include "bot/cogs/verify.hpp"
#include "bot/config.hpp"
#include "bot/errors/app_command_errors.hpp"
#include "bot/interactions/dispatcher.hpp"
#include "bot/panels/manager.hpp"
#include "bot/social/scheduler.hpp"
#include "discord/event_loop.hpp"
#include "kit/errors.hpp"

namespace kd::bot {

namespace {

// KAVODRELL_DISCORD_GUILD_ID: unset means "0", empty means 0, anything else must be a number.
discord::Snowflake main_guild_id() {
  return static_cast<discord::Snowflake>(env_int("KAVODRELL_DISCORD_GUILD_ID", 0));
}

// A failure part way makes the next ready event run all of this again, hence the is_running test:
// a scheduler started by the first attempt is not started twice.
void first_ready_work(discord::Bot& client, const std::shared_ptr<SchedulerLoop>& scheduler) {
  const BotWiring& wiring = bot_wiring();
  for (const auto& make_view : wiring.persistent_views) client.add_view(make_view());
  if (wiring.command_error_handler) client.tree().set_error_handler(wiring.command_error_handler);
  if (scheduler && !scheduler->is_running()) {
    scheduler->start();
    print_line("✓ Social Scheduler gestartet.");
  }
  const auto global = client.tree().sync();
  print_line(std::to_string(global.size()) + " globale Slash Commands synchronisiert.");
  const discord::Snowflake guild_id = main_guild_id();
  // Id 0 means no main guild and leaves it at the global sync. Otherwise the global commands must
  // be copied into the guild's set before that set is synced.
  if (guild_id != 0) {
    client.tree().copy_global_to(guild_id);
    const auto synced = client.tree().sync(guild_id);
    print_line(std::to_string(synced.size()) +
               " Slash Commands sofort mit dem KavoDrell-Hauptserver synchronisiert.");
  }
}

// Called at every ready event, so started_at moves forward with each one. A guild without a member
// count adds 0: counts of 120, none and 30 give 150, stored with the first guild's name.
void update_status_at_ready(discord::Bot& client) {
  const auto guilds = client.guilds();
  std::int64_t members = 0;
  for (const auto& guild : guilds) members += guild.member_count.value_or(0);
  status().set_ready(guilds.empty() ? "-" : guilds.front().name, members, client.latency(),
                     std::chrono::system_clock::now());
}

}  // namespace

void print_line(std::string_view line) { std::cout << line << '\n' << std::flush; }

void print_frame(std::string_view heading) {
  // The parentheses matter: with braces this would be a string of two characters.
  const std::string rule(60, '=');
  print_line("");
  print_line(rule);
  print_line(heading);
  print_line(rule);
}

BotWiring::BotWiring()
    : persistent_views{&cogs::RollenView::make, &cogs::VerifyView::make,
                       [] { return std::make_shared<cogs::TicketView>(); },
                       [] { return std::make_shared<cogs::TicketActionsView>(); }},
      command_error_handler(&errors::AppCommandErrorHandler::on_error),
      interaction_dispatcher([](discord::Interaction& interaction) {
        // Looks the wiring up when an interaction arrives, so a role_panel_buttons replaced later
        // takes effect. Calling bot_wiring() directly in this constructor would re-enter the
        // initialization of its static.
        interactions::InteractionDispatcher(bot_wiring().role_panel_buttons).dispatch(interaction);
      }),
      role_panel_buttons(std::make_shared<panels::PanelManagerButtons>()),
      social_scheduler(&social::make_social_scheduler) {}

BotWiring& bot_wiring() {
  static BotWiring wiring;
  return wiring;
}

bool is_placeholder_token(const std::optional<std::string>& token) {
  if (!token || token->empty()) return true;
  // rfind from position 0 can match at the start alone: "your-token" is a placeholder,
  // "my-your-token" is not.
  return token->rfind("your-", 0) == 0 || token->rfind('<', 0) == 0;
}

CreatedBot create_bot(std::shared_ptr<discord::EventLoop> loop) {
  auto client = std::make_shared<discord::Bot>(discord::make_backend(), "!",
                                               discord::Intents::all(), std::move(loop));
  CreatedBot created;
  created.client = client;
  if (bot_wiring().social_scheduler) created.scheduler = bot_wiring().social_scheduler(*client);

  // The handlers are stored in the client, so a shared_ptr to it in them would be a cycle that
  // keeps it alive. CreatedBot holds the owning references to client and scheduler.
  std::weak_ptr<discord::Bot> weak = client;
  std::weak_ptr<SchedulerLoop> weak_scheduler = created.scheduler;
  // The done mark belongs to this client: reconnects do not repeat the work, a new run does, and
  // a failure leaves it unset so the next ready event starts the work over.
  auto done = std::make_shared<bool>(false);
  client->on_ready([weak, weak_scheduler, done] {
    auto self = weak.lock();
    if (!self) return;
    if (!*done) {
      first_ready_work(*self, weak_scheduler.lock());
      *done = true;
    }
    const auto user = self->user();
    print_line((user ? user->name : std::string("?")) + " ist online!");
    update_status_at_ready(*self);
  });
  client->on_interaction([](discord::Interaction& interaction) {
    if (bot_wiring().interaction_dispatcher) bot_wiring().interaction_dispatcher(interaction);
  });
  client->on_disconnect([] {
    status().set_online(false);
    print_line("Discord-Verbindung wurde unterbrochen.");
  });
  client->on_resumed([weak] {
    auto self = weak.lock();
    // Sets just the online mark and the latency; guild, members and start time stay as the last
    // ready event left them.
    status().set_online(true);
    if (self) status().set_latency(self->latency());
    print_line("Discord-Verbindung wurde wiederhergestellt.");
  });
  return created;
}

void load_extensions(discord::Bot& client) {
  // The modules that work on role panels share this manager; it reads panels.json once per process.
  panels::panel_manager();
  for (const auto& module : EXTENSIONS()) {
    print_line("Lade " + module + "...");
    client.load_extension(module);
    print_line("✓ " + module + " geladen.");
  }
}

namespace {

void main_run(const RunOptions& options, const std::shared_ptr<discord::EventLoop>& loop) {
  // A token given in the options wins even when it is empty: it is then refused below, with no
  // fallback to the configured one.
  const std::optional<std::string> token = options.token ? options.token : config().TOKEN;
  if (is_placeholder_token(token)) throw std::runtime_error(std::string(kTokenMissing));

  status().reset();
  CreatedBot created = create_bot(loop);
  const auto& client = created.client;
  bot_runtime().publish(client, loop);

  // The watcher: a host's stop request closes the client within one interval.
  std::unique_ptr<discord::LoopTimer> watcher;
  // The callback stops the timer through this variable, so the variable is declared first,
  // captured by reference and reset before main_run returns.
  watcher =
      std::make_unique<discord::LoopTimer>(*loop, options.watch_interval, true, [client, &watcher] {
        if (client->is_closed()) {
          watcher->stop();
          return;
        }
        // exchange takes the request and clears it in one step, so one request closes the client
        // once.
        if (bot_runtime().stop_requested.exchange(false)) {
          print_line("Shutdown requested...");
          client->close();
          watcher->stop();
        }
      });

  std::exception_ptr failure;
  try {
    load_extensions(*client);
    client->login(*token);
    client->connect();
    // A client that is already closed after connect must not enter the loop. connection_failure is
    // read afterwards because a lost connection ends the loop without throwing here.
    if (!client->is_closed()) loop->run();
    failure = client->connection_failure();
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached on success and failure alike. The timer goes before the runtime record is cleared, and
  // the scheduler is cancelled while created still owns it.
  client->close();

  watcher.reset();
  if (created.scheduler && created.scheduler->is_running()) created.scheduler->cancel();
  status().reset();
  bot_runtime().clear();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void run(const RunOptions& options) {
  auto loop = std::make_shared<discord::EventLoop>();
  std::exception_ptr failure;
  try {
    // Also catches what main_run throws before its own try block, such as a missing token, so that
    // the loop is closed in that case too.
    main_run(options, loop);
  } catch (...) {
    failure = std::current_exception();
  }
  loop->close();
  // A host's stop request was meant for this run, also when it ended before publishing anything.
  bot_runtime().stop_requested = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kd::bot
