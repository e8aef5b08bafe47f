// The folder tree, the text templates and the download log beside the index.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/documents/document_store.hpp"
#include "records/documents/document_support.hpp"

namespace kd::records::documents {

namespace fs = std::filesystem;
using kit::Json;
using namespace detail;

namespace {

// The member names must match those that create_template stores, because list_templates_locked
// mixes both kinds in one list and instantiate_template reads them alike. Built-in entries carry
// no created_at or created_by.
Json builtin_template(const char* id, const char* name, const char* category,
                      const char* description, const char* filename, const char* content) {
  Json entry = Json::object();
  entry["id"] = id;
  entry["name"] = name;
  entry["category"] = category;
  entry["description"] = description;
  entry["filename"] = filename;
  entry["content"] = content;
  return entry;
}

// Sorts copies by the given keys, case-folded, ascending.
template <typename KeyOf>
std::vector<Json> sorted_by(std::vector<Json> items, KeyOf key_of) {
  // Each key is worked out once and kept beside its item, so case folding is not repeated for
  // every comparison. The first key decides; the second counts only when the first ones are equal.
  std::vector<std::pair<std::pair<std::string, std::string>, Json>> keyed;
  keyed.reserve(items.size());
  for (Json& item : items) {
    // The key must be taken before the item is moved in the next step, as a moved-from item no
    // longer has its members.
    auto key = key_of(item);
    keyed.emplace_back(std::move(key), std::move(item));
  }
  // Compares the keys alone, never the JSON values. Being stable, the sort leaves items with equal
  // keys in the order they came in.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Json> result;
  result.reserve(keyed.size());
  for (auto& [key, item] : keyed) result.push_back(std::move(item));
  return result;
}

}  // namespace

// Returns a document in which `member` is certain to be an object, so callers can index it without
// further checks. A missing file yields version 1 with an empty collection and is not created by
// reading. The caller must hold the mutex.
Json DocumentStore::read_side_file_locked(const fs::path& file, std::string_view member) {
  const std::string key(member);
  const std::string damaged = "Die Datei " + file.filename().string() + " ist beschädigt.";
  Json document = Json::object();
  if (const std::optional<std::string> text = kit::read_text_file(fs_, file)) {
    Json parsed = parse_stored(*text, damaged);
    if (parsed.is_object()) document = std::move(parsed);
  }
  // A collection of another type, read as empty, would be gone with the next write: damage, the
  // file stays as it is.
  if (document.contains(key) && !document[key].is_object()) throw kit::ValueError(damaged);
  // Only missing members are filled in. Whatever else the file holds stays in the document and is
  // written back with the next change.
  if (!document.contains("version")) document["version"] = 1;
  if (!document.contains(key)) document[key] = Json::object();
  return document;
}

// Replaces the whole file, so the caller must keep the mutex from its read up to this write;
// otherwise a change made in between would be lost. Missing parent folders are created, which lets
// the first folder or template be saved before the store's directory exists.
void DocumentStore::write_side_file_locked(const fs::path& file, const Json& document) {
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  options.create_parent_directories = true;
  kit::atomic_write(fs_, file, pretty(document), options);
}

// Sorted by path and then name, ignoring case. A parent's path is the beginning of its children's
// paths, so it comes before them, though not always directly: "Verein 2" sorts between "Verein"
// and "Verein/Akten", because a space is lower than a slash.
std::vector<Json> DocumentStore::list_folders() {
  Json document;
  {
    // The lock covers only the read; copying and sorting work on a document that belongs to this
    // call.
    const std::lock_guard lock(mutex_);
    document = read_side_file_locked(folders_path_, "folders");
  }
  std::vector<Json> folders;
  for (const Json& folder : document["folders"]) folders.push_back(folder);
  return sorted_by(std::move(folders), [](const Json& folder) {
    return std::make_pair(kit::casefold(member_text(folder, "path")),
                          kit::casefold(member_text(folder, "name")));
  });
}

// An empty parent_id makes a top-level folder. Names are not compared with existing ones, so two
// folders may share a name and a path; the id is what tells them apart.
Json DocumentStore::create_folder(std::string_view name, std::string_view actor,
                                  std::string_view parent_id) {
  const std::string clean_name = trimmed(name);
  if (clean_name.empty()) throw kit::ValueError("Der Ordnername darf nicht leer sein.");
  const std::lock_guard lock(mutex_);
  Json document = read_side_file_locked(folders_path_, "folders");
  Json& folders = document["folders"];
  std::string path = clean_name;
  if (!parent_id.empty()) {
    // The parent is looked up in the same locked document that is written below, so it cannot
    // disappear between this check and the write.
    const auto parent = folders.find(std::string(parent_id));
    if (parent == folders.end()) {
      throw kit::ValueError("Der übergeordnete Ordner wurde nicht gefunden.");
    }
    // The path is put together from the parent's stored path, not by walking up the tree:
    // "Verein/Akten" and the name "2024" give "Verein/Akten/2024". A parent without a path
    // contributes its name.
    std::string parent_path = member_text(*parent, "path");
    if (parent_path.empty()) parent_path = member_text(*parent, "name");
    path = parent_path + "/" + clean_name;
  }
  Json folder = Json::object();
  folder["id"] = kit::uuid4();
  folder["name"] = clean_name;
  folder["parent_id"] = std::string(parent_id);
  folder["path"] = path;
  folder["created_at"] = kit::now_iso(clock_);
  folder["created_by"] = std::string(actor);
  // The id is both the key in the collection and a member of the folder. list_folders returns only
  // the values, so without the member the id would be missing there.
  folders[folder["id"].get<std::string>()] = folder;
  write_side_file_locked(folders_path_, document);
  return folder;
}

// The ids are fixed because a stored template replaces the built-in one with the same id. After
// changing an id here, a stored replacement for the old one would show up as an additional
// template.
std::vector<Json> DocumentStore::default_templates() {
  return {
      builtin_template(
          "membership", "Mitgliedsantrag", "Mitglieder", "Vorlage für einen neuen Mitgliedsantrag.",
          "mitgliedsantrag.md",
          "# Mitgliedsantrag\n\nName:\n\nE-Mail:\n\nEintritt zum:\n\nEinwilligungen:\n"),
      builtin_template("minutes", "Sitzungsprotokoll", "Beschlüsse",
                       "Vorlage für Vorstand und Mitgliederversammlung.", "sitzungsprotokoll.md",
                       "# Sitzungsprotokoll\n\nDatum:\n\nAnwesend:\n\nBeschlüsse:\n\nAufgaben:\n"),
      builtin_template("cooperation", "Kooperationsakte", "Kooperationen",
                       "Vorlage für externe Kooperationen.", "kooperation.md",
                       "# Kooperation\n\nPartner:\n\nZweck:\n\nLaufzeit:\n"),
      builtin_template("donation", "Spendenakte", "Spenden",
                       "Vorlage zur Dokumentation einer Spende.", "spendenakte.md",
                       "# Spendenakte\n\nSpender:\n\nBetrag:\n\nZweck:\n"),
      builtin_template("deployment", "Einsatzdokumentation", "Einsätze",
                       "Vorlage für Tierschutz- und Vereinseinsätze.", "einsatz.md",
                       "# Einsatz\n\nDatum:\n\nOrt:\n\nBeteiligte:\n\nErgebnis:\n"),
  };
}

// Starts with the built-in templates and lays the stored ones over them. A stored entry with the
// id "minutes" takes the place of the built-in minutes template as a whole; its members are not
// merged. The caller must hold the mutex.
std::vector<Json> DocumentStore::list_templates_locked() {
  const Json document = read_side_file_locked(templates_path_, "templates");
  std::vector<Json> templates = default_templates();
  for (auto it = document["templates"].begin(); it != document["templates"].end(); ++it) {
    if (!it.value().is_object()) continue;
    Json custom = it.value();
    // An entry without an id takes the key it is stored under. If it has one, that id counts, even
    // where it differs from the key.
    if (!custom.contains("id")) custom["id"] = it.key();
    const std::string id = text_of(custom["id"]);
    // Searches the list built so far, stored entries included, so of two stored entries with the
    // same id the later one remains.
    const auto same = std::find_if(templates.begin(), templates.end(), [&](const Json& known) {
      return member_text(known, "id") == id;
    });
    if (same != templates.end()) {
      *same = std::move(custom);
    } else {
      templates.push_back(std::move(custom));
    }
  }
  // Only the name matters, hence the empty second key; templates of the same name keep the order
  // they had in the list.
  return sorted_by(std::move(templates), [](const Json& entry) {
    return std::make_pair(kit::casefold(member_text(entry, "name")), std::string());
  });
}

// The lock ends with this call, so instantiate_template works on a copy of the list and no longer
// holds the mutex when it calls create.
std::vector<Json> DocumentStore::list_templates() {
  const std::lock_guard lock(mutex_);
  return list_templates_locked();
}

// The name is trimmed before it is checked, but the content is kept exactly as given and refused
// only when empty. The new id is random, so this adds a template and does not replace a built-in
// one.
Json DocumentStore::create_template(const Json& data, std::string_view actor) {
  const std::string name = trimmed(member_text(data, "name"));
  const std::string content = member_text(data, "content");
  if (name.empty() || content.empty()) {
    throw kit::ValueError("Vorlagenname und Inhalt sind erforderlich.");
  }
  const std::string category = member_text(data, "category");
  const std::string filename = last_component(member_text(data, "filename"));

  Json entry = Json::object();
  entry["id"] = kit::uuid4();
  entry["name"] = name;
  entry["category"] = category.empty() ? "Allgemein" : category;
  entry["description"] = member_text(data, "description");
  // Without a usable file name the trimmed template name is used: "Protokoll" becomes
  // "Protokoll.md".
  entry["filename"] = filename.empty() ? name + ".md" : filename;
  entry["content"] = content;
  entry["created_at"] = kit::now_iso(clock_);
  entry["created_by"] = std::string(actor);

  const std::lock_guard lock(mutex_);
  Json document = read_side_file_locked(templates_path_, "templates");
  document["templates"][entry["id"].get<std::string>()] = entry;
  write_side_file_locked(templates_path_, document);
  return entry;
}

// Looks the template up in the merged list, so a stored template that replaces a built-in one is
// the one used. An empty title falls back to the template's name and an empty category to
// "Allgemein"; roles and folder id are handed on to create unchanged.
Json DocumentStore::instantiate_template(std::string_view template_id, std::string_view actor,
                                         std::string_view title,
                                         const std::vector<std::string>& read_roles,
                                         const std::vector<std::string>& edit_roles,
                                         std::string_view folder_id) {
  const std::vector<Json> templates = list_templates();
  const auto found = std::find_if(templates.begin(), templates.end(), [&](const Json& entry) {
    return entry.is_object() && entry.contains("id") && text_of(entry["id"]) == template_id;
  });
  if (found == templates.end()) throw kit::ValueError("Dokumentvorlage wurde nicht gefunden.");
  const Json& chosen = *found;

  CreateOptions options;
  options.title = title.empty() ? member_text(chosen, "name") : std::string(title);
  options.category = member_text(chosen, "category");
  if (options.category.empty()) options.category = "Allgemein";
  options.read_roles = read_roles;
  options.edit_roles = edit_roles;
  options.folder_id = std::string(folder_id);
  return create(member_text(chosen, "filename"), member_text(chosen, "content"), actor, options);
}

// Adds one event to the log and leaves the index alone: the document id is not looked up, so the
// caller answers for it. A version that is not a whole number is refused before anything is
// written.
Json DocumentStore::record_download(std::string_view document_id, const Json& version,
                                    std::string_view actor_id, std::string_view actor_name,
                                    std::string_view result) {
  const std::optional<std::int64_t> number = whole_number(version);
  if (!number) throw kit::ValueError("Die Dokumentversion ist keine ganze Zahl.");
  Json event = Json::object();
  event["actor"] = std::string(actor_name);
  event["actor_id"] = std::string(actor_id);
  event["at"] = kit::now_iso(clock_);
  event["document_id"] = std::string(document_id);
  event["id"] = kit::uuid4();
  event["result"] = std::string(result);
  event["version"] = *number;

  const std::lock_guard lock(mutex_);
  // The log lies beside the index and may be the first thing written, so the folder is created if
  // needed.
  fs_.create_directories(root_);
  // Each event has to stay on a single line, since download_history splits the log at line breaks.
  // Appending leaves earlier events as they are.
  kit::append_line(fs_, download_log_path_, kit::dump_python(event, {.sort_keys = true}));
  return event;
}

// Returns the newest events first. An empty document_id selects the events of all documents, and a
// missing log gives an empty list.
std::vector<Json> DocumentStore::download_history(std::string_view document_id) {
  std::optional<std::string> text;
  {
    const std::lock_guard lock(mutex_);
    text = kit::read_text_file(fs_, download_log_path_);
  }
  std::vector<std::pair<std::string, Json>> events;
  if (!text) return {};
  // A view into `text`, which must stay unchanged until the loop is done.
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // The last line may lack its line break. For "a\nb" the first pass takes "a" and leaves "b";
    // the second finds no break, takes "b" and empties the rest, which ends the loop.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A torn or hand-edited line must not hide the rest of the log.
    std::optional<Json> event = kit::parse_json(line);
    if (!event || !event->is_object()) continue;
    if (!document_id.empty() && member_text(*event, "document_id") != document_id) continue;
    // Taken out before the event is moved into the list, because the sort below needs it as its
    // key.
    std::string at = member_text(*event, "at");
    events.emplace_back(std::move(at), std::move(*event));
  }
  // The times are compared as text, which matches their real order only while all entries use the
  // same time format. Events with equal times stay in the order they were logged.
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Json> history;
  history.reserve(events.size());
  for (auto& [at, event] : events) history.push_back(std::move(event));
  return history;
}

}  // namespace kd::records::documents
