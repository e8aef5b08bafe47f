// The association's work as a board member sees it: the workflow centre and its panels.

#include "../association_answers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::test {

using kd::test::FakeResponse;
using kit::Json;

namespace {

// The summary is written out beside the items rather than counted from them: w-1, w-3, w-4 and w-6
// make the four open ones, w-2 and w-5 the two in progress, and w-4 the one urgent. Change an
// item's status or priority and the summary has to be changed by hand. The items leave out
// different optional keys, so a view fed with them meets rows without priority, assignee or route.
Json queue() {
  // The raw string ends at the first closing parenthesis followed directly by a double quote. A
  // title whose last character is a closing parenthesis would therefore cut the JSON short; such a
  // text needs a delimiter of its own on the literal.
  return Json::parse(R"({
    "summary": {"open": 4, "in_progress": 2, "unassigned": 3, "urgent": 1},
    "items": [
      {"id": "w-1", "source_type": "account", "title": "Konto von Anna Berger freigeben",
       "status": "open", "priority": "high", "updated_at": "2026-08-15T18:30:00+02:00",
       "route": "members"},
      {"id": "w-2", "source_type": "ticket", "title": "Discord-Ticket #214: Frage zur Patenschaft",
       "status": "in_progress", "priority": "normal", "assignee": {"name": "Max Muster"},
       "updated_at": "2026-08-15T17:02:00+02:00"},
      {"id": "w-3", "source_type": "document", "title": "Pflegevertrag Luna prüfen",
       "status": "open", "updated_at": "2026-08-14T09:12:00+02:00", "route": "documents"},
      {"id": "w-4", "source_type": "social", "title": "Beitrag „Katze der Woche“ freigeben",
       "status": "open", "priority": "urgent", "updated_at": "2026-08-14T08:00:00+02:00"},
      {"id": "w-5", "source_type": "meeting", "title": "Protokoll der Vorstandssitzung Juli",
       "status": "in_progress", "assignee": {"name": "Lea Sommer"},
       "updated_at": "2026-08-13T20:45:00+02:00"},
      {"id": "w-6", "source_type": "finance_review", "title": "Spendenquittungen Juli",
       "status": "open", "updated_at": "2026-08-12T11:30:00+02:00", "route": "finance"}
    ]})");
}

Json status_report() {
  return Json::parse(R"({
    "generated_at": "2026-08-15T18:05:12+00:00",
    "members": {"active": 318, "applications": 4, "resigned_this_year": 9},
    "workflows": {"open": 4, "in_progress": 2, "todos_active": 11, "todos_overdue": 2},
    "documents": {"total": 512, "awaiting_signature": 3},
    "operations": {"upcoming": 5, "volunteers": 42},
    "partnerships": {"active": 6, "open_requests": 2},
    "animal_welfare": {"animals_in_care": 27, "open_cases": 8},
    "attention": [{"label": "Überfällige Aufgaben", "count": 2},
                  {"label": "Protokolle in Freigabe", "count": 1}]})");
}

}  // namespace

namespace workflow_records {

// Unlike the two functions above, those in this namespace have external linkage, so other test
// sources can declare and use them; a changed record may affect more than this script. Resolution
// r-1 points to meeting m-3 through meeting_id and falls on the same evening, while r-2 has no
// meeting and an empty responsible. Only m-1 has an agenda and invitees, and its second invitee
// has no role.
Json governance() {
  return Json::parse(R"({
    "summary": {"total": 3, "draft": 1, "review": 1, "approved": 1},
    "meetings": [
      {"id": "m-1", "title": "Vorstandssitzung August", "type": "board",
       "type_label": "Vorstandssitzung", "starts_at": "2026-08-20T19:00:00+02:00",
       "location": "Vereinsheim, Lindenstraße 4", "status": "invited",
       "agenda": [{"title": "Finanzen"}, {"title": "Pflegestellen"}],
       "invitees": [{"name": "Anna Berger", "role": "Vorsitz"}, {"name": "Max Muster"}]},
      {"id": "m-2", "title": "Mitgliederversammlung 2026", "type": "members",
       "type_label": "Mitgliederversammlung", "starts_at": "2026-10-03T15:00:00+02:00",
       "location": "", "status": "draft"},
      {"id": "m-3", "title": "Teamsitzung Katzenhaus", "type": "team",
       "type_label": "Teamsitzung", "starts_at": "2026-07-30T18:00:00+02:00",
       "location": "Videokonferenz", "status": "review"}
    ],
    "resolutions": [
      {"id": "r-1", "meeting_id": "m-3", "title": "Futterbudget für das Katzenhaus erhöhen",
       "votes": {"yes": 7, "no": 1, "abstain": 0}, "responsible": "Kassenwart",
       "status": "valid", "decided_at": "2026-07-30T19:40:00+02:00"},
      {"id": "r-2", "title": "Satzungsänderung § 4", "votes": {"yes": 31, "no": 2, "abstain": 4},
       "responsible": "", "status": "superseded", "decided_at": "2025-10-04T16:10:00+02:00"}
    ]})");
}

// The four items are the four active to-dos, and t-3 and t-4 are the two without an assignee. The
// twelve completed ones exist only as a number. The due dates cover three forms: a calendar day in
// t-1 and t-2, none at all in t-3, and the week 2026-W35 in t-4, which cannot be read as year,
// month and day.
Json todos() {
  return Json::parse(R"({
    "summary": {"active": 4, "overdue": 1, "unassigned": 2, "completed": 12},
    "areas": [{"id": "animals", "label": "Tierpflege"}, {"id": "finance", "label": "Finanzen"},
              {"id": "events", "label": "Veranstaltungen"}],
    "items": [
      {"id": "t-1", "area": "animals", "area_label": "Tierpflege",
       "title": "Futterspende beim Markt abholen", "status": "open", "priority": "high",
       "due_date": "2026-08-20", "assignee": {"name": "Max Muster"},
       "updated_at": "2026-08-15T10:15:00+02:00", "route": "campaigns"},
      {"id": "t-2", "area": "finance", "area_label": "Finanzen",
       "title": "Kassenprüfung vorbereiten", "status": "in_progress", "priority": "urgent",
       "due_date": "2026-08-12", "assignee": {"name": "Lea Sommer"},
       "updated_at": "2026-08-14T18:40:00+02:00"},
      {"id": "t-3", "area": "events", "area_label": "Veranstaltungen",
       "title": "Flyer für das Sommerfest drucken", "status": "open", "priority": "normal",
       "updated_at": "2026-08-13T09:00:00+02:00"},
      {"id": "t-4", "area": "animals", "area_label": "Tierpflege",
       "title": "Tierarzttermin für Luna vereinbaren", "status": "open", "priority": "low",
       "due_date": "2026-W35", "updated_at": "2026-08-12T16:20:00+02:00"}
    ]})");
}

// All three entries fall on 2026-08-20 but are not in order of time: 19:00 comes first, then
// 09:30, then a bare date with neither time nor location. Entry c-1 has the title, start and place
// of meeting m-1 in governance(), without sharing its id, so an edit to one needs the same edit in
// the other.
Json calendar() {
  return Json::parse(R"({
    "items": [
      {"id": "c-1", "title": "Vorstandssitzung August", "kind": "meeting", "kind_label": "Sitzung",
       "starts_at": "2026-08-20T19:00:00+02:00", "location": "Vereinsheim, Lindenstraße 4",
       "source_type": "meeting"},
      {"id": "c-2", "title": "Infostand auf dem Wochenmarkt", "kind": "action",
       "kind_label": "Aktion", "starts_at": "2026-08-20T09:30:00+02:00", "location": "Marktplatz",
       "source_type": "manual"},
      {"id": "c-3", "title": "Frist: Spendenbericht an das Finanzamt", "kind": "finance",
       "kind_label": "Finanzfrist", "starts_at": "2026-08-20", "source_type": "finance"}
    ]})");
}

// The operations and the partnerships as the server sends them to a planner; a member without
// planning rights gets the same without contact data and with only his own assignment.
Json operations(bool can_manage) {
  // Members carry their id as the number 7, volunteers the same value as the text "7", so matching
  // the two lists needs a conversion. Event e-2 has no ends_at and an empty location, and e-3 has
  // empty lists of shifts and assignments.
  Json answer = Json::parse(R"({
    "summary": {"upcoming": 3, "assignments": 9},
    "public_base_url": "https://verein.example",
    "members": [{"id": 7, "display_name": "Max Muster"}, {"id": 9, "display_name": "Lea Sommer"}],
    "events": [
      {"id": "e-1", "title": "Sommerfest im Tierheim", "type": "event", "status": "open",
       "starts_at": "2026-08-22T14:00:00+02:00", "ends_at": "2026-08-22T20:00:00+02:00",
       "location": "Tierheim Nord", "checkin_token": "tok-42",
       "shifts": [{"id": "s-1", "title": "Aufbau"}, {"id": "s-2", "title": "Kuchenstand"}],
       "assignments": [{"id": "a-1"}, {"id": "a-2"}, {"id": "a-3"}]},
      {"id": "e-2", "title": "Schulung Erste Hilfe am Tier", "type": "training",
       "status": "planned", "starts_at": "2026-09-05T10:00:00+02:00", "location": "",
       "shifts": [{"id": "s-3", "title": "Teilnahme"}], "assignments": [{"id": "a-4"}]},
      {"id": "e-3", "title": "Infostand Wochenmarkt", "type": "campaign", "status": "draft",
       "starts_at": "2026-09-12T08:00:00+02:00", "location": "Marktplatz",
       "shifts": [], "assignments": []}
    ],
    "volunteers": [
      {"user_id": "7", "display_name": "Max Muster", "skills": ["Erste Hilfe", "Fahren"],
       "preferred_areas": ["Katzenhaus"], "trainings": ["Tierschutzrecht"],
       "availability": {"Sa": "10-14 Uhr", "So": "ganztags"}},
      {"user_id": "9", "display_name": "Lea Sommer", "skills": ["Fotografie"],
       "preferred_areas": ["Öffentlichkeitsarbeit", "Veranstaltungen"], "trainings": [],
       "availability": {"Mi": "ab 18 Uhr"}}
    ]})");
  // The parsed text has no can_manage key; this assignment adds it. It is the sole difference
  // between the two answers, as the lists stay the same for either value.
  answer["can_manage"] = can_manage;
  return answer;
}

// Builds the planner's answer first and then blanks the contact data if can_manage is false, so
// both variants share one set of records.
Json partnerships(bool can_manage) {
  // Missing and empty values both occur: o-2 has responsible_name, follow_up_at and email as empty
  // texts, whereas o-3 lacks these keys altogether. Request q-2 is tied to o-2 by organization_id;
  // q-1 names an organization that is not in the list.
  Json answer = Json::parse(R"({
    "summary": {"active_cooperations": 4, "open_requests": 2, "follow_ups": 1},
    "organizations": [
      {"id": "o-1", "name": "Tierarztpraxis Dr. Lindner", "type": "Kooperationspartner",
       "status": "active", "responsible_name": "Anna Berger", "follow_up_at": "2026-09-01",
       "email": "praxis@lindner.example"},
      {"id": "o-2", "name": "Futterhaus Am Markt", "type": "Sponsor", "status": "negotiating",
       "responsible_name": "", "follow_up_at": "", "email": ""},
      {"id": "o-3", "name": "Grundschule Lindenstraße", "type": "Bildung", "status": "new"}
    ],
    "requests": [
      {"id": "q-1", "created_at": "2026-08-14T09:12:00+02:00", "organization": "Kita Sonnenschein",
       "subject": "Besuch im Tierheim mit der Vorschulgruppe", "source": "email", "status": "new"},
      {"id": "q-2", "created_at": "2026-08-10T16:40:00+02:00", "organization": "Futterhaus Am Markt",
       "subject": "Spendenaktion im Herbst", "source": "studio", "status": "contacted",
       "organization_id": "o-2", "responsible_name": "Max Muster"}
    ]})");
  answer["can_manage"] = can_manage;
  if (!can_manage) {
    // The loop needs the reference: with a copy, the changes would be lost and the answer would
    // keep its contact data.
    for (Json& organization : answer["organizations"]) {
      organization["email"] = "";
      // The flag tells a withheld address from one that was never there. Organization o-2 has an
      // empty email for a planner too, so the empty text alone would not show the difference.
      organization["contact_data_redacted"] = true;
    }
  }
  return answer;
}

}  // namespace workflow_records

// Call this before the page under test sends its first request, since the answers are built and
// registered here. The paths must match those the dashboard and its panels ask for, one for each
// of the seven loads.
void script_workflow_centre(kd::test::FakeServer& server) {
  server.on("GET", "/v1/workflows", FakeResponse::json(200, queue()));
  server.on("GET", "/v1/governance/meetings",
            FakeResponse::json(200, workflow_records::governance()));
  server.on("GET", "/v1/association/status-report", FakeResponse::json(200, status_report()));
  server.on("GET", "/v1/workflows/todos", FakeResponse::json(200, workflow_records::todos()));
  server.on("GET", "/v1/calendar", FakeResponse::json(200, workflow_records::calendar()));
  // Both workspaces are scripted with can_manage set to true, so the partnerships keep their email
  // texts. A test of the restricted view has to register the variant built with false itself.
  server.on("GET", "/v1/operations/workspace",
            FakeResponse::json(200, workflow_records::operations(true)));
  server.on("GET", "/v1/partnerships/workspace",
            FakeResponse::json(200, workflow_records::partnerships(true)));
}

}  // namespace kd::studio::test
