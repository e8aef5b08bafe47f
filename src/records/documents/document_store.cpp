/*
 * Keeps the document records in one JSON index and the bytes of each version in a file of their
 * own under the same root. The writing methods read the whole index from disk under the mutex,
 * change one record in memory and write the whole index back, so no record is cached between
 * calls. A version file is written before the index entry that names it, so an index entry does
 * not appear ahead of its file. Callers receive views built by public_view. Helpers ending in
 * _locked expect the mutex to be held already, because it is not recursive.
 */
#include "records/documents/document_store.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>
#include <utility>

#include "kit/crypto.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"
#include "records/documents/document_support.hpp"

namespace kd::records::documents {

namespace fs = std::filesystem;
using kit::Json;
using namespace detail;

namespace {

// Counts bytes, not characters. The text is stored inside the index, which is read and written
// whole, so this limit bounds what one document adds to each pass.
constexpr std::size_t kSearchTextBytes = 2'097'152;
constexpr std::string_view kIndexDamaged = "Der Dokumentenindex ist beschädigt.";

// What check_upload found out about a file name: name has lost its folders but keeps its case,
// suffix is lower case with its dot. "docs/Plan.PDF" gives "Plan.PDF" and ".pdf".
struct Upload {
  std::string name;
  std::string suffix;
  std::string content_type;
};

// Compares exactly, so the suffix must already be lower case. The table covers every entry of
// ALLOWED_SUFFIXES; the general type at the end is reached only if a suffix is allowed there
// without being added here.
const char* content_type_for(std::string_view suffix) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {".pdf", "application/pdf"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {".rtf", "text/rtf"},
      {".txt", "text/plain"},
      {".md", "text/markdown"},
      {".csv", "text/csv"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
  };
  for (const auto& [known, type] : kTypes) {
    if (known == suffix) return type;
  }
  return "application/octet-stream";
}

// Throws before anything is stored; create and add_version therefore call it ahead of any write or
// lock.
Upload check_upload(std::string_view filename, std::string_view content) {
  Upload upload;
  upload.name = last_component(filename);
  // Lower case lets "SCAN.JPG" match the list. Names such as "notes" or ".pdf" have no suffix by
  // the rule of suffix_of, give an empty text here and are refused below.
  upload.suffix = ascii_lower(suffix_of(upload.name));
  const bool allowed = std::find(ALLOWED_SUFFIXES.begin(), ALLOWED_SUFFIXES.end(), upload.suffix) !=
                       ALLOWED_SUFFIXES.end();
  if (upload.name.empty() || !allowed) {
    throw kit::ValueError(
        "Nicht unterstütztes Dokumentformat. Erlaubt sind PDF, Office-, OpenDocument-, Text- und "
        "gängige Bilddateien.");
  }
  if (content.empty()) throw kit::ValueError("Das Dokument ist leer.");
  // The limit itself still passes: 104857600 bytes are accepted, one more is refused.
  if (content.size() > MAX_DOCUMENT_BYTES) {
    throw kit::ValueError("Das Dokument ist größer als 100 MB.");
  }
  upload.content_type = content_type_for(upload.suffix);
  return upload;
}

// Only plain text formats contribute searchable content. Other documents get an empty text and are
// found by title, category, tags and file name alone.
std::string search_text_of(const Upload& upload, std::string_view content) {
  static constexpr std::string_view kTextSuffixes[] = {".md", ".csv", ".rtf", ".txt"};
  if (std::find(std::begin(kTextSuffixes), std::end(kTextSuffixes), upload.suffix) ==
      std::end(kTextSuffixes)) {
    return "";
  }
  // The cut can fall inside a multi-byte character. If a two-byte letter starts on the last byte
  // kept, its lone first byte is dropped, so the stored text stays valid UTF-8.
  return drop_invalid_utf8(content.substr(0, kSearchTextBytes));
}

// Pads to six digits, so names sort by number: 3 and ".pdf" give "000003.pdf". Larger numbers
// simply grow wider and are not cut, since the buffer holds any size_t.
std::string stored_name_for(std::size_t number, std::string_view suffix) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06zu", number);
  return std::string(digits) + std::string(suffix);
}

// Keeps two names apart: filename is the one shown and searched, stored_name the one on disk,
// built from the number and the checked suffix. Size and hash come from the same bytes that are
// written to the file.
Json version_entry(std::size_t number, const Upload& upload, std::string_view content,
                   const std::string& now, std::string_view actor) {
  Json entry = Json::object();
  entry["version"] = number;
  entry["filename"] = upload.name;
  entry["stored_name"] = stored_name_for(number, upload.suffix);
  entry["content_type"] = upload.content_type;
  entry["size"] = content.size();
  entry["sha256"] = kit::sha256_hex(content);
  entry["created_at"] = now;
  entry["created_by"] = std::string(actor);
  return entry;
}

// Builds the documents member with its keys in ascending order.
Json sorted_documents(Json& documents) {
  auto& source = documents.get_ref<Json::object_t&>();
  // Sorting pointers leaves the source entries where they are, so the pointers stay valid until
  // the values are moved out below.
  std::vector<Json::object_t::value_type*> entries;
  entries.reserve(source.size());
  for (auto& entry : source) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  Json sorted = Json::object();
  auto& target = sorted.get_ref<Json::object_t&>();
  target.reserve(entries.size());
  // Moving empties the source: its keys remain but their values become null. The caller must
  // replace documents with the result before using it again.
  for (auto* entry : entries) target.emplace(entry->first, std::move(entry->second));
  return sorted;
}

// Gives an empty text when versions is missing, empty or not an array, so such a record can still
// be matched by its other fields.
std::string latest_filename(const Json& record) {
  if (!record.contains("versions") || !record["versions"].is_array() ||
      record["versions"].empty()) {
    return "";
  }
  const Json& latest = record["versions"].back();
  return member_text(latest, "filename");
}

}  // namespace

// The other paths are built from root_, not from the parameter, which has been moved from by then.
// This relies on root_ being declared first in the class. The clock and the file system are held
// by reference and must outlive the store.
DocumentStore::DocumentStore(fs::path root, const kit::Clock& clock, kit::FileSystem& file_system)
    : root_(std::move(root)),
      index_path_(root_ / "index.json"),
      files_dir_(root_ / "files"),
      trash_dir_(root_ / "trash"),
      folders_path_(root_ / "folders.json"),
      templates_path_(root_ / "templates.json"),
      download_log_path_(root_ / "download-audit.jsonl"),
      clock_(clock),
      fs_(file_system) {}

// A missing file means an empty store, not an error. Unreadable JSON or a wrong shape throws, so a
// damaged index is not mistaken for an empty one and overwritten.
DocumentStore::Index DocumentStore::read_index_locked() {
  Index index;
  const std::optional<std::string> text = kit::read_text_file(fs_, index_path_);
  if (!text) {
    index.top = Json::object();
    index.documents = Json::object();
    return index;
  }
  Json parsed = parse_stored(*text, kIndexDamaged);
  // Called for its checks only; the returned reference is not needed here.
  index_records(parsed, kIndexDamaged);
  if (parsed.contains("documents")) {
    // The records must be moved out before the rest goes into top. What stays behind in top under
    // "documents" is an empty shell that write_index_locked skips.
    index.documents = std::move(parsed["documents"]);
    index.top = std::move(parsed);
  } else {
    // The earliest layout was the mapping of records alone.
    index.documents = std::move(parsed);
    index.top = Json::object();
  }
  return index;
}

// Writes version and documents first, then the remaining top-level keys in the order they were
// read. An index read in the earliest layout is thereby converted by its first write.
void DocumentStore::write_index_locked(Index& index) {
  Json out = Json::object();
  out["version"] = 1;
  out["documents"] = sorted_documents(index.documents);
  // Both names are skipped because out already has them; copying them from top would replace the
  // sorted records with the emptied member.
  for (auto it = index.top.begin(); it != index.top.end(); ++it) {
    if (it.key() != "version" && it.key() != "documents") out[it.key()] = it.value();
  }
  common::save_document(fs_, index_path_, out, kit::TempName::AppendTmp);
  // sorted_documents took the values out of index.documents, so the sorted ones are put back.
  // References into the old records do not survive this call.
  index.documents = std::move(out["documents"]);
}

// The reference points into index and is good only while index lives and its documents are not
// rewritten. An entry that is not an object is treated like an unknown id.
Json& DocumentStore::record_or_throw(Index& index, std::string_view document_id) {
  const auto it = index.documents.find(std::string(document_id));
  if (it == index.documents.end() || !it->is_object()) {
    throw kit::ValueError("Das Dokument wurde nicht gefunden.");
  }
  return *it;
}

// An unknown id is reported before rights are looked at, so the two failures differ in type:
// ValueError for no record, DocumentAccessError for a missing right. The result is a copy and may
// outlive the index.
Json DocumentStore::get_locked(std::string_view document_id, const std::vector<std::string>& roles,
                               std::string_view user_id, std::string_view action) {
  Index index = read_index_locked();
  const Json& record = record_or_throw(index, document_id);
  if (!allows(record, roles, user_id, action)) {
    throw DocumentAccessError("Für dieses Dokument fehlt die Berechtigung '" + std::string(action) +
                              "'.");
  }
  return public_view(record);
}

void DocumentStore::write_version_file(std::string_view document_id, std::string_view stored_name,
                                       std::string_view content) {
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  // The first version of a document has no folder yet; this option creates it together with the
  // files folder.
  options.create_parent_directories = true;
  kit::atomic_write(fs_, files_dir_ / std::string(document_id) / std::string(stored_name), content,
                    options);
}

// Everything that can be refused is checked before the version file is written. The returned view
// is built from the local record, of which the index received a copy.
Json DocumentStore::create(std::string_view filename, std::string_view content,
                           std::string_view actor, const CreateOptions& options) {
  const Upload upload = check_upload(filename, content);
  const std::string id = kit::uuid4();
  const std::string now = kit::now_iso(clock_);

  const std::vector<std::string> read_roles =
      normalize_roles(options.read_roles, role_vector(DEFAULT_READ_ROLES));
  const std::vector<std::string> edit_roles =
      normalize_roles(options.edit_roles, role_vector(DEFAULT_EDIT_ROLES));
  const std::vector<std::string> approve_roles =
      normalize_roles(options.approve_roles, role_vector(DEFAULT_APPROVE_ROLES));
  // Falls back to the read roles already normalized, not to a constant: read roles of only "board"
  // and no download roles give "board" for both.
  const std::vector<std::string> download_roles =
      normalize_roles(options.download_roles, read_roles);
  // A list that was given but holds only unknown names, such as "guest", becomes empty without
  // taking the defaults and is refused here. Approve and download roles may end up empty; then
  // only admin or an entry in permissions grants the right.
  if (read_roles.empty()) throw kit::ValueError("Mindestens eine Leserolle ist erforderlich.");
  if (edit_roles.empty())
    throw kit::ValueError("Mindestens eine Bearbeiterrolle ist erforderlich.");

  Json entry = version_entry(1, upload, content, now, actor);
  // Copied now because entry is moved into the record before the file is written.
  const std::string stored_name = entry["stored_name"].get<std::string>();

  Json record = Json::object();
  record["id"] = id;
  // Without a title the file name minus its suffix is used: "Haushalt.pdf" becomes "Haushalt".
  record["title"] = trimmed(options.title.empty() ? stem_of(upload.name) : options.title);
  record["category"] = trimmed(options.category.empty() ? "Allgemein" : options.category);
  record["tags"] = normalize_tags(options.tags);
  record["read_roles"] = role_array(read_roles);
  record["edit_roles"] = role_array(edit_roles);
  record["approve_roles"] = role_array(approve_roles);
  record["download_roles"] = role_array(download_roles);
  record["permissions"] = options.permissions.is_null() ? Json::object() : options.permissions;
  record["folder_id"] = options.folder_id;
  record["favorite_for"] = Json::array();
  record["links"] = normalize_links(options.links);
  record["retention"] = options.retention.is_null() ? Json::object() : options.retention;
  record["archived"] = false;
  record["archived_at"] = "";
  record["expires_at"] = options.expires_at;
  record["approved_versions"] = Json::array();
  record["search_text"] = search_text_of(upload, content);
  record["created_at"] = now;
  record["created_by"] = std::string(actor);
  record["updated_at"] = now;
  record["updated_by"] = std::string(actor);
  record["review"] = blank_review();
  record["versions"] = Json::array({std::move(entry)});
  // The record sits two levels deep in the index; refused before its file is written.
  common::check_nesting(record, 2);
  // The folder is new, so the file can be written before the index is locked.
  write_version_file(id, stored_name, content);

  // Only the index change needs the lock, so a large upload does not hold up other callers.
  // Reading and writing must share one lock, or a change made in between would be lost.
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  index.documents[id] = record;
  write_index_locked(index);
  return public_view(record);
}

Json DocumentStore::get(std::string_view document_id, const std::vector<std::string>& roles,
                        std::string_view user_id, std::string_view action) {
  const std::lock_guard lock(mutex_);
  return get_locked(document_id, roles, user_id, action);
}

// Applies the filters from cheap to costly, with rights first, and folds and searches the text
// last, as that may run over the whole search text.
std::vector<Json> DocumentStore::list(const std::vector<std::string>& roles,
                                      std::string_view search, const ListOptions& options) {
  Index index;
  {
    // The lock covers only the read. Filtering and sorting work on this call's own copy, so a long
    // search does not block writers.
    const std::lock_guard lock(mutex_);
    index = read_index_locked();
  }
  // Needle and haystack are folded alike, which makes the search ignore case. A search of blanks
  // only becomes empty and skips the text match.
  const std::string needle = kit::casefold(kit::strip(search));

  // Keeps the sort keys ready so they are not rebuilt for each comparison. The record pointer
  // refers to the local index, which must stay unchanged until the views are made.
  struct Hit {
    std::string updated_at;
    std::string title_key;
    const Json* record;
  };
  std::vector<Hit> hits;
  for (const Json& record : index.documents) {
    if (!record.is_object() || !allows(record, roles, options.user_id, "read")) continue;
    if (!options.include_archived && record.contains("archived") && truthy(record["archived"])) {
      continue;
    }
    if (options.folder_id && member_text(record, "folder_id") != *options.folder_id) continue;
    if (options.favorites_only) {
      const std::vector<std::string> marks = record.contains("favorite_for")
                                                 ? text_list(record["favorite_for"])
                                                 : std::vector<std::string>{};
      if (std::find(marks.begin(), marks.end(), options.user_id) == marks.end()) continue;
    }
    const std::string title = member_text(record, "title");
    if (!needle.empty()) {
      std::string tags;
      if (record.contains("tags")) {
        for (const std::string& tag : text_list(record["tags"])) {
          if (!tags.empty()) tags += ' ';
          tags += tag;
        }
      }
      // The fields are joined with blanks and searched as one text, so a search may span two of
      // them: title "Plan" and category "Allgemein" match "plan allgemein".
      const std::string haystack =
          kit::casefold(title + " " + member_text(record, "category") + " " + tags + " " +
                        latest_filename(record) + " " + member_text(record, "search_text"));
      if (haystack.find(needle) == std::string::npos) continue;
    }
    hits.push_back({member_text(record, "updated_at"), kit::casefold(title), &record});
  }
  // Both keys run downwards: the latest change comes first, and equal times order titles from Z to
  // A. Times are compared as text, which follows time order only while they share one format. Full
  // ties keep the index order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.updated_at, a.title_key) > std::tie(b.updated_at, b.title_key);
  });
  std::vector<Json> views;
  views.reserve(hits.size());
  for (const Hit& hit : hits) views.push_back(public_view(*hit.record));
  return views;
}

// Needs the download right, not just read. It returns a location rather than the bytes, so the
// caller opens the file after the lock has been released.
ContentLocation DocumentStore::content_path(std::string_view document_id,
                                            const std::vector<std::string>& roles,
                                            std::optional<std::int64_t> version,
                                            std::string_view user_id) {
  const std::lock_guard lock(mutex_);
  // Uses get_locked because get would lock the same mutex a second time.
  const Json view = get_locked(document_id, roles, user_id, "download");
  const Json versions =
      view.contains("versions") && view["versions"].is_array() ? view["versions"] : Json::array();
  if (versions.empty()) throw kit::ValueError("Das Dokument besitzt keine Dateiversion.");
  const Json* chosen = nullptr;
  if (!version) {
    chosen = &versions.back();
  } else {
    for (const Json& entry : versions) {
      // An entry without a readable number counts as 0. Numbers stored as text work too: "2"
      // matches version 2. With duplicate numbers the first entry wins.
      const Json number =
          entry.is_object() && entry.contains("version") ? entry["version"] : Json(0);
      if (whole_number(number).value_or(0) == *version) {
        chosen = &entry;
        break;
      }
    }
    if (!chosen) throw kit::ValueError("Die Dokumentversion wurde nicht gefunden.");
  }
  const std::string stored = chosen->is_object() && chosen->contains("stored_name")
                                 ? text_or_empty((*chosen)["stored_name"])
                                 : "";
  // The name comes from the index file and is about to be joined to a path, so anything but a
  // plain file name is refused; a folder part could lead out of the document's folder.
  if (!stored.empty() && !common::is_plain_file_name(stored)) {
    throw kit::ValueError("Der gespeicherte Dateiname der Dokumentversion ist ungültig.");
  }
  const fs::path path = files_dir_ / std::string(document_id) / stored;
  // The empty name is tested first because the path would then be the document's folder, which may
  // well exist.
  if (stored.empty() || !fs_.exists(path)) throw kit::ValueError("Die Dokumentdatei fehlt.");
  return {path, *chosen};
}

Json DocumentStore::add_version(std::string_view document_id, std::string_view filename,
                                std::string_view content, std::string_view actor,
                                const std::vector<std::string>& roles, std::string_view user_id) {
  // Checked before the lock, so a refused upload neither waits nor reads the index.
  const Upload upload = check_upload(filename, content);
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  Json& record = record_or_throw(index, document_id);
  if (!allows(record, roles, user_id, "edit")) {
    throw DocumentAccessError("Für dieses Dokument fehlt die Bearbeitungsberechtigung.");
  }
  // The index operator adds a null member when versions is missing; the next line turns it into an
  // empty array.
  Json& versions = record["versions"];
  if (versions.is_null()) versions = Json::array();
  // Versions of another type would be dropped by this write: damage, the index stays as it is.
  if (!versions.is_array()) throw kit::ValueError(std::string(kIndexDamaged));
  const std::string now = kit::now_iso(clock_);
  // The number follows from the count: two entries give version 3 and "000003" plus the suffix.
  // This stays unique only as long as entries are not removed from the array.
  Json entry = version_entry(record["versions"].size() + 1, upload, content, now, actor);
  const std::string stored_name = entry["stored_name"].get<std::string>();
  // A version write of this number that a crash cut off left its temporary, possibly as large as
  // an upload.
  kit::remove_leftover_temps(fs_, files_dir_ / std::string(document_id) / stored_name,
                             kit::TempName::AppendTmp);
  // Unlike in create, the file is written under the lock, because its number was taken from the
  // index and a parallel call would choose the same one.
  write_version_file(document_id, stored_name, content);
  record["versions"].push_back(std::move(entry));
  // Replaces the earlier text, so a search sees the newest version only. A PDF following a text
  // file leaves it empty.
  record["search_text"] = search_text_of(upload, content);
  record["updated_at"] = now;
  record["updated_by"] = std::string(actor);
  // A new file has not been reviewed, whatever happened to the old one.
  record["review"] = blank_review();
  // Built before the write, since write_index_locked moves the records and record would no longer
  // refer to valid data.
  const Json result = public_view(record);
  write_index_locked(index);
  return result;
}

// Reading rights suffice, as a mark belongs to the user and not to the content. The update time
// stays untouched, so marking does not move the document in list.
Json DocumentStore::set_favorite(std::string_view document_id, std::string_view user_id,
                                 bool favorite, const std::vector<std::string>& roles) {
  const std::lock_guard lock(mutex_);
  Index index = read_index_locked();
  Json& record = record_or_throw(index, document_id);
  if (!allows(record, roles, user_id, "read")) {
    throw DocumentAccessError("Für dieses Dokument fehlt die Leseberechtigung.");
  }
  // The set removes duplicates and sorts the ids. Setting a mark twice or clearing one that is
  // absent changes nothing, though the index is still written.
  std::set<std::string> marks;
  if (record.contains("favorite_for")) {
    for (std::string& mark : text_list(record["favorite_for"])) marks.insert(std::move(mark));
  }
  if (favorite) {
    marks.insert(std::string(user_id));
  } else {
    marks.erase(std::string(user_id));
  }
  Json sorted = Json::array();
  for (const std::string& mark : marks) sorted.push_back(mark);
  record["favorite_for"] = std::move(sorted);
  const Json result = public_view(record);
  write_index_locked(index);
  return result;
}

// Needs neither lock nor index and judges just the record passed in. A view from public_view gives
// the same answer as the stored record, because the fields it relies on are copied unchanged.
bool DocumentStore::can_edit(const Json& record, const std::vector<std::string>& roles,
                             std::string_view user_id) {
  return allows(record, roles, user_id, "edit");
}

// Trims and lowers only the caller's roles; the allowed ones are compared as they stand and must
// be lower case. " Board " matches "board", and no roles at all give false.
bool DocumentStore::_has_role(const std::vector<std::string>& roles,
                              const std::vector<std::string>& allowed) {
  return std::any_of(roles.begin(), roles.end(), [&](const std::string& given) {
    const std::string role = ascii_lower(kit::strip(given));
    return role == "admin" || std::find(allowed.begin(), allowed.end(), role) != allowed.end();
  });
}

}  // namespace kd::records::documents
