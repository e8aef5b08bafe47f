#pragma once

// One interaction: a slash command, a click on a component or a submitted modal. It must be
// answered (or deferred) within three seconds; after that, only follow-ups and edits of the
// original answer remain, for fifteen minutes.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord/components.hpp"
#include "discord/message.hpp"
#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::discord {

class Client;

inline constexpr std::chrono::seconds kInteractionResponseWindow{3};
inline constexpr std::chrono::minutes kInteractionTokenLifetime{15};

enum class InteractionType {
  ping = 1,
  application_command = 2,
  component = 3,
  autocomplete = 4,
  modal_submit = 5,
};

// Discord's kinds of initial answer.
enum class ResponseKind {
  message = 4,
  deferred_message = 5,
  deferred_update = 6,
  update_message = 7,
  modal = 9,
};

// The entities behind the ids that a role or channel select reports, as Discord resolves them.
struct ResolvedData {
  std::map<Snowflake, Role> roles;
  std::map<Snowflake, Channel> channels;  // partial: id, guild, name, type and category only
};

struct InteractionData {
  std::string custom_id;  // components and modals
  ComponentType component_type = ComponentType::button;
  std::vector<std::string> values;  // select choices; ids in decimal for entity selects
  ResolvedData resolved;
  std::string command_name;                   // "feed list" for a subcommand
  kit::Json options = kit::Json::object();    // command options by name
  std::map<std::string, std::string> fields;  // modal inputs by custom id
};

// One initial answer as a backend receives it.
struct InteractionCallback {
  ResponseKind kind = ResponseKind::message;
  const MessagePayload* message = nullptr;  // message
  const MessageEdit* edit = nullptr;        // update_message
  const Modal* modal = nullptr;             // modal
  bool ephemeral = false;                   // message and deferred_message
};

class Interaction;

// The initial answer; only one is allowed.
class InteractionResponse final {
 public:
  explicit InteractionResponse(Interaction& interaction) : interaction_(interaction) {}

  bool is_done() const;
  ResponseKind kind() const;
  void send_message(MessagePayload payload);
  void defer(bool ephemeral = false, bool thinking = false);
  // Replaces the message that carries the clicked component (or the modal's button).
  void edit_message(MessageEdit edit);
  void send_modal(std::shared_ptr<Modal> modal);

 private:
  Interaction& interaction_;
};

class Interaction {
 public:
  Snowflake id = 0;
  Snowflake application_id = 0;
  std::string token;
  InteractionType type = InteractionType::component;
  std::optional<Snowflake> guild_id;
  std::optional<Snowflake> channel_id;
  User user;
  std::optional<Member> member;  // set when the user is resolved as a member of the guild
  InteractionData data;
  std::optional<Message> message;  // the message of the component
  std::chrono::steady_clock::time_point created_at{};

  Interaction();

  Client* client() const { return client_; }
  void bind(Client& client) { client_ = &client; }

  std::optional<Guild> guild() const;
  InteractionResponse response() { return InteractionResponse(*this); }
  bool is_answered() const;
  // Sent after the initial answer; ephemeral when asked.
  Message followup(MessagePayload payload);
  Message edit_original_response(MessageEdit edit);
  Message original_response();

  // Shared by copies, so every handler sees one answer state.
  struct State {
    bool responded = false;
    ResponseKind kind = ResponseKind::message;
  };
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  Client* client_ = nullptr;
  std::shared_ptr<State> state_;
};

}  // namespace kd::discord
