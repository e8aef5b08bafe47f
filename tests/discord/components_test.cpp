/*
 * Checks the limits on embeds, messages, views and modals without a bot or a connection. Objects
 * are built in memory and passed to their validation or layout, which throws HTTPException when a
 * limit is exceeded. Many cases sit exactly at a limit or one step past it, so a shifted
 * comparison shows up. Some violations surface as soon as an item is added, others only when the
 * finished object is validated or laid out.
 */
#include <gtest/gtest.h>

#include <string>

#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/errors.hpp"
#include "discord/message.hpp"

namespace kd::discord {
namespace {

// One row of the table below; valid decides whether validate() must pass or throw, and name
// identifies the row in a failure.
struct EmbedCase {
  const char* name;
  Embed embed;
  bool valid;
};

// Two characters per field keep the sum tiny (26 fields make 52), so only the number of fields can
// be the reason for a refusal.
Embed with_fields(std::size_t count) {
  Embed e;
  for (std::size_t i = 0; i < count; ++i) e.add_field("n", "v");
  return e;
}

Embed titled(std::size_t length) {
  Embed e;
  e.title = std::string(length, 'x');
  return e;
}

Embed described(std::string text) {
  Embed e;
  e.description = std::move(text);
  return e;
}

TEST(EmbedLimits, EnforcesDiscordsLengths) {
  // Characters count, not bytes: 4096 umlauts are a valid description.
  std::string umlauts;
  // In UTF-8 each umlaut takes two bytes, so this text has 8192 bytes but 4096 characters.
  for (int i = 0; i < 4096; ++i) umlauts += "ü";
  // Each part stays within its own limit, so only the sum can be refused: 4096 + 2 * (256 + 1024)
  // = 6656, above 6000.
  Embed big_total = described(std::string(4096, 'a'));
  big_total.add_field(std::string(256, 'b'), std::string(1024, 'c'));
  big_total.add_field(std::string(256, 'b'), std::string(1024, 'c'));  // 6720 in total
  const std::vector<EmbedCase> cases = {
      {"title at the limit", titled(256), true},
      {"title one over", titled(257), false},
      {"description of umlauts", described(umlauts), true},
      {"description one over", described(std::string(4097, 'a')), false},
      {"25 fields", with_fields(25), true},
      {"26 fields", with_fields(26), false},
      {"empty field value", Embed().add_field("name", ""), false},
      {"over 6000 in total", big_total, false},
  };
  for (const auto& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(c.embed.validate()) << c.name;
    } else {
      EXPECT_THROW(c.embed.validate(), HTTPException) << c.name;
    }
  }
}

TEST(EmbedLimits, TotalCountsOverAllEmbedsOfAMessage) {
  // Each embed is valid alone with 3500 characters, but together they reach 7000 and break the
  // 6000 that applies to the whole message.
  std::vector<Embed> embeds(2, described(std::string(3500, 'a')));
  EXPECT_NO_THROW(embeds[0].validate());
  EXPECT_THROW(validate_embeds(embeds), HTTPException);
  // Eleven one-character embeds are far below the total, so this refusal comes from the limit of
  // ten embeds per message.
  EXPECT_THROW(validate_embeds(std::vector<Embed>(11, titled(1))), HTTPException);
}

TEST(MessageLimits, RefusesOversizedAndEmptyMessages) {
  EXPECT_THROW(validate_payload(MessagePayload(std::string(2001, 'a'))), HTTPException);
  EXPECT_NO_THROW(validate_payload(MessagePayload(std::string(2000, 'a'))));
  EXPECT_THROW(validate_payload(MessagePayload()), HTTPException);
  MessagePayload files;
  // One more than the ten attachments a message may carry.
  files.files.resize(11, File{"a.txt", "x", std::nullopt, false});
  EXPECT_THROW(validate_payload(files), HTTPException);
}

std::shared_ptr<Button> button(std::string id) {
  return std::make_shared<Button>("Knopf", std::move(id));
}

// Six buttons fill one row of five and start a second. The select takes a whole row, so it opens a
// third although the second still has four places free. Component type 3 is Discord's string
// select.
TEST(ViewLayout, FillsRowsOfFiveAndGivesSelectsARowOfTheirOwn) {
  View view;
  for (int i = 0; i < 6; ++i) view.add_item(button("b" + std::to_string(i)));
  auto select = std::make_shared<Select>();
  select->options = {select_option("Eins", "1")};
  view.add_item(select);
  const auto rows = view.to_components();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["components"].size(), 5u);
  EXPECT_EQ(rows[1]["components"].size(), 1u);
  EXPECT_EQ(rows[2]["components"][0]["type"], 3);
}

TEST(ViewLayout, RefusesWhatDoesNotFit) {
  View full_row;
  auto a = button("a");
  // Both items are pinned to row 0, where the button already takes one place and the select needs
  // all five. Adding them succeeds; the conflict is found when the rows are laid out.
  a->row = 0;
  auto s = std::make_shared<Select>();
  s->options = {select_option("Eins", "1")};
  s->row = 0;
  full_row.add_item(a).add_item(s);
  EXPECT_THROW(full_row.to_components(), HTTPException);

  View too_many;
  // Five rows of five buttons are the most a view holds, so the 26th is refused by add_item itself
  // and not left for validation.
  for (int i = 0; i < 25; ++i) too_many.add_item(button("b" + std::to_string(i)));
  EXPECT_THROW(too_many.add_item(button("x")), HTTPException);

  View long_label;
  auto b = button("c");
  // One over the 80 characters a button label may have; add_item accepts it and validate() refuses
  // it.
  b->label = std::string(81, 'l');
  long_label.add_item(b);
  EXPECT_THROW(long_label.validate(), HTTPException);
}

TEST(ViewPersistence, NeedsOwnIdsAndNoTimeout) {
  // A View built without arguments has a timeout, which alone rules out persistence even though
  // the button's id is fixed.
  View timed;
  timed.add_item(button("fixed"));
  EXPECT_FALSE(timed.is_persistent());

  View anonymous(std::nullopt);
  // Without a timeout the generated id becomes the obstacle: having an id is not enough, it must
  // have been given explicitly.
  anonymous.add_item(std::make_shared<Button>());
  EXPECT_FALSE(anonymous.is_persistent());
  EXPECT_FALSE(anonymous.children().front()->custom_id.empty());  // a random id was given

  View persistent(std::nullopt);
  // A link button opens an address and sends no interaction, so it does not stand in the way of
  // persistence.
  persistent.add_item(button("role_vegan")).add_item(Button::link("Website", "https://x.example"));
  EXPECT_TRUE(persistent.is_persistent());
}

TEST(ModalLimits, AllowsOneToFiveInputsWithShortLabels) {
  Modal modal("Ticket", "ticket_modal");
  EXPECT_THROW(modal.validate(), HTTPException);
  modal.add_input(text_input("reason", "Grund"));
  EXPECT_NO_THROW(modal.validate());
  // Together with "reason" this makes six inputs, one over the limit.
  for (int i = 0; i < 5; ++i) modal.add_input(text_input("f" + std::to_string(i), "Feld"));
  EXPECT_THROW(modal.validate(), HTTPException);
  // One over the 45 characters of a modal title. The valid input below ensures that the title is
  // the only reason for refusal.
  Modal long_title(std::string(46, 't'));
  long_title.add_input(text_input("a", "A"));
  EXPECT_THROW(long_title.validate(), HTTPException);
}

}  // namespace
}  // namespace kd::discord
