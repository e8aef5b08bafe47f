#pragma once

// The bot program: the client with its extension modules, the first-ready work, the shutdown
// watcher and one complete run on an event loop in the calling thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discord/client.hpp"
#include "discord/commands.hpp"

namespace kd::bot::interactions {
class RolePanelButtons;
}

namespace kd::bot {

inline constexpr std::string_view kTokenMissing =
    "DISCORD_TOKEN fehlt. Bitte den Bot-Token in der .env konfigurieren.";

// The extension modules in their fixed load order; each later feature adds its module here.
const std::vector<std::string>& EXTENSIONS();

// The social scheduler's loop as the bot starts and cancels it.
class SchedulerLoop {
 public:
  virtual ~SchedulerLoop() = default;
  virtual bool is_running() const = 0;
  virtual void start() = 0;
  virtual void cancel() = 0;
};

// What the first-ready work and the event handlers wire in; features fill it as they arrive.
// Every bot gets the persistent views of the ticket panel and of the ticket channels, the
// slash-command error handler and the interaction dispatcher, which finds the roles of
// role-panel buttons through `role_panel_buttons`: by default the process-wide panel manager
// (none: no button exists).
struct BotWiring {
  BotWiring();

  std::vector<std::function<std::shared_ptr<discord::View>()>> persistent_views;
  discord::CommandTree::ErrorHandler command_error_handler;
  std::function<void(discord::Interaction&)> interaction_dispatcher;
  std::shared_ptr<const interactions::RolePanelButtons> role_panel_buttons;
  std::function<std::shared_ptr<SchedulerLoop>(discord::Bot&)> social_scheduler;
};
BotWiring& bot_wiring();

struct CreatedBot {
  std::shared_ptr<discord::Bot> client;
  std::shared_ptr<SchedulerLoop> scheduler;  // none until the scheduler exists
};

// A command bot with the prefix "!" and all intents, on `loop`, with its four event handlers.
CreatedBot create_bot(std::shared_ptr<discord::EventLoop> loop);
// Makes the process-wide panel manager first (a panels.json that does not load stops the start
// with its error), then loads the modules of EXTENSIONS() in their order.
void load_extensions(discord::Bot& client);

struct RunOptions {
  std::optional<std::string> token;  // the configured DISCORD_TOKEN when not given
  std::chrono::milliseconds watch_interval{250};
};

// True for an empty token and the placeholders beginning with "your-" or "<".
bool is_placeholder_token(const std::optional<std::string>& token);

// One complete run on a new event loop in the calling thread; passes its failure on.
void run(const RunOptions& options = {});

// A console line of the bot (the standard output, which the host may capture).
void print_line(std::string_view line);
// A heading between an empty line and two rules of 60 "=", as the bot's step-by-step reports start.
void print_frame(std::string_view heading);

}  // namespace kd::bot
