#pragma once

// How the rescue-planning store turns incoming values into stored fields. Every routine refuses a
// value of the wrong JSON type with kit::ValueError naming the field.

#include "kit/json.hpp"
#include "records/common/fields.hpp"
#include "records/common/values.hpp"

namespace kd::records::rescue_planning {

// The common field conversions, under the names this store's code uses.
using common::clean_text;
using common::clean_text_list;
using common::is_empty_value;
using common::list_field;
using common::object_field;
using common::values_object;
using common::whole_number_field;

// Truthiness as the association's clients mean it: false, null, 0, "" and empty containers are
// false, everything else true.
bool truth_value(const kit::Json& value);

// Team entries with only their known keys; elements that are not objects and entries without
// user id and display name are dropped.
kit::Json normalize_team(const kit::Json& value);

// Checklist entries; a text stands for an entry with that title, other non-objects and entries
// without a title are dropped, and entries without an id get a new one.
kit::Json normalize_checklist(const kit::Json& value);

// The member `key` of an object, or null when it is absent or `object` is no object.
using common::member;

}  // namespace kd::records::rescue_planning
