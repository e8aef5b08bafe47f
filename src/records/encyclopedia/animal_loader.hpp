#pragma once

// Turns a loose JSON object into an AnimalData and back. Every animal the encyclopedia stores goes
// through both directions once, so the stored form is always complete and in field order.

#include <string_view>

#include "kit/json.hpp"
#include "records/encyclopedia/animal_data.hpp"

namespace kd::records::encyclopedia {

class AnimalLoader final {
 public:
  AnimalLoader() = delete;

  // Anything but an object counts as an empty object. Keys that are no field are dropped; fields
  // without a key keep their defaults; a missing stamp reads as "1.0", a missing id as
  // `fallback_id`. Texts are taken as they are (nothing trimmed).
  //
  // Field types: a number or truth value in a text field is taken as its JSON text, null as the
  // empty text (or list); a list or object where text is expected, or a text where a list is
  // expected, is refused with a ValueError rather than silently lost.
  static AnimalData from_dict(const kit::Json& data, std::string_view fallback_id = {});

  // Every field, in order, as a new object stamped "2.0"; the record keeps its own stamp.
  static kit::Json to_dict(const AnimalData& animal);
};

}  // namespace kd::records::encyclopedia
