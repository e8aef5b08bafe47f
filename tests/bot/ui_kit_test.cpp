/*
 * Checks the building blocks of the bot's messages: coloured embeds, notices, buttons, selects,
 * role options and the social feed. The plain tests build a value and compare its text, fields or
 * child items directly. The PageTest ones open a page on the fixture's backend, send clicks with
 * the custom ids of its items, and then look at the recorded answers or at what the callbacks
 * collected. A page therefore has to be opened before it is clicked, because the clicks refer to
 * the message that open() returned.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <tuple>
#include <vector>

#include "bot/navigation/router.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/colors.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "bot/ui/role_options.hpp"
#include "bot/ui/selects.hpp"
#include "bot/ui/social_feed.hpp"
#include "bot_pages.hpp"
#include "kit/clock.hpp"
#include "kit/text.hpp"

namespace kd::bot::test {
namespace {

using navigation::router;
using social::models::SocialPost;
using ui::KavoButton;

// The footer argument has three forms: nullopt and an empty string both fall back to the standard
// footer, while any other text replaces it. The info and success cases cover the two fallbacks,
// the warning case covers the replacement.
TEST(KavoDrellEmbed, CarriesItsKindsColourTheTimeAndTheFooter) {
  // The clock is fixed so that the timestamp can be compared as an exact string. The embed writes
  // it with six fractional digits and a numeric offset, although the input ended in Z without
  // fractions.
  const kit::FixedClock clock(*kit::parse_iso_utc("2024-05-01T08:30:00Z"));
  struct Case {
    discord::Embed embed;
    std::uint32_t color;
    const char* footer;
  };
  const std::vector<Case> cases = {
      {ui::KavoDrellEmbed::info("T", "", std::nullopt, clock), ui::colors::INFO,
       "KavoDrell Core • Kindness Carries Far"},
      {ui::KavoDrellEmbed::success("T", "", std::string(), clock), ui::colors::SUCCESS,
       "KavoDrell Core • Kindness Carries Far"},
      {ui::KavoDrellEmbed::warning("T", "", std::string("Eigener"), clock), ui::colors::WARNING,
       "Eigener"},
      {ui::KavoDrellEmbed::error("T", "", std::nullopt, clock), ui::colors::ERROR,
       "KavoDrell Core • Kindness Carries Far"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.embed.color, c.color);
    EXPECT_EQ(c.embed.footer_text, c.footer);
    EXPECT_EQ(c.embed.timestamp, "2024-05-01T08:30:00.000000+00:00");
    EXPECT_FALSE(c.embed.description.has_value());  // an empty description is none
  }
}

// An interaction takes one direct response. A notice uses it if it is still free and otherwise
// goes out as a follow-up, so the caller of ui::notify does not have to know whether the router
// has already answered.
TEST_F(PageTest, NoticesAreTheResponseFirstAndAFollowUpAfterTheRoutersEdit) {
  auto page = std::make_shared<NamedPage>("Start");
  const std::string before = page->button(
      "Vorher", [](discord::Interaction& i) { ui::notify.info(i, "Nur ein Hinweis"); });
  // The order matters here: router.open spends the response on editing the message, which leaves
  // only the follow-up for the notice.
  const std::string after = page->button("Danach", [](discord::Interaction& i) {
    router.open(i, std::make_shared<NamedPage>("Ziel"));
    ui::notify.success(i, "Gespeichert.");
  });
  const discord::Message shown = open(page);

  const auto first = answers(click(shown, before));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].op, "interaction_response");
  EXPECT_EQ(first[0].detail["kind"], 4);
  EXPECT_EQ(first[0].detail["ephemeral"], true);
  // The callback passed only the sentence. The heading and its emoji are added by the kind of
  // notice, here info.
  EXPECT_EQ(text_of(first[0]), "ℹ️ Information|Nur ein Hinweis");
  EXPECT_EQ(first[0].detail["embeds"][0]["color"], ui::colors::INFO);

  const auto second = answers(click(shown, after));
  // Two answers in this order: first the router's edit, then the notice. The notice stays
  // ephemeral on this path too, so only the person who clicked sees it.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].detail["kind"], 7);  // the edit in place
  EXPECT_EQ(second[1].op, "followup");
  EXPECT_EQ(second[1].detail["ephemeral"], true);
  EXPECT_EQ(text_of(second[1]), "✅ Erfolg|Gespeichert.");
}

// A callback may take the interaction alone or the interaction and the button. The second form
// lets one handler serve several buttons that differ only in their data.
TEST_F(PageTest, BothCallbackFormsRunOncePerClickAndTheSecondReadsData) {
  int plain = 0;
  std::vector<std::string> payloads;
  auto page = std::make_shared<NamedPage>("Module");
  // The lambda captures the counter by reference. That holds because every click happens inside
  // this test, while the counter still exists.
  auto one = KavoButton::make({.label = "Eins", .callback = [&](discord::Interaction& i) {
                                 ++plain;
                                 i.response().defer();
                               }});
  auto two = KavoButton::make({.label = "Zwei",
                               .callback =
                                   [&](discord::Interaction& i, KavoButton& button) {
                                     // The cast must name the exact stored type, or std::any_cast
                                     // throws. That is why the data below is wrapped in
                                     // std::string: a bare literal would be held as a const char
                                     // pointer.
                                     payloads.push_back(std::any_cast<std::string>(button.data));
                                     i.response().defer();
                                   },
                               .data = std::string("tickets")});
  auto silent = KavoButton::make({.label = "Still"});
  page->add_item(one);
  page->add_item(two);
  page->add_item(silent);
  const discord::Message shown = open(page);

  click(shown, one->custom_id);
  click(shown, two->custom_id);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(payloads, std::vector<std::string>{"tickets"});
  // A button without a callback is accepted on a page, but clicking it leaves the interaction
  // unanswered.
  EXPECT_FALSE(click(shown, silent->custom_id).is_answered());
}

// Discord sends the chosen values as strings. The channel and role selects turn these ids into
// full objects before calling back, so the callbacks can read names. Answering the interaction is
// left to the callback, and these three do not do it.
TEST_F(PageTest, SelectsHandTheirChoiceToTheCallbackAndAnswerNothing) {
  const discord::Snowflake helpers = add_role("Helfer", 3);
  std::vector<std::string> seen;
  auto page = std::make_shared<NamedPage>("Auswahl");
  auto channels = std::make_shared<ui::ChannelSelect>(
      [&](discord::Interaction&, const std::vector<discord::Channel>& chosen) {
        for (const auto& c : chosen) seen.push_back("#" + c.name);
      });
  auto roles = std::make_shared<ui::RoleSelect>(
      [&](discord::Interaction&, const std::vector<discord::Role>& chosen) {
        for (const auto& r : chosen) seen.push_back("@" + r.name);
      });
  auto texts = std::make_shared<ui::StringSelect>(
      [&](discord::Interaction&, const std::vector<std::string>& chosen) {
        for (const auto& v : chosen) seen.push_back(v);
      },
      std::vector<discord::SelectOption>{discord::select_option("Ja", "ja")});
  page->add_item(channels);
  page->add_item(roles);
  page->add_item(texts);
  const discord::Message shown = open(page);
  EXPECT_EQ(channels->placeholder, "📂 Kanal auswählen...");

  // Elements of a braced list are evaluated from left to right, so the clicks run in the order
  // channel, role, text. The exact order expected in seen relies on this.
  const std::vector<discord::Interaction> clicks = {
      backend->click(channel, shown.id, member.user, channels->custom_id,
                     discord::ComponentType::channel_select, {std::to_string(channel)}),
      backend->click(channel, shown.id, member.user, roles->custom_id,
                     discord::ComponentType::role_select, {std::to_string(helpers)}),
      backend->click(channel, shown.id, member.user, texts->custom_id,
                     discord::ComponentType::string_select, {"ja"}),
  };
  EXPECT_EQ(seen, (std::vector<std::string>{"#rollen", "@Helfer", "ja"}));
  for (const auto& i : clicks) EXPECT_FALSE(i.is_answered());
}

// The options follow the role's position in the guild, highest first, and not the order of the ids
// passed in.
TEST(RoleOptionBuilder, OrdersByPositionAndOffersNoneWhenNoRoleIsLeft) {
  discord::Guild guild;
  for (const auto& [id, name, position] : std::vector<std::tuple<int, const char*, int>>{
           {1, "Mitglied", 5}, {2, "Vorstand", 40}, {3, "Team", 20}}) {
    discord::Role role;
    role.id = static_cast<discord::Snowflake>(id);
    role.name = name;
    role.position = position;
    guild.roles.push_back(role);
  }
  struct Case {
    std::vector<discord::Snowflake> ids;
    std::vector<std::string> labels;
  };
  // Positions 40, 20 and 5 give Vorstand, Team, Mitglied, although the ids came as 1, 2, 3. Ids
  // the guild does not have, such as 99, are skipped. If nothing remains, or nothing was asked
  // for, a single placeholder stands in, so the list is not empty.
  const std::vector<Case> cases = {
      {{1, 2, 3}, {"Vorstand", "Team", "Mitglied"}},
      {{3, 99, 1}, {"Team", "Mitglied"}},
      {{98, 99}, {"Keine Rollen vorhanden"}},
      {{}, {"Keine Rollen vorhanden"}},
  };
  for (const Case& c : cases) {
    const auto options = ui::RoleOptionBuilder::build(guild, c.ids);
    std::vector<std::string> labels;
    for (const auto& option : options) labels.push_back(option.label);
    EXPECT_EQ(labels, c.labels);
  }
  const auto team = ui::RoleOptionBuilder::build(guild, {3});
  // The value is the role id as text, and the description repeats it for the reader.
  EXPECT_EQ(team[0], discord::select_option("Team", "3", "ID: 3"));
  const auto none = ui::RoleOptionBuilder::build(guild, {99});
  // The placeholder's value is the word none and not a number, so code that handles the choice has
  // to expect it before reading the value as an id.
  EXPECT_EQ(none[0], discord::select_option("Keine Rollen vorhanden", "none"));
}

// The time is shown as written in its own offset, without conversion to UTC: 10:30:59+02:00
// becomes 10:30, and the seconds are dropped, not rounded. Text that is no valid time comes back
// unchanged, which includes 30 February, a well-formed stamp for a day that does not exist. An
// empty stamp becomes a dash.
TEST(SocialFeedPostTime, ShowsTheStampInItsOwnOffsetOrAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-05-01T08:30:00Z", "01.05.2024 08:30"},
      {"2024-05-01T08:30:00+0000", "01.05.2024 08:30"},  // as the Graph API writes it
      {"2024-05-01T10:30:59+02:00", "01.05.2024 10:30"},
      {"gestern", "gestern"},
      {"2024-02-30T08:30:00Z", "2024-02-30T08:30:00Z"},
      {"", "-"},
  };
  for (const auto& [stamp, shown] : cases) EXPECT_EQ(ui::post_time_text(stamp), shown) << stamp;
}

// Builds a post with fixed counts and a fixed time. The feed tests below compare against these
// values, so changing 12 or the stamp here breaks their expectations.
SocialPost post(std::string text, std::string url = "https://example.org/p/1") {
  SocialPost p;
  p.text = std::move(text);
  p.url = std::move(url);
  p.timestamp = "2024-05-01T08:30:00Z";
  p.likes = 12;
  p.comments = 3;
  return p;
}

TEST(SocialFeedView, CutsOnlyTextsLongerThan4000Characters) {
  std::string exact;
  // The letter takes two bytes in UTF-8, so the text has 4000 characters but 8000 bytes. A limit
  // counted in bytes would cut it and fail the first check.
  for (int i = 0; i < 4000; ++i) exact += "ä";
  const std::string longer = exact + "b";
  ui::SocialFeedView whole({post(exact)}, "Feed");
  EXPECT_EQ(whole.build_embed().description, exact);
  ui::SocialFeedView cut({post(longer)}, "Feed");
  // The embed is a temporary, so the text is copied out of it; a reference would dangle after this
  // line.
  const auto description = *cut.build_embed().description;
  EXPECT_EQ(kit::code_point_length(description), 4000u);
  // A text of 4001 characters keeps its first 3997 and gets three dots, which makes exactly 4000
  // again. Cutting at 4000 before adding the dots would exceed the limit.
  EXPECT_EQ(description, std::string(kit::truncate_code_points(exact, 3997)) + "...");
}

TEST(SocialFeedView, ShowsThePostsCountsImageAndPlace) {
  SocialPost second = post("Zweiter", "https://example.org/p/2");
  second.image = "https://example.org/bild.jpg";
  ui::SocialFeedView view({post("Erster"), second}, "📸 Instagram Feed");
  // The returned embed is not needed here, but the view's items are looked at only after it has
  // been built.
  view.build_embed();
  EXPECT_EQ(view.children().size(), 3u);
  // The first two items are the back and forward buttons, so the link to the current post is the
  // third. It points to the first post because nothing has been turned yet.
  const auto& link = static_cast<const discord::Button&>(*view.children()[2]);
  EXPECT_EQ(link.url, "https://example.org/p/1");
  EXPECT_EQ(link.label, "Beitrag öffnen");
}

TEST(SocialFeedView, APostWithoutAddressGetsNoLinkButton) {
  // Discord refuses a link button without its address, and with it the whole page.
  ui::SocialFeedView view({post("Ohne Link", "")}, "Feed");
  view.build_embed();
  EXPECT_EQ(view.children().size(), 2u);
  EXPECT_NO_THROW(view.validate());
}

// An empty feed is a valid view: it shows a sentence in place of a post, has no count fields, and
// keeps just its two paging buttons, neither of which carries an address.
TEST(SocialFeedView, WithoutPostsSaysSoAndOffersNoLink) {
  ui::SocialFeedView view({}, "Feed");
  const discord::Embed embed = view.build_embed();
  EXPECT_EQ(embed.description, "Keine Beiträge vorhanden.");
  EXPECT_TRUE(embed.fields.empty());
  ASSERT_EQ(view.children().size(), 2u);
  for (const auto& item : view.children()) {
    EXPECT_FALSE(static_cast<const discord::Button&>(*item).url.has_value());
  }
}

// At either end of the feed a click still has to be answered, or Discord reports a failed
// interaction to the user. The view then repeats the same post as an edit.
TEST_F(PageTest, TheFeedEditsInPlaceAlsoWhenItCannotMoveOn) {
  SocialPost second = post("Zweiter", "https://example.org/p/2");
  second.image = "https://example.org/bild.jpg";
  auto feed = std::make_shared<ui::SocialFeedView>(std::vector<SocialPost>{post("Erster"), second},
                                                   "📸 Instagram Feed");
  const discord::Message shown = open(feed);
  // The ids are read once and reused for every click below, so they must stay the same while the
  // feed turns its pages.
  const std::string back = feed->children()[0]->custom_id;
  const std::string forward = feed->children()[1]->custom_id;

  struct Step {
    std::string custom_id;
    std::string footer;
    std::string description;
  };
  // With two posts the position goes 1, 1, 2, 2, 1: back on the first post and forward on the last
  // one stay put. The second forward must not count beyond the end, or the back after it would
  // still show 2 / 2.
  const std::vector<Step> steps = {
      {back, "1 / 2", "Erster"},
      {forward, "2 / 2", "Zweiter"},
      {forward, "2 / 2", "Zweiter"},
      {back, "1 / 2", "Erster"},
  };
  for (const Step& step : steps) {
    const auto answer = answers(click(shown, step.custom_id));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].detail["kind"], 7);
    const auto& embed = answer[0].detail["embeds"][0];
    EXPECT_EQ(embed["footer"]["text"], step.footer);
    EXPECT_EQ(embed["description"], step.description);
  }
  // The message is fetched again because shown is a copy from before the clicks. The last step
  // went back, so it holds the first post.
  const discord::Message now = *backend->message(shown.id);
  ASSERT_EQ(now.embeds.size(), 1u);
  EXPECT_EQ(now.embeds[0].fields.size(), 3u);
  EXPECT_EQ(now.embeds[0].fields[0].name, "❤️ Likes");
  EXPECT_EQ(now.embeds[0].fields[0].value, "12");
  EXPECT_EQ(now.embeds[0].fields[2].value, "01.05.2024 08:30");

  // Turning the page has to replace the image and the link button along with the text; a link left
  // over from the first post would open the wrong page.
  click(shown, forward);
  EXPECT_EQ(backend->message(shown.id)->embeds[0].image_url, "https://example.org/bild.jpg");
  EXPECT_EQ(backend->message(shown.id)->components[0]["components"][2]["url"],
            "https://example.org/p/2");
}

}  // namespace
}  // namespace kd::bot::test
