// Work items, to-dos, governance meetings and resolutions, and the association calendar.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// The filters go out on every call, empty ones as empty values.
const Endpoint kWorkflows = get("/v1/workflows").query({"item_status", "source_type", "assigned"});
// Unlike the social and encyclopedia actions, this description lists no verbs, so the table does
// not tell which actions exist. The note is the one field of the object.
const Endpoint kWorkflowAction = post("/v1/workflows/{item_id}/{action}").object({"note"});
const Endpoint kTodos = get("/v1/workflows/todos").query({"item_status", "area", "assigned"});
const Endpoint kCreateTodo = post("/v1/workflows/todos").record();
// The four updates in this table are PATCH requests, while the social posts and plans use PUT. In
// HTTP a PATCH describes a change to a record, whereas a PUT replaces it.
const Endpoint kUpdateTodo = patch("/v1/workflows/todos/{item_id}").record();
const Endpoint kTodoAction = post("/v1/workflows/todos/{item_id}/{action}").object({"note"});
const Endpoint kDeleteTodo = del("/v1/workflows/todos/{item_id}");

const Endpoint kGovernance = get("/v1/governance/meetings").query({"meeting_status"});
const Endpoint kCreateMeeting = post("/v1/governance/meetings").record();
const Endpoint kUpdateMeeting = patch("/v1/governance/meetings/{meeting_id}").record();
// A meeting action has no object behind it, in contrast to the actions on work items and to-dos,
// so meeting_action takes no note.
const Endpoint kMeetingAction = post("/v1/governance/meetings/{meeting_id}/{action}");
const Endpoint kDeleteMeeting = del("/v1/governance/meetings/{meeting_id}");
// A PDF is no JSON, so the description asks for bytes and has to be used with endpoint::bytes, not
// endpoint::json. The same holds for the calendar export below.
const Endpoint kMeetingPdf =
    get("/v1/governance/meetings/{meeting_id}/pdf").bytes().read_at_least(60.0);
const Endpoint kCreateResolution = post("/v1/governance/resolutions").record();
const Endpoint kUpdateResolution = patch("/v1/governance/resolutions/{resolution_id}").record();

const Endpoint kCalendar = get("/v1/calendar").query({"start", "end", "kind"});
const Endpoint kCreateCalendarEvent = post("/v1/calendar").record();
const Endpoint kUpdateCalendarEvent = patch("/v1/calendar/{item_id}").record();
const Endpoint kDeleteCalendarEvent = del("/v1/calendar/{item_id}");
const Endpoint kExportCalendarIcs = get("/v1/calendar/export.ics").bytes().read_at_least(60.0);
// The calendar text travels as a string field inside a JSON object, not as a file upload.
const Endpoint kImportCalendarIcs = post("/v1/calendar/import").object({"content"});

}  // namespace

Json RemoteControlClient::workflows(std::string_view item_status, std::string_view source_type,
                                    std::string_view assigned) {
  // All three filters are texts, so swapped arguments would compile and filter by the wrong
  // column. The order is that of the query names in kWorkflows.
  return endpoint::json(*this, kWorkflows, {item_status, source_type, assigned});
}

Json RemoteControlClient::workflow_action(std::string_view item_id, std::string_view action,
                                          std::string_view note) {
  // For item "5" and action "close" the path ends in /5/close, and the note becomes the object's
  // field.
  return endpoint::json(*this, kWorkflowAction, {item_id, action, note});
}

Json RemoteControlClient::todos(std::string_view item_status, std::string_view area,
                                std::string_view assigned) {
  // The second filter is the area here, where workflows() has the source type; the other two
  // agree.
  return endpoint::json(*this, kTodos, {item_status, area, assigned});
}

Json RemoteControlClient::create_todo(const Json& payload) {
  return endpoint::json(*this, kCreateTodo, {payload});
}

Json RemoteControlClient::update_todo(std::string_view item_id, const Json& payload) {
  return endpoint::json(*this, kUpdateTodo, {item_id, payload});
}

Json RemoteControlClient::todo_action(std::string_view item_id, std::string_view action,
                                      std::string_view note) {
  return endpoint::json(*this, kTodoAction, {item_id, action, note});
}

Json RemoteControlClient::delete_todo(std::string_view item_id) {
  return endpoint::json(*this, kDeleteTodo, {item_id});
}

Json RemoteControlClient::governance(std::string_view meeting_status) {
  return endpoint::json(*this, kGovernance, {meeting_status});
}

Json RemoteControlClient::create_meeting(const Json& payload) {
  return endpoint::json(*this, kCreateMeeting, {payload});
}

Json RemoteControlClient::update_meeting(std::string_view meeting_id, const Json& payload) {
  // The id goes into the path and the payload is the record. An id inside the payload does not
  // choose the meeting that is addressed.
  return endpoint::json(*this, kUpdateMeeting, {meeting_id, payload});
}

Json RemoteControlClient::meeting_action(std::string_view meeting_id, std::string_view action) {
  return endpoint::json(*this, kMeetingAction, {meeting_id, action});
}

Json RemoteControlClient::delete_meeting(std::string_view meeting_id) {
  return endpoint::json(*this, kDeleteMeeting, {meeting_id});
}

std::string RemoteControlClient::meeting_pdf(std::string_view meeting_id) {
  // The string is a container for raw bytes. A PDF may contain zero bytes, so callers must go by
  // size() and not treat the result as C text.
  return endpoint::bytes(*this, kMeetingPdf, {meeting_id});
}

Json RemoteControlClient::create_resolution(const Json& payload) {
  return endpoint::json(*this, kCreateResolution, {payload});
}

Json RemoteControlClient::update_resolution(std::string_view resolution_id, const Json& payload) {
  return endpoint::json(*this, kUpdateResolution, {resolution_id, payload});
}

Json RemoteControlClient::calendar(std::string_view start, std::string_view end,
                                   std::string_view kind) {
  // The values follow the query: start, end, kind. All three are texts and go out in the form the
  // caller gave them, so any date format has to be settled before this call.
  return endpoint::json(*this, kCalendar, {start, end, kind});
}

Json RemoteControlClient::create_calendar_event(const Json& payload) {
  return endpoint::json(*this, kCreateCalendarEvent, {payload});
}

Json RemoteControlClient::update_calendar_event(std::string_view item_id, const Json& payload) {
  return endpoint::json(*this, kUpdateCalendarEvent, {item_id, payload});
}

Json RemoteControlClient::delete_calendar_event(std::string_view item_id) {
  return endpoint::json(*this, kDeleteCalendarEvent, {item_id});
}

std::string RemoteControlClient::export_calendar_ics() {
  return endpoint::bytes(*this, kExportCalendarIcs);
}

Json RemoteControlClient::import_calendar_ics(std::string_view content) {
  // The argument is the calendar's content, not a path. A caller with a file has to read it first,
  // and text from export_calendar_ics() has the right form.
  return endpoint::json(*this, kImportCalendarIcs, {content});
}

}  // namespace kd::link
