/*
 * Turns loose JSON values into texts, whole numbers and digests, compares them by meaning, and
 * reads and writes the store files. member_text builds on trimmed_text and that on text_of, so a
 * null, a missing member and a blank text all end as an empty string.
 */
#include "records/encyclopedia/store_values.hpp"

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/document_file.hpp"
#include "records/encyclopedia/canonical_digest.hpp"

namespace kd::records::encyclopedia {

std::string canonical_digest(const kit::Json& value) {
  return kit::sha256_hex(kit::dump_canonical(value));
}

namespace detail {

std::string text_of(const kit::Json& value) {
  switch (value.type()) {
    case kit::Json::value_t::string:
      return value.get<std::string>();
    case kit::Json::value_t::null:
      return {};
    case kit::Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    default:
      return kit::dump_canonical(value);
  }
}

std::string trimmed_text(const kit::Json& value) { return std::string(kit::strip(text_of(value))); }

std::string member_text(const kit::Json& object, std::string_view key) {
  return trimmed_text(member(object, key));
}

std::int64_t whole_number(const kit::Json& value, std::int64_t fallback, const char* message) {
  try {
    return common::whole_number(value, fallback);
  } catch (const kit::ValueError&) {
    // Replaces the general message by the caller's, so the error can speak of the value concerned.
    throw kit::ValueError(message);
  }
}

bool deep_equal(const kit::Json& a, const kit::Json& b) {
  // Numbers are handled before the type test because 1 and 1.0 have different JSON types. One
  // float on either side makes both compare as double.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    return a == b;  // nlohmann compares signed and unsigned integers by value
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      // With equal sizes, finding each key of `a` in `b` proves the key sets equal, so no search
      // in the other direction is needed.
      const auto other = b.find(key);
      if (other == b.end() || !deep_equal(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!deep_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::optional<kit::Json> read_json_file(kit::FileSystem& fs, const std::filesystem::path& path) {
  const std::optional<std::string> text = kit::read_text_file(fs, path);
  if (!text) return std::nullopt;
  try {
    // Only a missing file gives nullopt; an empty one reaches the parser and fails there.
    return kit::parse_json_or_throw(*text);
  } catch (const kit::Json::parse_error&) {
    throw std::runtime_error("Die Datei " + path.filename().string() + " ist kein gültiges JSON.");
  }
}

void write_json_file(kit::FileSystem& fs, const std::filesystem::path& path,
                     const kit::Json& value) {
  common::save_document(fs, path, value, kit::TempName::AppendTmp);
}

}  // namespace detail
}  // namespace kd::records::encyclopedia
