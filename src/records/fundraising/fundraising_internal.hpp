#pragma once

// What the operations of the fundraising store share inside the library.

#include <string>
#include <string_view>
#include <utility>

#include "kit/errors.hpp"
#include "kit/json.hpp"

namespace kd::records::fundraising {

inline constexpr const char* kDamaged = "Die Spenden- und Fördermittelakte ist beschädigt.";

// The record with that id in a loaded collection; nullptr for none or an empty id.
inline kit::Json* find_record(kit::Json& document, const char* collection, std::string_view id) {
  if (id.empty()) {
    return nullptr;
  }
  kit::Json& records = document[collection];
  const auto found = records.find(id);
  return found != records.end() && found->is_object() ? &*found : nullptr;
}

// The summary counts of a loaded document and `donation_total`.
kit::Json dashboard_of(const kit::Json& document);

// Adds an event to a record's history, which is started when the record has none.
inline void append_history(kit::Json& record, kit::Json event) {
  kit::Json& history = record["history"];
  if (history.is_null()) {
    history = kit::Json::array();
  } else if (!history.is_array()) {
    throw kit::ValueError(kDamaged);
  }
  history.push_back(std::move(event));
}

}  // namespace kd::records::fundraising
