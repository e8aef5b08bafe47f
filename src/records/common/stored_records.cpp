/*
 * Looks up texts, records and lists in loaded JSON, treating wrong types as absent except in
 * list_member, which throws so that damaged data is not overwritten.
 */
#include "records/common/stored_records.hpp"

#include <utility>

#include "kit/errors.hpp"

namespace kd::records::common {

std::string stored_text(const kit::Json& record, std::string_view key) {
  if (!record.is_object()) {
    return {};
  }
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const kit::Json* find_record(const kit::Json& collection, std::string_view id) {
  if (!collection.is_object()) {
    return nullptr;
  }
  const auto it = collection.find(id);
  return it == collection.end() || !it->is_object() ? nullptr : &*it;
}

kit::Json* find_record(kit::Json& collection, std::string_view id) {
  // Casting const away is sound because the collection came in as non-const; this shares one
  // lookup between both overloads.
  return const_cast<kit::Json*>(find_record(std::as_const(collection), id));
}

kit::Json& list_member(kit::Json& record, const char* key, std::string_view damaged) {
  // Indexing adds a missing key as null, which the next branch turns into a list inside the record
  // itself.
  kit::Json& list = record[key];
  if (list.is_null()) {
    list = kit::Json::array();
  } else if (!list.is_array()) {
    throw kit::ValueError(std::string(damaged));
  }
  return list;
}

}  // namespace kd::records::common
