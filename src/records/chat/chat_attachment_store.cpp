/*
 * Turns a base64 upload into a file plus an index entry, and an attachment id back into both. An
 * upload passes its checks on type and content first, without the lock; then, under it, the index
 * is loaded, the bytes are written and the entry is added and saved. Linking and reading go the
 * other way, from the id through the index entry, which names the file on disk. The index is the
 * one link between an id and its file, so both steps of an upload must succeed together.
 */
#include "records/chat/chat_attachment_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/chat/chat_values.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::chat {

namespace {

namespace fs = std::filesystem;
using kit::Json;

// A prefix: save appends the refused type to it. The other messages are complete sentences.
constexpr std::string_view kTypeRefused = "Dateityp nicht erlaubt: ";
constexpr std::string_view kBadEncoding = "Der Chat-Anhang ist ungültig kodiert.";
constexpr std::string_view kEmpty = "Der Chat-Anhang ist leer.";
constexpr std::string_view kTooLarge = "Chat-Anhänge dürfen höchstens 15 MB groß sein.";
constexpr std::string_view kNotFound = "Der Chat-Anhang wurde nicht gefunden.";
constexpr std::string_view kFileMissing = "Die Datei des Chat-Anhangs fehlt.";
constexpr std::string_view kIndexDamaged = "Der Chat-Anhangsindex ist beschädigt.";

constexpr std::string_view kFallbackName = "Anhang";
constexpr std::string_view kUnknownType = "application/octet-stream";
constexpr std::size_t kNameLimit = 240;
// The dot counts towards this limit, since suffix_of keeps it: ".jpeg" takes 5 of the 12.
constexpr std::size_t kSuffixLimit = 12;

struct SuffixType {
  std::string_view suffix;
  std::string_view type;
};

// The types of common file suffixes, for uploads that declare none. Beyond the allowed types it
// knows the usual others, so that such a file is refused by its name ("Dateityp nicht erlaubt:
// text/html") rather than as an unknown type.
constexpr SuffixType kSuffixTypes[] = {
    {".txt", "text/plain"},
    {".csv", "text/csv"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".md", "text/markdown"},
    {".xml", "text/xml"},
    {".json", "application/json"},
    {".rtf", "application/rtf"},
    {".svg", "image/svg+xml"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".ico", "image/vnd.microsoft.icon"},
    {".heic", "image/heic"},
    {".avif", "image/avif"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/x-wav"},
    {".ogg", "audio/ogg"},
    {".mp4", "video/mp4"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".webm", "video/webm"},
    {".doc", "application/msword"},
    {".xls", "application/vnd.ms-excel"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {".odp", "application/vnd.oasis.opendocument.presentation"},
    {".gz", "application/gzip"},
    {".tar", "application/x-tar"},
    {".7z", "application/x-7z-compressed"},
    {".rar", "application/vnd.rar"},
    {".sh", "application/x-sh"},
    {".py", "text/x-python"},
    {".eml", "message/rfc822"},
    {".ics", "text/calendar"},
    {".vcf", "text/vcard"},
};

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

// The name's last dot and what follows; none when its only dot is its first character.
std::string_view suffix_of(std::string_view name) {
  // "a.tar.gz" gives ".gz", ".env" gives nothing, and "report." gives a lone ".". The result is a
  // view into `name` and must not outlive it.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

std::string cleaned_name(const Json& value) {
  // Directories are dropped before the cut to kNameLimit, so a long path does not use up the room
  // of the name itself. A missing name passes through as empty text and ends as kFallbackName.
  std::string name =
      common::last_path_component(common::truthy(value) ? common::text_of(value) : "");
  name = clean_text(name, kNameLimit);
  return name.empty() ? std::string(kFallbackName) : name;
}

// A declared type wins over the suffix, even when the two disagree. Both the suffix and the final
// type are lower-cased, because the tables they are compared with are in lower case: "IMAGE/PNG"
// becomes "image/png".
std::string type_for(const Json& declared, std::string_view name) {
  std::string type = common::truthy(declared) ? common::text_of(declared) : std::string();
  if (type.empty()) {
    const std::string suffix = kit::ascii_lower(suffix_of(name));
    const auto* known =
        std::find_if(std::begin(kSuffixTypes), std::end(kSuffixTypes),
                     [&](const SuffixType& entry) { return entry.suffix == suffix; });
    // kUnknownType is not in ALLOWED_TYPES, so an upload with neither a declared type nor a known
    // suffix ends in save's type refusal.
    type = known == std::end(kSuffixTypes) ? kUnknownType : known->type;
  }
  return kit::ascii_lower(type);
}

Json empty_index() { return {{"version", 1}, {"items", Json::object()}}; }

// A file written before its entry could be saved must not stay behind without it.
void remove_quietly(kit::FileSystem& fs, const fs::path& file) noexcept {
  // The function is noexcept and runs inside a catch block: an exception leaving it would end the
  // program instead of reporting the first failure.
  try {
    fs.unlink(file);
  } catch (...) {
    // The failure that led here is the one to report.
  }
}

}  // namespace

ChatAttachmentStore::ChatAttachmentStore(fs::path root, kit::FileSystem& file_system)
    : root_(std::move(root)), fs_(file_system) {}

Json ChatAttachmentStore::load_index_locked() const {
  // A missing index is the empty one; a present one only has `items` filled in.
  if (!fs_.exists(index_path())) return empty_index();
  Json index = common::load_document(fs_, index_path(), {{"items", Json::object()}}, kIndexDamaged);
  // The callers look entries up by key, which needs an object; a list or a text here is treated as
  // damage rather than overwritten.
  if (!index.at("items").is_object()) refuse(kIndexDamaged);
  return index;
}

void ChatAttachmentStore::save_index_locked(const Json& index) const {
  common::save_document(fs_, index_path(), index, kit::TempName::ReplaceExtension);
}

ChatAttachmentSummary ChatAttachmentStore::save(const Json& item, std::string_view owner_id) {
  ChatAttachmentSummary summary;
  summary.name = cleaned_name(common::member(item, "name"));
  summary.mime_type = type_for(common::member(item, "mime_type"), summary.name);
  if (!common::contains(ALLOWED_TYPES, summary.mime_type)) {
    refuse(std::string(kTypeRefused) + summary.mime_type);
  }
  // The text is checked in place: an upload may be large.
  const Json& content = common::member(item, "content_base64");
  // `text` views either the caller's string or `other`, so `other` must be declared first and live
  // as long. Missing content becomes empty text; another value that is no string is checked by its
  // text form.
  const std::string other =
      content.is_string() || !common::truthy(content) ? std::string() : common::text_of(content);
  const std::string_view text =
      content.is_string() ? std::string_view(content.get_ref<const std::string&>()) : other;
  std::size_t size = 0;
  try {
    // The size comes from the text alone: "QUJD" stands for 3 bytes, "QUI=" for 2. At the limit,
    // 15,728,640 bytes are 20,971,520 characters, which still passes.
    size = kit::base64_decoded_size(text, kit::Base64Padding::Required);
  } catch (const kit::ValueError&) {
    refuse(kBadEncoding);
  }
  if (size == 0) refuse(kEmpty);
  if (size > MAX_SIZE) refuse(kTooLarge);
  const std::string bytes = kit::base64_decode(text, kit::Base64Padding::Required);
  summary.size = static_cast<std::int64_t>(bytes.size());
  summary.id = kit::uuid4_hex();
  // Of the caller's name just the suffix reaches the disk: "Foto.JPG" is stored as the id plus
  // ".jpg". The fresh id keeps two uploads of the same name apart.
  const std::string stored_name =
      summary.id + common::cut(kit::ascii_lower(suffix_of(summary.name)), kSuffixLimit);

  // Taken after the checks and the decoding, so that a large upload does not hold up other calls
  // while it is decoded.
  std::lock_guard lock(mutex_);
  // Read before the file is written, so a damaged index refuses the upload with nothing written.
  Json index = load_index_locked();
  fs_.create_directories(root_);
  const fs::path file = root_ / stored_name;
  try {
    // The file goes first, so that a saved entry has its file from the start. A write that fails
    // halfway also lands in the catch block, which removes what was written.
    kit::write_in_place(fs_, file, bytes, 0600);
    index["items"][summary.id] = {
        {"id", summary.id},     {"name", summary.name},       {"mime_type", summary.mime_type},
        {"size", summary.size}, {"stored_name", stored_name}, {"owner_id", owner_id},
        {"message_id", ""}};
    save_index_locked(index);
  } catch (...) {
    // Clean up, then rethrow the original exception unchanged.
    remove_quietly(fs_, file);
    throw;
  }
  return summary;
}

void ChatAttachmentStore::attach_to_message(const std::vector<std::string>& attachment_ids,
                                            std::string_view message_id) {
  std::lock_guard lock(mutex_);
  Json index = load_index_locked();
  Json& items = index["items"];
  // One load and one save cover the whole list. An id given twice just sets the same link again.
  for (const std::string& id : attachment_ids) {
    const auto it = items.find(id);
    if (it != items.end() && it->is_object()) (*it)["message_id"] = message_id;
  }
  save_index_locked(index);
}

ChatAttachmentContent ChatAttachmentStore::read(std::string_view attachment_id) {
  std::lock_guard lock(mutex_);
  const Json index = load_index_locked();
  const Json& items = index.at("items");
  const auto it = items.find(attachment_id);
  if (it == items.end() || !it->is_object()) refuse(kNotFound);
  const std::string stored_name = stored_text(*it, "stored_name");
  // The name comes from the index file and is joined to root_, so a value that is no plain file
  // name is refused before the disk is touched.
  if (!common::is_plain_file_name(stored_name)) refuse(kIndexDamaged);
  std::optional<std::string> bytes = fs_.read_file(root_ / stored_name);
  if (!bytes) refuse(kFileMissing);
  // The entry is copied out of the local index, while the bytes are moved to spare a second copy
  // of a large file.
  return {*it, std::move(*bytes)};
}

}  // namespace kd::records::chat
