#pragma once

// The studio's only client of the remote control server. Clients are cheap: most actions build
// one with from_saved_config for a single operation on a worker thread. Every request of a call
// goes over the calling thread's pooled session (kept-alive connections), so one client may also
// be used from several threads at once.
//
// Endpoint operations are thin: each binds its arguments to a description in
// link/endpoint.hpp, whose one routine builds the path (each value one encoded segment, see
// kit::percent_encode_path_segment), the query, the body and the time-out, and hands them to
// _request (JSON answers), _request_bytes (raw bodies) or _download. Repeats of reading requests,
// the one token refresh after a 401 and the German error texts are all handled here.
//
// Cancellation: every call reads the calling thread's cancel token (kit::CancelScope), which the
// worker pools set for their jobs (link/worker_pool.hpp). Once it is stopped, the request under
// way, a pause between repeats and a wait for another thread's token refresh all end at once with
// kit::Cancelled; it passes every layer unchanged (no RemoteControlError, no repeat, no change to
// the connection record).
//
// An answer beyond its request's cap ends the call with "Die Antwort der VPS-Steuerung ist zu
// groß (mehr als ...)." in every routine: the server answered, so nothing blames the connection.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/http.hpp"
#include "kit/json.hpp"
#include "link/remote_config.hpp"
#include "link/remote_errors.hpp"
#include "link/retry_policy.hpp"

namespace kd::link {

// A number of seconds (5.0 s to connect, this long to read), or a connect and read pair.
struct RequestTimeout {
  RequestTimeout(double seconds) : read(seconds) {}  // NOLINT(google-explicit-constructor)
  RequestTimeout(double connect_seconds, double read_seconds)
      : connect(connect_seconds), read(read_seconds) {}

  std::optional<double> connect;
  double read;
};

// The optional parts of one request.
struct RequestOptions {
  // Query parameters in this order; leave out what has no value.
  kit::QueryParams params;
  // Sent as "application/json" (non-ASCII escaped) when neither `data` nor `files` is given.
  std::optional<kit::Json> json;
  // A ready body, sent as is (give its Content-Type in `headers`); wins over `json`.
  std::optional<std::string> data;
  // A multipart form, which wins over both; a part with `file` is read from its start on every
  // send.
  std::vector<kit::MultipartPart> files;
  kit::HttpHeaders headers;
  std::optional<RequestTimeout> timeout;
  // The most of the answer that is read, when it may be larger than the request's kind allows
  // (MAX_JSON_ANSWER_BYTES, MAX_BODY_ANSWER_BYTES).
  std::optional<std::size_t> max_answer_bytes;
};

// One file download outside the repeating routines: a single GET with the access token, no repeat
// after a connection failure, no change to the connection record.
struct DownloadRequest {
  kit::QueryParams params;
  std::string accept = "*/*";
  RequestTimeout timeout = RequestTimeout(5.0, 18.0);
  // Put before the transport error's text ("Dokument nicht erreichbar: ").
  std::string failure_text;
  // One token refresh and one more try after a 401.
  bool refresh = true;
};

// One Discord server as the bot status lists it.
struct RemoteGuild final {
  std::uint64_t id = 0;
  std::string name;
  std::int64_t member_count = 0;
  std::int64_t channel_count = 0;
  std::int64_t role_count = 0;

  // From one entry of the status answer's "guilds"; missing counts are 0, an id may be text.
  static RemoteGuild from_json(const kit::Json& entry);
};

// The process-wide record of whether the server answered lately.
struct ConnectionState {
  std::optional<bool> online;                  // nothing before the first request
  int failures = 0;                            // failed requests since the last answered one
  std::optional<std::string> last_success_at;  // UTC ISO-8601 with microseconds
  std::string last_error;

  kit::Json to_json() const;
};

// Whether the studio takes the session of a sign-in's answer; see the sign-in operations.
using SessionClaim = std::function<bool()>;

class RemoteControlClient final {
 public:
  static constexpr double DEFAULT_TIMEOUT = 18.0;
  static constexpr double CONNECT_TIMEOUT = 5.0;
  static constexpr double PUBLIC_TIMEOUT = 20.0;
  // The most of an answer that is read: JSON answers are small; raw bodies and downloads (held
  // whole until they are written) may be files of a member or a document.
  static constexpr std::size_t MAX_JSON_ANSWER_BYTES = std::size_t{8} << 20;
  static constexpr std::size_t MAX_BODY_ANSWER_BYTES = std::size_t{256} << 20;
  // The largest file a chat message may carry (15 MiB), and the answer that downloads it: the
  // file in Base64 with room for the record around it.
  static constexpr std::size_t MAX_CHAT_ATTACHMENT_BYTES = 15728640;
  static constexpr std::size_t MAX_CHAT_ATTACHMENT_ANSWER_BYTES =
      (MAX_CHAT_ATTACHMENT_BYTES + 2) / 3 * 4 + (std::size_t{1} << 20);
  static const RetryPolicy RETRY_POLICY;

  // The address passes normalize_control_url (kit::ValueError); both tokens are trimmed and an
  // empty token is a RemoteControlError. Without a session, each call uses the calling thread's
  // pooled one.
  RemoteControlClient(std::string_view url, std::string_view token,
                      std::string_view refresh_token = {},
                      std::optional<RemoteControlConfig> config = std::nullopt,
                      double timeout = DEFAULT_TIMEOUT,
                      std::shared_ptr<kit::HttpSession> session = nullptr);
  RemoteControlClient(RemoteControlClient&& other) noexcept;
  RemoteControlClient& operator=(RemoteControlClient&& other) noexcept;
  RemoteControlClient(const RemoteControlClient&) = delete;
  RemoteControlClient& operator=(const RemoteControlClient&) = delete;
  ~RemoteControlClient() = default;

  // This device's stored session, else the legacy key of the saved user name. Never for a session
  // that has no server session of its own (the guest, a local sign-in): the stored tokens belong
  // to whichever account last kept its sign-in, so it gets "Keine KavoDrell-Sitzung gespeichert.
  // Bitte erneut anmelden." as when nothing is stored.
  static RemoteControlClient from_saved_config();

  const std::string& url() const { return url_; }
  std::string token() const;
  std::string refresh_token() const;
  std::optional<RemoteControlConfig> config() const;
  double timeout() const { return timeout_; }
  // The stored session the client's tokens belong to (session_generation at construction, or the
  // one its saved tokens were read with).
  std::uint64_t generation() const { return generation_; }

  // --- transport ---------------------------------------------------------------------------------

  // The decoded JSON object of the answer.
  kit::Json _request(std::string_view method, std::string_view path,
                     const RequestOptions& options = {});
  // The raw body of the answer ("Accept: */*"); `timeout` is the read time-out.
  std::string _request_bytes(std::string_view method, std::string_view path,
                             const RequestOptions& options = {});
  // Without token and without refresh (sign-in, registration, refresh, update descriptor); a
  // single time-out number (default 20 s) counts for connecting and reading alike.
  static kit::Json _public_request(std::string_view url, std::string_view method,
                                   std::string_view path, RequestOptions options = {});
  // True when the client now holds a newer access token of its own session: adopted from another
  // thread's refresh, or fetched with the refresh token. Nothing once that session has ended (a
  // sign-out, another sign-in): another account's tokens are never taken up. The exchange with
  // the server runs on the link's own worker, so a caller broken off while it runs (its page
  // closed) leaves at once, and the exchange still keeps the tokens it gets: the server has
  // retired the refresh token it was sent.
  bool _refresh_session(std::string_view failed_access_token = {});
  // The member portal's JSON request: the record as UTF-8 JSON text (non-ASCII kept) with
  // "application/json; charset=utf-8"; a repeat after a refresh sends the same bytes again.
  kit::Json _portal_json_request(std::string_view method, std::string_view path,
                                 const kit::Json& payload);
  // The raw body of a download's answer; see DownloadRequest.
  std::string _download(std::string_view path, const DownloadRequest& request);
  static kit::Json _decode_response(const kit::HttpResponse& response);
  static kit::HttpSession& _pooled_session();
  static void _mark_connection(bool online, std::string_view detail = {});
  static ConnectionState connection_state();

  // Replaces the pause between attempts (tests); nullptr restores real sleeping.
  static void set_retry_pause(std::function<void(double seconds)> pause);
  // Sees every request just before it is sent (tests); nullptr removes it.
  static void set_send_observer(std::function<void(const kit::HttpRequest& request)> observer);
  // Back to the start values (online unknown, no failures); for tests.
  static void reset_connection_state();

  // --- sign-in and session (no token; to the saved address) --------------------------------------

  // Each sign-in below may be given a claim: it is asked on the calling thread once the answer
  // holds a complete session, right before its tokens would be stored. True takes the session;
  // false abandons it: nothing is stored, the answer is returned as it came, and the server ends
  // that session (on the link's own worker, so the caller may go meanwhile). Without a claim a
  // session is taken unless the stored session changed while the request was out (a sign-out).

  // Stores the session unless the answer asks for a second factor. `remember` is kept with the
  // tokens: a start finds an unremembered session and removes it instead of restoring it.
  static kit::Json login(std::string_view login, std::string_view password, bool remember = true,
                         std::string_view second_factor = {}, const SessionClaim& claim = {});
  // "register" is a keyword.
  static kit::Json register_(std::string_view username, std::string_view display_name,
                             std::string_view email, std::string_view password,
                             const SessionClaim& claim = {});
  // The typed user name is saved (not sent) when the profile has none.
  static kit::Json exchange_emergency_token(std::string_view username, std::string_view token,
                                            bool remember = true, const SessionClaim& claim = {});
  static kit::Json start_discord_login();
  // Stores the session under "result" when the flow is "completed".
  static kit::Json poll_discord_login(std::string_view flow_id, std::string_view poll_token,
                                      bool remember = true, const SessionClaim& claim = {});
  // Saves the tokens of a sign-in answer with the remember choice (the state kept with them
  // first, so no moment leaves new tokens under an older choice); an incomplete answer stores
  // nothing.
  static kit::Json _store_auth_result(const RemoteControlConfig& config, const kit::Json& payload,
                                      bool remember = true, const SessionClaim& claim = {});
  // Ends the server session of a sign-in answer that the studio does not take; returns at once,
  // never fails, and stores nothing.
  static void _abandon_session(std::string_view url, const kit::Json& payload);

  // --- session and account (with token) ----------------------------------------------------------

  kit::Json start_discord_link();
  kit::Json session_info();
  kit::Json account_sessions();
  kit::Json revoke_account_session(std::string_view session_id);
  kit::Json revoke_other_sessions();
  kit::Json change_password(std::string_view current_password, std::string_view new_password);
  kit::Json unlock(std::string_view password);
  kit::Json two_factor_status();
  kit::Json setup_two_factor();
  kit::Json confirm_two_factor(std::string_view code);
  kit::Json disable_two_factor(std::string_view code, std::string_view password = {});

  // --- endpoint catalogue: health, dashboard, search, members
  // --------------------------------------

  kit::Json ping();
  kit::Json dashboard();
  kit::Json dashboard_workspace();
  kit::Json dashboard_preferences();
  kit::Json save_dashboard_preferences(const kit::Json& payload);
  kit::Json record_recent_module(std::string_view module);
  kit::Json global_search(std::string_view query, const std::vector<std::string>& categories = {},
                          std::int64_t limit = 60);
  kit::Json members();
  kit::Json approve_member(std::string_view user_id);
  kit::Json reject_member(std::string_view user_id);
  kit::Json update_membership(std::string_view user_id, std::string_view status,
                              std::string_view note = {});
  kit::Json update_member(std::string_view user_id, const kit::Json& payload);
  kit::Json delete_member(std::string_view user_id);
  kit::Json membership_records(std::string_view query = {});
  kit::Json apply_for_membership(const kit::Json& payload);
  kit::Json create_membership_record(const kit::Json& payload);
  kit::Json update_membership_record(std::string_view member_id, const kit::Json& payload);
  kit::Json update_membership_record_status(std::string_view member_id, std::string_view status,
                                            std::string_view note = {});
  kit::Json update_membership_number(std::string_view member_id, std::string_view membership_number,
                                     std::string_view reason = {});
  kit::Json membership_history(std::string_view member_id);
  kit::Json preview_membership_bulk(const std::vector<std::string>& member_ids,
                                    std::string_view action, const kit::Json& payload);
  kit::Json commit_membership_bulk(std::string_view operation_id,
                                   std::string_view confirmation_token);

  // --- work items, to-dos, governance, calendar
  // ---------------------------------------------------

  kit::Json workflows(std::string_view item_status = {}, std::string_view source_type = {},
                      std::string_view assigned = {});
  kit::Json workflow_action(std::string_view item_id, std::string_view action,
                            std::string_view note = {});
  kit::Json todos(std::string_view item_status = {}, std::string_view area = {},
                  std::string_view assigned = {});
  kit::Json create_todo(const kit::Json& payload);
  kit::Json update_todo(std::string_view item_id, const kit::Json& payload);
  kit::Json todo_action(std::string_view item_id, std::string_view action,
                        std::string_view note = {});
  kit::Json delete_todo(std::string_view item_id);
  kit::Json governance(std::string_view meeting_status = {});
  kit::Json create_meeting(const kit::Json& payload);
  kit::Json update_meeting(std::string_view meeting_id, const kit::Json& payload);
  kit::Json meeting_action(std::string_view meeting_id, std::string_view action);
  kit::Json delete_meeting(std::string_view meeting_id);
  std::string meeting_pdf(std::string_view meeting_id);
  kit::Json create_resolution(const kit::Json& payload);
  kit::Json update_resolution(std::string_view resolution_id, const kit::Json& payload);
  kit::Json calendar(std::string_view start = {}, std::string_view end = {},
                     std::string_view kind = {});
  kit::Json create_calendar_event(const kit::Json& payload);
  kit::Json update_calendar_event(std::string_view item_id, const kit::Json& payload);
  kit::Json delete_calendar_event(std::string_view item_id);
  std::string export_calendar_ics();
  kit::Json import_calendar_ics(std::string_view content);

  // --- volunteer operations, animal cases, rescue planning, foster and adoption, partnerships ---

  kit::Json operations_workspace();
  kit::Json save_volunteer(std::string_view user_id, const kit::Json& payload);
  kit::Json save_training(const kit::Json& payload);
  kit::Json create_operation_event(const kit::Json& payload);
  kit::Json update_operation_event(std::string_view event_id, const kit::Json& payload);
  kit::Json add_operation_shift(std::string_view event_id, const kit::Json& payload);
  kit::Json assign_operation_volunteer(std::string_view event_id, std::string_view shift_id,
                                       const kit::Json& payload);
  kit::Json update_operation_assignment(std::string_view assignment_id, const kit::Json& payload);
  std::string export_operation_participants(std::string_view event_id);
  kit::Json animal_case_workspace();
  kit::Json association_status_report();
  std::string association_status_report_csv();
  kit::Json create_animal_profile(const kit::Json& payload);
  kit::Json update_animal_profile(std::string_view animal_id, const kit::Json& payload);
  kit::Json preview_animal_duplicates(const kit::Json& payload);
  kit::Json add_animal_medical_record(std::string_view animal_id, const kit::Json& payload);
  kit::Json create_animal_case(const kit::Json& payload);
  kit::Json update_animal_case(std::string_view case_id, const kit::Json& payload);
  kit::Json add_animal_case_event(std::string_view case_id, const kit::Json& payload);
  kit::Json archive_animal_case_record(std::string_view record_type, std::string_view record_id,
                                       std::int64_t retention_days = 3650);
  kit::Json rescue_planning_workspace();
  kit::Json create_rescue_mission(const kit::Json& payload);
  kit::Json update_rescue_mission(std::string_view mission_id, const kit::Json& payload);
  kit::Json add_rescue_timeline(std::string_view mission_id, const kit::Json& payload);
  kit::Json set_rescue_checklist(std::string_view mission_id, std::string_view checklist_id,
                                 const kit::Json& payload);
  kit::Json add_rescue_cost(std::string_view mission_id, const kit::Json& payload);
  kit::Json synchronize_rescue_planning(const std::vector<kit::Json>& mutations);
  kit::Json foster_adoption_workspace();
  kit::Json save_foster_home(std::string_view home_id, const kit::Json& payload);
  kit::Json create_foster_placement(const kit::Json& payload);
  kit::Json update_foster_placement(std::string_view placement_id, const kit::Json& payload);
  kit::Json create_adoption_applicant(const kit::Json& payload);
  kit::Json review_adoption_applicant(std::string_view applicant_id, const kit::Json& payload);
  kit::Json save_adoption_template(const kit::Json& payload);
  kit::Json create_adoption_record(const kit::Json& payload);
  kit::Json update_adoption_record(std::string_view adoption_id, const kit::Json& payload);
  kit::Json foster_adoption_public_export();
  kit::Json partnerships_workspace();
  kit::Json partnership_duplicates(const kit::Json& payload);
  kit::Json create_partnership(const kit::Json& payload);
  kit::Json update_partnership(std::string_view organization_id, const kit::Json& payload);
  kit::Json add_partnership_contact(std::string_view organization_id, const kit::Json& payload);
  kit::Json add_partnership_interaction(std::string_view organization_id, const kit::Json& payload);
  kit::Json add_partnership_agreement(std::string_view organization_id, const kit::Json& payload);
  kit::Json create_partnership_request(const kit::Json& payload);
  kit::Json update_partnership_request(std::string_view request_id, const kit::Json& payload);

  // --- Discord tickets, profile, audit, bot, guilds, role panels, ticket configuration --------

  kit::Json open_tickets();
  kit::Json ticket_detail(std::uint64_t channel_id);
  kit::Json claim_ticket(std::uint64_t channel_id);
  kit::Json reply_ticket(std::uint64_t channel_id, std::string_view content);
  kit::Json update_ticket_status(std::uint64_t channel_id, std::string_view status);
  kit::Json upload_avatar(const std::filesystem::path& path);
  kit::Json delete_avatar();
  // The image bytes; one refresh after a 401, "Profilbild nicht erreichbar: ..." when unreachable.
  std::string download_member_avatar(std::string_view user_id);
  kit::Json audit_entries(std::string_view username = {}, std::string_view action = {},
                          std::string_view result = {}, std::int64_t limit = 250);
  kit::Json audit_event(std::string_view action, std::string_view detail = {});
  // Revokes this device's server session and always clears the saved tokens, also when the
  // server cannot be reached; that failure then reaches the caller.
  void logout_current();
  kit::Json status();
  kit::Json logs(std::int64_t after = 0, std::int64_t limit = 250);
  // "start", "stop", "restart" or "sync"; any other verb is a kit::ValueError, nothing sent.
  kit::Json action(std::string_view action);
  kit::Json guild_snapshot(std::uint64_t guild_id);
  kit::Json channel_live(std::uint64_t guild_id, std::uint64_t channel_id, std::int64_t limit = 50);
  kit::Json send_channel_message(std::uint64_t guild_id, std::uint64_t channel_id,
                                 std::string_view content);
  // Without a topic, "topic" is sent as null.
  kit::Json update_channel(std::uint64_t guild_id, std::uint64_t channel_id, std::string_view name,
                           std::optional<std::string_view> topic);
  kit::Json role_panels();
  kit::Json create_role_panel(const kit::Json& panel);
  kit::Json update_role_panel(std::string_view panel_id, const kit::Json& panel);
  kit::Json delete_role_panel(std::string_view panel_id);
  kit::Json publish_role_panel(std::string_view panel_id, std::uint64_t guild_id,
                               std::uint64_t channel_id);
  kit::Json upload_media(const std::filesystem::path& path, std::string_view purpose = "panel");
  kit::Json ticket_configuration();
  kit::Json update_ticket_configuration(const kit::Json& configuration);
  kit::Json publish_ticket_panel(std::uint64_t guild_id, std::uint64_t channel_id);

  // --- social hub and encyclopedia
  // -----------------------------------------------------------------

  kit::Json social_accounts();
  kit::Json configure_social_account(std::string_view platform, const kit::Json& configuration);
  kit::Json test_social_account(std::string_view platform);
  kit::Json renew_social_account(std::string_view platform);
  kit::Json social_feed(std::optional<std::string_view> platform = std::nullopt,
                        std::int64_t limit = 30, bool refresh = false);
  kit::Json social_posts();
  kit::Json create_social_post(const kit::Json& post);
  kit::Json update_social_post(std::string_view post_id, const kit::Json& post);
  kit::Json delete_social_post(std::string_view post_id);
  // "submit", "approve", "reject", "schedule" or "publish"; else kit::ValueError, nothing sent.
  kit::Json social_post_action(std::string_view post_id, std::string_view action,
                               const std::optional<kit::Json>& payload = std::nullopt);
  kit::Json social_plans();
  // PUT to the plan's path when the record has an "id", else POST to the collection.
  kit::Json save_social_plan(const kit::Json& payload);
  kit::Json delete_social_plan(std::string_view plan_id);
  kit::Json upload_social_media(const std::filesystem::path& path);
  kit::Json encyclopedia_animals();
  kit::Json encyclopedia_animal(std::string_view animal_id);
  // PUT to the record's path when its "base_revision" is set, else POST to the collection.
  kit::Json save_encyclopedia_animal(const kit::Json& payload);
  // "submit", "publish" or "reject"; else kit::ValueError, nothing sent.
  kit::Json encyclopedia_action(std::string_view animal_id, std::string_view action,
                                std::int64_t base_revision, std::string_view reason = {});
  kit::Json delete_encyclopedia_animal(std::string_view animal_id);
  kit::Json encyclopedia_history(std::string_view animal_id);
  kit::Json encyclopedia_migration_report();
  kit::Json upload_encyclopedia_media(const std::filesystem::path& path, const kit::Json& metadata);
  // Written through a temporary "<destination>.<random>.tmp"; a 401 is an error at once (no
  // refresh).
  std::filesystem::path download_encyclopedia_media(std::string_view media_id,
                                                    const std::filesystem::path& destination);
  kit::Json encyclopedia_quality(std::string_view animal_id);
  kit::Json review_encyclopedia(std::string_view animal_id, const kit::Json& payload);
  kit::Json publish_reviewed_encyclopedia(std::string_view animal_id, std::int64_t base_revision);
  kit::Json compare_encyclopedia(std::string_view animal_id, std::int64_t from_revision,
                                 std::int64_t to_revision);
  kit::Json restore_encyclopedia(std::string_view animal_id, std::int64_t revision,
                                 std::int64_t base_revision);

  // --- documents, letters, social insights and editorial suite, Orvane, member portal ----------

  kit::Json documents(std::string_view query = {},
                      std::optional<std::string_view> folder_id = std::nullopt,
                      bool favorites_only = false, bool include_archived = false);
  kit::Json favorite_document(std::string_view document_id, bool favorite = true);
  kit::Json document_folders();
  kit::Json create_document_folder(std::string_view name, std::string_view parent_id = {});
  kit::Json document_templates();
  kit::Json create_document_from_template(std::string_view template_id, const kit::Json& payload);
  kit::Json document_permissions(std::string_view document_id);
  kit::Json document_download_audit(std::string_view document_id);
  kit::Json create_document(const std::filesystem::path& path, const kit::Json& metadata);
  kit::Json update_document(std::string_view document_id, const kit::Json& payload);
  kit::Json add_document_version(std::string_view document_id, const std::filesystem::path& path);
  kit::Json delete_document(std::string_view document_id);
  kit::Json submit_document(std::string_view document_id);
  kit::Json review_document(std::string_view document_id, bool approved,
                            std::string_view note = {});
  // Written through a temporary "<destination>.<random>.tmp"; one refresh after a 401.
  std::filesystem::path download_document(std::string_view document_id,
                                          const std::filesystem::path& destination,
                                          std::optional<std::int64_t> version = std::nullopt);
  kit::Json association_pdf_templates();
  kit::Json generate_association_pdf(std::string_view template_id, const kit::Json& payload);
  kit::Json social_analytics(bool refresh = false);
  kit::Json social_inbox(bool refresh = false);
  kit::Json editorial_suite();
  // PUT to the package's path when the record has an "id", else POST to the collection.
  kit::Json save_editorial_package(const kit::Json& payload);
  kit::Json editorial_package_action(std::string_view package_id, std::string_view action,
                                     const std::optional<kit::Json>& payload = std::nullopt);
  kit::Json orvane_workspace();
  kit::Json stage_orvane_item(const kit::Json& payload);
  kit::Json orvane_item_action(std::string_view item_key, std::string_view action);
  kit::Json update_orvane_intake(std::string_view intake_id, std::string_view status);
  kit::Json member_portal();
  kit::Json update_portal_profile(const kit::Json& payload);
  kit::Json create_portal_request(const kit::Json& payload);
  kit::Json create_portal_message(std::string_view text);
  kit::Json upload_portal_file(const std::filesystem::path& path,
                               std::string_view purpose = "member_upload");

  // --- finance and fundraising
  // -----------------------------------------------------------------------

  kit::Json finance_dashboard(std::optional<std::int64_t> year = std::nullopt);
  kit::Json finance_configuration();
  kit::Json save_finance_account(const kit::Json& payload);
  kit::Json save_finance_category(const kit::Json& payload);
  kit::Json fundraising_dashboard();
  kit::Json fundraising_workspace(std::optional<std::int64_t> year = std::nullopt);
  kit::Json finance_donors(std::string_view query = {});
  kit::Json create_finance_donor(const kit::Json& payload);
  kit::Json update_finance_donor(std::string_view donor_id, const kit::Json& payload);
  kit::Json finance_projects();
  kit::Json create_finance_project(const kit::Json& payload);
  kit::Json update_finance_project(std::string_view project_id, const kit::Json& payload);
  kit::Json add_finance_project_use(std::string_view project_id, const kit::Json& payload);
  kit::Json fundraising_receipts(std::optional<std::int64_t> year = std::nullopt);
  kit::Json create_fundraising_receipt(std::string_view donation_id);
  kit::Json fundraising_receipt_action(std::string_view receipt_id, std::string_view action,
                                       std::string_view reason = {});
  kit::Json finance_grants();
  kit::Json create_finance_grant(const kit::Json& payload);
  kit::Json update_finance_grant(std::string_view grant_id, const kit::Json& payload);
  kit::Json add_finance_grant_evidence(std::string_view grant_id, const kit::Json& payload);
  kit::Json export_fundraising(std::int64_t year);
  kit::Json finance_transactions(std::optional<std::int64_t> year = std::nullopt,
                                 std::optional<std::int64_t> month = std::nullopt,
                                 std::string_view item_status = {}, std::string_view query = {});
  kit::Json create_finance_transaction(const kit::Json& payload);
  kit::Json update_finance_transaction(std::string_view transaction_id, const kit::Json& payload);
  kit::Json delete_finance_transaction(std::string_view transaction_id);
  // "book" (empty body) or "reverse" (with the reason); else kit::ValueError, nothing sent.
  kit::Json finance_transaction_action(std::string_view transaction_id, std::string_view action,
                                       std::string_view reason = {});
  kit::Json reconcile_finance_transaction(std::string_view transaction_id,
                                          std::string_view statement_date,
                                          std::string_view reference = {});
  kit::Json unreconcile_finance_transaction(std::string_view transaction_id,
                                            std::string_view reason);
  kit::Json finance_donations(std::optional<std::int64_t> year = std::nullopt);
  kit::Json create_finance_donation(const kit::Json& payload);
  kit::Json issue_finance_receipt(std::string_view donation_id);
  kit::Json finance_receipts(std::optional<std::int64_t> year = std::nullopt);
  kit::Json finance_membership_fees(std::optional<std::int64_t> year = std::nullopt);
  kit::Json create_finance_membership_fee(const kit::Json& payload);
  kit::Json mark_finance_membership_fee_paid(std::string_view fee_id, const kit::Json& payload);
  kit::Json import_finance_csv(std::string_view content);
  kit::Json preview_finance_bank_csv(std::string_view content,
                                     std::string_view account_id = "bank");
  kit::Json commit_finance_bank_csv(std::string_view content, std::string_view account_id = "bank");
  kit::Json finance_attachments(std::string_view transaction_id);
  // RemoteControlError "Belegdatei nicht gefunden: ..." unless `path` is a regular file.
  kit::Json upload_finance_attachment(std::string_view transaction_id,
                                      const std::filesystem::path& path,
                                      std::string_view source_kind = "computer",
                                      std::string_view source_id = {});
  // Written through a temporary "<destination>.<random>.tmp"; one refresh after a 401.
  std::filesystem::path download_finance_attachment(std::string_view attachment_id,
                                                    const std::filesystem::path& destination);
  kit::Json void_finance_attachment(std::string_view attachment_id, std::string_view reason);
  kit::Json reconcile_finance_account(std::string_view account_id, std::string_view statement_date,
                                      std::string_view statement_balance,
                                      std::string_view reference = {});
  kit::Json preview_finance_period(std::string_view period);
  kit::Json lock_finance_period(std::string_view period, std::string_view note = {});
  kit::Json unlock_finance_period(std::string_view period, std::string_view reason);
  kit::Json finance_audit(std::optional<std::int64_t> year = std::nullopt,
                          std::string_view period = {});
  kit::Json export_finance_year(std::int64_t year);
  kit::Json export_finance_period(std::string_view period);

  // --- chat and notifications
  // ----------------------------------------------------------------------

  kit::Json chat_members();
  kit::Json chat_conversations();
  kit::Json chat_search(std::string_view query, std::string_view conversation_id = {});
  kit::Json create_direct_chat(std::string_view target_id);
  kit::Json create_group_chat(std::string_view name, const std::vector<std::string>& member_ids);
  kit::Json update_group_chat(std::string_view conversation_id, const kit::Json& payload);
  kit::Json archive_chat(std::string_view conversation_id);
  kit::Json chat_messages(std::string_view conversation_id, std::string_view after = {},
                          std::int64_t limit = 200);
  kit::Json send_chat_message(
      std::string_view conversation_id, std::string_view text, std::string_view reply_to_id = {},
      const std::optional<std::vector<kit::Json>>& attachments = std::nullopt);
  kit::Json edit_chat_message(std::string_view message_id, std::string_view text);
  kit::Json delete_chat_message(std::string_view message_id);
  kit::Json mark_chat_read(std::string_view conversation_id);
  kit::Json react_chat_message(std::string_view message_id, std::string_view emoji);
  kit::Json pin_chat_message(std::string_view message_id);
  kit::Json download_chat_attachment(std::string_view attachment_id);
  kit::Json notifications(std::string_view category = {}, bool include_read = true);
  kit::Json mark_notifications_read(
      const std::optional<std::vector<std::string>>& notification_ids = std::nullopt,
      bool all_items = false);
  kit::Json dismiss_notification(std::string_view notification_id);

  // --- impact, operations centre, mobile, media factory, communications, automation, analytics --

  kit::Json impact_projects();
  kit::Json create_impact_project(const kit::Json& payload);
  kit::Json update_impact_project(std::string_view project_id, const kit::Json& payload);
  kit::Json add_impact_metric(std::string_view project_id, const kit::Json& payload);
  kit::Json create_impact_report(std::string_view project_id);
  kit::Json operations_center();
  kit::Json create_operations_alarm(const kit::Json& payload);
  kit::Json update_operations_alarm(std::string_view alarm_id, std::string_view action);
  kit::Json create_operations_handoff(const kit::Json& payload);
  kit::Json accept_operations_handoff(std::string_view handoff_id);
  kit::Json create_operations_completion_report(const kit::Json& payload);
  kit::Json mobile_workspace();
  kit::Json remove_mobile_device(std::string_view device_id);
  kit::Json media_factory_workspace();
  kit::Json save_media_factory_asset(const kit::Json& payload);
  kit::Json upload_media_factory_media(const std::filesystem::path& path);
  kit::Json approve_media_factory_asset(std::string_view asset_id, std::string_view status);
  kit::Json save_media_factory_template(const kit::Json& payload);
  kit::Json save_media_factory_campaign(const kit::Json& payload);
  kit::Json approve_media_factory_campaign(std::string_view campaign_id);
  kit::Json export_media_factory_campaign(std::string_view campaign_id);
  kit::Json preview_media_factory_bulk(const std::vector<std::string>& asset_ids,
                                       const kit::Json& patch);
  kit::Json apply_media_factory_bulk(const std::vector<std::string>& asset_ids,
                                     const kit::Json& patch, std::string_view preview_hash);
  kit::Json communications_workspace();
  kit::Json create_communications_run(const kit::Json& payload);
  kit::Json execute_communications_run(std::string_view run_id);
  kit::Json retry_communications_run(std::string_view run_id);
  kit::Json automation_workspace();
  kit::Json save_automation_workflow(const kit::Json& payload, std::string_view workflow_id = {});
  kit::Json create_automation_from_template(std::string_view template_id);
  kit::Json simulate_automation(std::string_view workflow_id, const kit::Json& context);
  kit::Json set_automation_state(std::string_view workflow_id, std::string_view action);
  kit::Json decide_automation_run(std::string_view run_id, bool approved);
  kit::Json escalation_workspace();
  kit::Json save_escalation_preferences(const kit::Json& payload);
  kit::Json save_escalation_rule(const kit::Json& payload, std::string_view rule_id = {});
  kit::Json acknowledge_escalation(std::string_view event_id);
  kit::Json analytics_workspace();
  kit::Json save_analytics_goal(std::string_view metric_key, const kit::Json& payload);
  kit::Json create_analytics_export();

  // --- integrations, security centre, reliability, release centre --------------------------------

  kit::Json integration_workspace();
  kit::Json create_integration_account(const kit::Json& payload);
  kit::Json revoke_integration_account(std::string_view account_id);
  kit::Json save_integration_webhook(const kit::Json& payload, std::string_view webhook_id = {});
  kit::Json test_integration_webhooks(std::string_view event = "integration.test");
  kit::Json security_workspace();
  kit::Json save_retention_policy(std::string_view category, const kit::Json& payload);
  kit::Json create_privacy_request(const kit::Json& payload);
  kit::Json decide_privacy_request(std::string_view request_id, const kit::Json& payload);
  kit::Json create_recertification(const kit::Json& payload);
  kit::Json decide_recertification(std::string_view campaign_id, std::string_view username,
                                   std::string_view decision);
  kit::Json attest_external_review(const kit::Json& payload);
  kit::Json reliability_workspace();
  kit::Json capture_reliability_metrics();
  kit::Json record_backup_run(const kit::Json& payload);
  kit::Json record_restore_drill(const kit::Json& payload);
  kit::Json enqueue_reliability_job(const kit::Json& payload);
  kit::Json resolve_offline_conflict(std::string_view conflict_id, const kit::Json& payload);
  kit::Json record_lts_check(const kit::Json& payload);
  kit::Json schedule_maintenance_window(const kit::Json& payload);
  kit::Json release_workspace();
  kit::Json register_release_component(const kit::Json& payload);
  kit::Json create_release_rollout(const kit::Json& payload);
  kit::Json record_release_rollback(const kit::Json& payload);
  kit::Json record_release_acceptance(const kit::Json& payload);
  kit::Json record_release_review(const kit::Json& payload);
  kit::Json save_release_blocker(const kit::Json& payload);
  kit::Json decide_release_warning(const kit::Json& payload);
  kit::Json register_distribution_package(const kit::Json& payload);
  kit::Json publish_distribution_package(std::string_view package_id);
  kit::Json report_distribution_device(const kit::Json& payload);
  kit::Json start_distribution_rollout(const kit::Json& payload);
  kit::Json update_distribution_config(const kit::Json& payload);

 private:
  kit::HttpSession& session() const;
  kit::Json request_json(std::string_view method, std::string_view path,
                         const RequestOptions& options, bool repeat);
  std::string request_bytes(std::string_view method, std::string_view path,
                            const RequestOptions& options, bool repeat);
  std::string download_once(std::string_view path, const DownloadRequest& request,
                            bool may_refresh);
  void adopt(const std::pair<std::string, std::string>& tokens);

  std::string url_;
  double timeout_ = DEFAULT_TIMEOUT;
  std::shared_ptr<kit::HttpSession> session_;
  // Guards the fields a refresh changes, for callers that share one client between threads.
  mutable std::mutex state_mutex_;
  std::string token_;
  std::string refresh_token_;
  std::optional<RemoteControlConfig> config_;
  // The stored session the tokens belong to (link/remote_config.hpp): a refresh or an adoption
  // happens only while it is still the stored one.
  std::uint64_t generation_ = 0;
};

}  // namespace kd::link
