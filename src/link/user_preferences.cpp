/*
 * Keeps the preferences of all users of this device in one JSON file, with a section per user
 * under "users". Reads lay the current user's section over the built-in defaults, so the file
 * holds only values that were set. update reads the whole document, changes one section and
 * replaces the file, all under one mutex, so that parallel updates in this process do not lose
 * each other's values. Damaged content reads as an empty document and is moved aside at the next
 * write. The user is looked up at each call, so a change of member switches the section at once.
 */
#include "link/user_preferences.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "core/system/paths.hpp"
#include "kit/clock.hpp"
#include "kit/file_modes.hpp"
#include "kit/fs.hpp"

namespace kd::link {

namespace fs = std::filesystem;
using kit::Json;

namespace {

// Guards the file's read-change-write cycle and also the damage marker below, which has no lock of
// its own.
std::recursive_mutex& preferences_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

struct Document {
  Json content;
  // Set when a file exists that could not be used; it is kept beside before the next write.
  bool unreadable = false;
};

Json empty_document() {
  Json document = Json::object();
  document["version"] = 1;
  document["users"] = Json::object();
  return document;
}

// The damaged content last told in the log: each damage once, not at every read (the idle lock
// reads on every key press).
std::optional<std::size_t>& reported_damage() {
  static std::optional<std::size_t> reported;
  return reported;
}

Document unusable(const fs::path& file, std::string_view text) {
  const std::size_t damage = std::hash<std::string_view>{}(text);
  // An empty optional differs from every hash, so the first damage is logged. Different damaged
  // content is logged again, while a file that cannot be read at all hashes as empty text and is
  // told once.
  if (reported_damage() != damage) {
    reported_damage() = damage;
    core::Logger::warning(file.filename().string() +
                          " ist nicht lesbar; es gelten die Standardwerte, bis die Einstellungen "
                          "neu gespeichert werden.");
  }
  return {empty_document(), true};
}

Document read_document(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = kit::read_text_file(file);
  } catch (const std::exception&) {
    return unusable(file, {});
  }
  // No text and no exception means there is no file: the defaults apply, and nothing has to be
  // moved aside before the first write.
  if (!text) return {empty_document(), false};
  Json parsed;
  try {
    parsed = kit::parse_json_or_throw(*text);
  } catch (const std::exception&) {
    // A syntax error, and also what the parser cannot hold (a number beyond a double, 1e999).
    return unusable(file, *text);
  }
  if (!parsed.is_object()) return unusable(file, *text);
  if (!parsed.contains("version")) parsed["version"] = 1;
  // Guarantees the "users" object that user_section and update rely on. Other top-level members
  // stay as they are and are written back.
  if (!parsed.contains("users") || !parsed["users"].is_object()) parsed["users"] = Json::object();
  return {std::move(parsed), false};
}

void write_document(const fs::path& file, const Document& document) {
  kit::create_private_directories(file.parent_path());
  if (document.unreadable) {
    // Other users' sections may still be in there: never write over a file we could not read.
    const fs::path aside = kit::corrupt_sibling(file, kit::system_clock().now());
    // A file that cannot be moved aside fails the write with that error; it is never replaced.
    fs::rename(file, aside);
    core::Logger::warning("user_preferences.json war nicht lesbar und wurde als " +
                          aside.filename().string() + " beiseitegelegt.");
  }
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  // Readable and writable by the file's owner only.
  options.mode = 0600;
  kit::atomic_write(file, kit::dump_pretty(document.content, 2, true), options);
}

Json user_section(const Json& document, const std::string& key) {
  // Indexing a const document cannot add a missing member, so this needs a document from
  // read_document, where "users" exists.
  const Json& users = document["users"];
  const auto it = users.find(key);
  return it != users.end() && it->is_object() ? *it : Json::object();
}

}  // namespace

const Json& UserPreferences::DEFAULTS() {
  static const Json defaults = [] {
    Json d = Json::object();
    d["theme"] = "kavodrell";
    d["language"] = "de";
    d["sound_enabled"] = true;
    d["sound_volume"] = 55;
    d["sound_notifications"] = true;
    d["sound_system"] = true;
    d["sound_bot"] = true;
    d["quiet_mode"] = false;
    d["auto_lock_minutes"] = 15;
    d["sound_files"] = Json::object();
    d["sound_presets"] = Json::object();
    d["automatic_update_check"] = true;
    d["update_channel"] = "stable";
    return d;
  }();
  return defaults;
}

fs::path UserPreferences::path() { return core::KDPaths::data() / "user_preferences.json"; }

std::string UserPreferences::user_key() {
  const auto member = core::SessionManager::current_member();
  if (!member || !member->is_object()) return "local-default";
  const auto it = member->find("id");
  if (it == member->end() || it->is_null()) return "local-default";
  if (it->is_string()) {
    const std::string& id = it->get_ref<const std::string&>();
    return id.empty() ? "local-default" : id;
  }
  // An id that is not text is used in its JSON form: the number 7 gives "7", the same section as
  // the text "7".
  return it->dump();
}

Json UserPreferences::all() {
  std::lock_guard lock(preferences_mutex());
  const Json section = user_section(read_document(path()).content, user_key());
  Json result = DEFAULTS();
  // The merge is one level deep: a stored sound_files replaces the default object as a whole.
  // Stored names without a default are passed on too.
  for (const auto& [key, value] : section.items()) result[key] = value;
  return result;
}

Json UserPreferences::get(std::string_view key, const Json& fallback) {
  std::lock_guard lock(preferences_mutex());
  const Json section = user_section(read_document(path()).content, user_key());
  const std::string name(key);
  // A stored null counts as set and is returned; the caller's fallback is reached only when
  // neither the section nor the defaults know the name.
  if (const auto it = section.find(name); it != section.end()) return *it;
  if (const auto it = DEFAULTS().find(name); it != DEFAULTS().end()) return *it;
  return fallback;
}

void UserPreferences::set(const std::string& key, const Json& value) {
  Json values = Json::object();
  values[key] = value;
  update(values);
}

void UserPreferences::update(const Json& values) {
  std::lock_guard lock(preferences_mutex());
  const fs::path file = path();
  Document document = read_document(file);
  Json& users = document.content["users"];
  const std::string key = user_key();
  // A section of the wrong type is replaced by an empty one, since names can only be set in an
  // object.
  if (!users.contains(key) || !users[key].is_object()) users[key] = Json::object();
  if (values.is_object()) {
    // Names missing from `values` keep their stored value, so callers pass only what changed.
    for (const auto& [name, value] : values.items()) users[key][name] = value;
  }
  write_document(file, document);
}

}  // namespace kd::link
