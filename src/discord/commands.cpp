/*
 * Builds, checks and runs slash commands, and gives prefix commands their context. A command is
 * validated as it enters the tree, in the global list or a guild's own, and Discord learns of the
 * lists through sync(). An incoming interaction is resolved to a chain of pointers from root
 * command to subcommand, passes the checks and the cooldown, and then reaches the callback;
 * command errors on that path end in report(). The chain points into the stored lists, so those
 * must not change while it is in use.
 */
#include "discord/commands.hpp"

#include <algorithm>
#include <iostream>

#include "discord/client.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::discord {

namespace {

// Length counts code points, but the characters are tested byte by byte: bytes from 0x80 up pass,
// which lets UTF-8 letters through. "größe" is valid with length 5, while "Ban" fails at its
// capital B.
bool valid_name(const std::string& name) {
  if (name.empty() || kit::code_point_length(name) > limits::kCommandName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool valid_description(const std::string& description) {
  const std::size_t length = kit::code_point_length(description);
  return length >= 1 && length <= limits::kCommandDescription;
}

void validate_options(const std::string& command, const std::vector<CommandOption>& options) {
  bool optional_seen = false;
  for (const auto& option : options) {
    if (!valid_name(option.name)) throw kit::ValueError("Ungültiger Optionsname: " + option.name);
    if (!valid_description(option.description)) {
      throw kit::ValueError("Die Beschreibung der Option " + option.name + " des Befehls " +
                            command + " muss 1 bis 100 Zeichen lang sein.");
    }
    if (option.choices.size() > limits::kOptionChoices) {
      throw kit::ValueError("Die Option " + option.name + " des Befehls " + command +
                            " hat mehr als 25 Auswahlwerte.");
    }
    // Once an optional option has been seen, a required one is refused: required, optional,
    // required throws at the third.
    if (option.required && optional_seen) {
      throw kit::ValueError("Die Pflichtoption " + option.name + " des Befehls " + command +
                            " muss vor den optionalen Optionen stehen.");
    }
    optional_seen = optional_seen || !option.required;
  }
}

kit::Json option_json(const CommandOption& option) {
  kit::Json out = {{"type", static_cast<int>(option.type)},
                   {"name", option.name},
                   {"description", option.description},
                   {"required", option.required}};
  if (!option.choices.empty()) {
    kit::Json choices = kit::Json::array();
    for (const auto& [name, value] : option.choices) {
      choices.push_back({{"name", name}, {"value", value}});
    }
    out["choices"] = std::move(choices);
  }
  return out;
}

// A subcommand's guild_only and default_permissions are not sent; run_checks() still enforces
// guild_only for it through the chain.
kit::Json subcommand_json(const AppCommand& command) {
  kit::Json options = kit::Json::array();
  for (const auto& option : command.options) options.push_back(option_json(option));
  return {{"type", 1},
          {"name", command.name},
          {"description", command.description},
          {"options", std::move(options)}};
}

std::vector<AppCommand>::iterator find_named(std::vector<AppCommand>& commands,
                                             const std::string& name) {
  return std::find_if(commands.begin(), commands.end(),
                      [&](const AppCommand& c) { return c.name == name; });
}

}  // namespace

// Runs of separators yield no empty words: "  a  b " gives "a" and "b", and blank text gives an
// empty vector.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is collected.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// With subcommands present, they fill "options" and the command's own options are not sent.
kit::Json AppCommand::to_json() const {
  kit::Json list = kit::Json::array();
  if (subcommands.empty()) {
    for (const auto& option : options) list.push_back(option_json(option));
  } else {
    for (const auto& sub : subcommands) list.push_back(subcommand_json(sub));
  }
  kit::Json out = {{"type", 1},
                   {"name", name},
                   {"description", description},
                   {"options", std::move(list)},
                   {"dm_permission", !guild_only}};
  // Sent as a decimal string, which keeps all bits even where a reader parses JSON numbers as
  // doubles.
  out["default_member_permissions"] =
      default_permissions ? kit::Json(std::to_string(default_permissions->value)) : kit::Json();
  return out;
}

void AppCommand::validate() const {
  if (!valid_name(name)) throw kit::ValueError("Ungültiger Befehlsname: " + name);
  if (!valid_description(description)) {
    throw kit::ValueError("Die Beschreibung des Befehls " + name +
                          " muss 1 bis 100 Zeichen lang sein.");
  }
  if (options.size() > limits::kCommandOptions || subcommands.size() > limits::kCommandOptions) {
    throw kit::ValueError("Der Befehl " + name + " hat zu viele Optionen.");
  }
  validate_options(name, options);
  for (const auto& sub : subcommands) {
    // Refused before the recursive call, so validation goes one level down at most.
    if (!sub.subcommands.empty()) {
      throw kit::ValueError("Der Befehl " + name + " ist zu tief verschachtelt.");
    }
    sub.validate();
  }
}

CommandTree::CommandTree(Client& client) : client_(client) {}

// Throws kit::ValueError and adds nothing if the command is invalid, its name is taken in the same
// list, or that list is full. A guild command may share its name with a global one; resolve() then
// prefers the guild's.
void CommandTree::add_command(AppCommand command, std::optional<Snowflake> guild) {
  command.validate();
  auto& list = guild ? guilds_[*guild] : global_;
  if (find_named(list, command.name) != list.end()) {
    throw kit::ValueError("Der Befehl " + command.name + " ist bereits registriert.");
  }
  if (list.size() >= limits::kCommands) {
    throw kit::ValueError("Es sind höchstens 100 Befehle möglich.");
  }
  list.push_back(std::move(command));
}

// Changes the local list; Discord keeps showing the command until the next sync() of the same
// scope.
bool CommandTree::remove_command(const std::string& name, std::optional<Snowflake> guild) {
  auto& list = guild ? guilds_[*guild] : global_;
  auto it = find_named(list, name);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

std::vector<AppCommand> CommandTree::get_commands(std::optional<Snowflake> guild) const {
  if (!guild) return global_;
  auto it = guilds_.find(*guild);
  return it == guilds_.end() ? std::vector<AppCommand>{} : it->second;
}

// Copies by value, so later changes to the global list don't reach the guild. A guild command of
// the same name is overwritten in place; the guild's others stay.
void CommandTree::copy_global_to(Snowflake guild) {
  auto& list = guilds_[guild];
  for (const auto& command : global_) {
    auto it = find_named(list, command.name);
    if (it != list.end()) {
      *it = command;
    } else {
      list.push_back(command);
    }
  }
}

// Sends the whole list of one scope as its replacement. A guild sync carries that guild's own list
// without the global commands, unless copy_global_to() put them there.
std::vector<kit::Json> CommandTree::sync(std::optional<Snowflake> guild) {
  kit::Json payload = kit::Json::array();
  for (const auto& command : get_commands(guild)) payload.push_back(command.to_json());
  const kit::Json confirmed = client_.backend().bulk_overwrite_commands(guild, payload);
  return std::vector<kit::Json>(confirmed.begin(), confirmed.end());
}

// The command name holds the full path, such as "config show". The chain is filled root first and
// may already hold the root when nullptr is returned, so use it only after a match.
const AppCommand* CommandTree::resolve(const Interaction& interaction,
                                       std::vector<const AppCommand*>& chain) const {
  const auto words = split_words(interaction.data.command_name);
  if (words.empty()) return nullptr;
  auto look = [&](const std::vector<AppCommand>& list) -> const AppCommand* {
    for (const auto& c : list) {
      if (c.name == words.front()) return &c;
    }
    return nullptr;
  };
  const AppCommand* root = nullptr;
  if (interaction.guild_id) {
    auto it = guilds_.find(*interaction.guild_id);
    if (it != guilds_.end()) root = look(it->second);
  }
  // The fallback covers the root alone: if the guild's root lacks the subcommand, the global
  // command of that name is not tried.
  if (root == nullptr) root = look(global_);
  if (root == nullptr) return nullptr;
  chain.push_back(root);
  // A plain command needs exactly one word, a group exactly two; a group named without its
  // subcommand resolves to nothing.
  if (root->subcommands.empty()) return words.size() == 1 ? root : nullptr;
  if (words.size() != 2) return nullptr;
  for (const auto& sub : root->subcommands) {
    if (sub.name == words[1]) {
      chain.push_back(&sub);
      return &sub;
    }
  }
  return nullptr;
}

// Needs a non-empty chain. Guild-only rules of the whole chain come first, then checks from root
// to subcommand, and the cooldown last, so a refused call uses up no slot.
void CommandTree::run_checks(Interaction& interaction,
                             const std::vector<const AppCommand*>& chain) {
  for (const AppCommand* command : chain) {
    if (command->guild_only && !interaction.guild_id) throw NoPrivateMessage();
  }
  for (const AppCommand* command : chain) {
    for (const auto& check : command->checks) {
      bool passed = false;
      try {
        passed = check(interaction);
      } catch (const CommandError&) {
        // Passed on unchanged, so a check can pick its own refusal instead of the general
        // CheckFailure.
        throw;
      } catch (...) {
        // A check that cannot decide (its file is broken, say) refuses, and the user hears of it.
        throw CommandInvokeError(std::current_exception());
      }
      if (!passed) {
        throw CheckFailure("The check functions for command '" + chain.back()->name + "' failed.");
      }
    }
  }
  const AppCommand& target = *chain.back();
  // Only the target's cooldown counts, not its parent's. A rate below 1 means no limit; it must
  // return here, since front() below needs a non-empty queue.
  if (!target.cooldown || target.cooldown->rate < 1) return;
  const auto now = client_.backend().now();
  // One sliding window per full command name and user, shared across guilds.
  auto& uses = uses_[{interaction.data.command_name, interaction.user.id}];
  while (!uses.empty() && now - uses.front() >= target.cooldown->per) uses.pop_front();
  // With rate 2 per 10 s and uses at 0 s and 4 s, a call at 7 s is refused with 3 s to wait; at 10
  // s the first use has expired and the call passes.
  if (static_cast<int>(uses.size()) >= target.cooldown->rate) {
    const auto wait = target.cooldown->per - (now - uses.front());
    throw CommandOnCooldown(std::chrono::duration<double>(wait).count());
  }
  // Recorded before the callback runs, so a call whose callback fails still counts.
  uses.push_back(now);
}

void CommandTree::report(Interaction& interaction, const CommandError& error) {
  if (on_error_) {
    try {
      // The handler replaces the default output; if it throws, its own failure is logged and goes
      // no further.
      on_error_(interaction, error);
    } catch (...) {
      std::cerr << "Ignoring exception in command tree: "
                << describe_failure(std::current_exception()) << std::endl;
    }
    return;
  }
  std::cerr << "Ignoring exception in command '" << interaction.data.command_name
            << "': " << describe_failure(error) << std::endl;
}

void CommandTree::invoke(Interaction& interaction) {
  std::vector<const AppCommand*> chain;
  const AppCommand* command = resolve(interaction, chain);
  // A command without a callback is reported like an unknown one.
  if (command == nullptr || !command->callback) {
    report(interaction, CommandNotFound(interaction.data.command_name));
    return;
  }
  try {
    run_checks(interaction, chain);
  } catch (const CommandError& error) {
    report(interaction, error);
    return;
  }
  try {
    command->callback(interaction);
  } catch (const CommandError& error) {
    report(interaction, error);
  } catch (...) {
    // Foreign exceptions are wrapped, so the error handler deals with CommandError alone.
    report(interaction, CommandInvokeError(std::current_exception()));
  }
}

// Holds the bot by reference, so the bot must outlive the context; message and arguments are its
// own.
Context::Context(Bot& bot, Message message, std::vector<std::string> args)
    : bot_(bot), message_(std::move(message)), args_(std::move(args)) {}

// Empty for a direct message and also when the guild is not in the cache.
std::optional<Guild> Context::guild() const {
  if (!message_.guild_id) return std::nullopt;
  return bot_.get_guild(*message_.guild_id);
}

std::optional<Member> Context::author_member() const {
  const auto g = guild();
  if (!g) return std::nullopt;
  // The pointer leads into the local guild copy, so the member is copied out before that copy is
  // destroyed.
  if (const Member* member = g->get_member(message_.author.id)) return *member;
  return std::nullopt;
}

Message Context::send(MessagePayload payload) {
  return bot_.send_message(message_.channel_id, std::move(payload));
}

}  // namespace kd::discord
