/*
 * Tests the bot client and its event loop against a backend that plays Discord. A test sends
 * through bot, then uses backend to act as a user or the gateway, and checks the bot's state, the
 * recorded calls or the error thrown. View and interaction deadlines follow the backend's clock,
 * which tests move with advance(), while LoopTimer runs in real time. An interaction that a test
 * answers itself is first bound to the bot; those taken by a view or modal are answered in its
 * callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "discord/errors.hpp"
#include "discord_fixture.hpp"
#include "kit/errors.hpp"

namespace kd::discord::test {
namespace {

using namespace std::chrono_literals;

// Builds a view with one button that counts its clicks and answers, so a handled click also shows
// in is_answered(). The counter is captured by reference and must outlive the view. A timeout of
// nullopt makes a view that never expires, which add_view requires.
std::shared_ptr<View> view_with(const std::string& custom_id, int& clicks,
                                std::optional<std::chrono::milliseconds> timeout = 180s) {
  auto view = std::make_shared<View>(timeout);
  auto button = std::make_shared<Button>("Los", custom_id);
  button->callback = [&clicks](Interaction& interaction) {
    ++clicks;
    MessagePayload answer("ok");
    answer.ephemeral = true;
    interaction.response().send_message(answer);
  };
  view->add_item(button);
  return view;
}

TEST_F(DiscordTest, AnInteractionTakesOneInitialAnswerWithinThreeSeconds) {
  const Message panel = bot->send_message(channel, MessagePayload("Panel"));

  // The panel has no view, so nothing handles the custom id and the interaction comes back
  // unanswered for the test to use.
  Interaction first = backend->click(channel, panel.id, member.user, "nothing");
  first.bind(*bot);
  // Deferring already counts as the one initial answer, even though no text was sent, so the
  // message after it is refused by its type of exception, InteractionResponded.
  first.response().defer(true);
  EXPECT_THROW(first.response().send_message(MessagePayload("zweimal")), InteractionResponded);

  Interaction late = backend->click(channel, panel.id, member.user, "nothing");
  late.bind(*bot);
  // One millisecond past the limit of three seconds.
  backend->advance(3001ms);
  try {
    late.response().send_message(MessagePayload("zu spät"));
    FAIL() << "a late answer must be refused";
  } catch (const NotFound& error) {
    EXPECT_EQ(error.code(), codes::kUnknownInteraction);
  }
  // A refused answer must not mark the interaction as answered; the flag follows success, not the
  // attempt.
  EXPECT_FALSE(late.is_answered());
}

TEST_F(DiscordTest, FollowUpsNeedAnAnswerFirstAndKeepTheirEphemeralMark) {
  const Message panel = bot->send_message(channel, MessagePayload("Panel"));
  Interaction click = backend->click(channel, panel.id, member.user, "nothing");
  click.bind(*bot);
  MessagePayload note("Hinweis");
  note.ephemeral = true;
  // The backend records this refused attempt too, which is why the list of answers below starts
  // with it and the edit is found at index 1.
  EXPECT_THROW(click.followup(note), NotFound);

  // Editing the clicked message serves as the initial answer here and opens the way for the
  // follow-up. Only the content is given.
  click.response().edit_message({std::string("neu"), std::nullopt, std::nullopt, std::nullopt});
  const Message followup = click.followup(note);
  EXPECT_TRUE(followup.ephemeral);
  EXPECT_EQ(backend->message(panel.id)->content, "neu");
  const auto answers = backend->answers(click.id);
  ASSERT_EQ(answers.size(), 3u);  // refused follow-up, edit, follow-up
  EXPECT_EQ(answers[1].op, "interaction_response");
  EXPECT_EQ(answers[2].op, "followup");
  // Ephemeral messages never show in the channel's history.
  EXPECT_EQ(backend->messages(channel).size(), 1u);
}

TEST_F(DiscordTest, ViewsAnswerOnTheirMessageUntilTheyTimeOut) {
  int clicks = 0;
  const Message sent = bot->send_message(channel, MessagePayload::of(Embed(), nullptr));
  (void)sent;
  MessagePayload payload("Wähle");
  payload.view = view_with("go", clicks, 60s);
  const Message message = bot->send_message(channel, payload);

  backend->click(channel, message.id, member.user, "go");
  EXPECT_EQ(clicks, 1);
  backend->advance(61s);
  // The click itself does not fail after the time-out. No view takes it, so it comes back without
  // an answer and the counter stays at 1.
  const Interaction expired = backend->click(channel, message.id, member.user, "go");
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(expired.is_answered());
}

TEST_F(DiscordTest, PersistentViewsAnswerOnMessagesOfEarlierRuns) {
  int clicks = 0;
  Message old;
  old.content = "Rollen";
  // Places a message in the channel without sending it through the bot, so no view is bound to it,
  // just as after a restart.
  old = backend->seed_message(channel, old);
  // The default time-out of 180 seconds is what gets this view refused: a view added without a
  // message has to last for the whole run.
  EXPECT_THROW(bot->add_view(view_with("role_vegan", clicks)), kit::ValueError);
  bot->add_view(view_with("role_vegan", clicks, std::nullopt));

  const Interaction click = backend->click(channel, old.id, member.user, "role_vegan");
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(click.is_answered());
  // Same message, other custom id: a persistent view is found by the id of its component, so this
  // click must pass it by.
  backend->click(channel, old.id, member.user, "someone_else");
  EXPECT_EQ(clicks, 1);
}

// Views without time-out are released with their message: deleted by the bot or reported deleted
// by the gateway, alone or in bulk, with their channel or with their guild.
TEST_F(DiscordTest, ViewsAreReleasedWithTheirMessagesChannelsAndGuilds) {
  // Counts time-out notices, so that a view released with its message can be told from one that
  // ran out. Both end up finished, but only the second should be told.
  struct Watched final : View {
    Watched() : View(std::nullopt) {}
    void on_timeout() override { ++timeouts; }
    int timeouts = 0;
  };
  int clicks = 0;
  std::vector<std::shared_ptr<Watched>> views;
  // Sends a message with a fresh view and keeps a second reference in views, in sending order.
  // That way a view can still be examined after the bot has let go of it.
  const auto send_to = [&](Snowflake where) {
    auto view = std::make_shared<Watched>();
    view->add_item(std::make_shared<Button>("Los", "go"));
    views.push_back(view);
    MessagePayload payload("Wähle");
    payload.view = view;
    return bot->send_message(where, payload).id;
  };
  Channel spec;
  spec.name = "zweiter";
  const Snowflake second = backend->add_channel(guild, spec);
  spec.name = "dritter";
  const Snowflake third = backend->add_channel(guild, spec);
  Guild other;
  other.name = "Andere";
  const Snowflake other_guild = backend->add_guild(other);
  spec.name = "fremd";
  const Snowflake foreign = backend->add_channel(other_guild, spec);

  const Snowflake one = send_to(channel);
  const Snowflake bulk_a = send_to(channel);
  const Snowflake bulk_b = send_to(channel);
  const Snowflake ours = send_to(channel);
  const Snowflake in_second = send_to(second);
  const Snowflake in_third = send_to(third);
  const Snowflake in_foreign = send_to(foreign);
  const Snowflake kept = send_to(channel);
  MessagePayload direct("Hallo");
  direct.view = view_with("dm", clicks, std::nullopt);
  const Snowflake dm = bot->send_direct_message(member.user.id, direct).id;
  bot->add_view(view_with("role_vegan", clicks, std::nullopt));
  const auto bound = [&] { return bot->bound_messages(); };
  // Eight messages from send_to and the direct message. The view from add_view belongs to no
  // message and is not counted.
  EXPECT_EQ(bound().size(), 9u);

  backend->emit_message_delete(channel, {one});
  // The bot has no view for 12345; an unknown id in a bulk deletion must not keep the known ones
  // from being released.
  backend->emit_message_delete(channel, {bulk_a, bulk_b, 12345});
  bot->delete_message(channel, ours);
  // Nine less the one, the two and the bot's own deletion leaves five. The comparison also expects
  // them in the order they were sent.
  EXPECT_EQ(bound(), (std::vector<Snowflake>{in_second, in_third, in_foreign, kept, dm}));
  // One channel goes through the bot's own call and the other through a gateway event; both ways
  // must release the views of the messages inside.
  bot->delete_channel(second);
  backend->emit_channel_delete(third);
  EXPECT_EQ(bound(), (std::vector<Snowflake>{in_foreign, kept, dm}));
  backend->emit_guild_remove(other_guild);
  EXPECT_EQ(bound(), (std::vector<Snowflake>{kept, dm}));

  // Released views are stopped without a time-out notice; the others still answer.
  for (std::size_t i = 0; i + 1 < views.size(); ++i) {
    EXPECT_TRUE(views[i]->is_finished()) << i;
    EXPECT_EQ(views[i]->timeouts, 0) << i;
  }
  EXPECT_FALSE(views.back()->is_finished());
  Message old;
  old.content = "Rollen";
  old = backend->seed_message(channel, old);
  backend->click(channel, old.id, member.user, "role_vegan");
  EXPECT_EQ(clicks, 1);  // the persistent view answers on every message
}

TEST_F(DiscordTest, ModalSubmissionFillsTheInputs) {
  const Message panel = bot->send_message(channel, MessagePayload("Panel"));
  Interaction click = backend->click(channel, panel.id, member.user, "open");
  click.bind(*bot);
  auto modal = std::make_shared<Modal>("Ticket", "ticket_form");
  modal->add_input(text_input("reason", "Grund"));
  std::string received;
  // The form passed in carries what the user typed, looked up by the input's id. The callback has
  // to answer the submission itself; defer() does so without a visible message.
  modal->submit_callback = [&](Interaction& interaction, Modal& form) {
    received = form.input("reason")->value;
    interaction.response().defer();
  };
  // Opening the modal is the click's initial answer, and it makes the modal known under
  // "ticket_form", the id by which the submission finds its callback.
  click.response().send_modal(modal);
  backend->submit_modal(guild, channel, member.user, "ticket_form", {{"reason", "Hilfe"}},
                        panel.id);
  EXPECT_EQ(received, "Hilfe");
}

TEST_F(DiscordTest, AModalOpenedByAClickIsSubmittedFromThatClicksMessage) {
  const Message panel = bot->send_message(channel, MessagePayload("Panel"));
  Interaction click = backend->click(channel, panel.id, member.user, "open");
  click.bind(*bot);
  auto modal = std::make_shared<Modal>("Name", "rename");
  modal->add_input(text_input("name", "Name"));
  // Edits the message that the submission came from, so it works only if the submission knows that
  // message.
  modal->submit_callback = [](Interaction& interaction, Modal& form) {
    interaction.response().edit_message(
        {form.input("name")->value, std::nullopt, std::nullopt, std::nullopt});
  };
  click.response().send_modal(modal);
  // No message id is passed, unlike in the test before. The submission must take it from the click
  // that opened the modal, and the edit in the callback then lands on the panel.
  const Interaction submitted =
      backend->submit_modal(guild, channel, member.user, "rename", {{"name", "Neu"}});
  ASSERT_TRUE(submitted.message.has_value());
  EXPECT_EQ(submitted.message->id, panel.id);
  EXPECT_EQ(backend->message(panel.id)->content, "Neu");
}

TEST_F(DiscordTest, SelectChoicesAreThoseDiscordsClientOffersAndArriveResolved) {
  const Snowflake role = add_role("Helfer", 3);
  Channel voice;
  voice.name = "Sprache";
  voice.type = ChannelType::voice;
  const Snowflake voice_id = backend->add_channel(guild, voice);
  auto view = std::make_shared<View>();
  auto roles = std::make_shared<Select>(ComponentType::role_select);
  roles->custom_id = "roles";
  auto channels = std::make_shared<Select>(ComponentType::channel_select);
  channels->custom_id = "channels";
  // Restricts the choice to text channels, which is what makes the existing voice channel a
  // refused value below.
  channels->channel_types = {ChannelType::text};
  // Without an argument the select offers strings, so its values must come from the options listed
  // here.
  auto texts = std::make_shared<Select>();
  texts->custom_id = "texts";
  texts->options = {select_option("Eins", "1")};
  view->add_item(roles).add_item(channels).add_item(texts);
  MessagePayload payload("Wähle");
  payload.view = view;
  const Message message = bot->send_message(channel, payload);

  struct Case {
    const char* name;
    std::string custom_id;
    ComponentType type;
    std::vector<std::string> values;
    bool offered;
  };
  const std::string role_text = std::to_string(role);
  // In the row with two roles both ids exist, because Discord gives the @everyone role the id of
  // its guild. The refusal is therefore about choosing two where one is allowed.
  const std::vector<Case> cases = {
      {"a role of the guild", "roles", ComponentType::role_select, {role_text}, true},
      {"an unknown role", "roles", ComponentType::role_select, {"42"}, false},
      {"two roles for one choice",
       "roles",
       ComponentType::role_select,
       {role_text, std::to_string(guild)},
       false},
      {"no choice for one", "roles", ComponentType::role_select, {}, false},
      {"a text channel",
       "channels",
       ComponentType::channel_select,
       {std::to_string(channel)},
       true},
      {"a voice channel",
       "channels",
       ComponentType::channel_select,
       {std::to_string(voice_id)},
       false},
      {"an offered value", "texts", ComponentType::string_select, {"1"}, true},
      {"a value not offered", "texts", ComponentType::string_select, {"2"}, false},
      {"another kind of component", "texts", ComponentType::role_select, {role_text}, false},
  };
  for (const Case& c : cases) {
    if (c.offered) {
      EXPECT_NO_THROW(
          backend->click(channel, message.id, member.user, c.custom_id, c.type, c.values))
          << c.name;
    } else {
      // The backend refuses the click itself, so a handler would not see values that the real
      // client could not have sent.
      EXPECT_THROW(backend->click(channel, message.id, member.user, c.custom_id, c.type, c.values),
                   HTTPException)
          << c.name;
    }
  }

  // The loop above drops its interactions, so the accepted choices are clicked again to look at
  // the resolved objects, which spare a handler the lookup by id.
  const Interaction role_pick = backend->click(channel, message.id, member.user, "roles",
                                               ComponentType::role_select, {role_text});
  ASSERT_EQ(role_pick.data.resolved.roles.count(role), 1u);
  EXPECT_EQ(role_pick.data.resolved.roles.at(role).name, "Helfer");
  const Interaction channel_pick =
      backend->click(channel, message.id, member.user, "channels", ComponentType::channel_select,
                     {std::to_string(channel)});
  ASSERT_EQ(channel_pick.data.resolved.channels.count(channel), 1u);
  const Channel& partial = channel_pick.data.resolved.channels.at(channel);
  EXPECT_EQ(partial.name, "allgemein");
  EXPECT_FALSE(partial.topic.has_value());  // partial: no topic
}

TEST_F(DiscordTest, RoleChangesCarryTheirReasonAndRespectTheHierarchy) {
  // The second argument places the role in the hierarchy: 5 lies below the bot's own role and 80
  // above it.
  const Snowflake low = add_role("Mitglied", 5);
  const Snowflake high = add_role("Vorstand", 80);
  bot->add_role(guild, member.user.id, low, std::string("KavoDrell Rollenpanel"));
  // The bot's cached member already shows the new role; the test emits no event for it.
  EXPECT_TRUE(bot->get_guild(guild)->get_member(member.user.id)->has_role(low));
  const auto calls = backend->calls("add_role");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].detail["reason"], "KavoDrell Rollenpanel");

  try {
    bot->add_role(guild, member.user.id, high);
    FAIL() << "a role above the bot's own must be refused";
  } catch (const Forbidden& error) {
    EXPECT_EQ(error.code(), codes::kMissingPermissions);
  }
  // The role is still low enough, so this refusal comes from the missing permission and not from
  // the hierarchy.
  backend->set_bot_permissions(guild, Permissions::none());
  EXPECT_THROW(bot->remove_role(guild, member.user.id, low), Forbidden);
  // The bot still has no permissions here, yet an unknown role gives NotFound, so its existence is
  // checked first.
  EXPECT_THROW(bot->add_role(guild, member.user.id, 42), NotFound);
}

TEST_F(DiscordTest, DiscordsErrorsReachTheCaller) {
  backend->close_direct_messages(member.user.id);
  try {
    bot->send_direct_message(member.user.id, MessagePayload("Hallo"));
    // Reached only when the call above did not throw. An exception of another type passes the
    // catch below and fails the test as well.
    FAIL();
  } catch (const Forbidden& error) {
    EXPECT_EQ(error.code(), codes::kCannotSendToUser);
  }
  try {
    bot->fetch_message(channel, 12345);
    FAIL();
  } catch (const NotFound& error) {
    EXPECT_EQ(error.code(), codes::kUnknownMessage);
  }
  Channel secret;
  secret.name = "vorstand";
  // An overwrite lists its id, target, allowed and denied permissions. The guild's id names the
  // @everyone role, so the view right is denied both there and for the bot's own role.
  secret.overwrites = {{guild, PermissionOverwrite::Target::role, {}, {Permissions::kViewChannel}},
                       {backend->bot_role_id(guild),
                        PermissionOverwrite::Target::role,
                        {},
                        {Permissions::kViewChannel}}};
  const Snowflake hidden = backend->add_channel(guild, secret);
  EXPECT_THROW(bot->send_message(hidden, MessagePayload("x")), Forbidden);
}

TEST_F(DiscordTest, ChannelsAreCreatedEditedAndDeletedWithReasons) {
  Channel category;
  category.name = "Tickets";
  category.type = ChannelType::category;
  const Snowflake tickets = backend->add_channel(guild, category);
  ChannelCreate spec;
  spec.name = "ticket-0001";
  spec.category_id = tickets;
  spec.overwrites = {{guild, PermissionOverwrite::Target::role, {}, {Permissions::kViewChannel}}};
  const Channel created = bot->create_channel(guild, spec, std::string("Ticket erstellt"));
  EXPECT_EQ(created.category_id, tickets);

  ChannelEdit edit;
  edit.name = "ticket-0001-closed";
  // Sets nothing but the name; the call returns the channel as it is after the edit.
  EXPECT_EQ(bot->edit_channel(created.id, edit, std::string("Ticket geschlossen")).name,
            "ticket-0001-closed");
  bot->delete_channel(created.id, std::string("Archiviert"));
  // The deleted channel must leave the cache through the bot's own call, as the test emits no
  // gateway event.
  EXPECT_FALSE(bot->get_channel(created.id));
  // Each operation must reach the backend once, with its reason as text. A reason lost on the way
  // would not be a string here.
  for (const char* op : {"create_channel", "edit_channel", "delete_channel"}) {
    ASSERT_EQ(backend->calls(op).size(), 1u) << op;
    EXPECT_TRUE(backend->calls(op)[0].detail["reason"].is_string()) << op;
  }
}

TEST_F(DiscordTest, AChannelTheCacheLacksIsFetchedFromDiscord) {
  // Removes the channel from the cache while Discord still has it. Both lookups then come back
  // empty instead of fetching on their own, which the single recorded fetch confirms.
  backend->drop_channel_from_cache(channel);
  EXPECT_FALSE(bot->get_channel(channel));
  EXPECT_FALSE(bot->get_guild(guild)->get_channel(channel));
  EXPECT_EQ(bot->fetch_channel(channel).name, "allgemein");
  EXPECT_EQ(backend->calls("fetch_channel").size(), 1u);
  bot->send_message(channel, MessagePayload("noch da"));  // REST still reaches it

  Channel secret;
  secret.name = "vorstand";
  secret.overwrites = {{backend->bot_role_id(guild),
                        PermissionOverwrite::Target::role,
                        {},
                        {Permissions::kViewChannel}}};
  const Snowflake hidden = backend->add_channel(guild, secret);
  // A channel that exists but is hidden gives Forbidden, and an id that does not exist gives
  // NotFound, so a caller can tell the two apart.
  EXPECT_THROW(bot->fetch_channel(hidden), Forbidden);
  try {
    bot->fetch_channel(4242);
    FAIL();
  } catch (const NotFound& error) {
    EXPECT_EQ(error.code(), codes::kUnknownChannel);
  }
}

TEST_F(DiscordTest, AttachmentsTravelWithTheMessage) {
  MessagePayload payload;
  Embed embed;
  // The attachment scheme refers to a file of the same message by its name, so this must match the
  // name given to the upload.
  embed.set_image("attachment://logo.png");
  payload.embeds.push_back(embed);
  payload.files.push_back({"logo.png", std::string(10, 'p'), std::nullopt, false});
  const Message sent = bot->send_message(channel, payload);
  ASSERT_EQ(sent.attachments.size(), 1u);
  EXPECT_EQ(sent.attachments[0].filename, "logo.png");
  EXPECT_EQ(sent.attachments[0].size, 10u);
  // A member's permissions are the union of its roles, so @everyone, whose id is the guild's, has
  // to be emptied too. Otherwise it could still grant the rights for embeds and files that the
  // bot's role has just lost.
  backend->set_role_permissions(guild, backend->bot_role_id(guild),
                                {Permissions::kViewChannel | Permissions::kSendMessages});
  backend->set_role_permissions(guild, guild, Permissions::none());
  EXPECT_THROW(bot->send_message(channel, payload), Forbidden);  // embeds and files need rights
}

TEST_F(DiscordTest, OverwritesAllowOrDenyOnlyWhatTheBotMayDoItself) {
  ChannelCreate spec;
  spec.name = "ticket-mira";
  const std::uint64_t access = Permissions::kViewChannel | Permissions::kSendMessages;
  spec.overwrites = {{member.user.id, PermissionOverwrite::Target::member, {access}, {}}};
  // The bot has both rights itself, so the overwrite is accepted and comes back unchanged.
  EXPECT_EQ(bot->create_channel(guild, spec).overwrites, spec.overwrites);
  spec.overwrites[0].deny = {Permissions::kBanMembers};  // the bot's role lacks it
  EXPECT_THROW(bot->create_channel(guild, spec), Forbidden);
  // Administrator includes every permission, so the same request that was refused a moment ago now
  // passes.
  backend->set_bot_permissions(guild, {Permissions::kAdministrator});
  EXPECT_NO_THROW(bot->create_channel(guild, spec));
}

TEST_F(DiscordTest, TheWholeHistoryComesPageByPageOldestFirst) {
  // Seeded ids made for a time keep the later ones rising.
  Message old;
  old.content = "vor dem Start";
  // A snowflake holds the milliseconds since Discord's epoch above its lowest 22 bits. Here that
  // is 321113220000 shifted left by 22, and created_at() has to undo the shift and add the epoch
  // again.
  old.id = (1741183620000ULL - 1420070400000ULL) << 22;  // 2025-03-05T14:07:00Z
  backend->seed_message(channel, old);
  for (int i = 0; i < 204; ++i) bot->send_message(channel, MessagePayload(std::to_string(i)));
  const std::vector<Message> all = bot->full_history(channel);
  ASSERT_EQ(all.size(), 205u);
  EXPECT_EQ(all.front().content, "vor dem Start");
  EXPECT_EQ(all.back().content, "203");
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const Message& a, const Message& b) { return a.id < b.id; }));
  // A page holds at most 100 messages, so 205 need at least three requests, for example 100, 100
  // and 5. Exactly three also shows that a short page ends the loop without one more empty
  // request.
  EXPECT_EQ(backend->calls("history_after").size(), 3u);
  EXPECT_EQ(all.front().created_at(),
            std::chrono::system_clock::time_point(std::chrono::milliseconds(1741183620000LL)));
  // The nearest values outside the permitted range of 1 to 100, asked of the backend directly
  // because full_history chooses its own limit.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{101}}) {
    EXPECT_THROW(backend->history_after(channel, 0, limit), HTTPException) << limit;
  }
}

TEST_F(DiscordTest, UploadsCarryTheirMediaTypeAndTheirBytes) {
  MessagePayload payload("Anhänge");
  // The upper-case ending must be recognised like a lower-case one, and a name without an ending
  // must get no type at all rather than a guessed one.
  for (const char* name : {"bild.PNG", "antrag.pdf", "notizen"}) {
    // Each file's content names the file, so a mix-up between uploads would show when the bytes
    // are read back.
    payload.files.push_back({name, std::string("inhalt von ") + name, std::nullopt, false});
  }
  const Message sent = bot->send_message(channel, payload);
  ASSERT_EQ(sent.attachments.size(), 3u);
  EXPECT_EQ(sent.attachments[0].content_type, "image/png");
  EXPECT_EQ(sent.attachments[1].content_type, "application/pdf");
  EXPECT_FALSE(sent.attachments[2].content_type.has_value());
  EXPECT_EQ(backend->attachment_data(sent.attachments[1].id), "inhalt von antrag.pdf");
}

TEST(DiscordModels, AvatarsFollowDiscordsAddressRule) {
  User user;
  // The shift gives 29434392221, which is 5 more than the multiple of six 29434392216; the
  // remainder picks the default picture.
  user.id = 123456789033317198ULL;  // (id >> 22) % 6 == 5
  EXPECT_EQ(user.display_avatar_url(), "https://cdn.discordapp.com/embed/avatars/5.png");
  user.avatar = "abc";
  EXPECT_EQ(user.display_avatar_url(),
            "https://cdn.discordapp.com/avatars/123456789033317198/abc.png");
  // The prefix "a_" marks an animated avatar, which changes the ending from png to gif.
  user.avatar = "a_abc";
  EXPECT_EQ(user.display_avatar_url(),
            "https://cdn.discordapp.com/avatars/123456789033317198/a_abc.gif");
  Member member;
  member.user = user;
  // Without an avatar of its own for the guild, the member falls back to the user's. Once it has
  // one, the address also contains the guild id, here 42.
  EXPECT_EQ(member.display_avatar_url(42), user.display_avatar_url());
  member.avatar = "def";
  EXPECT_EQ(member.display_avatar_url(42),
            "https://cdn.discordapp.com/guilds/42/users/123456789033317198/avatars/def.png");
}

TEST_F(DiscordTest, AFailingEventHandlerIsReportedAndTheOthersStillRun) {
  std::vector<std::string> seen;
  // Records the name of the event in the same list as the handler that succeeds, so one comparison
  // shows both the report and the order.
  bot->set_event_error_handler(
      [&](const std::string& event, std::exception_ptr) { seen.push_back("error:" + event); });
  bot->on_ready([] { throw std::runtime_error("kaputt"); });
  bot->on_ready([&] { seen.push_back("second"); });
  backend->emit_ready();
  EXPECT_EQ(seen, (std::vector<std::string>{"error:on_ready", "second"}));
  // The throwing handler must not keep the bot from becoming ready.
  EXPECT_TRUE(bot->is_ready());
  backend->emit_disconnect();
  EXPECT_FALSE(bot->is_ready());
}

// What the in-memory backend accepts must pass Discord too, so these are refused before they leave.
TEST_F(DiscordTest, RefusesWhatDiscordRefuses) {
  // The two refusals differ in where they arise: invalid_form_body is an HTTPException with that
  // code for a message, value_error a kit::ValueError thrown while a command is added to the tree.
  enum class Outcome { accepted, invalid_form_body, value_error };
  auto option = [](std::string name, bool required) {
    CommandOption o;
    o.name = std::move(name);
    o.description = "Eine Option";
    o.required = required;
    return o;
  };
  // The name is always "cmd", so the loop below can remove whatever the previous case added.
  auto command_with = [](std::vector<CommandOption> options) {
    AppCommand c;
    c.name = "cmd";
    c.description = "Ein Befehl";
    c.options = std::move(options);
    c.callback = [](Interaction&) {};
    return c;
  };
  auto described = [&](std::string text) {
    CommandOption o = option("text", true);
    o.description = std::move(text);
    return command_with({o});
  };
  auto with_choices = [&](std::size_t count) {
    CommandOption o = option("wahl", true);
    for (std::size_t i = 0; i < count; ++i) o.choices.emplace_back("c" + std::to_string(i), i);
    return command_with({o});
  };
  auto buttons = [](std::vector<std::string> ids) {
    auto view = std::make_shared<View>();
    for (auto& id : ids) view->add_item(std::make_shared<Button>("Knopf", std::move(id)));
    return view;
  };
  // One hundred characters, but 200 bytes in UTF-8. That this length is accepted and one more "x"
  // refused shows that the limit counts characters, not bytes.
  std::string umlauts;
  for (int i = 0; i < 100; ++i) umlauts += "ä";
  AppCommand group;
  group.name = "feed";
  group.description = "Feeds";
  // The wrong order, optional before required, sits one level down, so the check has to descend
  // into subcommands to find it.
  group.subcommands.push_back(command_with({option("a", false), option("b", true)}));

  struct Case {
    const char* name;
    std::function<void()> attempt;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"two buttons with one custom id",
       [&] {
         bot->send_message(channel, MessagePayload::of(Embed(), buttons({"a", "a"})));
       },
       Outcome::invalid_form_body},
      {"an edit to two buttons with one custom id",
       [&] {
         // This first message is valid, so the refusal has to come from the edit that follows.
         const Message sent = bot->send_message(channel, MessagePayload("Panel"));
         bot->edit_message(channel, sent.id,
                           {std::nullopt, std::nullopt, buttons({"b", "b"}), std::nullopt});
       },
       Outcome::invalid_form_body},
      {"one custom id on two messages",
       [&] {
         bot->send_message(channel, MessagePayload::of(Embed(), buttons({"c"})));
         bot->send_message(channel, MessagePayload::of(Embed(), buttons({"c"})));
       },
       Outcome::accepted},
      {"two link buttons",
       [&] {
         auto view = std::make_shared<View>();
         view->add_item(Button::link("Eins", "https://a.example"));
         view->add_item(Button::link("Zwei", "https://b.example"));
         bot->send_message(channel, MessagePayload::of(Embed(), view));
       },
       Outcome::accepted},
      {"an empty option description", [&] { bot->tree().add_command(described("")); },
       Outcome::value_error},
      {"an option description of 100 characters",
       [&] { bot->tree().add_command(described(umlauts)); }, Outcome::accepted},
      {"an option description of 101 characters",
       [&] { bot->tree().add_command(described(umlauts + "x")); }, Outcome::value_error},
      {"25 choices", [&] { bot->tree().add_command(with_choices(25)); }, Outcome::accepted},
      {"26 choices", [&] { bot->tree().add_command(with_choices(26)); }, Outcome::value_error},
      {"an optional option after a required one",
       [&] {
         bot->tree().add_command(command_with({option("a", true), option("b", false)}));
       },
       Outcome::accepted},
      {"a required option after an optional one",
       [&] {
         bot->tree().add_command(command_with({option("a", false), option("b", true)}));
       },
       Outcome::value_error},
      {"a required option after an optional one in a subcommand",
       [&] { bot->tree().add_command(group); }, Outcome::value_error},
  };
  for (const auto& c : cases) {
    // The message cases add no command, so the removal must also cope with there being none.
    bot->tree().remove_command("cmd");
    try {
      c.attempt();
      // Reached only when nothing was thrown, so a case that should have been refused fails here.
      // The checks are not fatal, and the remaining cases still run.
      EXPECT_EQ(c.outcome, Outcome::accepted) << c.name;
    } catch (const HTTPException& error) {
      EXPECT_EQ(c.outcome, Outcome::invalid_form_body) << c.name;
      EXPECT_EQ(error.code(), codes::kInvalidFormBody) << c.name;
    } catch (const kit::ValueError& error) {
      EXPECT_EQ(c.outcome, Outcome::value_error) << c.name << ": " << error.what();
    }
  }
  // What the tree kept also syncs.
  EXPECT_NO_THROW(bot->tree().sync());
}

// A message whose view timed out and is never clicked again must not keep it for the rest of the
// run: a timer drops it and tells it so.
TEST_F(DiscordTest, ExpiredViewsArePrunedOnATimerWithoutAClick) {
  struct TimedView final : View {
    explicit TimedView(EventLoop& event_loop) : View(60s), loop(event_loop) {}
    // Stops the loop as soon as the notice arrives, so the test need not wait for the guard timer.
    // The loop is held by reference and must outlive the view.
    void on_timeout() override {
      ++timeouts;
      loop.stop();
    }
    EventLoop& loop;
    int timeouts = 0;
  };
  // The interval runs in real time, while the view's age is measured on the backend's clock. A
  // short interval therefore finds the expired view soon after advance().
  bot->set_view_prune_interval(5ms);
  auto timed = std::make_shared<TimedView>(*loop);
  timed->add_item(std::make_shared<Button>("Los", "go"));
  MessagePayload payload("Wähle");
  payload.view = timed;
  const Message message = bot->send_message(channel, payload);
  int clicks = 0;
  MessagePayload lasting("Bleibt");
  // Has 600 seconds, of which 61 will have passed, so pruning must leave this one in place.
  lasting.view = view_with("stay", clicks, 600s);
  const Message other = bot->send_message(channel, lasting);

  backend->advance(61s);
  // Fires once, after two real seconds, so that a missing notice ends in a failed check below
  // rather than in a loop that never returns.
  LoopTimer give_up(*loop, 2s, false, [&] { loop->stop(); });
  loop->run();
  EXPECT_EQ(timed->timeouts, 1);
  EXPECT_TRUE(timed->is_finished());
  // A click after the pruning must not find the old view and tell it a second time.
  backend->click(channel, message.id, member.user, "go");
  EXPECT_EQ(timed->timeouts, 1);  // told once, and gone
  backend->click(channel, other.id, member.user, "stay");
  EXPECT_EQ(clicks, 1);  // the view that has time left still answers
}

// Follow-ups, edits and reads of the original answer share the token's fifteen minutes, counted on
// the backend's clock.
TEST_F(DiscordTest, TheInteractionTokenLastsFifteenMinutesForEveryLaterCall) {
  struct Case {
    const char* name;
    std::function<void(Interaction&)> call;
  };
  const std::vector<Case> cases = {
      {"followup", [](Interaction& i) { i.followup(MessagePayload("Nachtrag")); }},
      {"edit_original_response",
       [](Interaction& i) {
         i.edit_original_response(
             {std::string("geändert"), std::nullopt, std::nullopt, std::nullopt});
       }},
      {"original_response", [](Interaction& i) { (void)i.original_response(); }},
  };
  const Message panel = bot->send_message(channel, MessagePayload("Panel"));
  for (const auto& c : cases) {
    // Each case needs a fresh click, because the one before it has moved the clock past its own
    // token's end.
    Interaction click = backend->click(channel, panel.id, member.user, "nothing");
    click.bind(*bot);
    // The initial answer is given while it is still in time; without it the later calls would fail
    // for that reason and not because of the token's age.
    click.response().send_message(MessagePayload("Antwort"));
    // The limit itself still counts as valid, and one millisecond more does not. The same call is
    // made on both sides of it.
    backend->advance(kInteractionTokenLifetime);
    EXPECT_NO_THROW(c.call(click)) << c.name;
    backend->advance(1ms);
    try {
      c.call(click);
      // Not fatal, unlike FAIL(), so the other calls are still tried.
      ADD_FAILURE() << c.name << " after fifteen minutes";
    } catch (const NotFound& error) {
      EXPECT_EQ(error.code(), 10015) << c.name;
    }
  }
}

// Nothing thrown on the bot's loop may end the loop or the program, whatever its type.
TEST_F(DiscordTest, NothingThrownOnTheLoopEndsIt) {
  std::vector<std::string> order;
  // Everything written to stderr from here on is held back until the end of the test, where the
  // three reports are looked for.
  testing::internal::CaptureStderr();
  // An int does not derive from std::exception, so a handler for that type alone would let it
  // through. The work queued behind it must still run.
  loop->call_soon_threadsafe([] { throw 42; });
  loop->call_soon_threadsafe([&] { order.push_back("queued work goes on"); });
  int ticks = 0;
  // A repeating timer: the first tick throws, so a second one can come only if the timer survived.
  // That second tick makes its entry and asks the loop to stop.
  LoopTimer ticking(*loop, 1ms, true, [&] {
    if (++ticks == 1) throw std::string("kein std::exception");
    // The stop is queued behind whatever is due, so a loaded machine may see one more tick.
    if (ticks != 2) return;
    order.push_back("timer goes on");
    loop->stop();
  });
  LoopTimer give_up(*loop, 2s, false, [&] { loop->stop(); });
  EXPECT_NO_THROW(loop->run());
  EXPECT_EQ(order, (std::vector<std::string>{"queued work goes on", "timer goes on"}));

  // Makes the backend's next close fail with an int. The bot must still count as closed and pass
  // nothing on to its caller.
  backend->fail_next("close", std::make_exception_ptr(42));
  EXPECT_NO_THROW(bot->close());
  EXPECT_TRUE(bot->is_closed());

  register_extension_module("cogs.test_odd", [](Bot&) { throw 7; });
  // The first bot is closed by now, so the module is loaded into another one on the same backend
  // and loop. Here the failure is not swallowed: the int has to reach the caller as an
  // ExtensionError.
  auto other = std::make_shared<Bot>(backend, "!", Intents::all(), loop);
  try {
    other->load_extension("cogs.test_odd");
    ADD_FAILURE() << "the module's failure must be reported";
  } catch (const ExtensionError& error) {
    EXPECT_STREQ(error.kind(), "ExtensionFailed");
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Ignoring exception in loop callback"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Ignoring exception in timer callback"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Ignoring exception while closing"), std::string::npos) << errors;
}

TEST(EventLoopTest, RunsWorkFromOtherThreadsAndDropsWorkAfterItsEnd) {
  auto loop = std::make_shared<EventLoop>();
  std::promise<std::thread::id> ran_on;
  // The work may be submitted before or after run() starts; either way it must be carried out.
  // Waiting for the result has to happen on this other thread, since on the loop's own thread it
  // would block the work it waits for.
  auto submitter = std::async(std::launch::async, [&] {
    auto future = loop->submit([] { return std::this_thread::get_id(); });
    ran_on.set_value(future.get());
    // Called after the result has been passed on; without it run() below would not return.
    loop->stop();
  });
  loop->run();
  submitter.get();
  // The work ran on the thread that called run(), not on the one that submitted it.
  EXPECT_EQ(ran_on.get_future().get(), std::this_thread::get_id());

  bool ran = false;
  auto pending = loop->submit([&] { ran = true; });
  // Dropping the queued work destroys its promise unfulfilled, so a waiting caller gets a
  // std::future_error instead of hanging.
  loop->close();
  EXPECT_THROW(pending.get(), std::future_error);
  EXPECT_FALSE(ran);
  // After close() the refusal comes through the future and not from submit() itself. It is a
  // std::runtime_error, which std::future_error is not, so the two cases stay distinct.
  auto refused = loop->submit([&] { ran = true; });
  EXPECT_THROW(refused.get(), std::runtime_error);
  EXPECT_FALSE(ran);
}

TEST(EventLoopTest, StopBeforeRunReturnsAtOnce) {
  EventLoop loop;
  // The request must be remembered until run() is called. If run() cleared it on entry, nothing
  // here would ever end the loop.
  loop.stop();
  loop.run();  // must not block
  SUCCEED();
}

}  // namespace
}  // namespace kd::discord::test
