/*
 * Checks the store that turns events into deliveries by means of rules, user preferences and
 * substitutes, and keeps them in one JSON file. A test saves rules and preferences, calls emit
 * with the current users, moves the fixed clock, and lets process_due serve the later stages or
 * acknowledge close the event. Results are compared both with the returned JSON and with the file
 * read again from disk. Times are set by the tests, so the edges of quiet hours, due stages and
 * substitution dates can be hit exactly.
 */
#include "records/escalations/escalation_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "support/temp_home.hpp"

namespace kd::records::escalations {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using store_tests::slurp;
using ::testing::ElementsAre;

kit::TimePoint at(const std::string& iso) { return kit::parse_iso_utc(iso).value(); }

// A user record as the server passes it.
Json user(const std::string& name, std::vector<std::string> roles) {
  return {{"username", name}, {"roles", roles}};
}

// Anna is on the duty desk, Ben a vet, Chris on the board.
Json team() {
  return Json::array({user("anna", {"desk"}), user("ben", {"vet"}), user("chris", {"board"})});
}

// A rule whose first stage reaches the desk on the studio and whose later stages, after 30 and 60
// minutes, reach the vets and the board.
Json rule_values(const std::string& event, const std::string& priority = "normal",
                 const std::string& category = "ticket") {
  // Event and priority go into the name, and the workspace test sorts by the exact text. The first
  // stage gives no delay and is served by emit itself; process_due starts with the second.
  return {{"name", "Regel " + event + " " + priority},
          {"event", event},
          {"category", category},
          {"priority", priority},
          {"stages",
           {{{"roles", {"desk"}}, {"channels", {"studio"}}},
            {{"roles", {"vet"}}, {"after_minutes", 30}, {"channels", {"email", "studio"}}},
            {{"roles", {"board"}}, {"after_minutes", 60}, {"channels", {"discord"}}}}}};
}

// A digest of 0 minutes sends at once outside the quiet window. The default window runs over
// midnight, and the single category and channel match the first stage of rule_values.
Json immediate_preferences(const std::string& start = "22:00", const std::string& end = "07:00") {
  return {{"channels", {"studio"}},
          {"categories", {"ticket"}},
          {"quiet_start", start},
          {"quiet_end", end},
          {"digest_minutes", 0}};
}

class EscalationStoreTest : public ::testing::Test {
 protected:
  Json stored() const { return Json::parse(slurp(store.path())); }
  void set_time(const std::string& hh_mm) { clock.set(at("2025-03-31T" + hh_mm + ":00+00:00")); }

  // The statuses of the deliveries of one emit.
  static std::vector<std::string> statuses(const Json& event) {
    std::vector<std::string> result;
    for (const auto& delivery : event["deliveries"]) {
      result.push_back(delivery["status"]);
    }
    return result;
  }

  // The store is built from the directory and the clock, so both have to be declared before it. It
  // follows later changes of this clock.
  test::TempDir dir;
  kit::FixedClock clock{at("2025-03-31T12:00:00+00:00")};
  EscalationStore store{dir.path() / "operations" / "escalations.json", clock};
};

TEST_F(EscalationStoreTest, ACollectionThatIsNoObjectIsDamageAndTheFileStays) {
  for (const char* collection : {"preferences", "substitutes", "rules", "events", "deliveries"}) {
    SCOPED_TRACE(collection);
    // Starts from an otherwise valid document and makes one collection an array. Its entry has an
    // id, so the wrong container type is what has to be noticed, on writing as well as on reading.
    Json damaged = EscalationStore::empty();
    damaged[collection] = Json::array({{{"id", "r1"}}});
    store_tests::expect_damage_refused(
        store.path(), damaged.dump(), "Die Eskalationsdatei ist beschädigt.",
        {[&] { store.save_rule(rule_values("ticket.opened"), "admin"); },
         [&] { store.workspace("anna", true); }});
  }
}

TEST_F(EscalationStoreTest, QuietHoursAndDigestDecideQueuedOrBundled) {
  store.save_rule(rule_values("ticket.opened"), "admin");
  store.save_rule(rule_values("animal.emergency", "critical"), "admin");
  struct Case {
    const char* label;
    Json preferences;  // null: none stored, the defaults count
    const char* event;
    const char* time;
    const char* status;
  };
  const Json digest = [] {
    Json p = immediate_preferences();
    p["digest_minutes"] = 15;
    return p;
  }();
  // The window includes its start and excludes its end: 22:00 is quiet, 07:00 is not. When the
  // start is later than the end, the window covers the time from the start to midnight and from
  // midnight to the end; 08:00 to 17:00 lies within one day. A critical event passes quiet hours
  // but not a digest.
  const std::vector<Case> cases = {
      {"before the night", immediate_preferences(), "ticket.opened", "21:59", "queued"},
      {"night begins", immediate_preferences(), "ticket.opened", "22:00", "bundled"},
      {"night ends soon", immediate_preferences(), "ticket.opened", "06:59", "bundled"},
      {"night is over", immediate_preferences(), "ticket.opened", "07:00", "queued"},
      {"critical passes the night", immediate_preferences(), "animal.emergency", "23:00", "queued"},
      {"critical is still bundled by a digest", digest, "animal.emergency", "12:00", "bundled"},
      {"defaults hold every delivery for the digest", nullptr, "ticket.opened", "12:00", "bundled"},
      {"daytime window before", immediate_preferences("08:00", "17:00"), "ticket.opened", "07:59",
       "queued"},
      {"daytime window begins", immediate_preferences("08:00", "17:00"), "ticket.opened", "08:00",
       "bundled"},
      {"daytime window ends soon", immediate_preferences("08:00", "17:00"), "ticket.opened",
       "16:59", "bundled"},
      {"daytime window over", immediate_preferences("08:00", "17:00"), "ticket.opened", "17:00",
       "queued"},
      {"equal start and end are never quiet", immediate_preferences("10:00", "10:00"),
       "ticket.opened", "10:00", "queued"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A separate user per case keeps saved preferences from reaching the next case, and leaves the
    // case with null truly without an entry.
    const std::string name = std::string("user-") + c.label;
    if (!c.preferences.is_null()) {
      store.save_preferences(name, c.preferences);
    }
    set_time(c.time);
    const Json event =
        store.emit(c.event, "Titel", "ref", Json::array({user(name, {"desk"})}), nullptr);
    EXPECT_THAT(statuses(event), ElementsAre(c.status));
  }
}

// The first time would be quiet even if its offset were ignored. The second tells the readings
// apart: 06:30 as written lies in the window, 07:30 UTC does not.
TEST_F(EscalationStoreTest, QuietHoursAreReadOnTheUtcClock) {
  // 23:30 in a zone one hour ahead of UTC is 22:30 UTC: quiet; 06:30 an hour behind is 07:30.
  EXPECT_TRUE(in_quiet_hours(immediate_preferences(), at("2025-03-31T23:30:00+01:00")));
  EXPECT_FALSE(in_quiet_hours(immediate_preferences(), at("2025-03-31T06:30:00-01:00")));
  // Empty texts count as the default window.
  EXPECT_TRUE(
      in_quiet_hours({{"quiet_start", ""}, {"quiet_end", ""}}, at("2025-03-31T03:00:00+00:00")));
}

TEST_F(EscalationStoreTest, EventPriorityIsTheHighestRankOfItsMatchedRules) {
  struct Case {
    std::vector<std::string> rules;
    const char* priority;
  };
  // Normal and high appear in both orders, because neither the first nor the last rule may decide.
  // Without a rule the priority is normal, but that is no lower limit: a single low rule gives
  // low.
  const std::vector<Case> cases = {
      {{}, "normal"},
      {{"low"}, "low"},
      {{"low", "normal"}, "normal"},
      {{"normal", "high"}, "high"},
      {{"high", "normal"}, "high"},
      {{"low", "high"}, "high"},
      {{"critical", "normal"}, "critical"},
      {{"low", "critical", "high"}, "critical"},
  };
  int number = 0;
  for (const auto& c : cases) {
    // Rules stay in the store between cases, so a fresh event name keeps those of earlier cases
    // from matching.
    const std::string event = "event-" + std::to_string(++number);
    for (const auto& priority : c.rules) {
      store.save_rule(rule_values(event, priority), "admin");
    }
    EXPECT_EQ(store.emit(event, "", "", team())["priority"], c.priority) << event;
  }
}

TEST_F(EscalationStoreTest, EmitRecordsRecipientsDeliveriesAndTheDetailFingerprintOnly) {
  store.save_preferences("anna", {{"channels", {"studio", "email"}}, {"categories", {"ticket"}}});
  Json rule = rule_values("ticket.opened");
  rule["stages"][0]["channels"] = {"email", "studio", "discord"};
  store.save_rule(rule, "admin");

  const Json detail = {{"text", "Kätzchen gefunden 🐈"}, {"a", {{"z", 1}, {"b", true}}}};
  const Json event = store.emit(
      "ticket.opened", std::string(300, 't'), "ticket:17",
      Json::array({user("", {"desk"}), user("anna", {"desk", "vet"}), user("ben", {"vet"})}),
      detail);
  EXPECT_EQ(event["title"].get<std::string>().size(), 240u);
  EXPECT_EQ(event["reference"], "ticket:17");
  // The empty name is skipped, and ben lacks the desk role of the first stage.
  EXPECT_EQ(event["recipients"], Json::array({"anna"}));
  EXPECT_EQ(event["status"], "open");
  EXPECT_EQ(event["created_at"], "2025-03-31T12:00:00+00:00");

  // One delivery per channel that the stage and the user share.
  std::vector<std::string> channels;
  const std::string fingerprint = kit::sha256_hex(
      R"({"a": {"b": true, "z": 1}, "text": "K\u00e4tzchen gefunden \ud83d\udc08"})");
  for (const auto& delivery : event["deliveries"]) {
    channels.push_back(delivery["channel"]);
    EXPECT_EQ(delivery["recipient"], "anna");
    EXPECT_EQ(delivery["event_id"], event["id"]);
    EXPECT_EQ(delivery["status"], "queued");
    EXPECT_EQ(delivery["content_fingerprint"], fingerprint);
    EXPECT_EQ(stored()["deliveries"][delivery["id"].get<std::string>()], delivery);
  }
  EXPECT_THAT(channels, ::testing::UnorderedElementsAre("email", "studio"));
  // The word occurs in the detail alone, so finding it in the file would mean the text was stored
  // next to its fingerprint.
  EXPECT_EQ(slurp(store.path()).find("gefunden"), std::string::npos) << "the detail is not kept";

  // The returned event carries its deliveries for the caller, while the file keeps them in their
  // own collection.
  Json expected_event = event;
  expected_event.erase("deliveries");
  EXPECT_EQ(stored()["events"][event["id"].get<std::string>()], expected_event);

  EXPECT_EQ(content_fingerprint(nullptr), kit::sha256_hex("{}"));
  EXPECT_EQ(content_fingerprint(Json::object()), kit::sha256_hex("{}"));
}

TEST_F(EscalationStoreTest, UsersWithoutCategoriesOrChannelsInCommon) {
  store.save_rule(rule_values("ticket.opened"), "admin");
  // Saving without categories stores an empty list, which matches no rule. That differs from a
  // user with no saved preferences, for whom the defaults let ticket events through.
  store.save_preferences("anna", {{"channels", {"studio"}}});
  store.save_preferences("ben", {{"channels", {"email"}}, {"categories", {"ticket"}}});
  const Json event = store.emit("ticket.opened", "", "",
                                Json::array({user("anna", {"desk"}), user("ben", {"desk"})}));
  // Anna saved no categories and gets nothing; Ben shares no channel with the stage and becomes a
  // recipient without a delivery.
  EXPECT_EQ(event["recipients"], Json::array({"ben"}));
  EXPECT_EQ(event["deliveries"], Json::array());
}

TEST_F(EscalationStoreTest, EventWithoutRuleIsStoredAndNobodyCanAcknowledgeIt) {
  store.save_rule(rule_values("ticket.opened"), "admin");
  const Json event = store.emit("unbekannt", "Titel", "", team());
  EXPECT_EQ(event["recipients"], Json::array());
  EXPECT_EQ(event["priority"], "normal");
  EXPECT_EQ(event["deliveries"], Json::array());
  EXPECT_TRUE(stored()["events"].contains(event["id"].get<std::string>()));
  store_tests::expect_refusals(
      {{"Benachrichtigung nicht gefunden.",
        [&] { store.acknowledge(event["id"].get<std::string>(), "anna"); }},
       {"Benachrichtigung nicht gefunden.", [&] { store.acknowledge("fehlt", "anna"); }}},
      {});
}

TEST_F(EscalationStoreTest, SubstituteStandsInWhileUntilIsTodayOrLater) {
  store.save_rule(rule_values("ticket.opened"), "admin");
  for (const char* name : {"anna", "dora", "emil"}) {
    store.save_preferences(name, immediate_preferences());
  }
  store.set_substitute("anna", "dora", "2025-03-31", "chef");
  // Dora's own substitution is not followed.
  store.set_substitute("dora", "emil", "2025-12-31", "chef");

  const Json today = store.emit("ticket.opened", "", "", Json::array({user("anna", {"desk"})}));
  // If the chain were followed, emil would be the recipient here; he has saved preferences as
  // well, so nothing else would keep him out.
  EXPECT_EQ(today["recipients"], Json::array({"dora"}));
  ASSERT_EQ(today["deliveries"].size(), 1u);
  EXPECT_EQ(today["deliveries"][0]["recipient"], "dora");
  // The absent user is no recipient and cannot acknowledge.
  const std::string id = today["id"];
  EXPECT_THROW(store.acknowledge(id, "anna"), kit::ValueError);

  // Midnight UTC begins the day after until, so the substitution ends without being deleted and
  // anna is a recipient again.
  clock.set(at("2025-04-01T00:00:00+00:00"));
  const Json tomorrow = store.emit("ticket.opened", "", "", Json::array({user("anna", {"desk"})}));
  EXPECT_EQ(tomorrow["recipients"], Json::array({"anna"}));

  // The expired entry remains in the file, with the time it was set.
  const Json substitute = stored()["substitutes"]["anna"];
  EXPECT_EQ(substitute, (Json{{"username", "anna"},
                              {"substitute", "dora"},
                              {"until", "2025-03-31"},
                              {"updated_by", "chef"},
                              {"updated_at", "2025-03-31T12:00:00+00:00"}}));
}

TEST_F(EscalationStoreTest, SubstituteForTwoUsersIsOneRecipientWithADeliveryForEach) {
  store.save_rule(rule_values("ticket.opened"), "admin");
  store.save_preferences("dora", immediate_preferences());
  store.set_substitute("anna", "dora", "2025-12-31", "chef");
  store.set_substitute("ben", "dora", "2025-12-31", "chef");
  // An empty substitute hands nothing to nobody.
  store.set_substitute("chris", "", "2025-12-31", "chef");
  store.save_preferences("chris", immediate_preferences());
  const Json event = store.emit(
      "ticket.opened", "", "",
      Json::array({user("anna", {"desk"}), user("ben", {"desk"}), user("chris", {"desk"})}));
  // Names are sorted and dora appears once, although she stands in twice. Deliveries are not
  // merged: two go to dora and one to chris.
  EXPECT_EQ(event["recipients"], Json::array({"chris", "dora"}));
  EXPECT_EQ(event["deliveries"].size(), 3u);
}

TEST_F(EscalationStoreTest, AcknowledgeEndsTheEventForEverybody) {
  store.save_rule(rule_values("ticket.opened"), "admin");
  const Json event = store.emit("ticket.opened", "", "",
                                Json::array({user("anna", {"desk"}), user("ben", {"desk"})}));
  const std::string id = event["id"];
  clock.advance(std::chrono::minutes(5));
  const Json acknowledged = store.acknowledge(id, "ben");
  EXPECT_EQ(acknowledged["status"], "acknowledged");
  EXPECT_EQ(acknowledged["acknowledged_by"], "ben");
  EXPECT_EQ(acknowledged["acknowledged_at"], "2025-03-31T12:05:00+00:00");
  // Neither user has saved preferences, so the default digest made both deliveries bundled. The
  // event is closed for both, but ben's delivery alone changes its status.
  for (const auto& delivery : event["deliveries"]) {
    EXPECT_EQ(stored()["deliveries"][delivery["id"].get<std::string>()]["status"],
              delivery["recipient"] == "ben" ? "acknowledged" : "bundled");
  }
  clock.advance(std::chrono::hours(2));
  // After more than two hours the stages at 30 and 60 minutes would both be due if the event were
  // still open.
  EXPECT_EQ(store.process_due(team()), Json::array()) << "an acknowledged event is not escalated";
}

TEST_F(EscalationStoreTest, ProcessDueEscalatesEachStageOnceWhenItFallsDue) {
  const Json rule = store.save_rule(rule_values("ticket.opened"), "admin");
  const std::string rule_id = rule["id"];
  const Json event = store.emit("ticket.opened", "", "", team());
  const std::string id = event["id"];

  clock.advance(std::chrono::minutes(29) + std::chrono::seconds(59));
  const std::string before = slurp(store.path());
  EXPECT_EQ(store.process_due(team()), Json::array());
  EXPECT_EQ(slurp(store.path()), before) << "nothing due, nothing saved";

  clock.advance(std::chrono::seconds(1));
  // Roles are looked up in the users passed now, not in those known at emit, so zoe is reached.
  // The nameless vet is skipped.
  const Json second = store.process_due(Json::array(
      {user("zoe", {"vet"}), user("ben", {"vet"}), user("anna", {"desk"}), user("", {"vet"})}));
  ASSERT_EQ(second.size(), 1u);
  // A stage yields one entry for the whole group, with names and channels sorted and joined by
  // commas. The ID is made of event, rule and level, which gives the same stage the same ID on a
  // later call. The fingerprint stays empty.
  EXPECT_EQ(second[0], (Json{{"id", id + ":" + rule_id + ":2"},
                             {"event_id", id},
                             {"recipient", "ben,zoe"},
                             {"channel", "email,studio"},
                             {"status", "escalated"},
                             {"content_fingerprint", ""},
                             {"created_at", "2025-03-31T12:30:00+00:00"}}));
  EXPECT_EQ(stored()["deliveries"][id + ":" + rule_id + ":2"], second[0]);
  EXPECT_EQ(store.process_due(team()), Json::array()) << "the second stage is spent";

  // Delays count from the event: 30 and 30 minutes reach the 60 of the third stage. Counted from
  // the second stage it would be due at 90.
  clock.advance(std::chrono::minutes(30));
  const Json third = store.process_due(team());
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0]["recipient"], "chris");
}

TEST_F(EscalationStoreTest, ProcessDueTakesSeveralStagesAtOnceAndSpendsOnesNobodyHolds) {
  const std::string rule_id = store.save_rule(rule_values("ticket.opened"), "admin")["id"];
  const std::string id = store.emit("ticket.opened", "", "", team())["id"];
  const std::string file = slurp(store.path());
  clock.advance(std::chrono::hours(3));

  // A later record of a name counts: Ben is no vet any more.
  const Json created = store.process_due(
      Json::array({user("ben", {"vet"}), user("ben", {"desk"}), user("chris", {"board"})}));
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["id"], id + ":" + rule_id + ":2");
  // Nobody holds the vet role, yet an entry with no recipient is stored. It marks the stage as
  // spent.
  EXPECT_EQ(created[0]["recipient"], "");
  EXPECT_EQ(created[1]["id"], id + ":" + rule_id + ":3");
  EXPECT_EQ(created[1]["recipient"], "chris");
  EXPECT_EQ(created[1]["channel"], "discord");

  // This team has a vet again, so a stage left open would now reach ben.
  EXPECT_EQ(store.process_due(team()), Json::array()) << "an empty stage is not repeated";
  EXPECT_NE(slurp(store.path()), file);
}

TEST_F(EscalationStoreTest, ProcessDueUsesTheRulesAsTheyStandNow) {
  Json values = rule_values("ticket.opened");
  const std::string rule_id = store.save_rule(values, "admin")["id"];
  store.emit("ticket.opened", "", "", team());
  clock.advance(std::chrono::hours(2));

  values["active"] = false;
  // Passing the ID changes the saved rule in place; without it a second rule would be added and
  // the first would stay active.
  store.save_rule(values, "admin", rule_id);
  const std::string file = slurp(store.path());
  EXPECT_EQ(store.process_due(team()), Json::array());
  EXPECT_EQ(slurp(store.path()), file) << "nothing created, nothing saved";

  // A rule added after the event counts too.
  store.save_rule(rule_values("ticket.opened", "high"), "admin");
  // The two come from stages 2 and 3 of the new rule, both past due after two hours. The inactive
  // rule adds none.
  EXPECT_EQ(store.process_due(team()).size(), 2u);
}

TEST_F(EscalationStoreTest, SaveRuleCleansStagesAndKeepsTheCreation) {
  const Json first = store.save_rule(
      {{"name", "  Notfall  "},
       {"event", " animal.emergency "},
       {"category", "  Tiere "},
       {"stages",
        {{{"roles", {"vet", "desk", "vet"}}, {"after_minutes", "5"}},
         {{"roles", {7}}, {"channels", {"discord", "email", "discord"}}, {"after_minutes", 50000}},
         {{"roles", {"board"}}, {"after_minutes", -4}, {"channels", Json::array()}}}}},
      "anna", "rule-1");
  EXPECT_EQ(first["id"], "rule-1");
  EXPECT_EQ(first["name"], "Notfall");
  EXPECT_EQ(first["event"], "animal.emergency");
  EXPECT_EQ(first["category"], "  Tiere ") << "the category is not trimmed";
  EXPECT_EQ(first["priority"], "normal");
  EXPECT_EQ(first["active"], true);
  // Levels are numbered by position from 1. The role 7 becomes a text, and roles and channels are
  // sorted and freed of repeats. The text 5 becomes the number 5, 50000 is capped at 43200 and -4
  // is raised to 0; absent or empty channels become studio.
  EXPECT_EQ(
      first["stages"],
      (Json{{{"level", 1},
             {"after_minutes", 5},
             {"roles", {"desk", "vet"}},
             {"channels", {"studio"}}},
            {{"level", 2},
             {"after_minutes", 43200},
             {"roles", {"7"}},
             {"channels", {"discord", "email"}}},
            {{"level", 3}, {"after_minutes", 0}, {"roles", {"board"}}, {"channels", {"studio"}}}}));
  EXPECT_EQ(first["created_by"], "anna");

  clock.advance(std::chrono::hours(1));
  // Saving under the same ID replaces the values but carries over created_by and created_at. The
  // category falls back to workflow when empty, and an active of 0 is read as false.
  const Json second = store.save_rule({{"name", std::string(200, 'n')},
                                       {"event", "e"},
                                       {"category", ""},
                                       {"priority", "critical"},
                                       {"active", 0},
                                       {"stages", {{{"roles", {"x"}}}}}},
                                      "ben", "rule-1");
  EXPECT_EQ(second["name"].get<std::string>().size(), 160u);
  EXPECT_EQ(second["category"], "workflow");
  EXPECT_EQ(second["active"], false);
  EXPECT_EQ(second["created_by"], "anna");
  EXPECT_EQ(second["created_at"], "2025-03-31T12:00:00+00:00");
  EXPECT_EQ(second["updated_by"], "ben");
  EXPECT_EQ(second["updated_at"], "2025-03-31T13:00:00+00:00");
  EXPECT_EQ(stored()["rules"].size(), 1u);
  EXPECT_EQ(stored()["rules"]["rule-1"], second);

  const Json fresh = store.save_rule(rule_values("x"), "chris");
  EXPECT_EQ(fresh["id"].get<std::string>().size(), 32u);
}

TEST_F(EscalationStoreTest, RefusedRulesAndValuesWriteNothing) {
  // A valid stage, so that the cases using it fail for the reason under test and not for the
  // stage.
  const Json stage = {{"roles", {"desk"}}};
  const auto with = [&](Json values) {
    // The values are captured by copy, because the closures run after with has returned and its
    // parameter is gone.
    return [this, values] { store.save_rule(values, "admin"); };
  };
  // A channel list with nothing but unknown names is refused, although an empty or absent list
  // becomes studio. Delays given as text must be whole numbers, while the preferences test shows
  // 12.9 as a JSON number cut to 12. A name of spaces counts as missing.
  store_tests::expect_refusals(
      {
          {"Regelname und Ereignis sind erforderlich.",
           with({{"name", "  "}, {"event", "e"}, {"stages", {stage}}})},
          {"Regelname und Ereignis sind erforderlich.", with({{"name", "n"}, {"stages", {stage}}})},
          {"Ungueltige Prioritaet.",
           with({{"name", "n"}, {"event", "e"}, {"priority", "urgent"}, {"stages", {stage}}})},
          {"Jede Eskalationsstufe braucht Rollen und Kanaele.",
           with({{"name", "n"},
                 {"event", "e"},
                 {"stages", {{{"roles", {"desk"}}, {"channels", {"fax"}}}}}})},
          {"Jede Eskalationsstufe braucht Rollen und Kanaele.",
           with({{"name", "n"}, {"event", "e"}, {"stages", {{{"roles", Json::array()}}}}})},
          {"Mindestens eine Eskalationsstufe ist erforderlich.",
           with({{"name", "n"}, {"event", "e"}})},
          {"Die Angaben müssen ein JSON-Objekt sein.", with(Json::array({1}))},
          {"Keine gueltige Zahl: 1.5",
           with({{"name", "n"},
                 {"event", "e"},
                 {"stages", {{{"roles", {"desk"}}, {"after_minutes", "1.5"}}}}})},
          {"Keine gueltige Zahl: viel",
           [this] {
             store.save_preferences("anna", {{"digest_minutes", "viel"}});
           }},
      },
      {store.path()});
}

TEST_F(EscalationStoreTest, SavePreferencesCleansAndClamps) {
  struct Case {
    Json given;
    Json expected;
  };
  // Saving an empty object is not the same as saving nothing: it stores a digest of 0 and no
  // categories. Unknown channels are dropped, and studio takes their place when none is left.
  // Seconds are cut off a time, so 21:30:00 becomes 21:30, and 7:00 is not padded. The digest is
  // kept within 0 and 1440, so -3 becomes 0 and 5000 becomes 1440.
  const std::vector<Case> cases = {
      {Json::object(),
       {{"channels", {"studio"}},
        {"categories", Json::array()},
        {"quiet_start", "22:00"},
        {"quiet_end", "07:00"},
        {"digest_minutes", 0}}},
      {{{"channels", {"fax"}},
        {"categories", {"ticket", "social", "ticket", std::string(90, 'c')}},
        {"quiet_start", "21:30:00"},
        {"quiet_end", ""},
        {"digest_minutes", -3}},
       {{"channels", {"studio"}},
        {"categories", {std::string(80, 'c'), "social", "ticket"}},
        {"quiet_start", "21:30"},
        {"quiet_end", "07:00"},
        {"digest_minutes", 0}}},
      {{{"channels", {"studio", "email", "email", "fax"}},
        {"quiet_start", "7:00"},
        {"digest_minutes", 5000}},
       {{"channels", {"email", "studio"}},
        {"categories", Json::array()},
        {"quiet_start", "7:00"},
        {"quiet_end", "07:00"},
        {"digest_minutes", 1440}}},
      {{{"digest_minutes", 12.9}, {"categories", {1, "a"}}},
       {{"channels", {"studio"}},
        {"categories", {"1", "a"}},
        {"quiet_start", "22:00"},
        {"quiet_end", "07:00"},
        {"digest_minutes", 12}}},
  };
  for (const auto& c : cases) {
    // One user takes the cases in turn, so a save must replace the earlier entry whole: the third
    // case gives no categories and must not inherit those of the second.
    EXPECT_EQ(store.save_preferences("anna", c.given), c.expected) << c.given;
    EXPECT_EQ(stored()["preferences"]["anna"], c.expected);
  }
}

TEST_F(EscalationStoreTest, WorkspaceShowsManagersEverythingAndUsersTheirOwn) {
  EXPECT_EQ(store.workspace("anna"), (Json{{"preferences", EscalationStore::default_preferences()},
                                           {"rules", Json::array()},
                                           {"events", Json::array()},
                                           {"deliveries", Json::array()},
                                           {"substitutes", Json::object()}}));
  // Reading an empty store answers with defaults and must not create the file.
  EXPECT_FALSE(fs::exists(store.path()));

  store.save_rule({{"name", "zecken"}, {"event", "e2"}, {"stages", {{{"roles", {"vet"}}}}}},
                  "admin");
  store.save_rule({{"name", "Ärger"},
                   {"event", "e1"},
                   {"category", "ticket"},
                   {"stages", {{{"roles", {"desk"}}}}}},
                  "admin");
  store.save_rule(rule_values("ticket.opened"), "admin");
  store.set_substitute("ben", "chris", "2025-01-01", "admin");
  store.save_preferences("anna", immediate_preferences());
  const std::string first = store.emit("e1", "", "", team())["id"];
  clock.advance(std::chrono::minutes(1));
  const std::string second = store.emit("ticket.opened", "", "", team())["id"];
  clock.advance(std::chrono::hours(3));
  const Json escalated = store.process_due(team());
  // Three hours on, ticket.opened has two later stages due; the rule for e1 has a single stage, so
  // it adds none.
  ASSERT_EQ(escalated.size(), 2u);

  const Json mine = store.workspace("anna");
  EXPECT_EQ(mine["preferences"], immediate_preferences());
  EXPECT_EQ(mine["rules"], Json::array());
  EXPECT_EQ(mine["substitutes"], Json::object());
  ASSERT_EQ(mine["events"].size(), 2u);
  EXPECT_EQ(mine["events"][0]["id"], second) << "newest first";
  EXPECT_EQ(mine["events"][1]["id"], first);
  for (const auto& delivery : mine["deliveries"]) {
    EXPECT_EQ(delivery["recipient"], "anna");
  }
  EXPECT_EQ(mine["deliveries"].size(), 2u);

  // Ben appears only in an escalation delivery's recipient text, never in a joined one.
  const Json bens = store.workspace("ben");
  EXPECT_EQ(bens["events"], Json::array());
  // Ben's delivery shows without its event, because escalation does not add him to the event's
  // recipients.
  ASSERT_EQ(bens["deliveries"].size(), 1u);
  EXPECT_EQ(bens["deliveries"][0]["id"], escalated[0]["id"]);

  const Json managed = store.workspace("chris", true);
  ASSERT_EQ(managed["rules"].size(), 3u);
  EXPECT_EQ(managed["rules"][0]["name"], "Regel ticket.opened normal");
  EXPECT_EQ(managed["rules"][1]["name"], "zecken");
  EXPECT_EQ(managed["rules"][2]["name"], "Ärger") << "by code point after case folding";
  EXPECT_EQ(managed["events"].size(), 2u);
  EXPECT_EQ(managed["deliveries"].size(), 4u);
  EXPECT_EQ(managed["deliveries"][0]["status"], "escalated");
  // The substitution ended long before the clock's day and is listed all the same.
  EXPECT_TRUE(managed["substitutes"].contains("ben"));
}

TEST_F(EscalationStoreTest, WorkspaceCutsToTheNewestEventsAndDeliveries) {
  Json document = EscalationStore::empty();
  for (int i = 0; i < 320; ++i) {
    char stamp[64];
    // The stamps rise by one minute with i. For i = 319 the hour is 5 and the minute 19, on day 1,
    // because the day would change at i = 1440.
    std::snprintf(stamp, sizeof stamp, "2025-03-%02dT%02d:%02d:00+00:00", 1 + i / 24 / 60 % 28,
                  i / 60 % 24, i % 60);
    const std::string id = "e" + std::to_string(i);
    document["events"][id] = {{"id", id}, {"recipients", {"anna"}}, {"created_at", stamp}};
    document["deliveries"][id] = {{"id", id}, {"recipient", "anna"}, {"created_at", stamp}};
  }
  fs::create_directories(store.path().parent_path());
  kit::atomic_write(store.path(), document.dump());

  const Json workspace = store.workspace("anna");
  ASSERT_EQ(workspace["events"].size(), 200u);
  EXPECT_EQ(workspace["events"][0]["id"], "e319");
  // Newest first, 200 events run from e319 down to e120; below, 300 deliveries end at e20.
  EXPECT_EQ(workspace["events"][199]["id"], "e120");
  ASSERT_EQ(workspace["deliveries"].size(), 300u);
  EXPECT_EQ(workspace["deliveries"][299]["id"], "e20");
}

TEST_F(EscalationStoreTest, TheDocumentFile) {
  const fs::path file = store.path();
  fs::create_directories(file.parent_path());
  // The file lacks some collections and has a key the store does not know.
  kit::atomic_write(file, R"({"version": 1, "rules": {}, "eigenes": [1]})");
  store.save_preferences("anna", Json::object());
  const std::string text = slurp(file);
  // rfind with position 0 tests the beginning of the text. The order of the existing keys is kept,
  // the unknown key survives, and missing collections are added behind.
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"rules\": {},\n  \"eigenes\": [\n", 0), 0u)
      << text;
  EXPECT_EQ(text.back(), '\n');
  const Json saved = stored();
  EXPECT_TRUE(saved.contains("events") && saved.contains("deliveries"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // Valid JSON of the wrong type ends in the store's own error, cut-off JSON in the parser's.
  kit::atomic_write(file, "[1]");
  EXPECT_THROW(store.workspace("anna"), kit::ValueError);
  kit::atomic_write(file, "{\"rules\": ");
  EXPECT_THROW(store.emit("e", "", "", team()), nlohmann::json::parse_error);
  EXPECT_EQ(slurp(file), "{\"rules\": ") << "a failing call writes nothing";
}

}  // namespace
}  // namespace kd::records::escalations
