#pragma once

// The members request as a board member's server answers it, shared by the controller, page and
// picture tests.

#include <string>

#include "kit/json.hpp"

namespace kd::studio::test {

// Accounts A (anna, board, joined with her later record m3) and B (ben: disabled, no roles, no
// record); records m1 (an earlier record of A), m2 (linked to nobody), m3 (A's), m4 (linked to
// the deleted account C) and an entry that is no record at all.
inline kit::Json directory_answer() {
  using kit::Json;
  return Json{
      {"accounts",
       Json::array({
           {{"id", "a1"},
            {"username", "anna"},
            {"display_name", "Anna Albers"},
            {"email", "anna@kavodrell.example"},
            {"enabled", true},
            {"roles", {"board", "member"}},
            {"studio_roles", {"treasurer"}},
            {"discord_roles", {"moderator"}},
            {"approval", {{"status", "approved"}}},
            {"discord", {{"linked", true}, {"username", "anna#2041"}}},
            {"avatar_reference", "kept"}},
           {{"id", 2}, {"username", "ben"}, {"enabled", false}, {"roles", Json::array()}},
       })},
      {"memberships", Json::array({
                          {{"id", "m1"},
                           {"account_id", "a1"},
                           {"status", "inactive"},
                           {"membership", {{"status", "inactive"}, {"number", "KD-2019-0007"}}},
                           {"club_roles", {"member"}}},
                          {{"id", "m2"},
                           {"account_id", ""},
                           {"display_name", "Clara Vereinslos"},
                           {"email", "clara@kavodrell.example"},
                           {"status", "active"},
                           {"membership", {{"status", "active"}, {"number", "KD-2024-0113"}}},
                           {"club_roles", {"press"}}},
                          {{"id", "m3"},
                           {"account_id", "a1"},
                           {"status", "active"},
                           {"membership", {{"status", "active"}, {"number", "KD-2026-0042"}}},
                           {"club_roles", {"board"}},
                           {"contact", {{"phone", "0170 1234567"}}},
                           {"skills", {"Erste Hilfe"}}},
                          {{"id", "m4"},
                           {"account_id", "c9"},
                           {"status", "resigned"},
                           {"membership", {{"status", "resigned"}}}},
                          "kein Datensatz",
                      })},
      {"summary", {{"total", 12}, {"active", 9}, {"pending", 2}, {"board", 3}}},
  };
}

// A pending registration without a membership record.
inline kit::Json pending_account() {
  return kit::Json{{"id", "p5"},
                   {"username", "paul"},
                   {"display_name", "Paul Neu"},
                   {"email", "paul@kavodrell.example"},
                   {"roles", {"guest"}},
                   {"requested_roles", {"member", "press"}},
                   {"approval", {{"status", "pending"}}}};
}

}  // namespace kd::studio::test
