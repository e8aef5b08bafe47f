// The association's casework as a board member sees it.

#include "../association_answers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::test {

using kd::test::FakeResponse;
using kit::Json;

namespace {

// The summary is written by hand and has to follow the lists: h-1 has 3 - 1 = 2 places free, h-2
// has 2 - 2 = 0 and h-3 has 2 - 0 = 2, which makes the free_capacity of 4. The homes thus cover a
// partly used, a full and an empty one. ap-2 has no contact, so the page has to cope with an
// applicant without a name. The animals a-1 and a-5 are Luna and Kalle of animal_workspace(), so
// their ids have to change in both places.
Json foster_workspace() {
  return Json{
      {"summary", {{"homes", 3}, {"free_capacity", 4}, {"open_applicants", 2}}},
      {"legal_disclaimer",
       "Die Vertragsvorlagen sind Arbeitshilfen und ersetzen keine Rechtsberatung. Jede "
       "Vermittlung wird vor der Übergabe fachlich und rechtlich geprüft."},
      {"foster_homes", Json::array({{{"id", "h-1"},
                                     {"user_id", "3"},
                                     {"display_name", "Familie Berger (Nord)"},
                                     {"occupied", 1},
                                     {"capacity", 3}},
                                    {{"id", "h-2"},
                                     {"user_id", "8"},
                                     {"display_name", "WG Südstadt"},
                                     {"occupied", 2},
                                     {"capacity", 2}},
                                    {{"id", "h-3"},
                                     {"user_id", "7"},
                                     {"display_name", "Max Muster"},
                                     {"occupied", 0},
                                     {"capacity", 2}}})},
      {"placements", Json::array({{{"id", "pl-1"},
                                   {"placement_number", "PS-2026-001"},
                                   {"animal_id", "a-1"},
                                   {"status", "active"}}})},
      {"applicants",
       Json::array({{{"id", "ap-1"},
                     {"applicant_number", "IN-2026-004"},
                     {"contact", {{"name", "Jana Roth"}}},
                     {"status", "review"}},
                    {{"id", "ap-2"}, {"applicant_number", "IN-2026-005"}, {"status", "new"}}})},
      {"adoptions", Json::array({{{"id", "ad-1"},
                                  {"adoption_number", "VM-2026-002"},
                                  {"animal_id", "a-5"},
                                  {"status", "contract_pending"}}})},
      {"templates",
       Json::array({{{"title", "Schutzvertrag Katze"}}, {{"title", "Schutzvertrag Hund"}}})},
  };
}

// Here the summary stands on its own and is not a count of the lists: it gives 2 active projects
// and 2 of 3 metrics verified, while the lists hold one active and one planned project, and one
// verified metric out of two. An active count of 2 on the page therefore comes from the summary.
// p-2 has no dates, budget or metrics, as both metrics point to p-1. budget_cents counts
// hundredths, so 1250000 is 12500.00. Metric values are strings, "42" and not 42.
Json impact_projects() {
  return Json{
      {"summary", {{"projects_active", 2}, {"metrics_verified", 2}, {"metrics_total", 3}}},
      {"projects",
       Json::array(
           {{{"id", "p-1"},
             {"title", "Kastrationsaktion Südstadt"},
             {"status", "active"},
             {"responsible", "Anna Keller"},
             {"goal",
              "Die Zahl der freilebenden Katzen im Stadtteil durch Kastration und Versorgung "
              "nachhaltig senken."},
             {"starts_on", "2026-02-01"},
             {"ends_on", "2026-11-30"},
             {"budget_cents", 1250000}},
            {{"id", "p-2"},
             {"title", "Igelstation Winterquartier"},
             {"status", "planned"},
             {"responsible", "Ben Otto"},
             {"goal", "Untergewichtige Igel sicher über den Winter bringen."}}})},
      {"metrics", Json::array({{{"project_id", "p-1"},
                                {"name", "Kastrationen"},
                                {"value", "42"},
                                {"unit", "Katzen"},
                                {"period", "Februar–April 2026"},
                                {"source", "Tierarztrechnungen & Fangprotokolle"},
                                {"responsible", "Anna Keller"},
                                {"verified", true}},
                               {{"project_id", "p-1"},
                                {"name", "Betreute Futterstellen"},
                                {"value", "7"},
                                {"unit", "Orte"},
                                {"period", "April 2026"},
                                {"source", "Begehung"},
                                {"responsible", "Ben Otto"},
                                {"verified", false}}})},
  };
}

// The situation repeats figures of the other records and has to change with them: the 2 open
// rescues are m-1 and m-2 of missions(), since m-3 is completed; the 4 available places are the
// free_capacity of foster_workspace(); the open cases and active projects match the summaries of
// animal_workspace() and impact_projects(). The handoff has an empty target_user_id and goes to a
// role instead. Its id h-1 is also that of a foster home, so an id is unique only within its own
// list.
Json operations_center() {
  return Json{
      {"situation",
       {{"rescues", {{"open", 2}}},
        {"foster", {{"available", 4}}},
        {"cases", {{"open", 2}}},
        {"projects", {{"projects_active", 2}}},
        {"privacy", "Das Lagebild zeigt nur Zusammenfassungen, keine Fundorte und Kontaktdaten."}}},
      {"alarms", Json::array({{{"id", "al-1"},
                               {"level", "critical"},
                               {"title", "Quarantäne Station 2 bis Freitag"},
                               {"status", "open"}},
                              {{"id", "al-2"},
                               {"level", "info"},
                               {"title", "Futterspende eingetroffen"},
                               {"status", "acknowledged"}}})},
      {"handoffs", Json::array({{{"id", "h-1"},
                                 {"summary", "Luna zum Nachsorgetermin bringen"},
                                 {"target_user_id", ""},
                                 {"target_role", "moderator"},
                                 {"status", "open"}}})},
      {"completion_reports", Json::array({{{"references", {{"case", "F-2026-0007"}}},
                                           {"outcome", "Katze an Pflegestelle übergeben"}}})},
  };
}

}  // namespace

namespace casework_records {

// Five animals and two cases, as the summary says. Each animal has a different status, and Luna
// has the fullest record: her 3 media, 1 document and 2 medical records are different counts, so a
// mix-up would show. a-3 has medical_data_redacted in place of medical records. c-1 has a history
// from oldest to newest, its first entry with an empty detail, while c-2 has no history at all.
// The picture test hands the first animal to CaseDialog, so Luna has to stay at index 0.
Json animal_workspace() {
  return Json{
      {"summary", {{"animals_total", 5}, {"open_cases", 2}}},
      {"animals",
       Json::array(
           {{{"id", "a-1"},
             {"name", "Luna"},
             {"species", "Katze"},
             {"status", "in_care"},
             {"chip_number", "276098100001234"},
             {"location", "Pflegestelle Nord (Familie Berger)"},
             {"description",
              "Scheue Kätzin, etwa drei Jahre alt, im März am Bahndamm gefunden. Frisst gut, "
              "braucht noch Zeit, bis sie Menschen vertraut.\nVerträgt sich mit anderen Katzen."},
             {"media_ids", {"m-1", "m-2", "m-3"}},
             {"document_ids", {"d-1"}},
             {"medical_records",
              Json::array({{{"summary", "Impfung"}}, {{"summary", "Kastration"}}})}},
            {{"id", "a-2"}, {"name", "Bruno"}, {"species", "Hund"}, {"status", "adoptable"}},
            {{"id", "a-3"},
             {"name", "Mimi"},
             {"species", "Kaninchen"},
             {"status", "new"},
             {"medical_data_redacted", true}},
            {{"id", "a-4"}, {"name", "Frieda"}, {"species", "Igel"}, {"status", "released"}},
            {{"id", "a-5"}, {"name", "Kalle"}, {"species", "Katze"}, {"status", "adopted"}}})},
      {"cases",
       Json::array(
           {{{"id", "c-1"},
             {"case_number", "F-2026-0007"},
             {"title", "Katze am Bahnhof"},
             {"type", "found"},
             {"status", "in_progress"},
             {"urgency", "hoch"},
             {"location", "Bahnhof Süd, Gleis 3"},
             {"description", "Gemeldet von Frau K. über das Notfalltelefon."},
             {"history", Json::array({{{"at", "2026-04-02T08:15:42+00:00"},
                                       {"actor", "anna"},
                                       {"action", "case.created"},
                                       {"detail", ""}},
                                      {{"at", "2026-04-03T17:05:00+00:00"},
                                       {"actor", "ben"},
                                       {"action", "case.event"},
                                       {"detail", "Tierarzt informiert, Termin morgen 9 Uhr."}}})}},
            {{"id", "c-2"},
             {"case_number", "H-2026-0012"},
             {"title", "Futterhilfe Familie S."},
             {"type", "help"},
             {"status", "waiting"}}})},
  };
}

// A bare array without a summary, since it is the starting stock of a ScriptedRescueWorkspace and
// not a whole answer. m-1 is the full record: one of three checklist steps done, two timeline
// entries in order of time, and a meeting_point kept apart from the sensitive_location. m-2 and
// m-3 have neither of these places and no summary, and their checklist and timeline are empty
// arrays rather than absent. The revisions 3, 1 and 5 all differ and don't follow the order of the
// list.
Json missions() {
  return Json::array({
      {{"id", "m-1"},
       {"rescue_number", "R-2026-003"},
       {"title", "Katzen im Hinterhof"},
       {"status", "en_route"},
       {"urgency", "akut"},
       {"summary", "Mutterkatze mit drei Jungen hinter dem Kellerfenster, Nachbarin füttert."},
       {"revision", 3},
       {"meeting_point", {{"summary", "Parkplatz Lindenstraße"}}},
       {"sensitive_location", {{"summary", "Hinterhof Lindenstraße 12, Kellerfenster links"}}},
       {"checklist",
        Json::array({{{"id", "p-1"}, {"title", "Transportbox"}, {"done", true}},
                     {{"id", "p-2"}, {"title", "Handschuhe"}, {"done", false}},
                     {{"id", "p-3"}, {"title", "Futter und Decke"}, {"done", false}}})},
       {"timeline",
        Json::array({{{"at", "2026-05-01T08:00:00+00:00"},
                      {"actor", "anna"},
                      {"action", "rescue.created"},
                      {"detail", ""}},
                     {{"at", "2026-05-01T08:30:00+00:00"},
                      {"actor", "ben"},
                      {"action", "rescue.note"},
                      {"detail", "Futterstelle gefunden, Katze zeigt sich abends."}}})}},
      {{"id", "m-2"},
       {"rescue_number", "R-2026-002"},
       {"title", "Schwan mit Angelschnur"},
       {"status", "alerted"},
       {"urgency", "hoch"},
       {"revision", 1},
       {"checklist", Json::array()},
       {"timeline", Json::array()}},
      {{"id", "m-3"},
       {"rescue_number", "R-2026-001"},
       {"title", "Hund an der Autobahn"},
       {"status", "completed"},
       {"urgency", "normal"},
       {"revision", 5},
       {"checklist", Json::array()},
       {"timeline", Json::array()}},
  });
}

}  // namespace casework_records

// Sets the answers for four of the five panels. Rescue planning is not among them, because the
// picture test lets its ScriptedRescueWorkspace serve the missions. Call it before the window
// switches to the campaigns page, as the first loads start there. The records are built anew at
// each call, so the server of a second round gets the same data, whatever happened in the first.
// The animal and foster panels both read /v1/animal-cases, so one route feeds two panels.
void script_casework(kd::test::FakeServer& server) {
  server.on("GET", "/v1/animal-cases",
            FakeResponse::json(200, casework_records::animal_workspace()));
  server.on("GET", "/v1/foster-adoption", FakeResponse::json(200, foster_workspace()));
  server.on("GET", "/v1/impact-projects", FakeResponse::json(200, impact_projects()));
  server.on("GET", "/v1/operations-center", FakeResponse::json(200, operations_center()));
}

}  // namespace kd::studio::test
