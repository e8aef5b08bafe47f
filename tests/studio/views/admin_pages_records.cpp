// What the association's server answers for the administration pages.

#include "association_answers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::test {

using kd::test::FakeResponse;
using kit::Json;

namespace {

// Used wherever the reliability and release answers need a fingerprint. At 64 characters it also
// shows how the tables cope with a long cell.
const std::string kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Builds the gate object that the release, reliability and security answers share. "ready" is
// passed in and not worked out from the checks, so the caller must keep the two in agreement: the
// three gates below are not ready, and each has at least one failed check.
Json gate(bool ready, std::vector<std::pair<bool, const char*>> checks) {
  Json list = Json::array();
  // The order of the pairs is kept, and it is the order in which the checks are listed.
  for (const auto& [ok, label] : checks) list.push_back({{"ok", ok}, {"label", label}});
  return {{"ready", ready}, {"checks", list}};
}

Json reliability_workspace() {
  Json metrics = Json::array();
  // Six samples, from hour 8 to hour 13, with values that move steadily. Free disk space falls
  // from 32 to 27 percent, the data grows by 1 MiB an hour on top of 1 GiB (1082130432 bytes at
  // hour 8), and the first load value rises from 0.50 to 0.55. Dividing by 100.0 keeps the
  // fraction that an integer division would drop.
  for (int hour = 8; hour <= 13; ++hour) {
    metrics.push_back({{"captured_at", "2026-03-05T" + std::to_string(hour) + ":00:00+00:00"},
                       {"disk_free_percent", 40 - hour},
                       {"data_bytes", 1073741824 + hour * 1048576},
                       {"load_average", {0.42 + hour / 100.0, 0.38, 0.3}}});
  }
  // The records agree with the gate. The backup is from the same day as the newest entries, so its
  // check passes, while the restore drill of 20 November lies 105 days before 5 March and fails
  // the limit of 90 days. Change the dates together with the checks. The backup run holds both
  // true and false values, so both forms appear in one row.
  return {
      {"gate", gate(false, {{true, "Verschlüsseltes Backup < 24 h"},
                            {false, "Restore-Übung < 90 Tage"},
                            {true, "Keine offenen Konflikte"}})},
      {"metrics", metrics},
      {"backup_runs", Json::array({{{"recorded_at", "2026-03-05T03:00:00+00:00"},
                                    {"status", "completed"},
                                    {"bytes", 734003200},
                                    {"encrypted", true},
                                    {"external_copy", true},
                                    {"verified", false},
                                    {"evidence_fingerprint", kSha}}})},
      {"restore_drills", Json::array({{{"recorded_at", "2025-11-20T18:00:00+00:00"},
                                       {"status", "completed"},
                                       {"backup_id", "bk-2025-11-20"},
                                       {"isolated", true},
                                       {"rto_seconds", 1860},
                                       {"records_verified", 48211}}})},
      {"jobs", Json::array({{{"created_at", "2026-03-05T14:00:00+00:00"},
                             {"kind", "export"},
                             {"state", "failed"},
                             {"attempts", 3},
                             {"created_by", "system"},
                             {"last_error", "Zeitüberschreitung beim Hoster"}}})},
      {"circuits", Json::array({{{"name", "discord"},
                                 {"state", "closed"},
                                 {"failures", 0},
                                 {"last_success_at", "2026-03-05T14:06:00+00:00"}}})},
      {"lts_checks", Json::array({{{"name", "api_contract"},
                                   {"passed", true},
                                   {"evidence_fingerprint", kSha},
                                   {"recorded_at", "2026-02-28T10:00:00+00:00"}}})},
  };
}

Json security_workspace() {
  // The parts come in different shapes on purpose of their content: requests, secrets and
  // recertifications are lists, retention is an object keyed by the kind of data, and the audit
  // chain is a single object. The secret inventory carries only names, a configured flag and a
  // hint, with one entry set and one not. The valid audit chain matches the first gate check,
  // which passes.
  return {
      {"gate", gate(false, {{true, "Audit-Kette gültig"},
                            {true, "Keine Geheimnisse sichtbar"},
                            {false, "Externe Prüfung ausstehend"}})},
      {"privacy_requests", Json::array({{{"created_at", "2026-03-04T11:20:00+00:00"},
                                         {"type", "access"},
                                         {"subject", "Erika Mustermann"},
                                         {"status", "open"},
                                         {"created_by", "max"}}})},
      {"retention",
       {{"members", {{"days", 3650}, {"legal_basis", "§ 147 AO, Satzung § 4"}}},
        {"chat", {{"days", 365}, {"legal_basis", "Berechtigtes Interesse"}}}}},
      {"secret_inventory",
       Json::array(
           {{{"name", "SMTP_PASSWORD"}, {"configured", true}, {"hint", "gesetzt"}},
            {{"name", "DISCORD_TOKEN"}, {"configured", false}, {"hint", "fehlt in .env"}}})},
      {"recertifications", Json::array({{{"name", "Q1 2026"},
                                         {"due_date", "2026-03-31"},
                                         {"status", "open"},
                                         {"subjects", {"anna", "ben"}},
                                         {"created_at", "2026-01-02T09:00:00+00:00"}}})},
      {"audit_chain", {{"valid", true}, {"entries", 18422}, {"sealed", true}}},
  };
}

Json analytics_workspace() {
  // The three figures cover the forms a goal can take. The first has a goal and a progress that
  // fits it: 318 of 350 is 90.86 percent, and its drill-down adds up to the same 318 (121 + 197).
  // The second has null for both and an empty drill-down. The third has a progress of 0 and no
  // drill-down key at all. The first must keep its drill-down rows, because the picture tests
  // select row 0.
  return {
      {"generated_at", "2026-03-05T14:07:31+00:00"},
      {"source_fingerprint", "9f86d081884c7d65"},
      {"metrics",
       Json::array({{{"label", "Aktive Mitglieder"},
                     {"value", 318},
                     {"goal", {{"value", 350}}},
                     {"goal_progress", 90.86},
                     {"source", "membership"},
                     {"formula", "count(status = active)"},
                     {"drilldown", Json::array({{{"bereich", "Hunde"}, {"anzahl", 121}},
                                                {{"bereich", "Katzen"}, {"anzahl", 197}}})}},
                    {{"label", "Spenden diesen Monat (€)"},
                     {"value", 2480.5},
                     {"goal", nullptr},
                     {"goal_progress", nullptr},
                     {"source", "finance"},
                     {"formula", "sum(donations.month)"},
                     {"drilldown", Json::array()}},
                    {{"label", "Vermittlungsquote (%)"},
                     {"value", 12.0},
                     {"goal", {{"value", 15}}},
                     {"goal_progress", 0},
                     {"source", "adoption"},
                     {"formula", "adopted / intake * 100"}}})},
      {"exports", Json::array({{{"created_at", "2026-03-01T08:00:00+00:00"},
                                {"created_by", "max"},
                                {"source_fingerprint", "1b2c3d4e"},
                                {"id", "rep-2026-03"}}})},
  };
}

Json automation_workspace() {
  // The workflows show two states: wf-1 is active in version 2 while version 3 already exists, and
  // wf-2 is a draft whose active version is null. The run and the audit entry refer to wf-1 by its
  // id, and the run's version 2 is the active one, so ids and versions have to be changed
  // together.
  return {{"templates", Json::array({{{"id", "tpl-aufnahme"}, {"name", "Mitgliedsantrag prüfen"}},
                                     {{"id", "tpl-spende"}, {"name", "Spende bedanken"}}})},
          {"workflows", Json::array({{{"id", "wf-1"},
                                      {"name", "Mitgliedsantrag prüfen"},
                                      {"status", "active"},
                                      {"latest_version", 3},
                                      {"active_version", 2},
                                      {"updated_at", "2026-03-05T10:00:00+00:00"}},
                                     {{"id", "wf-2"},
                                      {"name", "Spende bedanken"},
                                      {"status", "draft"},
                                      {"latest_version", 1},
                                      {"active_version", nullptr},
                                      {"updated_at", "2026-03-04T17:30:00+00:00"}}})},
          {"recent_runs", Json::array({{{"workflow_id", "wf-1"},
                                        {"event", "member.application.received"},
                                        {"status", "completed"},
                                        {"version", 2},
                                        {"created_at", "2026-03-05T10:05:00+00:00"}}})},
          {"audit", Json::array({{{"at", "2026-03-05T09:00:00+00:00"},
                                  {"actor", "max"},
                                  {"action", "workflow.activate"},
                                  {"entity_id", "wf-1"}}})}};
}

Json escalation_workspace() {
  // Escalations are answered on a path of their own, apart from the automation answer. The
  // recipients are a list of two names, so the cell has to show more than one value.
  return {{"events", Json::array({{{"title", "Frist für Antrag überschritten"},
                                   {"priority", "high"},
                                   {"status", "open"},
                                   {"recipients", {"anna", "ben"}},
                                   {"created_at", "2026-03-05T11:00:00+00:00"}}})}};
}

Json integration_workspace() {
  // A value that is not there comes in two forms: the expiry is an empty string and the last use
  // is null. Scopes and events are lists, one with two entries and one with a single entry. The
  // webhook's host ends in .invalid, a name reserved never to resolve, so nothing could be
  // delivered to it. The log entry's actor repeats the account name.
  return {{"accounts", Json::array({{{"name", "Tierheim-Kasse"},
                                     {"scopes", {"status.read", "events.write"}},
                                     {"token_hint", "…yB6nC3"},
                                     {"expires_at", ""},
                                     {"rate_limit_per_minute", 60},
                                     {"last_used_at", nullptr}}})},
          {"webhooks", Json::array({{{"name", "Testempfänger"},
                                     {"url", "https://sandbox.kavodrell.invalid/webhook"},
                                     {"events", {"integration.test"}},
                                     {"sandbox", true},
                                     {"active", true}}})},
          {"logs", Json::array({{{"at", "2026-03-05T09:12:00+00:00"},
                                 {"integration_id", "acc-1"},
                                 {"action", "request"},
                                 {"result", "ok"},
                                 {"actor", "Tierheim-Kasse"}}})},
          {"documentation", {{"base_path", "/v1/integration"}, {"auth", "Bearer"}}}};
}

Json audit_entries() {
  Json entries = Json::array();
  // The index below is taken modulo 4, so the number of actions and that 4 must change together.
  const char* actions[] = {"studio.navigation.open", "member.update", "finance.booking.create",
                           "auth.login"};
  // Twelve entries, oldest first, varied by the remainder of i. The minutes run from 10 to 21, so
  // they have two digits without padding. User and role follow the same condition, which makes
  // "anna" a moderator throughout (i = 0, 3, 6, 9). Results fail at i = 4 and 9. The detail
  // "module=finance" falls on the same entries as the first action (i = 0, 4, 8); the others get
  // an id such as 101 for i = 1.
  for (int i = 0; i < 12; ++i) {
    entries.push_back(
        {{"timestamp", "2026-03-05T14:" + std::to_string(10 + i) + ":31.123456+00:00"},
         {"username", i % 3 == 0 ? "anna" : "max"},
         {"role", i % 3 == 0 ? "moderator" : "admin"},
         {"action", actions[i % 4]},
         {"result", i % 5 == 4 ? "failed" : "completed"},
         {"detail", i % 4 == 0 ? "module=finance" : "id=" + std::to_string(100 + i)}});
  }
  return {{"entries", entries}};
}

}  // namespace

namespace admin_records {

// Kept outside the unnamed namespace because the picture tests also call it, to fill the
// distribution dialog from the same record the page shows. They read "distribution_config" from
// the result, so that key has to stay.
Json release_workspace() {
  // The open gate checks have their counterparts in the records: the board's acceptance is false,
  // and exactly one blocker is unresolved. The board entry also leaves out who decided and when,
  // so those cells have no key to read. The device has 10.1.3 installed and 10.2.0 as its target,
  // the version of the published package, which fits its pending update. The channel ids are
  // strings, not numbers.
  return {
      {"gate", gate(false, {{true, "Versionen gemeldet"},
                            {true, "RC-Prüfungen bestanden"},
                            {false, "Rollenabnahme Vorstand offen"},
                            {false, "1 Blocker offen"},
                            {true, "Handbücher hinterlegt"}})},
      {"components", Json::array({{{"name", "studio"},
                                   {"version", "10.2.0"},
                                   {"channel", "stable"},
                                   {"reported_at", "2026-03-05T14:07:31+00:00"}},
                                  {{"name", "core-bot"},
                                   {"version", "10.2.0"},
                                   {"channel", "stable"},
                                   {"reported_at", "2026-03-05T14:05:12+00:00"}},
                                  {{"name", "mobile"},
                                   {"version", "3.4.1"},
                                   {"channel", "preview"},
                                   {"reported_at", "2026-03-04T09:30:00+00:00"}}})},
      {"acceptances", Json::array({{{"role", "admin"},
                                    {"accepted", true},
                                    {"decided_by", "max"},
                                    {"decided_at", "2026-03-03T10:00:00+00:00"}},
                                   {{"role", "board"}, {"accepted", false}}})},
      {"review_checks", Json::array({{{"name", "migration"},
                                      {"passed", true},
                                      {"evidence_fingerprint", kSha},
                                      {"recorded_at", "2026-03-02T16:00:00+00:00"}}})},
      {"blockers", Json::array({{{"title", "Restore-Übung Februar"},
                                 {"resolved", false},
                                 {"note", "Termin mit Hoster"},
                                 {"updated_at", "2026-03-01T12:00:00+00:00"}}})},
      {"handbooks",
       Json::array({{{"name", "Betriebshandbuch"}, {"bytes", 482113}, {"sha256", kSha}}})},
      {"packages", Json::array({{{"version", "10.2.0"},
                                 {"artifact", "kavodrell-10.2.0.zip"},
                                 {"channel", "stable"},
                                 {"state", "published"},
                                 {"bytes", 91827364},
                                 {"sha256", kSha}}})},
      {"devices", Json::array({{{"name", "Vereinslaptop"},
                                {"platform", "Windows"},
                                {"installed_version", "10.1.3"},
                                {"target_version", "10.2.0"},
                                {"channel", "stable"},
                                {"status", "update_pending"}}})},
      {"distribution_config",
       {{"enabled", true},
        {"allowed_channel_ids", {"1122334455667788"}},
        {"downloads_url", "https://downloads.kavodrell.de"},
        {"install_embed", {{"title", "KavoDrell installieren"}}},
        {"programs", Json::array({{{"id", "kasse"},
                                   {"name", "Tierheim-Kasse"},
                                   {"platform", "Windows"},
                                   {"version", "2.1.0"}}})}}},
      {"diagnostics", {{"version", "10.2.0"}}},
  };
}

}  // namespace admin_records

// Registers the answers on the caller's server with on(), not as a queue, because the picture
// tests open each page once per theme and both loads need the same data. The answers are built
// once, during this call. Paths not listed here are left to whatever the caller scripts, such as a
// fallback.
void script_admin_pages(kd::test::FakeServer& server) {
  server.on("GET", "/v1/release-center",
            FakeResponse::json(200, admin_records::release_workspace()));
  server.on("GET", "/v1/reliability", FakeResponse::json(200, reliability_workspace()));
  server.on("GET", "/v1/security-center", FakeResponse::json(200, security_workspace()));
  server.on("GET", "/v1/analytics", FakeResponse::json(200, analytics_workspace()));
  server.on("GET", "/v1/automation", FakeResponse::json(200, automation_workspace()));
  server.on("GET", "/v1/escalations", FakeResponse::json(200, escalation_workspace()));
  server.on("GET", "/v1/integrations", FakeResponse::json(200, integration_workspace()));
  server.on("GET", "/v1/audit", FakeResponse::json(200, audit_entries()));
}

}  // namespace kd::studio::test
