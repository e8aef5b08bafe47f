/*
 * Checks and normalises workflow definitions, evaluates single conditions against an event's
 * context and gives JSON values a fingerprint. clean_definition turns loose input into the fixed
 * shape that the store keeps; evaluate_condition later reads a field by its path and applies the
 * operator. The operators rest on two comparisons: json_equal for equality and membership, and
 * compare_values for order, which may find that there is none. Both compare numbers by value
 * whatever their JSON type. Nothing here keeps state, so the functions can be called without a
 * lock.
 */
#include "records/automation/workflow_rules.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "kit/crypto.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"

namespace kd::records::automation {

namespace {

// The German texts of the validation errors. kBadAction is a prefix; the refused type is appended
// to it.
constexpr const char* kNameAndTrigger = "Name und Trigger-Ereignis sind erforderlich.";
constexpr const char* kBadCondition = "Eine Workflow-Bedingung ist ungueltig.";
constexpr const char* kBadAction = "Nicht erlaubte Aktion: ";
constexpr const char* kNoAction = "Mindestens eine Aktion ist erforderlich.";
constexpr const char* kBadPayload =
    "Die Nutzdaten einer Workflow-Aktion muessen ein JSON-Objekt sein.";

// Longer texts are cut to these lengths, not refused. Deadlines are in hours, and the longest,
// 8760, is 365 days.
constexpr std::size_t kNameLength = 160;
constexpr std::size_t kDescriptionLength = 2000;
constexpr std::size_t kEventLength = 160;
constexpr std::size_t kTargetLength = 120;
constexpr std::int64_t kDefaultDeadline = 48;
constexpr std::int64_t kLongestDeadline = 8760;

std::string stripped_text(const kit::Json& value) {
  return std::string(kit::strip(common::text_of(value)));
}

// An integer against a double, exactly (as two numbers compare in Python, without rounding the
// integer to a double first).
template <typename Integer>
std::partial_ordering compare_with_double(Integer integer, double real) {
  // Has to come first: NaN fails both range tests below and would reach the cast.
  if (std::isnan(real)) return std::partial_ordering::unordered;
  // Powers of two, because a double holds them exactly, whereas the largest 64-bit integer would
  // be rounded. The upper bound lies just outside the integer's range and the lower one just
  // inside, hence >= for one test and < for the other. Infinities are settled here too, and the
  // cast below always gets a value the integer type can hold.
  constexpr double kUpper = std::is_signed_v<Integer> ? 9223372036854775808.0    // 2^63
                                                      : 18446744073709551616.0;  // 2^64
  constexpr double kLower = std::is_signed_v<Integer> ? -9223372036854775808.0 : 0.0;
  if (real >= kUpper) return std::partial_ordering::less;
  if (real < kLower) return std::partial_ordering::greater;
  const double whole = std::trunc(real);
  const auto whole_integer = static_cast<Integer>(whole);
  // Different whole parts settle the order. 9007199254740993 against 9007199254740992.0 is greater
  // here, though rounding the integer to a double would make them equal.
  if (integer != whole_integer) {
    return integer < whole_integer ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  // Truncation goes towards zero, so the fraction has the sign of the double. 3 against 3.5 leaves
  // 0.5 and is less; -3 against -3.5 leaves -0.5 and is greater.
  const double fraction = real - whole;
  if (fraction > 0) return std::partial_ordering::less;
  if (fraction < 0) return std::partial_ordering::greater;
  return std::partial_ordering::equivalent;
}

// Gives the order of a and b from that of b and a. Equivalent and unordered read the same from
// both sides.
std::partial_ordering reversed(std::partial_ordering order) {
  if (order == std::partial_ordering::less) return std::partial_ordering::greater;
  if (order == std::partial_ordering::greater) return std::partial_ordering::less;
  return order;
}

// Two JSON numbers (booleans are none) by value.
std::partial_ordering compare_numbers(const kit::Json& a, const kit::Json& b) {
  using Type = kit::Json::value_t;
  const Type ta = a.type();
  const Type tb = b.type();
  if (ta == Type::number_float && tb == Type::number_float) {
    return a.get<double>() <=> b.get<double>();
  }
  // Swaps the sides so that the integer comes first. b is no double here, so the call does not
  // swap back.
  if (ta == Type::number_float) return reversed(compare_numbers(b, a));
  // a is an integer from here on.
  if (tb == Type::number_float) {
    return ta == Type::number_unsigned
               ? compare_with_double(a.get<std::uint64_t>(), b.get<double>())
               : compare_with_double(a.get<std::int64_t>(), b.get<double>());
  }
  if (ta == Type::number_integer && tb == Type::number_integer) {
    return a.get<std::int64_t>() <=> b.get<std::int64_t>();
  }
  if (ta == Type::number_unsigned && tb == Type::number_unsigned) {
    return a.get<std::uint64_t>() <=> b.get<std::uint64_t>();
  }
  if (ta == Type::number_integer) {
    const auto signed_value = a.get<std::int64_t>();
    // A negative number is below any unsigned one. Without this test the cast would wrap -1 to
    // 18446744073709551615 and make it the greater.
    if (signed_value < 0) return std::partial_ordering::less;
    return static_cast<std::uint64_t>(signed_value) <=> b.get<std::uint64_t>();
  }
  // What remains is unsigned against signed, which the swapped call handles in the branch above.
  return reversed(compare_numbers(b, a));
}

// The order of two values of like kind (numbers, texts by character code, lists element by
// element); nothing where they have none.
std::optional<std::partial_ordering> compare_values(const kit::Json& a, const kit::Json& b) {
  if (a.is_number() && b.is_number()) {
    const std::partial_ordering order = compare_numbers(a, b);
    // A comparison with NaN counts as having no order, so gt, gte, lt and lte are all false for
    // it.
    if (order == std::partial_ordering::unordered) return std::nullopt;
    return order;
  }
  if (a.is_string() && b.is_string()) {
    // UTF-8 byte order is code point order.
    return a.get_ref<const std::string&>() <=> b.get_ref<const std::string&>();
  }
  if (a.is_array() && b.is_array()) {
    const std::size_t common_size = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common_size; ++i) {
      // The first unequal pair decides: [1, 2] is below [1, 3]. If that pair has no order, as with
      // a text against a number, neither have the lists. When the shared part is equal the shorter
      // list is the lesser, so [1] is below [1, 0].
      if (json_equal(a[i], b[i])) continue;
      return compare_values(a[i], b[i]);
    }
    return a.size() <=> b.size();
  }
  return std::nullopt;
}

// `needle` in `haystack`: a substring of a text, an element of a list, a member name of an
// object; false for any other pairing.
bool contained(const kit::Json& needle, const kit::Json& haystack) {
  if (haystack.is_string()) {
    return needle.is_string() && haystack.get_ref<const std::string&>().find(
                                     needle.get_ref<const std::string&>()) != std::string::npos;
  }
  if (haystack.is_array()) {
    // Uses json_equal, so 1 is found in a list that holds 1.0.
    return std::any_of(haystack.begin(), haystack.end(),
                       [&](const kit::Json& item) { return json_equal(needle, item); });
  }
  if (haystack.is_object()) {
    return needle.is_string() && haystack.contains(needle.get_ref<const std::string&>());
  }
  return false;
}

// Values without an order fail whichever test is passed in, so gt and lte can both be false for
// the same pair.
bool ordered(const kit::Json& actual, const kit::Json& expected,
             bool (*accept)(std::partial_ordering)) {
  const std::optional<std::partial_ordering> order = compare_values(actual, expected);
  return order && accept(*order);
}

}  // namespace

// Sorted keys make the result independent of member order: two objects with the same members and
// values give the same hash however they were built. List order still counts.
std::string fingerprint(const kit::Json& value) {
  return kit::sha256_hex(kit::dump_python(value, {.sort_keys = true, .ensure_ascii = false}));
}

// Follows the path one object at a time: "member.age" on {"member": {"age": 17}} gives 17. Lists
// cannot be indexed, and a member whose name contains a dot cannot be reached. The result is a
// copy, independent of the context.
kit::Json read_field(const kit::Json& context, std::string_view path) {
  const kit::Json* current = &context;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    const std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!current->is_object()) return nullptr;
    const auto found = current->find(segment);
    // An absent member and one that holds null look the same to the caller, so "exists" is false
    // for both.
    if (found == current->end()) return nullptr;
    current = &*found;
    if (dot == std::string_view::npos) return *current;
    start = dot + 1;
  }
}

bool json_equal(const kit::Json& a, const kit::Json& b) {
  // Comes before the type test because 1 and 1.0 have different JSON types but are equal here. NaN
  // equals nothing, itself included. A boolean is not a number, so true does not equal 1.
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes, finding each member of a in b is enough; b can then have no extra ones.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !json_equal(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

ConditionResult evaluate_condition(const kit::Json& condition, const kit::Json& context) {
  const std::string field = common::text_of(common::member(condition, "field"));
  const std::string op = common::text_of(common::member(condition, "operator"));
  const kit::Json& expected = common::member(condition, "value");
  // The value is read first and returned whatever the operator says, so that the trace can show
  // it. A missing field gives null: "eq" with null is true for it, "ne" with 5 as well.
  ConditionResult result{false, read_field(context, field)};
  const kit::Json& actual = result.actual;
  if (op == "eq") {
    result.matched = json_equal(actual, expected);
  } else if (op == "ne") {
    result.matched = !json_equal(actual, expected);
  } else if (op == "gt") {
    result.matched = ordered(actual, expected, [](std::partial_ordering o) { return o > 0; });
  } else if (op == "gte") {
    result.matched = ordered(actual, expected, [](std::partial_ordering o) { return o >= 0; });
  } else if (op == "lt") {
    result.matched = ordered(actual, expected, [](std::partial_ordering o) { return o < 0; });
  } else if (op == "lte") {
    result.matched = ordered(actual, expected, [](std::partial_ordering o) { return o <= 0; });
  } else if (op == "in") {
    // "in" looks for the field's value within the expected one; "contains" below swaps the two
    // roles.
    result.matched = contained(actual, expected);
  } else if (op == "contains") {
    result.matched = contained(expected, actual);
  } else if (op == "exists") {
    result.matched = !actual.is_null();
  }
  // An operator without a branch above leaves matched at false, so such a condition keeps its
  // workflow from matching.
  return result;
}

// Builds a new object from the members it knows; anything else in the input is dropped. Throws at
// the first fault and leaves the input unchanged.
kit::Json clean_definition(const kit::Json& value) {
  const std::string name = stripped_text(common::member(value, "name"));
  const std::string event =
      stripped_text(common::member(common::member(value, "trigger"), "event"));
  if (name.empty() || event.empty()) throw WorkflowValidationError(kNameAndTrigger);

  kit::Json conditions = kit::Json::array();
  const kit::Json& given_conditions = common::member(value, "conditions");
  // Absent conditions mean none, and looping over null makes no pass. Another type is refused,
  // because treating it as no conditions would let the workflow match each context.
  if (!given_conditions.is_null() && !given_conditions.is_array()) {
    throw WorkflowValidationError(kBadCondition);
  }
  for (const kit::Json& entry : given_conditions) {
    std::string op = common::text_of(common::member(entry, "operator"));
    // A condition without an operator tests for equality.
    if (op.empty()) op = "eq";
    const std::string field = stripped_text(common::member(entry, "field"));
    if (field.empty() || !common::contains(OPERATORS, op)) {
      throw WorkflowValidationError(kBadCondition);
    }
    conditions.push_back(
        {{"field", field}, {"operator", op}, {"value", common::member(entry, "value")}});
  }

  kit::Json actions = kit::Json::array();
  const kit::Json& given_actions = common::member(value, "actions");
  // Actions that are not a list are skipped here and end in the same error as an empty list.
  if (given_actions.is_array()) {
    for (const kit::Json& entry : given_actions) {
      const std::string type = stripped_text(common::member(entry, "type"));
      if (!common::contains(ACTIONS, type)) {
        // Names the refused type in the message, with "-" standing for an empty one.
        throw WorkflowValidationError(kBadAction + (type.empty() ? std::string("-") : type));
      }
      const kit::Json& target = common::member(entry, "target");
      const kit::Json& payload = common::member(entry, "payload");
      if (!payload.is_null() && !payload.is_object()) throw WorkflowValidationError(kBadPayload);
      actions.push_back(
          {{"type", type},
           {"target", kit::truthy(target) ? common::cut(common::text_of(target), kTargetLength)
                                          : std::string("responsible")},
           {"payload", payload.is_object() ? payload : kit::Json::object()}});
    }
  }
  if (actions.empty()) throw WorkflowValidationError(kNoAction);

  // A single role given as a text is that role, never "no approval"; an empty text (or one of
  // blanks) names none, as an empty list does, instead of a role nobody holds.
  std::set<std::string> roles;
  const kit::Json& given_roles = common::member(value, "approval_roles");
  if (given_roles.is_array()) {
    for (const kit::Json& role : given_roles) roles.insert(common::text_of(role));
  } else if (!given_roles.is_null()) {
    std::string role = common::text_of(given_roles);
    if (!kit::strip(role).empty()) roles.insert(std::move(role));
  }

  std::int64_t deadline = common::whole_number(common::member(value, "deadline_hours"), 0);
  // Zero, given or returned as the fallback, means the default of 48 and not the minimum. The
  // clamp then limits the rest: -5 becomes 1 and 10000 becomes 8760.
  if (deadline == 0) deadline = kDefaultDeadline;
  deadline = std::clamp<std::int64_t>(deadline, 1, kLongestDeadline);

  return {
      {"name", common::cut(name, kNameLength)},
      {"description",
       common::cut(common::text_of(common::member(value, "description")), kDescriptionLength)},
      {"trigger", {{"event", common::cut(event, kEventLength)}}},
      {"conditions", std::move(conditions)},
      {"actions", std::move(actions)},
      {"approval_roles", roles},
      {"deadline_hours", deadline},
  };
}

}  // namespace kd::records::automation
