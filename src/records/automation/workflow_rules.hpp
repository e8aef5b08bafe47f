#pragma once

// The declarative parts of an automation workflow: the cleaning of a definition as the caller
// sends it, and the conditions on an event's context. Nothing here runs anything: actions are
// data that the store only lists.

#include <array>
#include <string>
#include <string_view>

#include "kit/errors.hpp"
#include "kit/json.hpp"

namespace kd::records::automation {

inline constexpr std::array<std::string_view, 9> OPERATORS = {
    "eq", "ne", "gt", "gte", "lt", "lte", "in", "contains", "exists"};

inline constexpr std::array<std::string_view, 7> ACTIONS = {
    "notify",       "set_status",      "assign_role",     "create_todo",
    "call_webhook", "create_document", "request_approval"};

// A refused workflow change; what() is the German sentence.
class WorkflowValidationError : public kit::ValueError {
 public:
  using kit::ValueError::ValueError;
};

// The definition in its stored form: {name, description, trigger {event}, conditions, actions,
// approval_roles, deadline_hours}. Throws WorkflowValidationError, or kit::ValueError for a
// deadline that is no whole number.
kit::Json clean_definition(const kit::Json& value);

// SHA-256 over the value's sorted one-line JSON text (", " and ": ", non-ASCII kept).
std::string fingerprint(const kit::Json& value);

// The value at a dotted path, through objects only; null when the path leads anywhere else.
kit::Json read_field(const kit::Json& context, std::string_view path);

// JSON equality: numbers by value (5 equals 5.0, true is no number), objects whatever their key
// order, lists element by element.
bool json_equal(const kit::Json& a, const kit::Json& b);

struct ConditionResult {
  bool matched;
  kit::Json actual;  // the value at the condition's field, null when absent
};

// One condition {field, operator, value} on the context. A comparison the two values do not
// allow is false, never an error.
ConditionResult evaluate_condition(const kit::Json& condition, const kit::Json& context);

}  // namespace kd::records::automation
