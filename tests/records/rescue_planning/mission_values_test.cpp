/*
 * Feeds mixed JSON arrays to the two normalisers and compares the returned arrays, which pins down
 * which elements survive, which keys are kept and which defaults fill the gaps, without a store, a
 * file or a clock.
 */
#include "records/rescue_planning/mission_values.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kd::records::rescue_planning {
namespace {

using kit::Json;

TEST(NormalizeChecklist, TextsBecomeEntriesAndOtherElementsAreDropped) {
  // Of the five elements, the number 3 and the object with the blank title fall away, so three
  // entries are left.
  const Json checklist = normalize_checklist(
      Json::array({"Kescher", "Transportbox", 3, Json{{"title", "  "}},
                   Json{{"id", "c-1"}, {"title", "Decke"}, {"done", 1}, {"extra", true}}}));
  ASSERT_EQ(checklist.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    // A plain text brings no id, so one is generated; two entries must not share it, because
    // checklist items are addressed by id.
    EXPECT_EQ(checklist[i]["id"].get<std::string>().size(), 32u);
    EXPECT_EQ(checklist[i]["required"], true);
    EXPECT_EQ(checklist[i]["done"], false);
  }
  EXPECT_EQ(checklist[0]["title"], "Kescher");
  EXPECT_EQ(checklist[1]["title"], "Transportbox");
  EXPECT_NE(checklist[0]["id"], checklist[1]["id"]);
  // The given id is kept, the number 1 counts as done, and done_at stays empty because normalising
  // stamps no time.
  EXPECT_EQ(checklist[2], (Json{{"id", "c-1"},
                                {"title", "Decke"},
                                {"required", true},
                                {"done", true},
                                {"done_at", ""},
                                {"done_by", ""}}));
  // A present but empty `required` is false; only its absence means true.
  EXPECT_EQ(normalize_checklist(
                Json::array({Json{{"title", "Zange"}, {"required", nullptr}}}))[0]["required"],
            false);
}

TEST(NormalizeTeam, KeepsOnlyKnownKeysOfEntriesWithAnIdOrName) {
  // Unlike in a checklist, a plain text is dropped here, and so is an entry whose id and name are
  // both blank.
  const Json team = normalize_team(
      Json::array({"Anna", Json{{"user_id", " "}, {"display_name", ""}},
                   Json{{"user_id", "u-1"}, {"phone", "0151"}, {"role", "lead"}},
                   Json{{"display_name", "Helfer ohne Konto"}, {"status", "confirmed"}}}));
  EXPECT_EQ(team, Json::array({Json{{"user_id", "u-1"},
                                    {"display_name", ""},
                                    {"function", ""},
                                    {"status", "invited"},
                                    {"phone", "0151"}},
                               Json{{"user_id", ""},
                                    {"display_name", "Helfer ohne Konto"},
                                    {"function", ""},
                                    {"status", "confirmed"},
                                    {"phone", ""}}}));
}

}  // namespace
}  // namespace kd::records::rescue_planning
