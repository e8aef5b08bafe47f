/*
 * Supplies the rules the document store applies to its data and keeps no state of its own. Loosely
 * typed JSON is read as text or whole numbers, and roles, tags, links and file names are brought
 * into one form before they are stored. On the way out, public_view fills gaps in older records on
 * a copy, and allows decides rights from the record as stored. Their fallbacks for approve and
 * download roles must agree, or a view would show other rights than those enforced.
 */
#include "records/documents/document_support.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"
#include "records/documents/document_store.hpp"

namespace kd::records::documents::detail {

using kit::Json;

// A null becomes the word "None" here, which matters for null items inside a list. The qualified
// call reaches the common function and does not recurse.
std::string text_of(const Json& value) { return value.is_null() ? "None" : common::text_of(value); }

std::string text_or_empty(const Json& value) { return common::text_of(value); }

std::string member_text(const Json& object, std::string_view key) {
  return common::text_of(common::member(object, key));
}

// Accepts a single value in place of a list: "board" and ["board"] both give one entry. Null gives
// no entries, but [null] gives one, "None".
std::vector<std::string> text_list(const Json& value) {
  std::vector<std::string> texts;
  if (value.is_null()) return texts;
  if (!value.is_array()) {
    texts.push_back(text_of(value));
    return texts;
  }
  texts.reserve(value.size());
  for (const Json& item : value) texts.push_back(text_of(item));
  return texts;
}

// Returns nullopt for whatever does not fit a signed 64-bit integer, so callers choose their own
// fallback.
std::optional<std::int64_t> whole_number(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // The library counts unsigned values as integers too, so they are excluded here and
  // range-checked in the next branch.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The bound lies just below 2^63, about 9.22e18. Converting a larger double, an infinity or a
    // NaN to the integer type would be undefined.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
    // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) {
    std::string_view text = kit::strip(value.get_ref<const std::string&>());
    // from_chars accepts a minus sign but no plus, so "+7" needs its sign removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be consumed: "12" is read, while "12a" and "3.0" are refused, as is a
    // number that overflows.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

std::string trimmed(std::string_view text) { return std::string(kit::strip(text)); }

// The fallback replaces only an empty input, not one that becomes empty because its names are
// unknown. Order is kept and repeats are dropped: " Board", "guest", "board" give just "board".
std::vector<std::string> normalize_roles(const std::vector<std::string>& given,
                                         const std::vector<std::string>& fallback) {
  const std::vector<std::string>& source = given.empty() ? fallback : given;
  std::vector<std::string> roles;
  for (const std::string& entry : source) {
    std::string role = ascii_lower(kit::strip(entry));
    const bool known =
        std::find(DOCUMENT_ROLES.begin(), DOCUMENT_ROLES.end(), role) != DOCUMENT_ROLES.end();
    if (known && std::find(roles.begin(), roles.end(), role) == roles.end()) {
      roles.push_back(std::move(role));
    }
  }
  return roles;
}

Json role_array(const std::vector<std::string>& roles) {
  Json array = Json::array();
  for (const std::string& role : roles) array.push_back(role);
  return array;
}

// Removes blanks and exact repeats, then sorts by the folded text. Tags differing only in case
// both stay, side by side: "wahl" and "Wahl" come out as "Wahl", "wahl", since the tag itself
// breaks the tie.
Json normalize_tags(const std::vector<std::string>& tags) {
  std::set<std::string> unique;
  for (const std::string& tag : tags) {
    std::string clean = trimmed(tag);
    if (!clean.empty()) unique.insert(std::move(clean));
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(unique.size());
  for (const std::string& tag : unique) keyed.emplace_back(kit::casefold(tag), tag);
  std::sort(keyed.begin(), keyed.end());
  Json array = Json::array();
  for (auto& [key, tag] : keyed) array.push_back(std::move(tag));
  return array;
}

// Cleans each list but keeps the order of first appearance, unlike tags. A key whose entries are
// all blank stays, with an empty list; input that is not an object gives an empty object.
Json normalize_links(const Json& links) {
  Json result = Json::object();
  if (!links.is_object()) return result;
  for (auto it = links.begin(); it != links.end(); ++it) {
    Json list = Json::array();
    std::set<std::string> seen;
    for (const std::string& entry : text_list(it.value())) {
      std::string clean = trimmed(entry);
      if (!clean.empty() && seen.insert(clean).second) list.push_back(std::move(clean));
    }
    result[it.key()] = std::move(list);
  }
  return result;
}

// Trailing separators go first, so "a/b/" gives "b" and not an empty name. A text of separators
// alone gives an empty one, which check_upload refuses.
std::string last_component(std::string_view filename) {
  // Uploads from Windows machines name their folders with backslashes.
  while (!filename.empty() && (filename.back() == '/' || filename.back() == '\\')) {
    filename.remove_suffix(1);
  }
  const std::size_t cut = filename.find_last_of("/\\");
  if (cut != std::string_view::npos) filename.remove_prefix(cut + 1);
  return std::string(filename);
}

// Returns the last dot and what follows: "a.tar.gz" gives ".gz". A leading dot or a final one does
// not start a suffix, so ".env" and "name." give an empty text.
std::string suffix_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size()) return "";
  return std::string(name.substr(dot));
}

// Built on suffix_of, so stem and suffix always add up to the name; ".env" is all stem.
std::string stem_of(std::string_view name) {
  const std::string suffix = suffix_of(name);
  return std::string(name.substr(0, name.size() - suffix.size()));
}

std::string drop_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    // These bounds apply to the second byte only; later bytes may take the full range from 0x80 to
    // 0xBF. The narrower cases below exclude overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      ++i;  // never a lead byte
      continue;
    }
    // Drop the longest broken start of a sequence and go on at the byte that broke it.
    std::size_t k = 1;
    // Also stops at the end of the input, so a sequence cut off there is dropped. For E2 82 41, k
    // ends at 2: two bytes are skipped and 41 is read next as the letter A.
    while (k < length && i + k < bytes.size()) {
      const unsigned char next = byte(i + k);
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++k;
    }
    if (k == length) out.append(bytes.substr(i, length));
    i += k;
  }
  return out;
}

std::string pretty(const Json& value) { return kit::dump_pretty(value, 2, true); }

// Turns the parser's own exception into ValueError, so callers meet the same error type as for
// other bad data.
Json parse_stored(const std::string& text, std::string_view damaged) {
  try {
    return common::parse_stored_json(text, damaged);
  } catch (const Json::parse_error& error) {
    throw kit::ValueError(error.what());
  }
}

// Accepts both layouts, records under "documents" or at the top level, and returns a reference
// into index, which must outlive it. Whether each record is an object is not checked here.
const Json& index_records(const Json& index, std::string_view damaged) {
  if (!index.is_object()) throw kit::ValueError(std::string(damaged));
  const auto documents = index.find("documents");
  const Json& records = documents != index.end() ? *documents : index;
  if (!records.is_object()) throw kit::ValueError(std::string(damaged));
  for (auto it = records.begin(); it != records.end(); ++it) {
    // Record keys serve as folder names below the files folder, so a key that is no plain file
    // name condemns the whole index.
    if (!common::is_plain_file_name(it.key())) throw kit::ValueError(std::string(damaged));
  }
  return records;
}

// The status must be written out: public_view reads a missing one as approved, so a new file would
// otherwise appear approved.
Json blank_review() {
  Json review = Json::object();
  review["status"] = "draft";
  review["submitted_by"] = nullptr;
  review["submitted_at"] = nullptr;
  review["reviewed_by"] = nullptr;
  review["reviewed_at"] = nullptr;
  review["note"] = nullptr;
  return review;
}

namespace {

Json approve_role_defaults() { return role_array(role_vector(DEFAULT_APPROVE_ROLES)); }

// Tests for presence, not value: a member stored as null stays null.
void set_default(Json& view, const char* key, Json value) {
  if (!view.contains(key)) view[key] = std::move(value);
}

}  // namespace

// Works on a copy, so the defaults reach the caller without being stored by this function.
Json public_view(const Json& record) {
  Json view = record;
  // A record without a review block predates the review workflow and counts as approved.
  Json review =
      record.contains("review") && record["review"].is_object() ? record["review"] : Json::object();
  set_default(review, "status", "approved");
  for (const char* key : {"submitted_by", "submitted_at", "reviewed_by", "reviewed_at", "note"}) {
    set_default(review, key, nullptr);
  }
  view["review"] = std::move(review);
  set_default(view, "folder_id", "");
  set_default(view, "archived_at", "");
  set_default(view, "expires_at", "");
  set_default(view, "favorite_for", Json::array());
  set_default(view, "approved_versions", Json::array());
  set_default(view, "permissions", Json::object());
  set_default(view, "links", Json::object());
  set_default(view, "retention", Json::object());
  set_default(view, "approve_roles", approve_role_defaults());
  // The same fallback as in allows: without download roles, whoever may read may download.
  set_default(view, "download_roles",
              record.contains("read_roles") ? record["read_roles"] : Json::array());
  set_default(view, "archived", false);
  const Json* versions =
      record.contains("versions") && record["versions"].is_array() ? &record["versions"] : nullptr;
  // Derived anew on each call and written over any stored value of that name, so it cannot drift
  // from the versions array.
  view["version_count"] = versions ? versions->size() : 0;
  view["latest_version"] = versions && !versions->empty() ? versions->back() : Json(nullptr);
  return view;
}

// Decides in a fixed order: admin, denied users, named users, then roles. The first three settle
// the matter at once, so moving one changes who gets in.
bool allows(const Json& record, const std::vector<std::string>& roles, std::string_view user_id,
            std::string_view action) {
  std::vector<std::string> caller;
  caller.reserve(roles.size());
  for (const std::string& role : roles) caller.push_back(ascii_lower(kit::strip(role)));
  // Comes before the denied list, so an admin passes even when named there.
  if (std::find(caller.begin(), caller.end(), "admin") != caller.end()) return true;

  const std::string action_key(action);
  Json entry = Json::object();
  if (record.contains("permissions") && record["permissions"].is_object()) {
    const Json& permissions = record["permissions"];
    if (permissions.contains(action_key) && permissions[action_key].is_object()) {
      entry = permissions[action_key];
    }
  }
  const auto listed = [&](const char* key) {
    if (!entry.contains(key)) return false;
    const std::vector<std::string> ids = text_list(entry[key]);
    return std::find(ids.begin(), ids.end(), user_id) != ids.end();
  };
  if (!user_id.empty()) {
    // Denial is tested first: an id in both lists is refused. Without a user id neither list
    // applies and only roles count.
    if (listed("denied_users")) return false;
    if (listed("users")) return true;
  }

  std::vector<std::string> allowed;
  if (entry.contains("roles")) allowed = text_list(entry["roles"]);
  // A filled role list in permissions replaces the record's own list rather than extending it.
  // With read_roles "board" and permitted roles "press" for reading, board is refused. An empty
  // list falls through to the record.
  if (allowed.empty()) {
    const auto record_list = [&](const char* key) {
      return record.contains(key) ? text_list(record[key]) : std::vector<std::string>{};
    };
    if (action == "read") {
      allowed = record_list("read_roles");
    } else if (action == "edit") {
      allowed = record_list("edit_roles");
    } else if (action == "approve") {
      // Only a missing member takes the default; a stored empty list is honoured and admits no
      // role. An action without a branch here, such as "delete", likewise leaves allowed empty.
      allowed = record.contains("approve_roles") ? record_list("approve_roles")
                                                 : role_vector(DEFAULT_APPROVE_ROLES);
    } else if (action == "download") {
      allowed = record.contains("download_roles") ? record_list("download_roles")
                                                  : record_list("read_roles");
    }
  }
  return std::any_of(caller.begin(), caller.end(), [&](const std::string& role) {
    return std::find(allowed.begin(), allowed.end(), role) != allowed.end();
  });
}

}  // namespace kd::records::documents::detail
