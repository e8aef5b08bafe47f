/*
 * Keeps preferences, substitutes, rules, events and deliveries in one JSON document and decides
 * who is told of an event, by which channel and when. emit matches an event against the active
 * rules and serves their first stage at once; process_due serves the later stages of events that
 * are still open; acknowledge closes an event and so ends its escalation. Each of these operations
 * holds mutex_ while it loads the whole document, changes it and writes it back.
 */
#include "records/escalations/escalation_store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::escalations {

namespace {

using common::collection;
using common::contains;
using common::cut;
using common::member;
using common::text_of;
using kit::Json;

constexpr std::string_view kDamaged = "Die Eskalationsdatei ist beschädigt.";
constexpr std::string_view kRuleNameRequired = "Regelname und Ereignis sind erforderlich.";
constexpr std::string_view kBadPriority = "Ungueltige Prioritaet.";
constexpr std::string_view kStageIncomplete = "Jede Eskalationsstufe braucht Rollen und Kanaele.";
constexpr std::string_view kNoStage = "Mindestens eine Eskalationsstufe ist erforderlich.";
constexpr std::string_view kNotFound = "Benachrichtigung nicht gefunden.";
constexpr std::string_view kValuesNoObject = "Die Angaben müssen ein JSON-Objekt sein.";

// Shared by default_preferences, save_preferences and in_quiet_hours, so a missing time means the
// same in all three. The start is later than the end, so the default span crosses midnight.
constexpr std::string_view kDefaultQuietStart = "22:00";
constexpr std::string_view kDefaultQuietEnd = "07:00";
// Upper limits in minutes: 1440 is one day and 43200 is thirty days. Larger values are pulled down
// to them, not refused.
constexpr std::int64_t kMaxDigestMinutes = 1440;
constexpr std::int64_t kMaxAfterMinutes = 43200;

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

// Null counts as an object without members; any other value that is no object is refused. The
// answer refers to the argument or to a static object, so the argument must outlive it.
const Json& values_object(const Json& values) {
  static const Json kEmpty = Json::object();
  if (values.is_null()) {
    return kEmpty;
  }
  if (!values.is_object()) {
    refuse(kValuesNoObject);
  }
  return values;
}

// The entries of a list; anything else has none.
const Json& entries(const Json& value) {
  // Static, so that a reference can be returned in both cases and no list is copied.
  static const Json kNone = Json::array();
  return value.is_array() ? value : kNone;
}

// The set's order carries over, so stored lists come out sorted and without duplicates.
Json to_list(const std::set<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts) {
    list.push_back(text);
  }
  return list;
}

// The distinct known channels among `given`, sorted; an empty or missing list counts as
// ["studio"], while a list of unknown channels gives none.
std::set<std::string> known_channels(const Json& given) {
  if (!given.is_array() || given.empty()) {
    return {"studio"};
  }
  std::set<std::string> channels;
  for (const auto& entry : given) {
    if (entry.is_string() && contains(CHANNELS, entry.get_ref<const std::string&>())) {
      channels.insert(entry.get<std::string>());
    }
  }
  return channels;
}

// Texts are cut before they enter the set, so two long entries that agree up to the limit become
// one. A value that is no list gives an empty set.
std::set<std::string> distinct_texts(const Json& given, std::size_t limit = std::string::npos) {
  std::set<std::string> texts;
  for (const auto& entry : entries(given)) {
    const std::string text = text_of(entry);
    texts.insert(limit == std::string::npos ? text : cut(text, limit));
  }
  return texts;
}

// With a maximum of 1440, -5 becomes 0 and 2000 becomes 1440.
std::int64_t clamped_minutes(const Json& value, std::int64_t maximum) {
  return std::clamp<std::int64_t>(common::whole_number(value, 0), 0, maximum);
}

std::string text_or(const Json& value, std::string_view fallback) {
  std::string text = text_of(value);
  return text.empty() ? std::string(fallback) : text;
}

// Exactly this text; other values never equal a name.
bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// A rule without the member counts as active, the same default save_rule applies.
bool is_active(const Json& rule) {
  const auto it = rule.find("active");
  return it == rule.end() || common::truthy(*it);
}

// The rank is the position in PRIORITIES, and emit keeps the highest one. An unknown priority
// gives -1 and so never outranks a known one.
int priority_rank(const Json& priority) {
  const std::string text = text_of(priority);
  const auto it = std::find(PRIORITIES.begin(), PRIORITIES.end(), text);
  return it == PRIORITIES.end() ? -1 : static_cast<int>(it - PRIORITIES.begin());
}

// "YYYY-MM-DD" and "HH:MM" of a moment on the UTC clock.
std::string utc_date(kit::TimePoint moment) { return kit::iso_utc(moment).substr(0, 10); }
// Characters 11 to 15 of the ISO text: "…T22:15:30…" gives "22:15".
std::string utc_clock_time(kit::TimePoint moment) { return kit::iso_utc(moment).substr(11, 5); }

// The members of one of the document's collections. They stay where they are while the document
// gains other collections (which moves the collections' own values).
const Json::object_t& members_of(Json& document, const char* key) {
  return collection(document, key).get_ref<const Json::object_t&>();
}

// A null pointer means that nothing is stored under the key. The pointer stays good only while the
// collection itself is unchanged.
const Json* find_in(const Json::object_t& members, const std::string& key) {
  const auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

// Up to `limit` entries of `collection` with the latest `created_at` (as text), newest first;
// entries with the same time keep their stored order.
Json newest(const Json& collection, std::size_t limit, const auto& visible) {
  // Holds pointers and not copies, so only the entries within the limit are copied. With times
  // 10:00, 12:00 and 12:00 of one day and a limit of 2, the two entries of 12:00 come out in
  // stored order.
  std::vector<std::pair<std::string, const Json*>> chosen;
  for (const auto& [key, value] : collection.items()) {
    if (visible(value)) {
      chosen.emplace_back(text_of(member(value, "created_at")), &value);
    }
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  Json list = Json::array();
  for (std::size_t i = 0; i < chosen.size() && i < limit; ++i) {
    list.push_back(*chosen[i].second);
  }
  return list;
}

}  // namespace

// Sorted keys make the hash independent of member order, so equal details get equal fingerprints.
// Null is hashed like an empty object.
std::string content_fingerprint(const Json& detail) {
  const Json& object = detail.is_null() ? Json::object() : detail;
  return kit::sha256_hex(kit::dump_python(object, {.sort_keys = true, .ensure_ascii = true}));
}

// Times are compared as text on the UTC clock, which is right only for zero-padded "HH:MM" values.
// The start belongs to the span and the end does not.
bool in_quiet_hours(const Json& preferences, kit::TimePoint moment) {
  const std::string current = utc_clock_time(moment);
  const std::string start = text_or(member(preferences, "quiet_start"), kDefaultQuietStart);
  const std::string end = text_or(member(preferences, "quiet_end"), kDefaultQuietEnd);
  // A span across midnight is the union of two pieces: for 22:00 to 07:00, 23:30 and 06:59 are
  // quiet and 07:00 is not. Equal times take the other branch and give a span that is never quiet.
  if (start > end) {
    return current >= start || current < end;
  }
  return start <= current && current < end;
}

EscalationStore::EscalationStore(std::filesystem::path path, const kit::Clock& clock,
                                 kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system) {}

Json EscalationStore::empty() {
  return {{"version", 1},
          {"preferences", Json::object()},
          {"substitutes", Json::object()},
          {"rules", Json::object()},
          {"events", Json::object()},
          {"deliveries", Json::object()}};
}

// Stands in for a user without a stored record, both in workspace and in emit. With these values a
// delivery is bundled, since digest_minutes is above 0.
Json EscalationStore::default_preferences() {
  return {{"channels", Json::array({"studio"})},
          {"categories", Json::array({"workflow", "security", "ticket", "social"})},
          {"quiet_start", kDefaultQuietStart},
          {"quiet_end", kDefaultQuietEnd},
          {"digest_minutes", 15}};
}

// The caller must hold mutex_ from here until save_locked; otherwise a change saved in between by
// another thread would be overwritten with the older copy.
Json EscalationStore::load_locked() const {
  return common::load_checked_document(file_system_, path_, empty(), kDamaged);
}

void EscalationStore::save_locked(const Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

// Managers get every rule and substitute and the newest events and deliveries of all users. Others
// get their own preferences, the events that list them as recipient and the deliveries addressed
// to them; rules and substitutes stay empty.
Json EscalationStore::workspace(std::string_view username, bool can_manage) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();

  const Json& stored = member(collection(document, "preferences"), username);
  Json preferences = stored.is_object() ? stored : default_preferences();

  Json rules = Json::array();
  if (can_manage) {
    // Sorts pointers by case-folded name, so "alpha" comes before "Beta"; equal names keep their
    // stored order.
    std::vector<std::pair<std::string, const Json*>> sorted;
    for (const auto& [id, rule] : collection(document, "rules").items()) {
      sorted.emplace_back(kit::casefold(text_of(member(rule, "name"))), &rule);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, rule] : sorted) {
      rules.push_back(*rule);
    }
  }

  Json events = newest(collection(document, "events"), kWorkspaceEvents, [&](const Json& event) {
    if (can_manage) {
      return true;
    }
    // emit lists the substitute in place of the user who is represented, so the event shows up for
    // the substitute.
    const Json& recipients = entries(member(event, "recipients"));
    return std::any_of(recipients.begin(), recipients.end(),
                       [&](const Json& recipient) { return is_text(recipient, username); });
  });
  Json deliveries =
      newest(collection(document, "deliveries"), kWorkspaceDeliveries, [&](const Json& delivery) {
        return can_manage || is_text(member(delivery, "recipient"), username);
      });

  return {{"preferences", std::move(preferences)},
          {"rules", std::move(rules)},
          {"events", std::move(events)},
          {"deliveries", std::move(deliveries)},
          {"substitutes", can_manage ? collection(document, "substitutes") : Json::object()}};
}

// Replaces the user's whole record: a member left out of `value` gets its default or an empty
// list, not its earlier value. An empty category list therefore makes emit skip this user.
Json EscalationStore::save_preferences(std::string_view username, const Json& value) {
  const Json& given = values_object(value);
  std::set<std::string> channels = known_channels(member(given, "channels"));
  // The set is empty only when a list held nothing but unknown channels. Preferences then fall
  // back to "studio", whereas save_rule refuses such a stage.
  if (channels.empty()) {
    channels.insert("studio");
  }
  Json preferences{
      {"channels", to_list(channels)},
      {"categories", to_list(distinct_texts(member(given, "categories"), 80))},
      {"quiet_start", cut(text_or(member(given, "quiet_start"), kDefaultQuietStart), 5)},
      {"quiet_end", cut(text_or(member(given, "quiet_end"), kDefaultQuietEnd), 5)},
      {"digest_minutes", clamped_minutes(member(given, "digest_minutes"), kMaxDigestMinutes)}};

  // Taken only after all values have been read, so a refused value costs neither the lock nor a
  // file access.
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  collection(document, "preferences")[std::string(username)] = preferences;
  save_locked(document);
  return preferences;
}

// Keeps one substitution per user; a new one replaces the last. `until` is stored as given, and
// emit compares it as text with a "YYYY-MM-DD" date.
Json EscalationStore::set_substitute(std::string_view username, std::string_view substitute,
                                     std::string_view until, std::string_view actor) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json record{{"username", username},
              {"substitute", substitute},
              {"until", until},
              {"updated_by", actor},
              {"updated_at", kit::now_iso_trimmed(clock_)}};
  collection(document, "substitutes")[std::string(username)] = record;
  save_locked(document);
  return record;
}

// Checks and builds the complete rule before taking the lock, so a refusal leaves the document
// untouched. An empty `rule_id` creates a rule under a new id; any other id replaces the rule
// stored there or creates it.
Json EscalationStore::save_rule(const Json& value, std::string_view actor,
                                std::string_view rule_id) {
  const Json& given = values_object(value);
  const std::string name(kit::strip(text_of(member(given, "name"))));
  const std::string event(kit::strip(text_of(member(given, "event"))));
  if (name.empty() || event.empty()) {
    refuse(kRuleNameRequired);
  }
  const std::string priority = text_or(member(given, "priority"), "normal");
  if (!contains(PRIORITIES, priority)) {
    refuse(kBadPriority);
  }
  Json stages = Json::array();
  for (const auto& stage : entries(member(given, "stages"))) {
    const std::set<std::string> channels = known_channels(member(stage, "channels"));
    const std::set<std::string> roles = distinct_texts(member(stage, "roles"));
    // One incomplete stage refuses the whole rule; dropping it instead would shift the levels of
    // the stages after it.
    if (channels.empty() || roles.empty()) {
      refuse(kStageIncomplete);
    }
    // The level is the position counted from 1, read before the stage is added: the first stage
    // gets 1, the second 2. process_due builds its delivery ids from it.
    stages.push_back(
        {{"level", static_cast<std::int64_t>(stages.size() + 1)},
         {"after_minutes", clamped_minutes(member(stage, "after_minutes"), kMaxAfterMinutes)},
         {"roles", to_list(roles)},
         {"channels", to_list(channels)}});
  }
  if (stages.empty()) {
    refuse(kNoStage);
  }
  const std::string now = kit::now_iso_trimmed(clock_);
  const auto active = given.find("active");
  Json rule{{"id", rule_id.empty() ? kit::uuid4_hex() : std::string(rule_id)},
            {"name", cut(name, 160)},
            {"event", cut(event, 160)},
            {"category", cut(text_or(member(given, "category"), "workflow"), 80)},
            {"priority", priority},
            {"stages", std::move(stages)},
            {"active", active == given.end() || common::truthy(*active)},
            {"updated_by", actor},
            {"updated_at", now}};

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& rules = collection(document, "rules");
  const std::string id = rule["id"];
  // Read before the assignment below, which overwrites the earlier rule and may move the entries
  // these references point to.
  const Json& earlier = member(rules, id);
  const Json& created_by = member(earlier, "created_by");
  const Json& created_at = member(earlier, "created_at");
  // A replaced rule keeps its creator and creation time; only updated_by and updated_at change.
  rule["created_by"] = earlier.is_object() ? created_by : Json(actor);
  rule["created_at"] = earlier.is_object() ? created_at : Json(now);
  rules[id] = rule;
  save_locked(document);
  return rule;
}

// Stores one event and, for each matching rule, the deliveries of its first stage. A user is
// served when a role fits the stage and the preferences of the actual recipient include the rule's
// category. The event is stored even when no rule matches; it then has no recipients and priority
// "normal".
Json EscalationStore::emit(std::string_view event, std::string_view title,
                           std::string_view reference, const Json& users, const Json& detail) {
  const std::string fingerprint = content_fingerprint(detail);
  // One reading of the clock serves the timestamps, the substitution date and the quiet hours, so
  // they cannot disagree around midnight.
  const kit::TimePoint moment = clock_.now();
  const std::string now = kit::iso_utc_trimmed(moment);
  const std::string today = utc_date(moment);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json::object_t& preferences = members_of(document, "preferences");
  const Json::object_t& substitutes = members_of(document, "substitutes");
  const Json defaults = default_preferences();
  const std::string event_id = kit::uuid4_hex();

  std::set<std::string> recipients;
  Json deliveries = Json::array();
  int rank = -1;  // none matched: "normal"
  for (const auto& [rule_id, rule] : collection(document, "rules").items()) {
    if (!rule.is_object() || !is_active(rule) || text_of(member(rule, "event")) != event) {
      continue;
    }
    const Json& priority = member(rule, "priority");
    // Counted before the stages are looked at, so a matching rule without stages still raises the
    // event's priority.
    rank = std::max(rank, priority_rank(priority));
    const Json& stages = entries(member(rule, "stages"));
    if (stages.empty()) {
      continue;
    }
    // The first stage is served at once, whatever its after_minutes says; the later ones are left
    // to process_due.
    const Json& stage = stages.front();
    const std::set<std::string> stage_roles = distinct_texts(member(stage, "roles"));
    const std::string category = text_of(member(rule, "category"));
    const bool critical = text_of(priority) == "critical";

    for (const auto& user : entries(users)) {
      std::string name = text_of(member(user, "username"));
      if (name.empty()) {
        continue;
      }
      const Json& roles = entries(member(user, "roles"));
      // One shared role is enough. The roles tested are those of the original user; a substitute
      // steps in without having to hold them.
      if (std::none_of(roles.begin(), roles.end(),
                       [&](const Json& role) { return stage_roles.count(text_of(role)) > 0; })) {
        continue;
      }
      // One step only: the substitute's own substitution is not followed.
      if (const Json* substitution = find_in(substitutes, name)) {
        std::string substitute = text_of(member(*substitution, "substitute"));
        // The last day is included, since an `until` equal to today still passes. An empty `until`
        // sorts before any date, so the user stays the recipient.
        if (!substitute.empty() && text_of(member(*substitution, "until")) >= today) {
          name = std::move(substitute);
        }
      }
      // Looked up after the substitution, so the substitute's own categories, channels and quiet
      // hours apply.
      const Json* stored = find_in(preferences, name);
      const Json& user_preferences = stored != nullptr && stored->is_object() ? *stored : defaults;
      if (distinct_texts(member(user_preferences, "categories")).count(category) == 0) {
        continue;
      }
      // Done before the channels are compared: a recipient without a channel in common gets no
      // delivery but can still see and acknowledge the event.
      recipients.insert(name);

      const std::set<std::string> user_channels =
          distinct_texts(member(user_preferences, "channels"));
      // Quiet hours hold back all but critical deliveries, while a digest interval above 0 bundles
      // critical ones too. With an interval of 0 outside quiet hours the status is "queued".
      const bool held = (in_quiet_hours(user_preferences, moment) && !critical) ||
                        common::whole_number(member(user_preferences, "digest_minutes"), 0) > 0;
      for (const auto& channel : entries(member(stage, "channels"))) {
        // Only channels named by both the stage and the user are served, with one delivery for
        // each.
        if (user_channels.count(text_of(channel)) == 0) {
          continue;
        }
        deliveries.push_back({{"id", kit::uuid4_hex()},
                              {"event_id", event_id},
                              {"recipient", name},
                              {"channel", text_of(channel)},
                              {"status", held ? "bundled" : "queued"},
                              {"content_fingerprint", fingerprint},
                              {"created_at", now}});
      }
    }
  }

  Json record{{"id", event_id},
              {"event", event},
              {"title", cut(title, 240)},
              {"reference", cut(reference, 240)},
              {"recipients", to_list(recipients)},
              {"priority",
               rank >= 0 ? PRIORITIES[static_cast<std::size_t>(rank)] : std::string_view("normal")},
              {"status", "open"},
              {"created_at", now}};
  // Stored before the deliveries are attached, so the file keeps them only in their own
  // collection, linked by event_id, while the caller gets both together.
  collection(document, "events")[event_id] = record;
  Json& stored_deliveries = collection(document, "deliveries");
  for (const auto& delivery : deliveries) {
    stored_deliveries[delivery["id"].get<std::string>()] = delivery;
  }
  save_locked(document);
  record["deliveries"] = std::move(deliveries);
  return record;
}

// One recipient's acknowledgement closes the event for everybody, because process_due only looks
// at events with status "open". A repeated call is accepted and records the latest user and time.
Json EscalationStore::acknowledge(std::string_view event_id, std::string_view username) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& events = collection(document, "events");
  const auto it = events.find(event_id);
  if (it == events.end() || !it->is_object()) {
    refuse(kNotFound);
  }
  Json& event = *it;
  const Json& recipients = entries(member(event, "recipients"));
  if (std::none_of(recipients.begin(), recipients.end(),
                   [&](const Json& recipient) { return is_text(recipient, username); })) {
    // The same refusal as for an unknown id, so a user who is no recipient does not learn whether
    // the event exists.
    refuse(kNotFound);
  }
  event["status"] = "acknowledged";
  event["acknowledged_by"] = username;
  event["acknowledged_at"] = kit::now_iso_trimmed(clock_);
  // Other recipients' deliveries keep their status; only those addressed to exactly this user are
  // marked.
  for (auto& [id, delivery] : collection(document, "deliveries").items()) {
    if (is_text(member(delivery, "event_id"), event_id) &&
        is_text(member(delivery, "recipient"), username)) {
      delivery["status"] = "acknowledged";
    }
  }
  Json answer = event;
  save_locked(document);
  return answer;
}

// Creates the deliveries of later stages whose waiting time has passed and answers just the new
// ones. Calling it again repeats nothing, because each delivery's id is made of event, rule and
// level. Recipients are chosen by role alone, without substitutes or preferences.
Json EscalationStore::process_due(const Json& users) {
  const kit::TimePoint moment = clock_.now();
  const std::string now = kit::iso_utc_trimmed(moment);

  // By user name, sorted, so recipient lists come out sorted; a later record of a name counts.
  std::map<std::string, std::set<std::string>> roles_by_user;
  for (const auto& user : entries(users)) {
    std::string name = text_of(member(user, "username"));
    if (!name.empty()) {
      // Assignment replaces the roles of an earlier record with the same name; they are not
      // merged.
      roles_by_user[std::move(name)] = distinct_texts(member(user, "roles"));
    }
  }

  std::lock_guard lock(mutex_);
  Json document = load_locked();

  // The rules as they stand now, by the event they answer.
  std::unordered_map<std::string, std::vector<std::pair<std::string, const Json*>>> rules_by_event;
  // Grouped once, so each open event looks up its rules directly. The pointers hold because this
  // run changes only the deliveries.
  for (const auto& [rule_id, rule] : collection(document, "rules").items()) {
    if (rule.is_object() && is_active(rule)) {
      rules_by_event[text_of(member(rule, "event"))].emplace_back(rule_id, &rule);
    }
  }
  Json& deliveries = collection(document, "deliveries");
  std::unordered_set<std::string> delivered;
  delivered.reserve(deliveries.size());
  for (const auto& [id, delivery] : deliveries.items()) {
    delivered.insert(id);
  }

  Json created = Json::array();
  for (const auto& [event_id, event] : collection(document, "events").items()) {
    // Acknowledged events drop out here, which is what stops their escalation.
    if (text_of(member(event, "status")) != "open") {
      continue;
    }
    const auto rules = rules_by_event.find(text_of(member(event, "event")));
    if (rules == rules_by_event.end()) {
      continue;
    }
    const std::optional<kit::TimePoint> created_at =
        kit::parse_iso_utc(text_of(member(event, "created_at")));
    if (!created_at) {
      continue;  // an age that cannot be told is never due
    }
    // Kept as a fraction, so 29.5 minutes do not yet meet a limit of 30.
    const double age_minutes = std::chrono::duration<double>(moment - *created_at).count() / 60.0;

    for (const auto& [rule_id, rule] : rules->second) {
      const Json& stages = entries(member(*rule, "stages"));
      // Starts at 1 because emit has already served the first stage.
      for (std::size_t position = 1; position < stages.size(); ++position) {
        const Json& stage = stages[position];
        const Json& stored_level = member(stage, "level");
        // A stage without an integer level gets its position counted from 1, as save_rule would
        // number it: position 1 becomes level 2.
        const std::int64_t level = stored_level.is_number_integer()
                                       ? stored_level.get<std::int64_t>()
                                       : static_cast<std::int64_t>(position + 1);
        // The id doubles as proof that the stage was served. It depends on the level and not on
        // the stage's content, so editing a rule does not send the same level again for the same
        // event.
        std::string marker = event_id + ":" + rule_id + ":" + std::to_string(level);
        // Each stage counts from the event's creation, not from the stage before it. At an age of
        // 45 minutes a stage of 30 is due and one of 60 waits; after a long pause several stages
        // can come due in one run.
        if (age_minutes <
                static_cast<double>(common::whole_number(member(stage, "after_minutes"), 0)) ||
            delivered.count(marker) > 0) {
          continue;
        }
        const std::set<std::string> stage_roles = distinct_texts(member(stage, "roles"));
        // All holders of a stage's roles share one delivery, their names joined by commas in
        // sorted order, such as "a,b". The channels are joined likewise, in stored order.
        std::string recipient;
        for (const auto& [name, roles] : roles_by_user) {
          if (std::any_of(roles.begin(), roles.end(),
                          [&](const std::string& role) { return stage_roles.count(role) > 0; })) {
            recipient += (recipient.empty() ? "" : ",") + name;
          }
        }
        std::string channel;
        for (const auto& entry : entries(member(stage, "channels"))) {
          channel += (channel.empty() ? "" : ",") + text_of(entry);
        }
        Json delivery{{"id", marker},
                      {"event_id", event_id},
                      {"recipient", std::move(recipient)},
                      {"channel", std::move(channel)},
                      {"status", "escalated"},
                      {"content_fingerprint", ""},
                      {"created_at", now}};
        deliveries[marker] = delivery;
        // Recorded at once, so a second stage of the rule with the same level is skipped within
        // this run too. The marker is moved only here, after its last use.
        delivered.insert(std::move(marker));
        created.push_back(std::move(delivery));
      }
    }
  }
  // A run that finds nothing due leaves the file unwritten.
  if (!created.empty()) {
    save_locked(document);
  }
  return created;
}

}  // namespace kd::records::escalations
