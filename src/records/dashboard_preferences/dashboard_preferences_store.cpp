/*
 * Keeps the dashboard settings of all users in one JSON document and reads that file anew on each
 * call. A change loads the document, normalizes the user's entry, alters it and writes the whole
 * document back, under one mutex so that two changes through the same store cannot overwrite each
 * other. The methods ending in _locked expect the caller to hold that mutex. normalize is the gate
 * for the content of an entry: unknown keys, repeats and wrong types are dropped rather than
 * refused. backup and restore handle the document as a whole and skip that step.
 */
#include "records/dashboard_preferences/dashboard_preferences_store.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::dashboard_preferences {

namespace {

using common::contains;
using common::cut;
using common::member;
using common::text_of;
using kit::Json;

constexpr std::string_view kUnknownModule = "Unbekannter Studio-Bereich.";
constexpr std::string_view kBadBackup = "Ungültige Dashboard-Sicherung.";
constexpr std::string_view kBackupNotUtf8 = "Die Dashboard-Sicherung ist kein gültiger UTF-8-Text.";
constexpr std::string_view kBackupNotJson = "Die Dashboard-Sicherung ist kein gültiges JSON.";

constexpr std::size_t kViewNameLimit = 80;
constexpr std::size_t kViewQueryLimit = 200;

// The keys that update takes from its changes.
constexpr std::string_view kChangeableKeys[] = {"favorites", "saved_views", "widget_order",
                                                "quick_actions", "hidden_widgets"};

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

Json empty_document() { return {{"version", 1}, {"users", Json::object()}}; }

// Lets callers loop over any value: what is no list counts as an empty one.
const Json& entries(const Json& value) {
  static const Json kNone = Json::array();
  return value.is_array() ? value : kNone;
}

std::string trimmed_text(const Json& value) { return std::string(kit::strip(text_of(value))); }

// The known keys among `given`, each once, in the given order, at most `limit`.
template <typename Vocabulary>
Json key_list(const Json& given, const Vocabulary& vocabulary,
              std::size_t limit = std::string::npos) {
  Json list = Json::array();
  for (const auto& entry : entries(given)) {
    // The limit counts accepted keys, not entries read. Given [a, a, zz, b, c] with zz unknown and
    // limit 2, the result is [a, b]. The default limit is the largest size_t, so it is never
    // reached.
    if (list.size() >= limit) {
      break;
    }
    std::string key = trimmed_text(entry);
    if (contains(vocabulary, key) && std::find(list.begin(), list.end(), key) == list.end()) {
      list.push_back(std::move(key));
    }
  }
  return list;
}

// Rebuilds each view from its known members, so additional ones are lost. A view with an unknown
// module or a blank name is skipped and does not count towards the limit.
Json saved_views(const Json& given) {
  Json views = Json::array();
  for (const auto& view : entries(given)) {
    if (views.size() >= kMaxSavedViews) {
      break;
    }
    if (!view.is_object()) {
      continue;
    }
    std::string module = trimmed_text(member(view, "module"));
    std::string name = cut(trimmed_text(member(view, "name")), kViewNameLimit);
    if (!contains(MODULES, module) || name.empty()) {
      continue;
    }
    const Json& id = member(view, "id");
    const Json& filters = member(view, "filters");
    // A missing or falsy id is replaced by a new one. Once set it is truthy, so the second
    // normalizing in update keeps it; a number such as 7 becomes the text "7".
    views.push_back({{"id", common::truthy(id) ? text_of(id) : kit::uuid4_hex()},
                     {"name", std::move(name)},
                     {"module", std::move(module)},
                     {"query", cut(trimmed_text(member(view, "query")), kViewQueryLimit)},
                     {"filters", filters.is_object() ? filters : Json::object()}});
  }
  return views;
}

}  // namespace

Json default_preferences() {
  Json widgets = Json::array();
  for (const auto widget : WIDGETS) {
    widgets.push_back(widget);
  }
  return {{"widget_order", std::move(widgets)},
          {"hidden_widgets", Json::array()},
          {"favorites", Json::array({"members", "encyclopedia", "workflows"})},
          {"quick_actions", Json::array({"members", "workflows", "chat"})},
          {"saved_views", Json::array()},
          {"recent_modules", Json::array()},
          {"updated_at", nullptr}};
}

DashboardPreferencesStore::DashboardPreferencesStore(std::filesystem::path path,
                                                     const kit::Clock& clock,
                                                     kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system) {}

Json DashboardPreferencesStore::normalize(const Json& preferences) {
  static const Json kNothing = Json::object();
  // A user without an entry arrives here as null and is treated as an empty object. The result
  // then has the full widget order, empty lists elsewhere and a null updated_at, not the favorites
  // and quick actions of default_preferences.
  const Json& given = preferences.is_object() ? preferences : kNothing;
  // The defaults give the keys and their order; every value comes from the input.
  Json result = default_preferences();

  Json order = key_list(member(given, "widget_order"), WIDGETS);
  // Widgets the input leaves out are added at the end, so the order names each known widget once,
  // even when the entry was stored before a widget existed.
  for (const auto widget : WIDGETS) {
    if (std::find(order.begin(), order.end(), widget) == order.end()) {
      order.push_back(widget);
    }
  }
  result["widget_order"] = std::move(order);
  result["hidden_widgets"] = key_list(member(given, "hidden_widgets"), WIDGETS);
  result["favorites"] = key_list(member(given, "favorites"), MODULES, kMaxFavorites);
  result["quick_actions"] = key_list(member(given, "quick_actions"), MODULES, kMaxQuickActions);
  result["saved_views"] = saved_views(member(given, "saved_views"));
  result["recent_modules"] = key_list(member(given, "recent_modules"), MODULES, kMaxRecentModules);
  // Taken over unchecked; update and record_recent set it themselves, and a missing one becomes
  // null.
  result["updated_at"] = member(given, "updated_at");
  return result;
}

// The flag in the result tells save_locked whether a file exists whose content could not be used.
// A missing file is no fault and gives an empty document with the flag unset; a failed read,
// broken JSON or a wrong overall shape sets it.
DashboardPreferencesStore::Loaded DashboardPreferencesStore::load_locked() const {
  std::optional<std::string> text;
  try {
    text = kit::read_text_file(file_system_, path_);
  } catch (const std::filesystem::filesystem_error&) {
    return {empty_document(), true};
  }
  if (!text) {
    return {empty_document(), false};
  }
  // Unlike the other faults, bytes that are no text fail the call instead of reading as empty.
  if (!kit::is_valid_utf8(*text)) {
    throw kit::ValueError(path_.filename().string() + " ist kein gültiger UTF-8-Text.");
  }
  std::optional<Json> document = kit::parse_json(*text);
  if (!document || !document->is_object()) {
    return {empty_document(), true};
  }
  if (!document->contains("version")) {
    (*document)["version"] = 1;
  }
  const auto users = document->find("users");
  if (users == document->end()) {
    (*document)["users"] = Json::object();
  } else if (!users->is_object()) {
    // Treated like a broken file, because replacing "users" in place would destroy whatever is
    // stored there at the next save.
    return {empty_document(), true};
  }
  return {std::move(*document), false};
}

void DashboardPreferencesStore::save_locked(const Loaded& loaded) const {
  if (loaded.unusable) {
    // Other users' entries may still be in there: never write over a file that could not be read.
    // A file that cannot be moved aside fails the save with that error and is never replaced.
    file_system_.rename(path_, kit::corrupt_sibling(path_, clock_.now()));
  }
  common::save_document(file_system_, path_, loaded.document, kit::TempName::AppendTmp);
}

// Returns a copy, so the result stays valid after the loaded document is gone, as get needs. An
// unknown user gives null.
Json DashboardPreferencesStore::stored_locked(const Loaded& loaded,
                                              std::string_view user_id) const {
  return member(member(loaded.document, "users"), user_id);
}

Json DashboardPreferencesStore::get(std::string_view user_id) {
  Json stored;
  {
    std::lock_guard lock(mutex_);
    // Only loading and copying need the lock; normalize works on the local copy.
    stored = stored_locked(load_locked(), user_id);
  }
  return normalize(stored);
}

Json DashboardPreferencesStore::update(std::string_view user_id, const Json& changes) {
  std::lock_guard lock(mutex_);
  Loaded loaded = load_locked();
  // Normalized before the changes are applied, so `preferences` is an object with all its keys
  // even for a new user, and keys absent from `changes` keep their cleaned stored value.
  Json preferences = normalize(stored_locked(loaded, user_id));
  for (const auto key : kChangeableKeys) {
    if (changes.is_object() && changes.contains(key)) {
      // Taken over raw, whatever its type; the normalize call below cleans it. A given null or
      // text therefore clears a list, except that widget_order is filled up again with all
      // widgets.
      preferences[std::string(key)] = changes[std::string(key)];
    }
  }
  preferences["updated_at"] = kit::now_iso_trimmed(clock_);
  preferences = normalize(preferences);
  // load_locked ensures that "users" is an object, so indexing it by user id works. The change
  // stays in this local copy until the save succeeds.
  loaded.document["users"][std::string(user_id)] = preferences;
  save_locked(loaded);
  return preferences;
}

Json DashboardPreferencesStore::record_recent(std::string_view user_id, std::string_view module) {
  const std::string key(kit::strip(module));
  // Checked before the lock and the file read. Unlike the lists in update, where unknown keys
  // vanish silently, a single unknown module is an error for the caller.
  if (!contains(MODULES, key)) {
    refuse(kUnknownModule);
  }
  std::lock_guard lock(mutex_);
  Loaded loaded = load_locked();
  Json preferences = normalize(stored_locked(loaded, user_id));
  // The module just opened goes first and its earlier occurrence is skipped: [a, b, c] with b
  // opened becomes [b, a, c]. When the list is full, the oldest entry falls off the end.
  Json recent = Json::array({key});
  for (const auto& earlier : preferences["recent_modules"]) {
    if (recent.size() >= kMaxRecentModules) {
      break;
    }
    if (earlier != key) {
      recent.push_back(earlier);
    }
  }
  preferences["recent_modules"] = std::move(recent);
  preferences["updated_at"] = kit::now_iso_trimmed(clock_);
  // No second normalize is needed: the new key was checked above and the earlier ones come from a
  // normalized entry.
  loaded.document["users"][std::string(user_id)] = preferences;
  save_locked(loaded);
  return preferences;
}

std::string DashboardPreferencesStore::backup() {
  std::lock_guard lock(mutex_);
  // The bytes are returned as stored, without parsing, so even a damaged file can be backed up. A
  // read error is not caught here, unlike in load_locked, so it cannot pass for an empty backup.
  std::optional<std::string> bytes = kit::read_text_file(file_system_, path_);
  return bytes ? std::move(*bytes) : empty_document().dump() + "\n";
}

// Checks run from encoding to syntax to shape, each with its own message, and all finish before
// the file is touched.
void DashboardPreferencesStore::restore(std::string_view data) {
  if (!kit::is_valid_utf8(data)) {
    refuse(kBackupNotUtf8);
  }
  const std::optional<Json> document = kit::parse_json(data);
  if (!document) {
    refuse(kBackupNotJson);
  }
  // Only the outer shape is tested. Single entries are stored as they come and normalized when
  // get, update or record_recent reads them; a missing version is filled in by load_locked.
  if (!document->is_object() || !member(*document, "users").is_object()) {
    refuse(kBadBackup);
  }
  std::lock_guard lock(mutex_);
  // Replaces the document for all users. The current file is neither read nor moved aside first,
  // so a restore also works when that file is damaged.
  common::save_document(file_system_, path_, *document, kit::TempName::AppendTmp);
}

}  // namespace kd::records::dashboard_preferences
