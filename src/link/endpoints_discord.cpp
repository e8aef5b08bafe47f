// Ticket desk, profile and avatars, audit, sign-out of this device, the bot, guilds, role panels
// and the ticket configuration. Discord ids stay 64-bit integers all the way to the wire.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// Tickets are addressed by the id of their channel; there is no separate ticket id in these paths.
// The integer is handed over as it is and becomes text only as part of the path.
const Endpoint kOpenTickets = get("/v1/tickets");
const Endpoint kTicketDetail = get("/v1/tickets/{channel_id}");
const Endpoint kClaimTicket = post("/v1/tickets/{channel_id}/claim");
const Endpoint kReplyTicket = post("/v1/tickets/{channel_id}/reply").object({"content"});
const Endpoint kUpdateTicketStatus = patch("/v1/tickets/{channel_id}").object({"status"});

// An upload's duration depends on the file and the line, so the read wait has a lower bound of
// 60.0 here, as for the media upload below.
const Endpoint kUploadAvatar = post("/v1/profile/avatar").upload().read_at_least(60.0);
const Endpoint kDeleteAvatar = del("/v1/profile/avatar");
const Endpoint kDownloadMemberAvatar =
    get("/v1/members/{user_id}/avatar")
        .download("image/*", "Profilbild nicht erreichbar: ", true, Wait::AllAtLeast, 60.0);

// The four filters are matched by position, and three of them are texts: swapping two in
// audit_entries would still compile but filter by the wrong field.
const Endpoint kAuditEntries = get("/v1/audit").query({"username", "action", "result", "limit"});
const Endpoint kAuditEvent = post("/v1/audit/event").object({"action", "detail"});

const Endpoint kStatus = get("/v1/status");
const Endpoint kLogs = get("/v1/logs").query({"after", "limit"});
// The action becomes the last part of the path, so the description lists the four words it may be.
// The German text is the message for any other word, and its {action} repeats the placeholder of
// the path. A new bot action has to be added to this list.
const Endpoint kAction =
    post("/v1/bot/{action}")
        .verbs({"start", "stop", "restart", "sync"}, "Unbekannte Bot-Aktion: {action}");

const Endpoint kGuildSnapshot = get("/v1/guilds/{guild_id}/snapshot");
const Endpoint kChannelLive =
    get("/v1/guilds/{guild_id}/channels/{channel_id}/live").query({"limit"});
const Endpoint kSendChannelMessage =
    post("/v1/guilds/{guild_id}/channels/{channel_id}/messages").object({"content"});
const Endpoint kUpdateChannel =
    patch("/v1/guilds/{guild_id}/channels/{channel_id}").object({"name", "topic"});

const Endpoint kRolePanels = get("/v1/role-panels");
const Endpoint kCreateRolePanel = post("/v1/role-panels").record();
// A PUT stands for the complete new state in HTTP, so the caller should pass the whole panel and
// not just the changed fields.
const Endpoint kUpdateRolePanel = put("/v1/role-panels/{panel_id}").record();
const Endpoint kDeleteRolePanel = del("/v1/role-panels/{panel_id}");
const Endpoint kPublishRolePanel =
    post("/v1/role-panels/{panel_id}/publish").object({"guild_id", "channel_id"});
// The purpose goes into the query because the body is taken up by the file.
const Endpoint kUploadMedia = post("/v1/media").query({"purpose"}).upload().read_at_least(60.0);

const Endpoint kTicketConfiguration = get("/v1/ticket-config");
const Endpoint kUpdateTicketConfiguration = put("/v1/ticket-config").record();
const Endpoint kPublishTicketPanel =
    post("/v1/ticket-panel/publish").object({"guild_id", "channel_id"});

}  // namespace

Json RemoteControlClient::open_tickets() { return endpoint::json(*this, kOpenTickets); }

Json RemoteControlClient::ticket_detail(std::uint64_t channel_id) {
  return endpoint::json(*this, kTicketDetail, {channel_id});
}

Json RemoteControlClient::claim_ticket(std::uint64_t channel_id) {
  return endpoint::json(*this, kClaimTicket, {channel_id});
}

Json RemoteControlClient::reply_ticket(std::uint64_t channel_id, std::string_view content) {
  return endpoint::json(*this, kReplyTicket, {channel_id, content});
}

Json RemoteControlClient::update_ticket_status(std::uint64_t channel_id, std::string_view status) {
  return endpoint::json(*this, kUpdateTicketStatus, {channel_id, status});
}

Json RemoteControlClient::upload_avatar(const std::filesystem::path& path) {
  return endpoint::json(*this, kUploadAvatar, {path});
}

Json RemoteControlClient::delete_avatar() { return endpoint::json(*this, kDeleteAvatar); }

// The only method in this group that returns raw bytes instead of JSON. The string is merely a
// container: image data can hold zero bytes, so use its size and never treat it as a C string.
std::string RemoteControlClient::download_member_avatar(std::string_view user_id) {
  return endpoint::bytes(*this, kDownloadMemberAvatar, {user_id});
}

Json RemoteControlClient::audit_entries(std::string_view username, std::string_view action,
                                        std::string_view result, std::int64_t limit) {
  return endpoint::json(*this, kAuditEntries, {username, action, result, limit});
}

Json RemoteControlClient::audit_event(std::string_view action, std::string_view detail) {
  return endpoint::json(*this, kAuditEvent, {action, detail});
}

Json RemoteControlClient::status() { return endpoint::json(*this, kStatus); }

// Here after is a number, so a caller that follows the log has to keep the last position as an
// integer.
Json RemoteControlClient::logs(std::int64_t after, std::int64_t limit) {
  return endpoint::json(*this, kLogs, {after, limit});
}

// The word is passed on unchecked by this method; the list of allowed words belongs to kAction.
Json RemoteControlClient::action(std::string_view action) {
  return endpoint::json(*this, kAction, {action});
}

Json RemoteControlClient::guild_snapshot(std::uint64_t guild_id) {
  return endpoint::json(*this, kGuildSnapshot, {guild_id});
}

// Guild and channel ids have the same type, so the compiler does not notice if they are swapped;
// the order must follow the path, guild first. They must not pass through a double on the way
// either: above 2^53 it cannot hold every integer, and 9007199254740993 would turn into
// 9007199254740992.
Json RemoteControlClient::channel_live(std::uint64_t guild_id, std::uint64_t channel_id,
                                       std::int64_t limit) {
  return endpoint::json(*this, kChannelLive, {guild_id, channel_id, limit});
}

Json RemoteControlClient::send_channel_message(std::uint64_t guild_id, std::uint64_t channel_id,
                                               std::string_view content) {
  return endpoint::json(*this, kSendChannelMessage, {guild_id, channel_id, content});
}

// topic is handed over still wrapped in its optional, so "no topic given" stays distinct from an
// empty topic. Unwrapping it here with value_or("") would lose that difference. The name has no
// such choice and must be supplied on every call.
Json RemoteControlClient::update_channel(std::uint64_t guild_id, std::uint64_t channel_id,
                                         std::string_view name,
                                         std::optional<std::string_view> topic) {
  return endpoint::json(*this, kUpdateChannel, {guild_id, channel_id, name, topic});
}

Json RemoteControlClient::role_panels() { return endpoint::json(*this, kRolePanels); }

Json RemoteControlClient::create_role_panel(const Json& panel) {
  return endpoint::json(*this, kCreateRolePanel, {panel});
}

Json RemoteControlClient::update_role_panel(std::string_view panel_id, const Json& panel) {
  return endpoint::json(*this, kUpdateRolePanel, {panel_id, panel});
}

Json RemoteControlClient::delete_role_panel(std::string_view panel_id) {
  return endpoint::json(*this, kDeleteRolePanel, {panel_id});
}

Json RemoteControlClient::publish_role_panel(std::string_view panel_id, std::uint64_t guild_id,
                                             std::uint64_t channel_id) {
  return endpoint::json(*this, kPublishRolePanel, {panel_id, guild_id, channel_id});
}

// The list is in the order purpose, path, the reverse of the parameters, because query values come
// before the file.
Json RemoteControlClient::upload_media(const std::filesystem::path& path,
                                       std::string_view purpose) {
  return endpoint::json(*this, kUploadMedia, {purpose, path});
}

Json RemoteControlClient::ticket_configuration() {
  return endpoint::json(*this, kTicketConfiguration);
}

Json RemoteControlClient::update_ticket_configuration(const Json& configuration) {
  return endpoint::json(*this, kUpdateTicketConfiguration, {configuration});
}

Json RemoteControlClient::publish_ticket_panel(std::uint64_t guild_id, std::uint64_t channel_id) {
  return endpoint::json(*this, kPublishTicketPanel, {guild_id, channel_id});
}

// Signs out this device in two steps: it looks up its own session on the server and revokes it,
// then clears the saved tokens. The order matters, since both server calls belong to the session
// that is still saved at that point. If the answer holds no current session, nothing is revoked
// and only the local part happens.
void RemoteControlClient::logout_current() {
  // Shared by the failure path and the normal path, so that both leave the same local state.
  const auto clear_saved_tokens = [this] {
    // Without a configuration there is nothing saved to clear, and the sign-out goes on without an
    // error.
    if (const std::optional<RemoteControlConfig> saved = config()) saved->clear_session();
  };
  try {
    const Json answer = account_sessions();
    const auto sessions = answer.find("sessions");
    // An answer without a sessions array is not treated as a failure; the loop is skipped and the
    // tokens are still cleared below.
    if (sessions != answer.end() && sessions->is_array()) {
      for (const Json& entry : *sessions) {
        if (!entry.is_object()) continue;
        const auto current = entry.find("current");
        // Only a real boolean true counts. With current being false in the first entry, the text
        // "true" in the second and true in the third, the first two are skipped and the third is
        // revoked. Testing the type before get<bool>() keeps an odd entry from ending the search
        // with an exception.
        if (current == entry.end() || !current->is_boolean() || !current->get<bool>()) continue;
        // At most one session is revoked, as the loop ends right after it; sessions of other
        // devices stay untouched.
        revoke_account_session(endpoint::id_text(entry));
        break;
      }
    }
  } catch (...) {
    // Signed out locally in every case; the server's failure still reaches the caller.
    clear_saved_tokens();
    // Throws the original exception on with its type intact, so callers can still tell the kinds
    // of failure apart.
    throw;
  }
  // Stands outside the try block on purpose: if clearing itself fails, the exception goes straight
  // to the caller and clearing is not attempted a second time.
  clear_saved_tokens();
}

}  // namespace kd::link
