/*
 * Checks the rules for workflow definitions and conditions directly, with no store or file
 * involved. The first half judges single conditions against a context and follows dotted paths
 * into it; the second half turns raw definitions into their cleaned form or expects a refusal.
 * Most tests are tables run by one loop, so a new rule usually needs just another row. The
 * definition tests mostly start from a small valid definition and replace one key, which keeps the
 * cause of each result plain.
 */
#include "records/automation/workflow_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/crypto.hpp"

namespace kd::records::automation {
namespace {

using kit::Json;

// The smallest definition that is accepted. Keys in extra replace whole top-level values and are
// not merged: passing "actions" discards the notify action given here.
Json minimal(Json extra = Json::object()) {
  Json value = {{"name", "Antrag"},
                {"trigger", {{"event", "member.application.received"}}},
                {"actions", {{{"type", "notify"}}}}};
  for (auto& [key, item] : extra.items()) value[key] = item;
  return value;
}

// Values of different kinds never raise an error: ordering them is false and equality is false, so
// a badly typed context simply does not match.
TEST(WorkflowConditions, EachOperatorComparesOnlyLikeKinds) {
  // "empty" is present but null, while "missing" in the rows below is deliberately absent here;
  // the two should behave alike.
  const Json context = {{"amount", 150},
                        {"share", 0.5},
                        {"note", "Katzenhilfe"},
                        {"tags", {"katze", "notfall"}},
                        {"flags", {{"urgent", true}}},
                        {"paid", true},
                        {"empty", nullptr},
                        {"member", {{"name", "Jörg"}, {"age", 41}}},
                        {"scores", {1, 2, 3}}};
  struct Case {
    std::string field;
    std::string op;
    Json value;
    bool matched;
  };
  // Capitals sort before small letters, so "Katzenhilfe" is less than "katze". Lists are compared
  // up to the first difference, and a longer one wins when the rest is equal: [1, 2, 3] is greater
  // than [1, 2]. Against [1, "2"] the second elements are of different kinds, so the result is
  // false. A missing field reads as null, hence it is not equal to 5, but is found in a list that
  // holds null.
  const std::vector<Case> cases = {
      {"amount", "gt", 100, true},
      {"amount", "gt", "100", false},  // a number against a text: false, no error
      {"amount", "gt", 150, false},
      {"amount", "gte", 150.0, true},
      {"amount", "lt", 150.5, true},
      {"amount", "lte", 149, false},
      {"amount", "eq", 150, true},
      {"amount", "eq", 150.0, true},  // numbers by value
      {"amount", "eq", "150", false},
      {"amount", "in", 150, false},  // the container is a number
      {"amount", "in", {100, 150.0}, true},
      {"amount", "ne", 150.0, false},
      {"paid", "eq", 1, false},  // true is no number
      {"paid", "eq", true, true},
      {"paid", "gt", false, false},
      {"share", "lt", 1, true},
      {"note", "gt", "Hund", true},  // texts by character code
      {"note", "lt", "katze", true},
      {"note", "contains", "hilfe", true},
      {"note", "contains", 5, false},  // a text searched for a non-text
      {"note", "in", "Die Katzenhilfe e.V.", true},
      {"note", "in", {{"Katzenhilfe", 1}}, true},  // a member name
      {"tags", "contains", "katze", true},
      {"tags", "contains", "hund", false},
      {"flags", "contains", "urgent", true},
      {"scores", "lt", {1, 2, 4}, true},  // lists element by element
      {"scores", "gt", {1, 2}, true},
      {"scores", "gt", {1, "2"}, false},
      {"scores", "eq", {1.0, 2, 3}, true},
      {"member", "eq", {{"age", 41.0}, {"name", "Jörg"}}, true},  // whatever the key order
      {"member", "gt", {{"age", 40}}, false},
      {"empty", "exists", nullptr, false},
      {"empty", "eq", nullptr, true},
      {"empty", "gt", 0, false},
      {"missing", "exists", nullptr, false},
      {"missing", "ne", 5, true},
      {"missing", "ne", nullptr, false},
      {"missing", "contains", "x", false},
      {"missing", "in", {nullptr}, true},
      {"amount", "exists", nullptr, true},
      {"amount", "matches", 150, false},  // only in a hand-edited file
  };
  for (const Case& c : cases) {
    // Built by hand and not passed through clean_definition, which is how the unknown operator
    // "matches" gets as far as the evaluation; it counts as not matched.
    const Json condition = {{"field", c.field}, {"operator", c.op}, {"value", c.value}};
    EXPECT_EQ(evaluate_condition(condition, context).matched, c.matched)
        << c.field << " " << c.op << " " << c.value;
  }
  // The value found is reported even when the comparison fails, so a trace can show why: here 150
  // is searched for in a plain number.
  EXPECT_EQ(
      evaluate_condition({{"field", "amount"}, {"operator", "in"}, {"value", 1}}, context).actual,
      150);
}

// A path is followed one segment at a time, and each value on the way has to be an object.
// Anything else ends in null, the same result as for a key that does not exist.
TEST(WorkflowConditions, PathsGoThroughObjectsOnly) {
  const Json context = {{"member", {{"address", {{"city", "Köln"}}}, {"pets", {{{"n", 1}}}}}},
                        {"name", "Anna"},
                        {"amount", 5},
                        {"list", {{{"city", "Bonn"}}}}};
  // "member.pets" returns the whole list, but "member.pets.0" gives null, since a number is not
  // taken as an index into a list.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"member.address.city", "Köln"}, {"member.address", {{"city", "Köln"}}},
      {"member.pets", {{{"n", 1}}}},  // the last segment may name any kind
      {"member.pets.0", nullptr},     // through a list
      {"list.city", nullptr},          {"name.first", nullptr},  // through a text
      {"amount.cents", nullptr},                                 // through a number
      {"member.phone", nullptr},       {"nobody", nullptr},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(read_field(context, path), expected) << path;
  }
}

TEST(WorkflowDefinition, CleaningFillsDefaultsAndKeepsTheCallersOrder) {
  // Mixes missing, padded, overlong and repeated values, so that one comparison covers the
  // defaults, the trimming and the cutting together.
  const Json cleaned = clean_definition(
      {{"name", "  Antrag  "},
       {"description", " Bitte pruefen "},
       {"trigger", {{"event", " member.application.received "}}},
       {"conditions",
        {{{"field", " amount "}, {"value", 5}}, {{"field", "a"}, {"operator", "exists"}}}},
       {"actions",
        {{{"type", " notify "}, {"target", ""}},
         {{"type", "call_webhook"}, {"target", std::string(130, 't')}, {"payload", {{"x", 1}}}}}},
       {"approval_roles", {"board", "admin", "board"}}});
  // Conditions and actions stay in the order given, while roles are sorted and repeats removed:
  // board, admin, board becomes admin, board. Name, event, field and action type are trimmed, but
  // the description keeps its blanks. An empty target becomes "responsible", and one of 130
  // characters is cut to 120.
  EXPECT_EQ(cleaned,
            Json({{"name", "Antrag"},
                  {"description", " Bitte pruefen "},
                  {"trigger", {{"event", "member.application.received"}}},
                  {"conditions",
                   {{{"field", "amount"}, {"operator", "eq"}, {"value", 5}},
                    {{"field", "a"}, {"operator", "exists"}, {"value", nullptr}}}},
                  {"actions",
                   {{{"type", "notify"}, {"target", "responsible"}, {"payload", Json::object()}},
                    {{"type", "call_webhook"},
                     {"target", std::string(120, 't')},
                     {"payload", {{"x", 1}}}}}},
                  {"approval_roles", {"admin", "board"}},
                  {"deadline_hours", 48}}));
  // A single role may be given as plain text and becomes a list with one entry.
  EXPECT_EQ(clean_definition(minimal({{"approval_roles", "board"}}))["approval_roles"],
            Json({"board"}));
  // A blank text means no roles at all. Kept as a role with an empty name, it would make every run
  // wait for an approval.
  for (const char* none : {"", "  \t"}) {
    EXPECT_EQ(clean_definition(minimal({{"approval_roles", none}}))["approval_roles"],
              Json::array())
        << "'" << none << "'";
  }
  // An overlong name is shortened to 160 characters and not refused.
  EXPECT_EQ(clean_definition(minimal({{"name", std::string(170, 'n')}}))["name"],
            std::string(160, 'n'));
  // The keys are sorted before hashing, so two definitions that differ only in key order have the
  // same fingerprint.
  EXPECT_EQ(fingerprint(cleaned), kit::sha256_hex(kit::dump_python(cleaned, {.sort_keys = true})));
}

TEST(WorkflowDefinition, DeadlineIsAWholeNumberOfHoursUpToAYear) {
  // Null and 0 both give the default of 48. Other numbers are held between 1 and 8760, which is
  // 365 times 24: -5 becomes 1 and 100000 becomes 8760. Fractions are cut off, so 12.9 becomes 12,
  // and a text of digits is read as a number.
  const std::vector<std::pair<Json, int>> cases = {
      {nullptr, 48}, {0, 48}, {-5, 1}, {100000, 8760}, {12.9, 12}, {"24", 24}, {8760, 8760}};
  for (const auto& [given, hours] : cases) {
    EXPECT_EQ(clean_definition(minimal({{"deadline_hours", given}}))["deadline_hours"], hours)
        << given;
  }
  EXPECT_EQ(clean_definition(minimal())["deadline_hours"], 48);
  // A text that is no number is an error and does not fall back to 48.
  EXPECT_THROW(clean_definition(minimal({{"deadline_hours", "zwoelf"}})), kit::ValueError);
}

TEST(WorkflowDefinition, RefusalsCarryTheirTexts) {
  // A trigger or condition list of the wrong kind gets the same text as one with missing content.
  // The operator is not trimmed, so " eq" is refused although a padded field name is accepted. An
  // action without a usable type is reported as "-".
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "Name und Trigger-Ereignis sind erforderlich."},
      {minimal({{"name", "  "}}), "Name und Trigger-Ereignis sind erforderlich."},
      {minimal({{"trigger", "member.application.received"}}),
       "Name und Trigger-Ereignis sind erforderlich."},
      {minimal({{"trigger", {{"event", " "}}}}), "Name und Trigger-Ereignis sind erforderlich."},
      {minimal({{"conditions", {{{"field", " "}}}}}), "Eine Workflow-Bedingung ist ungueltig."},
      {minimal({{"conditions", {{{"field", "a"}, {"operator", " eq"}}}}}),
       "Eine Workflow-Bedingung ist ungueltig."},
      {minimal({{"conditions", {"amount"}}}), "Eine Workflow-Bedingung ist ungueltig."},
      {minimal({{"conditions", {{"field", "a"}}}}), "Eine Workflow-Bedingung ist ungueltig."},
      {minimal({{"actions", {{{"type", "run_script"}}}}}), "Nicht erlaubte Aktion: run_script"},
      {minimal({{"actions", {{{"type", ""}}}}}), "Nicht erlaubte Aktion: -"},
      {minimal({{"actions", {"notify"}}}), "Nicht erlaubte Aktion: -"},
      {minimal({{"actions", Json::array()}}), "Mindestens eine Aktion ist erforderlich."},
      {minimal({{"actions", nullptr}}), "Mindestens eine Aktion ist erforderlich."},
      {minimal({{"actions", {{{"type", "notify"}, {"payload", {1, 2}}}}}}),
       "Die Nutzdaten einer Workflow-Aktion muessen ein JSON-Objekt sein."},
  };
  for (const auto& [value, text] : cases) {
    try {
      clean_definition(value);
      // Reached only when nothing was thrown; it prints the definition that slipped through.
      ADD_FAILURE() << "accepted: " << value;
    } catch (const WorkflowValidationError& error) {
      // Compares the texts by content, since one side is a std::string. An exception of another
      // type is not caught here and fails the test.
      EXPECT_EQ(error.what(), text) << value;
    }
  }
}

}  // namespace
}  // namespace kd::records::automation
