#pragma once

// Application (slash) commands with checks, guild-only marks, cooldowns, groups and sync, and the
// prefix commands of a command bot.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discord/errors.hpp"
#include "discord/interaction.hpp"
#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::discord {

class Client;
class Bot;

namespace limits {
inline constexpr std::size_t kCommandName = 32;          // also option names
inline constexpr std::size_t kCommandDescription = 100;  // also option descriptions
inline constexpr std::size_t kCommandOptions = 25;       // also subcommands of a group
inline constexpr std::size_t kOptionChoices = 25;
inline constexpr std::size_t kCommands = 100;  // global, and per guild
}  // namespace limits

enum class OptionType {
  string = 3,
  integer = 4,
  boolean = 5,
  user = 6,
  channel = 7,
  role = 8,
  number = 10,
  attachment = 11,
};

// Required options come before the optional ones.
struct CommandOption {
  std::string name;
  std::string description;  // 1 to 100 characters
  OptionType type = OptionType::string;
  bool required = true;
  std::vector<std::pair<std::string, kit::Json>> choices;
};

struct Cooldown {
  int rate = 1;
  std::chrono::milliseconds per{0};
};

using Check = std::function<bool(Interaction&)>;

struct AppCommand {
  std::string name;  // 1 to 32 lower-case characters
  std::string description;
  std::vector<CommandOption> options;
  bool guild_only = false;
  std::optional<Permissions> default_permissions;
  // A false answer or a CheckFailure refuses the command; any other failure of a check refuses
  // it as a CommandInvokeError.
  std::vector<Check> checks;
  std::optional<Cooldown> cooldown;  // per user
  std::function<void(Interaction&)> callback;
  std::vector<AppCommand> subcommands;  // a group when not empty

  kit::Json to_json() const;
  void validate() const;
};

class CommandTree final {
 public:
  using ErrorHandler = std::function<void(Interaction&, const CommandError&)>;

  explicit CommandTree(Client& client);

  // Throws ValueError for a duplicate name or a command Discord would refuse at the sync.
  void add_command(AppCommand command, std::optional<Snowflake> guild = std::nullopt);
  bool remove_command(const std::string& name, std::optional<Snowflake> guild = std::nullopt);
  std::vector<AppCommand> get_commands(std::optional<Snowflake> guild = std::nullopt) const;
  // Copies the global commands into the guild's set, replacing ones of the same name.
  void copy_global_to(Snowflake guild);
  // Sends the global (or the guild's) commands to Discord; returns what Discord confirmed.
  std::vector<kit::Json> sync(std::optional<Snowflake> guild = std::nullopt);

  void set_error_handler(ErrorHandler handler) { on_error_ = std::move(handler); }
  bool has_error_handler() const { return static_cast<bool>(on_error_); }

  // Runs the command of an application-command interaction; failures go to the error handler.
  void invoke(Interaction& interaction);

 private:
  const AppCommand* resolve(const Interaction& interaction,
                            std::vector<const AppCommand*>& chain) const;
  void run_checks(Interaction& interaction, const std::vector<const AppCommand*>& chain);
  void report(Interaction& interaction, const CommandError& error);

  Client& client_;
  std::vector<AppCommand> global_;
  std::map<Snowflake, std::vector<AppCommand>> guilds_;
  ErrorHandler on_error_;
  std::map<std::pair<std::string, Snowflake>, std::deque<std::chrono::steady_clock::time_point>>
      uses_;
};

// The invocation of a prefix command.
class Context {
 public:
  Context(Bot& bot, Message message, std::vector<std::string> args);

  Bot& bot() const { return bot_; }
  const Message& message() const { return message_; }
  const std::vector<std::string>& args() const { return args_; }
  const User& author() const { return message_.author; }
  std::optional<Guild> guild() const;
  std::optional<Member> author_member() const;
  Message send(MessagePayload payload);

 private:
  Bot& bot_;
  Message message_;
  std::vector<std::string> args_;
};

struct PrefixCommand {
  std::string name;
  bool guild_only = false;
  std::optional<Permissions> required_permissions;  // of the author, guild-wide
  std::vector<std::function<bool(Context&)>> checks;
  std::function<void(Context&)> callback;
};

// The words of a command text, split at blanks, tabs and line ends; for slash command names with
// their group as for prefix commands with their arguments.
std::vector<std::string> split_words(const std::string& text);

}  // namespace kd::discord
