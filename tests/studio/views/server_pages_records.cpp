// What a board member's server answers for the communications, media factory, mobile, Orvane
// and member portal pages.

#include "association_answers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::test {

using kd::test::FakeResponse;
using kit::Json;

// Registers one GET route for each of the five pages, all answering 200. They are set with on()
// because the pictures test opens the pages in a new window for each theme and scripts them just
// once. The answers refer to each other: campaign mc-4 has the same title in communications and in
// the media factory, and Orvane publishes it as content:mc-4 at 09:30, the time of the event for
// run-7f3a. Change such an id or title in every answer that carries it.
void script_server_pages(kd::test::FakeServer& server) {
  // The three runs cover the ways a reference can be filled: run-7f3a names both a package and a
  // campaign, run-7f3b has a null campaign and run-7f3c a null package. Ids that are set can be
  // found in the two lists below, such as ed-13 under "Winterhilfe". The event counts two reached
  // targets, matching the two destinations of run-7f3a, and the retry entry belongs to the
  // partially failed run and its only destination. The cache time is a bare number beside the
  // lists: 900 seconds, or 15 minutes.
  server.on(
      "GET", "/v1/communications",
      FakeResponse::json(
          200,
          {{"runs", Json::array({{{"id", "run-7f3a"},
                                  {"title", "Sommerfest 2026"},
                                  {"status", "published"},
                                  {"destinations", {"social", "orvane"}},
                                  {"editorial_package_id", "ed-12"},
                                  {"media_campaign_id", "mc-4"}},
                                 {{"id", "run-7f3b"},
                                  {"title", "Spendenaufruf Winterhütten"},
                                  {"status", "partially_failed"},
                                  {"destinations", {"social"}},
                                  {"editorial_package_id", "ed-13"},
                                  {"media_campaign_id", nullptr}},
                                 {{"id", "run-7f3c"},
                                  {"title", "Katze der Woche: Mimi"},
                                  {"status", "draft"},
                                  {"destinations", {"orvane"}},
                                  {"editorial_package_id", nullptr},
                                  {"media_campaign_id", "mc-5"}}})},
           {"editorial_packages", Json::array({{{"id", "ed-12"}, {"title", "Sommerfest-Texte"}},
                                               {{"id", "ed-13"}, {"title", "Winterhilfe"}}})},
           {"media_campaigns", Json::array({{{"id", "mc-4"}, {"title", "Sommerfest-Plakate"}},
                                            {{"id", "mc-5"}, {"title", "Mimi-Reels"}}})},
           {"connectors", Json::array({{{"name", "Instagram"},
                                        {"status", "ok"},
                                        {"checked_at", "2026-08-14T09:40:00+00:00"},
                                        {"detail", "Token gültig bis 2026-10-01"}},
                                       {{"name", "Orvane"},
                                        {"status", "degraded"},
                                        {"checked_at", "2026-08-14T09:41:00+00:00"},
                                        {"detail", "Antwortzeit 2,4 s"}}})},
           {"events", Json::array({{{"at", "2026-08-14T09:30:00+00:00"},
                                    {"kind", "run.executed"},
                                    {"run_id", "run-7f3a"},
                                    {"actor", "max"},
                                    {"detail", "2 Ziele erreicht"}}})},
           {"retry_queue", Json::array({{{"run_id", "run-7f3b"},
                                         {"destination", "social"},
                                         {"attempts", 2},
                                         {"last_error", "Facebook: Rate-Limit erreicht"}}})},
           {"social_cache_seconds", 900}}));
  // Campaign mc-4 uses both assets but only template tp-1, so tp-2 is a template without a
  // campaign. One of its assets, as-102, is still pending although the campaign itself is
  // approved. Campaign mc-5, which communications lists, is absent here, so a lookup across the
  // two answers has to cope with a miss. The templates differ in shape, 1080 by 1350 being upright
  // and 1920 by 600 wide. Unlike the other three entries, the brand is a single object and not a
  // list.
  server.on(
      "GET", "/v1/media-factory",
      FakeResponse::json(
          200,
          {{"assets",
            Json::array({{{"id", "as-101"},
                          {"title", "Luna am Gartenzaun"},
                          {"approval_status", "approved"},
                          {"rights", {{"author", "Anna Berger"}, {"license", "Vereinsfreigabe"}}},
                          {"updated_at", "2026-08-13T16:20:00+00:00"}},
                         {{"id", "as-102"},
                          {"title", "Mimi im Körbchen"},
                          {"approval_status", "pending"},
                          {"rights", {{"author", "Ben Krüger"}, {"license", "Vereinsfreigabe"}}},
                          {"updated_at", "2026-08-14T08:05:00+00:00"}}})},
           {"templates", Json::array({{{"id", "tp-1"},
                                       {"name", "Instagram Hochformat"},
                                       {"channel", "instagram"},
                                       {"width", 1080},
                                       {"height", 1350},
                                       {"format", "png"}},
                                      {{"id", "tp-2"},
                                       {"name", "Website-Banner"},
                                       {"channel", "website"},
                                       {"width", 1920},
                                       {"height", 600},
                                       {"format", "png"}}})},
           {"campaigns", Json::array({{{"id", "mc-4"},
                                       {"title", "Sommerfest-Plakate"},
                                       {"status", "approved"},
                                       {"asset_ids", {"as-101", "as-102"}},
                                       {"template_ids", {"tp-1"}}}})},
           {"brand",
            {{"name", "KavoDrell Tierschutz n.e.V."},
             {"colors", {"#1e9cff", "#20bfa9", "#f5f7fa"}},
             {"safe_area_percent", 8},
             {"guidelines",
              "Tiere stehen im Mittelpunkt; keine Bilder in Notlagen ohne Einordnung."}}}}));
  // The first device's quiet hours run past midnight: 22:00 to 07:00 is nine hours, and the start
  // is later than the end, so a plain start-before-end comparison would find no time inside them.
  // The second device has them switched off and carries neither start nor end, which a reader must
  // not take for granted. The records hold nothing but an id, here a number where the devices have
  // strings, so there is little to show of them beyond how many there are, three.
  server.on("GET", "/v1/mobile/bootstrap",
            FakeResponse::json(
                200, {{"devices",
                       Json::array({{{"id", "dev-a1"},
                                     {"name", "Annas Pixel 8"},
                                     {"platform", "android"},
                                     {"push_enabled", true},
                                     {"quiet_hours",
                                      {{"enabled", true}, {"start", "22:00"}, {"end", "07:00"}}},
                                     {"last_seen_at", "2026-08-14T08:15:00+00:00"}},
                                    {{"id", "dev-b2"},
                                     {"name", "Vereins-iPad"},
                                     {"platform", "ios"},
                                     {"push_enabled", false},
                                     {"quiet_hours", {{"enabled", false}}},
                                     {"last_seen_at", "2026-08-10T17:42:00+00:00"}}})},
                      {"records", Json::array({{{"id", 1}}, {{"id", 2}}, {{"id", 3}}})}}));
  // An item's key is its kind and source id joined by a colon: "animal" and "luna" give
  // animal:luna. Keep the three fields in step when changing one. The two items show both ends of
  // publishing: the published one has revision 3 and a time, the staged one revision 0 and a null
  // time. In the intake list in-31 has a nested payload, while in-32 has no payload field at all,
  // which is a different case from one that is null or empty.
  server.on(
      "GET", "/v1/orvane/workspace",
      FakeResponse::json(
          200, {{"items", Json::array({{{"key", "content:mc-4"},
                                        {"kind", "content"},
                                        {"source_id", "mc-4"},
                                        {"status", "published"},
                                        {"revision", 3},
                                        {"published_at", "2026-08-14T09:30:00+00:00"}},
                                       {{"key", "animal:luna"},
                                        {"kind", "animal"},
                                        {"source_id", "luna"},
                                        {"status", "staged"},
                                        {"revision", 0},
                                        {"published_at", nullptr}}})},
                {"intake", Json::array({{{"id", "in-31"},
                                         {"kind", "adoption"},
                                         {"status", "new"},
                                         {"created_at", "2026-08-13T18:20:00+00:00"},
                                         {"payload", {{"name", "Clara Weiß"}, {"tier", "Luna"}}}},
                                        {{"id", "in-32"},
                                         {"kind", "contact"},
                                         {"status", "in_progress"},
                                         {"created_at", "2026-08-12T10:00:00+00:00"}}})}}));
  // Amounts come in two forms: text with two decimals, as in "60.00", and the plain number 0 for
  // the year in which nothing was paid. A reader has to accept both. Taken together they fit the
  // status: 60.00 less 0 leaves 2026 open, 60.00 less 60.00 settles 2025. The display name stands
  // in both the account and the profile and must stay the same in each. Contributions and files
  // carry no id, so a period or a file name is what tells entries apart.
  server.on("GET", "/v1/portal/me",
            FakeResponse::json(
                200, {{"account", {{"display_name", "Max Muster"}, {"email", "max@example.org"}}},
                      {"profile",
                       {{"display_name", "Max Muster"},
                        {"phone", "+49 30 1234567"},
                        {"street", "Lindenweg 4"},
                        {"postal_code", "10115"},
                        {"city", "Berlin"}}},
                      {"contributions", Json::array({{{"period", "2026"},
                                                      {"status", "open"},
                                                      {"amount_due", "60.00"},
                                                      {"amount_paid", 0},
                                                      {"due_at", "2026-03-31"}},
                                                     {{"period", "2025"},
                                                      {"status", "paid"},
                                                      {"amount_due", "60.00"},
                                                      {"amount_paid", "60.00"},
                                                      {"due_at", "2025-03-31"}}})},
                      {"files", Json::array({{{"filename", "Mitgliedsantrag.pdf"},
                                              {"size", 182044},
                                              {"created_at", "2026-08-01T10:00:00+00:00"}}})}}));
}

}  // namespace kd::studio::test
