/*
 * Turns typed Discord operations into REST requests and the JSON answers back into typed values. A
 * call usually checks its payload, builds a RestBody, names its endpoint with route(), hands both
 * to client_.request and parses what comes back; an exception from the client passes through to
 * the caller, except that login rewords a LoginFailure. The state these methods share besides
 * client_ is application_id_, which login stores. Overwriting commands needs it, so login has to
 * come first there, while the interaction webhook calls use it only when the interaction carries
 * no application id.
 */
#include "discord/net/rest_api.hpp"

#include <algorithm>

#include "discord/errors.hpp"
#include "discord/net/wire.hpp"

namespace kd::discord::net {

namespace {

std::string id(Snowflake value) { return std::to_string(value); }

// The interaction token goes into the path as one segment, so no token can reshape the route.
std::string token_segment(const std::string& token) {
  return kit::percent_encode_path_segment(token);
}

// Pairs the concrete path with a key that keeps the placeholders, so calls on different channels
// share one key and are told apart by major. Fetching channel 42 gives path "/channels/42", key
// "GET /channels/{channel_id}" and major "42". A new call needs its ids in the path and major, not
// in the key, or each id would make a key of its own.
Route route(std::string method, std::string path, std::string key, std::string major = {},
            bool global_exempt = false) {
  // The method is copied rather than moved, because the key expression after it still reads it.
  return {method, std::move(path), method + ' ' + key, std::move(major), global_exempt};
}

RestBody message_body(const kit::Json& json, const std::vector<File>& files) {
  RestBody body;
  body.json = json;
  for (const auto& file : files) {
    // Discord takes an upload as a spoiler by its name prefix, so map.png goes out as
    // SPOILER_map.png.
    const std::string name = file.spoiler ? "SPOILER_" + file.filename : file.filename;
    body.files.push_back({name, file.data});
  }
  return body;
}

RestBody payload_body(const MessagePayload& payload) {
  return message_body(payload_json(payload), payload.files);
}

// An edit without a files value uploads nothing. The ternary yields a temporary vector, which
// lives until message_body has copied its entries.
RestBody edit_body(const MessageEdit& edit) {
  return message_body(edit_json(edit), edit.files ? *edit.files : std::vector<File>{});
}

// An answer that is not an array counts as an empty list, which history() then takes for the last
// page.
std::vector<Message> messages_of(const kit::Json& list) {
  std::vector<Message> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(message_from_json(item));
  return out;
}

}  // namespace

// The first request proves the token, and a LoginFailure from it is replaced by one with a fixed
// text. The second lies outside the try, so its errors keep their own text, and application_id_
// stays as it was if either request throws.
User RestApi::login() {
  kit::Json me;
  try {
    me = client_.request(route("GET", "/users/@me", "/users/@me"));
  } catch (const LoginFailure&) {
    throw LoginFailure("Improper token has been passed.");
  }
  const auto app = client_.request(route("GET", "/applications/@me", "/applications/@me"));
  application_id_ = snowflake_of(app.value("id", kit::Json()));
  return user_from_json(me);
}

RestApi::GatewayInfo RestApi::gateway_bot() {
  const auto answer = client_.request(route("GET", "/gateway/bot", "/gateway/bot"));
  if (!answer.is_object() || !answer.contains("url") || !answer["url"].is_string()) {
    throw DiscordError("Discord hat keine Gateway-Adresse genannt.");
  }
  GatewayInfo info;
  info.url = answer["url"].get<std::string>();
  // The limit is optional in the answer: without this object only the address is filled in.
  if (const auto it = answer.find("session_start_limit"); it != answer.end() && it->is_object()) {
    // A missing or non-numeric field gives the fallback instead of failing the call.
    const auto number = [&](const char* key, double fallback) {
      const auto field = it->find(key);
      return field != it->end() && field->is_number() ? field->get<double>() : fallback;
    };
    SessionStartLimit limit;
    limit.total = static_cast<int>(number("total", 1000));
    // The total has to be read first, since it stands in for a missing remaining count: {"total":
    // 500} alone gives remaining 500 and reset_after 0.
    limit.remaining = static_cast<int>(number("remaining", limit.total));
    // A negative wait is raised to 0 before the fraction is cut off, so -5 becomes 0 ms and 1500.7
    // becomes 1500 ms.
    limit.reset_after =
        std::chrono::milliseconds(static_cast<long long>(std::max(0.0, number("reset_after", 0))));
    info.session_start_limit = limit;
  }
  return info;
}

// Zero stands for no application id stored, and the call ends in ClientClosed before a request is
// made with it.
Snowflake RestApi::require_application() const {
  if (application_id_ == 0) throw ClientClosed();
  return application_id_;
}

// Takes two requests, because Discord's guild object from this endpoint carries no channels. If
// the second one throws, the caller gets no guild at all rather than one without channels.
Guild RestApi::fetch_guild(Snowflake guild_id) {
  RestBody body;
  body.query = {{"with_counts", "true"}};
  Guild guild = guild_from_json(client_.request(
      route("GET", "/guilds/" + id(guild_id), "/guilds/{guild_id}", id(guild_id)), body));
  const auto channels = client_.request(route("GET", "/guilds/" + id(guild_id) + "/channels",
                                              "/guilds/{guild_id}/channels", id(guild_id)));
  if (channels.is_array()) {
    for (const auto& item : channels) guild.channels.push_back(channel_from_json(item, guild_id));
  }
  return guild;
}

Channel RestApi::fetch_channel(Snowflake channel_id) {
  return channel_from_json(client_.request(
      route("GET", "/channels/" + id(channel_id), "/channels/{channel_id}", id(channel_id))));
}

Message RestApi::send_message(Snowflake channel_id, const MessagePayload& payload) {
  validate_payload(payload);
  // The caller's payload is const, so the flag is cleared on a copy.
  MessagePayload plain = payload;
  plain.ephemeral = false;  // only interaction answers can be ephemeral
  return message_from_json(
      client_.request(route("POST", "/channels/" + id(channel_id) + "/messages",
                            "/channels/{channel_id}/messages", id(channel_id)),
                      payload_body(plain)));
}

// Opens the direct channel first, then posts to it through send_message. The payload is checked up
// front so that a rejected one does not open a channel; send_message checks it again.
Message RestApi::send_direct_message(Snowflake user_id, const MessagePayload& payload) {
  validate_payload(payload);
  RestBody open;
  // The id is sent as a string, as Discord does with its ids, because a 64-bit value can exceed
  // what a JSON reader using doubles keeps exactly.
  open.json = kit::Json{{"recipient_id", id(user_id)}};
  const auto channel =
      client_.request(route("POST", "/users/@me/channels", "/users/@me/channels"), open);
  return send_message(snowflake_of(channel.value("id", kit::Json())), payload);
}

Message RestApi::edit_message(Snowflake channel_id, Snowflake message_id, const MessageEdit& edit) {
  validate_edit(edit);
  return message_from_json(
      client_.request(route("PATCH", "/channels/" + id(channel_id) + "/messages/" + id(message_id),
                            "/channels/{channel_id}/messages/{message_id}", id(channel_id)),
                      edit_body(edit)));
}

void RestApi::delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason) {
  // The empty braces are the request body, needed here only to reach the reason argument after it.
  client_.request(route("DELETE", "/channels/" + id(channel_id) + "/messages/" + id(message_id),
                        "/channels/{channel_id}/messages/{message_id}", id(channel_id)),
                  {}, reason);
}

Message RestApi::fetch_message(Snowflake channel_id, Snowflake message_id) {
  return message_from_json(
      client_.request(route("GET", "/channels/" + id(channel_id) + "/messages/" + id(message_id),
                            "/channels/{channel_id}/messages/{message_id}", id(channel_id))));
}

// A limit of 0 returns an empty list without a request.
std::vector<Message> RestApi::history(Snowflake channel_id, std::size_t limit, bool oldest_first) {
  // Pages of up to 100, newest first, each before the oldest of the last one.
  std::vector<Message> out;
  Snowflake before = 0;
  while (out.size() < limit) {
    RestBody body;
    // Asks only for what is still missing: a limit of 250 gives pages of 100, 100 and 50.
    const std::size_t page = std::min(limit - out.size(), limits::kHistoryPage);
    body.query = {{"limit", std::to_string(page)}};
    // The first page goes out without a cursor, so it starts at the newest message.
    if (before != 0) body.query.emplace_back("before", id(before));
    auto batch =
        messages_of(client_.request(route("GET", "/channels/" + id(channel_id) + "/messages",
                                          "/channels/{channel_id}/messages", id(channel_id)),
                                    body));
    // The next cursor is the last element's id, so the smallest id must come last whatever order
    // the answer had.
    std::sort(batch.begin(), batch.end(),
              [](const Message& a, const Message& b) { return a.id > b.id; });
    // A page shorter than asked means the channel has no older messages. With a limit of 250 and
    // 130 messages, the second page brings 30 of 100 and the loop ends with 130.
    const bool last = batch.size() < page;
    for (auto& message : batch) out.push_back(std::move(message));
    if (last || out.empty()) break;
    before = out.back().id;
  }
  if (out.size() > limit) out.resize(limit);
  // This changes the order, not the selection: the result is still the newest messages up to the
  // limit, now in ascending order.
  if (oldest_first) std::reverse(out.begin(), out.end());
  return out;
}

// Fetches a single page, unlike history(), so a caller wanting more has to call again.
std::vector<Message> RestApi::history_after(Snowflake channel_id, Snowflake after,
                                            std::size_t limit) {
  if (limit < 1 || limit > limits::kHistoryPage) {
    invalid_form_body("limit: int value should be less than or equal to 100.");
  }
  RestBody body;
  body.query = {{"limit", std::to_string(limit)}, {"after", id(after)}};
  auto out = messages_of(client_.request(route("GET", "/channels/" + id(channel_id) + "/messages",
                                               "/channels/{channel_id}/messages", id(channel_id)),
                                         body));
  // Ascending order puts the newest message last, so its id can serve as the next call's after.
  std::sort(out.begin(), out.end(), [](const Message& a, const Message& b) { return a.id < b.id; });
  return out;
}

Member RestApi::fetch_member(Snowflake guild_id, Snowflake user_id) {
  return member_from_json(
      client_.request(route("GET", "/guilds/" + id(guild_id) + "/members/" + id(user_id),
                            "/guilds/{guild_id}/members/{user_id}", id(guild_id))));
}

void RestApi::add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                       const Reason& reason) {
  client_.request(
      route("PUT", "/guilds/" + id(guild_id) + "/members/" + id(user_id) + "/roles/" + id(role_id),
            "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", id(guild_id)),
      {}, reason);
}

void RestApi::remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                          const Reason& reason) {
  // Path and placeholders equal those of add_role; the method at the front of the key keeps the
  // two apart.
  client_.request(
      route("DELETE",
            "/guilds/" + id(guild_id) + "/members/" + id(user_id) + "/roles/" + id(role_id),
            "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", id(guild_id)),
      {}, reason);
}

Role RestApi::create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason) {
  RestBody body;
  body.json = role_create_json(role);
  return role_from_json(client_.request(
      route("POST", "/guilds/" + id(guild_id) + "/roles", "/guilds/{guild_id}/roles", id(guild_id)),
      body, reason));
}

Channel RestApi::create_channel(Snowflake guild_id, const ChannelCreate& channel,
                                const Reason& reason) {
  RestBody body;
  body.json = channel_create_json(channel);
  // The guild id is passed along to the parser, as in fetch_guild; fetch_channel and edit_channel
  // know only the channel id and leave it out.
  return channel_from_json(client_.request(route("POST", "/guilds/" + id(guild_id) + "/channels",
                                                 "/guilds/{guild_id}/channels", id(guild_id)),
                                           body, reason),
                           guild_id);
}

Channel RestApi::edit_channel(Snowflake channel_id, const ChannelEdit& edit, const Reason& reason) {
  RestBody body;
  body.json = channel_edit_json(edit);
  return channel_from_json(client_.request(
      route("PATCH", "/channels/" + id(channel_id), "/channels/{channel_id}", id(channel_id)), body,
      reason));
}

void RestApi::delete_channel(Snowflake channel_id, const Reason& reason) {
  client_.request(
      route("DELETE", "/channels/" + id(channel_id), "/channels/{channel_id}", id(channel_id)), {},
      reason);
}

// The PUT replaces the whole set, so a command left out of the list is removed from Discord. With
// a guild id this touches only that guild's commands, and the guild becomes the major; without one
// it touches the global commands and has no major.
kit::Json RestApi::bulk_overwrite_commands(std::optional<Snowflake> guild_id,
                                           const kit::Json& commands) {
  const std::string app = id(require_application());
  RestBody body;
  body.json = commands;
  if (guild_id) {
    return client_.request(
        route("PUT", "/applications/" + app + "/guilds/" + id(*guild_id) + "/commands",
              "/applications/{application_id}/guilds/{guild_id}/commands", id(*guild_id)),
        body);
  }
  return client_.request(
      route("PUT", "/applications/" + app + "/commands", "/applications/{application_id}/commands"),
      body);
}

// Returns the created or updated message for the message and update_message kinds, and nullopt for
// the others.
std::optional<Message> RestApi::create_interaction_response(const Interaction& interaction,
                                                            const InteractionCallback& answer) {
  // Only the part matching the kind is checked, before anything is sent; other parts set on the
  // answer are not looked at here.
  if (answer.kind == ResponseKind::message && answer.message) validate_payload(*answer.message);
  if (answer.kind == ResponseKind::update_message && answer.edit) validate_edit(*answer.edit);
  if (answer.kind == ResponseKind::modal && answer.modal) answer.modal->validate();
  RestBody body;
  const std::vector<File> none;
  // Binds to the files inside the answer without copying them, or to the local empty list, which
  // therefore has to outlive the reference.
  const std::vector<File>& files =
      answer.kind == ResponseKind::message && answer.message ? answer.message->files
      : answer.kind == ResponseKind::update_message && answer.edit && answer.edit->files
          ? *answer.edit->files
          : none;
  body = message_body(callback_json(answer), files);
  const bool with_message =
      answer.kind == ResponseKind::message || answer.kind == ResponseKind::update_message;
  // Asks Discord to send the resulting message back, since a callback is otherwise answered
  // without a body.
  if (with_message) body.query = {{"with_response", "true"}};
  const std::string path =
      "/interactions/" + id(interaction.id) + "/" + token_segment(interaction.token) + "/callback";
  // The last argument marks the route as exempt from the global limit, which Discord does not
  // apply to interaction endpoints. The interaction's id as major separates one interaction from
  // another.
  const auto answered = client_.request(
      route("POST", path, "/interactions/{interaction_id}/{interaction_token}/callback",
            id(interaction.id), true),
      body);
  if (!with_message) return std::nullopt;
  if (answered.is_object() && answered.contains("resource") && answered["resource"].is_object() &&
      answered["resource"].contains("message")) {
    return message_from_json(answered["resource"]["message"]);
  }
  // An answer without the resource: ask for the message it made.
  return original_response(interaction);
}

Message RestApi::create_followup(const Interaction& interaction, const MessagePayload& payload) {
  validate_payload(payload);
  // The interaction's own application id wins; login's is the fallback for 0, and only then can a
  // missing login raise ClientClosed.
  const std::string app =
      id(interaction.application_id ? interaction.application_id : require_application());
  RestBody body = payload_body(payload);
  // Asks for the created message in the answer, which the parser below needs.
  body.query = {{"wait", "true"}};
  // The major joins application and interaction id, such as "7/42", leaving the token in the path
  // alone.
  return message_from_json(client_.request(
      route("POST", "/webhooks/" + app + "/" + token_segment(interaction.token),
            "/webhooks/{application_id}/{interaction_token}", app + '/' + id(interaction.id), true),
      body));
}

// Discord's @original names the first answer to the interaction, so no message id is needed.
Message RestApi::edit_original_response(const Interaction& interaction, const MessageEdit& edit) {
  validate_edit(edit);
  const std::string app =
      id(interaction.application_id ? interaction.application_id : require_application());
  return message_from_json(client_.request(
      route("PATCH",
            "/webhooks/" + app + "/" + token_segment(interaction.token) + "/messages/@original",
            "/webhooks/{application_id}/{interaction_token}/messages/@original",
            app + '/' + id(interaction.id), true),
      edit_body(edit)));
}

// Also the second step of create_interaction_response when the callback's answer holds no message,
// so an error here surfaces there although the response has already been accepted.
Message RestApi::original_response(const Interaction& interaction) {
  const std::string app =
      id(interaction.application_id ? interaction.application_id : require_application());
  return message_from_json(client_.request(route(
      "GET", "/webhooks/" + app + "/" + token_segment(interaction.token) + "/messages/@original",
      "/webhooks/{application_id}/{interaction_token}/messages/@original",
      app + '/' + id(interaction.id), true)));
}

}  // namespace kd::discord::net
