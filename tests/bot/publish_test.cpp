/*
 * Follows a panel from its stored record to a Discord message whose buttons give and take roles.
 * PanelRenderer turns the record into an embed and buttons, PanelPublisher sends them and records
 * message and channel in the panel, PanelUpdater edits the recorded message later, and
 * PanelPreview shows the same content privately. The custom id rolepanel:<button id> links a click
 * back to the record. The first tests render bare records, the middle ones use a guild in an
 * in-memory backend and the shared panel manager, and the last ones run the whole bot on a data
 * folder that outlasts a run.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bot/panels/manager.hpp"
#include "bot/publish/preview.hpp"
#include "bot/publish/publisher.hpp"
#include "bot/publish/renderer.hpp"
#include "bot/publish/updater.hpp"
#include "bot/remote/discord_media.hpp"
#include "bot/ui/views.hpp"
#include "bot_ui_fixture.hpp"
#include "discord/errors.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::test {
namespace {

using panels::Panel;
using panels::PanelButton;
using publish::PanelPublisher;
using publish::PanelRenderer;
using publish::PanelUpdater;
using testing::HasSubstr;

// Builds a record without a manager, so a test is free to choose ids and orders that the manager
// would assign by itself. The role id is the same throughout, as the rendering tests do not look
// at it.
PanelButton button(std::string id, std::string label, std::int64_t order,
                   std::string style = "primary", std::optional<std::string> emoji = std::nullopt,
                   bool enabled = true) {
  PanelButton out;
  out.id = std::move(id);
  out.label = std::move(label);
  out.role_id = 1;
  out.order = order;
  out.style = std::move(style);
  out.emoji = std::move(emoji);
  out.enabled = enabled;
  return out;
}

TEST(PanelRenderer, TheViewShowsEnabledButtonsByOrderWithTheirStyles) {
  Panel panel;
  // D is disabled and drops out, although its order 0 would put it first. B has 1, A and C share
  // 2, E and F share 3; ties keep the stored sequence, which gives B, A, C, E, F. The unknown
  // style of C and the empty one of E both fall back to primary.
  panel.buttons = {button("a", "A", 2, "success", "🐾"),
                   button("b", "B", 1, "danger", ""),
                   button("c", "C", 2, "blurple"),
                   button("d", "D", 0, "secondary", {}, false),
                   button("e", "E", 3, ""),
                   button("f", "F", 3, "secondary")};
  const auto view = PanelRenderer::build_view(panel);
  // No time-out, because a published panel has to stay usable for as long as its message exists.
  EXPECT_FALSE(view->timeout());
  const std::vector<kit::Json> shown = buttons_of(view->to_components());
  struct Expected {
    const char* custom_id;
    const char* label;
    discord::ButtonStyle style;
    bool emoji;
  };
  const std::vector<Expected> expected = {
      {"rolepanel:b", "B", discord::ButtonStyle::danger, false},
      {"rolepanel:a", "A", discord::ButtonStyle::success, true},
      {"rolepanel:c", "C", discord::ButtonStyle::primary, false},
      {"rolepanel:e", "E", discord::ButtonStyle::primary, false},
      {"rolepanel:f", "F", discord::ButtonStyle::secondary, false},
  };
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i]["custom_id"], expected[i].custom_id) << i;
    EXPECT_EQ(shown[i]["label"], expected[i].label) << i;
    EXPECT_EQ(shown[i]["style"], static_cast<int>(expected[i].style)) << i;
    // The empty emoji of B must leave the key out altogether, not send it with an empty name.
    EXPECT_EQ(shown[i].contains("emoji"), expected[i].emoji) << i;
  }
  EXPECT_EQ(shown[1]["emoji"]["name"], "🐾");

  // Five to a row; a 36-character id fits Discord's custom ids.
  panel.buttons.clear();
  // The ids consist of 34 fixed characters and the numbers 10 to 34, so they are 36 long, like a
  // UUID. With the 10 characters of \"rolepanel:\" that makes 46, well under Discord's limit of
  // 100.
  for (int i = 0; i < 25; ++i) {
    panel.buttons.push_back(button("08359559-2c44-4bf3-a6ea-d64c71dca5" + std::to_string(10 + i),
                                   "B" + std::to_string(i), i));
  }
  // A 26th button that is disabled does not count towards the limit; enabling it a few lines below
  // makes build_view throw.
  panel.buttons.push_back(button("aus", "Aus", 0, "primary", {}, false));
  const auto full = PanelRenderer::build_view(panel);
  full->validate();
  EXPECT_EQ(full->to_components().size(), 5u);
  panel.buttons.back().enabled = true;
  EXPECT_THROW(PanelRenderer::build_view(panel), kit::ValueError);
}

TEST(PanelRenderer, TheEmbedCarriesOnlyWhatThePanelSets) {
  Panel panel;
  panel.name = "Interessen";
  panel.description = "Wähle aus";
  const discord::Embed plain = PanelRenderer::build_embed(panel);
  EXPECT_EQ(plain.title, "Interessen");
  EXPECT_EQ(plain.description, "Wähle aus");
  EXPECT_EQ(plain.color, 5793266u);
  EXPECT_EQ(plain.footer_text, "KavoDrell Core • Kindness Carries Far");
  EXPECT_FALSE(plain.image_url || plain.thumbnail_url || plain.timestamp);
  EXPECT_TRUE(plain.fields.empty());

  // An empty text means not set: the embed gets no footer at all rather than an empty one. The
  // default footer appears when the panel keeps its initial value, as above.
  panel.footer = "";
  panel.image = "";
  panel.thumbnail = "";
  const discord::Embed empty = PanelRenderer::build_embed(panel);
  EXPECT_FALSE(empty.footer_text || empty.image_url || empty.thumbnail_url);

  // Discord takes only web addresses: a media reference of the studio waits for build_message.
  panel.image = "media:eea69312";
  // The blank in front is trimmed off before the address is judged and used.
  panel.thumbnail = " https://kavodrell.example/logo.png";
  const discord::Embed images = PanelRenderer::build_embed(panel);
  EXPECT_FALSE(images.image_url);
  EXPECT_EQ(images.thumbnail_url, "https://kavodrell.example/logo.png");
  EXPECT_NO_THROW(images.validate());
}

class PanelPublishTest : public BotUiTest {
 protected:
  void SetUp() override {
    BotUiTest::SetUp();
    // Puts the control folder below the temporary home. upload() stores pictures there, and the
    // publisher has to find them in the same place.
    env_.set("KAVODRELL_CONTROL_DATA", (home_.path() / "control").string());
    oceans = add_role("Ozeane", 4);
    admin = backend->make_member(guild_id, "vorstand");
    panel = manager().create_panel("Interessen", "Wähle aus");
    ocean_button = manager().add_button(panel.id, "Ozeane", oceans, std::string("🐋"))->id;
    // Role 0 means that no role has been chosen. The button is enabled and rendered all the same,
    // which is why the tests below count two buttons.
    manager().add_button(panel.id, "Noch ohne Rolle", 0);
  }

  static panels::PanelManager& manager() { return panels::panel_manager(); }
  // The member `panel` is a copy from before the buttons were added and does not follow later
  // changes. What matters in it is the id; current values have to be fetched here.
  Panel panel_now() const { return *manager().get_panel(panel.id); }

  // The administrator's interaction in the guild, as the editor's channel page receives it.
  discord::Interaction admin_interaction(std::optional<discord::Snowflake> guild) {
    discord::Interaction interaction;
    // Without a guild the interaction still carries the member, so the case outside a guild
    // differs in this one field.
    interaction.guild_id = guild;
    interaction.user = admin.user;
    interaction.member = admin;
    interaction.bind(*client);
    return interaction;
  }
  // A channel as a channel select delivers it: little more than its id.
  static discord::Channel chosen(discord::Snowflake id) {
    discord::Channel channel;
    // With neither name nor guild filled in, the publisher has to look the channel up by its id.
    // The case with a channel of another guild depends on that.
    channel.id = id;
    return channel;
  }
  discord::Message publish_into(discord::Snowflake target) {
    discord::Interaction interaction = admin_interaction(guild_id);
    return PanelPublisher::publish(panel.id, interaction, chosen(target));
  }

  // Presses the first button of the panel and returns the text of the answer. No answer, or more
  // than one, gives \"?\", so the comparison in the test fails instead of reading past the list.
  std::string click_answer(const discord::Message& message, const discord::Member& who) {
    const auto answers = backend->answers(
        backend->click(message.channel_id, message.id, who.user, "rolepanel:" + ocean_button).id);
    return answers.size() == 1 ? answers[0].detail.value("content", "") : "?";
  }

  // Members kept by a test are copies, so the roles are read from the current state and not from
  // `who`.
  bool current_has(const discord::Member& who) const { return current(who).has_role(oceans); }

  // The updater reports its progress on the standard output. The text is the return value here, so
  // the updater's own result comes back through the parameter.
  std::string update_capturing(bool& result) {
    testing::internal::CaptureStdout();
    result = PanelUpdater::update(*client, panel.id);
    return testing::internal::GetCapturedStdout();
  }

  // A picture uploaded in the studio, as the studio stores it.
  records::media::StoredMedia upload(const std::string& name, const std::string& bytes) const {
    records::media::MediaStore media(home_.path() / "control" / "media");
    return media.save(name, bytes, "panel");
  }

  discord::Snowflake oceans = 0;
  discord::Member admin;
  Panel panel;
  std::string ocean_button;
};

// The eight bytes of the PNG signature followed by plain text. Tests compare these bytes with what
// arrives as an attachment; nothing here decodes a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "banner";

TEST_F(PanelPublishTest, StoredPicturesGoAlongAsAttachmentsAndUnknownOnesAreLeftOut) {
  const auto banner = upload("banner.png", kPng);
  manager().set_image(panel.id, banner.reference());
  manager().set_thumbnail(panel.id, "media:fehlt");
  // The attachment's name is made of the slot, image or thumbnail, and the stored name. The embed
  // refers to the file by exactly this name, so both must be formed alike.
  const std::string name = "kavodrell-image-" + banner.stored_name;

  discord::Interaction interaction = admin_interaction(guild_id);
  std::vector<LeftOutPicture> left_out;
  const discord::Message message =
      PanelPublisher::publish(panel.id, interaction, chosen(channel), &left_out);
  ASSERT_EQ(message.attachments.size(), 1u);
  EXPECT_EQ(message.attachments[0].filename, name);
  EXPECT_EQ(backend->attachment_data(message.attachments[0].id), kPng);
  EXPECT_EQ(message.embeds.at(0).image_url, "attachment://" + name);
  EXPECT_FALSE(message.embeds.at(0).thumbnail_url);
  // A reference that leads to no stored picture does not stop the publication. The slot stays
  // empty, and the caller learns which one and what it contained.
  EXPECT_EQ(left_out, (std::vector<LeftOutPicture>{{"thumbnail", "media:fehlt"}}));
  EXPECT_EQ(publish::left_out_notice(left_out),
            "Das Vorschaubild „media:fehlt“ wurde nicht gefunden und fehlt im Panel.");
  EXPECT_EQ(panel_now().published_message, message.id);

  // The live update replaces the attachments with the pictures of now.
  const auto logo = upload("logo.png", kPng + "-logo");
  // A web address goes into the embed as it is and needs no attachment. One attachment after the
  // update therefore means that the old banner was dropped and not kept beside the logo.
  manager().set_image(panel.id, "https://kavodrell.example/banner.png");
  manager().set_thumbnail(panel.id, logo.reference());
  bool updated = false;
  // Still holds the entry from publishing; without clearing it, the check for an empty list could
  // not speak for the update.
  left_out.clear();
  testing::internal::CaptureStdout();
  updated = PanelUpdater::update(*client, panel.id, &left_out);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(updated);
  EXPECT_TRUE(left_out.empty());
  const discord::Message edited = *backend->message(message.id);
  ASSERT_EQ(edited.attachments.size(), 1u);
  EXPECT_EQ(edited.attachments[0].filename, "kavodrell-thumbnail-" + logo.stored_name);
  EXPECT_EQ(edited.embeds.at(0).image_url, "https://kavodrell.example/banner.png");
  EXPECT_EQ(edited.embeds.at(0).thumbnail_url,
            "attachment://kavodrell-thumbnail-" + logo.stored_name);

  // Without a stored picture the message goes without one.
  manager().set_image(panel.id, std::nullopt);
  // A local path is neither a web address nor a stored picture, so it is left out and reported.
  // The image, set to nothing, is not reported: nothing was there to lose.
  manager().set_thumbnail(panel.id, "/home/vorstand/bild.png");
  left_out.clear();
  discord::Interaction again = admin_interaction(guild_id);
  const discord::Message plain =
      PanelPublisher::publish(panel.id, again, chosen(channel), &left_out);
  EXPECT_TRUE(plain.attachments.empty());
  EXPECT_FALSE(plain.embeds.at(0).image_url || plain.embeds.at(0).thumbnail_url);
  EXPECT_EQ(left_out, (std::vector<LeftOutPicture>{{"thumbnail", "/home/vorstand/bild.png"}}));
}

TEST_F(PanelPublishTest, DiscordRefusesAPictureAddressThatIsNoWebAddress) {
  discord::Embed embed;
  // Shows the rule on Discord's side that the renderer has to respect: one such address makes the
  // whole message fail, not just its picture. An attachment address and a scheme in capitals are
  // accepted.
  embed.set_image("media:eea69312");
  EXPECT_THROW(client->send_message(channel, discord::MessagePayload::of(embed)),
               discord::HTTPException);
  embed.set_image("attachment://bild.png");
  embed.set_thumbnail("HTTPS://kavodrell.example/logo.png");
  EXPECT_NO_THROW(client->send_message(channel, discord::MessagePayload::of(embed)));
}

TEST_F(PanelPublishTest, PublishingTwiceSendsTwoMessagesThatBothToggleTheRole) {
  const discord::Message first = publish_into(channel);
  EXPECT_EQ(first.embeds.at(0).title, "Interessen");
  EXPECT_EQ(buttons_of(first.components).size(), 2u);
  EXPECT_EQ(panel_now().published_message, first.id);
  EXPECT_EQ(panel_now().published_channel, channel);

  discord::Interaction again = admin_interaction(guild_id);
  // Publishing again sends a new message and leaves the first one untouched. The panel remembers
  // the newer one, so later updates go to that.
  const discord::Message second = PanelPublisher::republish(panel.id, again, chosen(channel));
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(backend->messages(channel).size(), 2u);
  EXPECT_TRUE(backend->calls("edit_message").empty());
  EXPECT_TRUE(backend->calls("delete_message").empty());
  // Reads through a new manager, so the ids must have reached the file and not just the memory of
  // the shared manager.
  const Panel stored =
      panels::PanelManager(panels::PanelStorage::standard()).get_panel(panel.id).value();
  EXPECT_EQ(stored.published_message, second.id);
  EXPECT_EQ(stored.published_channel, channel);

  // Both messages carry the same custom id. The click on the second takes away the role that the
  // click on the first gave, because the answer depends on the member's roles and not on the
  // message.
  EXPECT_EQ(click_answer(first, member), "✅ Rolle **Ozeane** erhalten.");
  EXPECT_TRUE(current_has(member));
  EXPECT_EQ(click_answer(second, member), "➖ Rolle **Ozeane** entfernt.");
  EXPECT_FALSE(current_has(member));
}

TEST_F(PanelPublishTest, APanelWithoutEnabledButtonsIsPublishedAsTheEmbedAlone) {
  for (const PanelButton& each : panel_now().buttons) {
    manager().update_button(panel.id, each.id, {.enabled = false});
  }
  const discord::Message message = publish_into(channel);
  EXPECT_EQ(message.embeds.size(), 1u);
  // With no enabled button left the message has no components at all, rather than an empty row.
  EXPECT_TRUE(message.components.empty());
}

TEST_F(PanelPublishTest, AFailedPublicationSendsOrRecordsNothing) {
  discord::Guild other;
  other.name = "Andere";
  const discord::Snowflake other_guild = backend->add_guild(other);
  discord::Channel elsewhere;
  elsewhere.name = "fremd";
  const discord::Snowflake foreign = backend->add_channel(other_guild, elsewhere);
  discord::Channel closed;
  closed.name = "vorstand";
  // Allows nothing and denies sending to the bot's own role. The channel is still found, so this
  // refusal comes from the send and not from the lookup.
  closed.overwrites = {{backend->bot_role_id(guild_id),
                        discord::PermissionOverwrite::Target::role,
                        {},
                        {discord::Permissions::kSendMessages}}};
  const discord::Snowflake no_rights = backend->add_channel(guild_id, closed);
  const Panel crowded = manager().create_panel("Voll", "");
  // Adding more than 25 buttons is accepted by the manager; the limit takes effect when the panel
  // is rendered.
  for (int i = 0; i < 26; ++i) manager().add_button(crowded.id, "B" + std::to_string(i), oceans);

  struct Case {
    const char* name;
    std::string panel_id;
    std::optional<discord::Snowflake> guild;
    discord::Snowflake channel;
    std::string error;  // empty: Discord's own refusal
    std::size_t sends;
  };
  // `sends` counts attempts. The first four cases stop before anything goes out; in the last one
  // send_message is called and refused, hence 1.
  const std::vector<Case> cases = {
      {"an unknown panel", "fehlt", guild_id, channel, "Panel nicht gefunden.", 0},
      {"a channel of another guild", panel.id, guild_id, foreign,
       "Der ausgewählte Kanal wurde nicht gefunden.", 0},
      {"an interaction outside a guild", panel.id, std::nullopt, channel,
       "Der ausgewählte Kanal wurde nicht gefunden.", 0},
      {"26 enabled buttons", crowded.id, guild_id, channel, "", 0},
      {"a channel the bot may not write in", panel.id, guild_id, no_rights, "", 1},
  };
  for (const Case& c : cases) {
    // The backend collects calls across cases, so the count has to start from zero each time.
    backend->clear_calls();
    discord::Interaction interaction = admin_interaction(c.guild);
    try {
      PanelPublisher::publish(c.panel_id, interaction, chosen(c.channel));
      ADD_FAILURE() << c.name;
    } catch (const kit::ValueError& error) {
      // The case with 26 buttons arrives here with an empty error: the type of the exception is
      // checked, its wording is not.
      if (!c.error.empty()) {
        EXPECT_EQ(std::string(error.what()), c.error) << c.name;
      }
    } catch (const discord::Forbidden&) {
      EXPECT_TRUE(c.error.empty()) << c.name;
    }
    EXPECT_EQ(backend->calls("send_message").size(), c.sends) << c.name;
  }
  // The ids are recorded after a successful send, so even the publication that Discord refused
  // leaves the panel without them.
  for (const Panel& each : manager().get_panels()) {
    EXPECT_FALSE(each.published_message || each.published_channel) << each.name;
  }
}

TEST_F(PanelPublishTest, UpdateEditsTheRecordedMessageInPlace) {
  const discord::Message published = publish_into(channel);
  manager().update_general(panel.id, "Meine Interessen", "Neu");
  manager().add_button(panel.id, "Vegan", oceans);

  bool result = false;
  const std::string out = update_capturing(result);
  EXPECT_TRUE(result);
  // The output is compared word for word, rules of 60 characters included, so a changed line in
  // the updater has to be changed here as well.
  const std::string rule(60, '=');
  EXPECT_EQ(out,
            "\n" + rule + "\nPANEL UPDATER\n" + rule +
                "\nPanel: Meine Interessen\npublished_message = " + std::to_string(published.id) +
                "\npublished_channel = " + std::to_string(channel) +
                "\nget_channel() -> rollen\nLade Nachricht...\n✓ Nachricht gefunden\n"
                "✓ Renderer fertig\n✅ Nachricht aktualisiert\n");
  const discord::Message edited = *backend->message(published.id);
  EXPECT_EQ(edited.embeds.at(0).title, "Meine Interessen");
  // The two buttons from the setup and the one just added.
  EXPECT_EQ(buttons_of(edited.components).size(), 3u);
  // Still a single message under its old id, so the update has edited in place and sent nothing
  // new.
  EXPECT_EQ(backend->messages(channel).size(), 1u);
  EXPECT_EQ(panel_now().published_message, published.id);

  // A channel the cache lacks is fetched.
  backend->drop_channel_from_cache(channel);
  // The longer way through fetch_channel has to lead to the same edit. The output shows which way
  // was taken.
  const std::string fetched = update_capturing(result);
  EXPECT_TRUE(result);
  EXPECT_THAT(fetched,
              HasSubstr("get_channel() -> None\nChannel nicht im Cache -> "
                        "fetch_channel()\nfetch_channel() -> rollen\nLade Nachricht...\n"));
  EXPECT_EQ(click_answer(edited, member), "✅ Rolle **Ozeane** erhalten.");
}

TEST_F(PanelPublishTest, UpdateReturnsFalseForEveryMissAndKeepsTheIds) {
  // Starts as true, so that a false further down must come from the update.
  bool result = true;
  EXPECT_THAT(update_capturing(result),
              HasSubstr("Panel: Interessen\npublished_message = None\n"
                        "published_channel = None\n❌ Keine Message-ID\n"));
  EXPECT_FALSE(result);
  result = true;
  // Captured by hand, because update_capturing works on the fixture's panel and this call needs an
  // unknown id.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PanelUpdater::update(*client, "fehlt"));
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              HasSubstr("PANEL UPDATER\n" + std::string(60, '=') + "\n❌ Panel nicht gefunden\n"));

  const discord::Message deleted = publish_into(channel);
  client->delete_message(channel, deleted.id);
  // The channel is there but the message is gone. The error is printed with its type, status and
  // Discord's code, and the update returns false instead of throwing.
  EXPECT_THAT(update_capturing(result),
              HasSubstr("Lade Nachricht...\n❌ fetch_message fehlgeschlagen\nNotFound: 404 "
                        "(error code: 10008): Unknown Message\n"));
  EXPECT_FALSE(result);
  // The ids stay although the message no longer exists: a failed update does not change the panel.
  EXPECT_EQ(panel_now().published_message, deleted.id);
  EXPECT_EQ(panel_now().published_channel, channel);

  discord::Channel gone;
  gone.name = "alt";
  const discord::Snowflake old_channel = backend->add_channel(guild_id, gone);
  const discord::Message in_old = publish_into(old_channel);
  // Deleting the channel also takes it out of the cache, so the updater tries to fetch it and
  // fails there, one step earlier than with the deleted message.
  client->delete_channel(old_channel);
  result = true;
  EXPECT_THAT(update_capturing(result),
              HasSubstr("get_channel() -> None\nChannel nicht im Cache -> fetch_channel()\n"
                        "❌ fetch_channel fehlgeschlagen\nNotFound: 404 (error code: 10003): "
                        "Unknown Channel\n"));
  EXPECT_FALSE(result);
  EXPECT_EQ(panel_now().published_message, in_old.id);
  EXPECT_TRUE(backend->calls("edit_message").empty());
}

TEST_F(PanelPublishTest, ThePreviewIsPrivateAndItsButtonsReallyToggleTheRole) {
  discord::AppCommand command;
  command.name = "vorschau";
  command.description = "Zeigt die Vorschau";
  bool answer_first = false;
  command.callback = [&](discord::Interaction& interaction) {
    // An interaction can be answered directly once. After the defer the preview has to go out as a
    // followup, so the loop expects two answers in that round and one in the other.
    if (answer_first) interaction.response().defer(true);
    publish::PanelPreview::show(interaction, panel_now());
  };
  client->tree().add_command(command);

  for (const bool answered : {false, true}) {
    answer_first = answered;
    const discord::Interaction shown =
        backend->invoke_command(guild_id, channel, admin.user, "vorschau");
    const auto answers = backend->answers(shown.id);
    ASSERT_EQ(answers.size(), answered ? 2u : 1u);
    const auto& preview = answers.back();
    EXPECT_EQ(preview.op, answered ? "followup" : "interaction_response");
    EXPECT_EQ(preview.detail["ephemeral"], true);
    EXPECT_EQ(preview.detail["embeds"][0]["title"], "Interessen");
    EXPECT_EQ(buttons_of(preview.detail["components"]).size(), 2u);
  }
  // Private answers are not messages of the channel, so nobody else gets to see the preview.
  EXPECT_TRUE(backend->messages(channel).empty());

  // The administrator presses the button on a preview that answers the command.
  answer_first = false;
  const discord::Interaction shown =
      backend->invoke_command(guild_id, channel, admin.user, "vorschau");
  discord::Interaction bound = shown;
  bound.bind(*client);
  // The message behind a direct answer is not returned by the command, so it is fetched through
  // the interaction, for which the copy has to be bound to the client first.
  const discord::Message preview = bound.original_response();
  EXPECT_EQ(click_answer(preview, admin), "✅ Rolle **Ozeane** erhalten.");
  EXPECT_TRUE(current_has(admin));
  EXPECT_FALSE(current_has(member));

  // Discord never reports a dismissed preview: its view lets go after the pages' time-out (here
  // at the next click; the prune timer does it without one), and its buttons still answer.
  const auto bound_to_preview = [&] {
    // Lists the messages for which the client still holds a view. That tells whether the preview's
    // view has been released.
    const auto ids = client->bound_messages();
    return std::find(ids.begin(), ids.end(), preview.id) != ids.end();
  };
  EXPECT_TRUE(bound_to_preview());
  // Moves the backend's clock one second past the limit, so no real waiting is needed. The click
  // that follows does two things: it is answered, taking the role away again, and it makes the
  // client drop the expired view.
  backend->advance(ui::kPageTimeout + std::chrono::seconds(1));
  EXPECT_EQ(click_answer(preview, admin), "➖ Rolle **Ozeane** entfernt.");
  EXPECT_FALSE(bound_to_preview());
}

// Whole runs of the bot, each a new client on the backend, with a data folder of their own.
class PanelRunTest : public BotRunTest {
 protected:
  void SetUp() override {
    BotRunTest::SetUp();
    // Has to be set before the panel manager is first used, so that panels.json ends up below the
    // temporary home.
    env_.set("XDG_DATA_HOME", (home_.path() / "share").string());
    discord::Role role;
    role.name = "Ozeane";
    role.position = 4;
    oceans = backend->add_role(guild_id, role);
    discord::Channel text;
    text.name = "rollen";
    channel = backend->add_channel(guild_id, text);
    admin = backend->make_member(guild_id, "vorstand");
    member = backend->make_member(guild_id, "mira");
  }

  // Written out by hand from XDG_DATA_HOME instead of being asked from the code under test, so a
  // moved data folder would be noticed.
  std::filesystem::path panel_file() const {
    return home_.path() / "share" / "KavoDrell Studio" / "data" / "panels.json";
  }

  // One run in which `script` acts once the bot is ready; returns what the bot printed.
  std::string run_with(const std::function<void(discord::MemoryBackend&, discord::Bot&)>& script) {
    // Called when the client connects. Ready has to come first, since the script expects a working
    // bot; the stop request comes last and ends the run, which would otherwise go on waiting.
    backend->set_connect_script([script](discord::MemoryBackend& b) {
      b.emit_ready();
      script(b, *bot_runtime().bot());
      bot_runtime().stop_requested = true;
    });
    testing::internal::CaptureStdout();
    run(fast_run());
    return testing::internal::GetCapturedStdout();
  }

  kd::test::TempDir home_;
  discord::Snowflake oceans = 0;
  discord::Snowflake channel = 0;
  discord::Member admin;
  discord::Member member;
};

TEST_F(PanelRunTest, APublishedButtonKeepsWorkingAfterARestartWithoutAnyView) {
  const Panel panel = panels::panel_manager().create_panel("Interessen", "Wähle aus");
  const std::string custom_id =
      "rolepanel:" + panels::panel_manager().add_button(panel.id, "Ozeane", oceans)->id;

  // Message and interaction are carried out of the run in these variables, because the bot exists
  // only while the script is running. The backend stays, so its answers can be read afterwards.
  discord::Message published;
  std::optional<discord::Interaction> first;
  run_with([&](discord::MemoryBackend& b, discord::Bot& bot) {
    discord::Interaction choice;
    choice.guild_id = guild_id;
    choice.user = admin.user;
    choice.member = admin;
    choice.bind(bot);
    discord::Channel chosen;
    chosen.id = channel;
    published = PanelPublisher::publish(panel.id, choice, chosen);
    first = b.click(channel, published.id, member.user, custom_id);
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(backend->answers(first->id).at(0).detail["content"], "✅ Rolle **Ozeane** erhalten.");
  EXPECT_TRUE(backend->guild(guild_id)->get_member(member.user.id)->has_role(oceans));

  // A new process: nothing but panels.json carries the panel into the next run.
  panels::reset_panel_manager();
  std::optional<discord::Interaction> second;
  std::size_t views = 1;  // those that know the button: none, the dispatcher answers alone
  run_with([&](discord::MemoryBackend& b, discord::Bot& bot) {
    const auto registered = bot.persistent_views();
    // Looks for a registered view that contains the button. With none found, the answer must have
    // come from matching the custom id against the stored panels.
    views = std::count_if(registered.begin(), registered.end(),
                          [&](const auto& view) { return view->find(custom_id) != nullptr; });
    second = b.click(channel, published.id, member.user, custom_id);
  });
  EXPECT_EQ(views, 0u);
  ASSERT_TRUE(second);
  // The role from the first run is still in the backend, so the same button now takes it away.
  EXPECT_EQ(backend->answers(second->id).at(0).detail["content"], "➖ Rolle **Ozeane** entfernt.");
  EXPECT_FALSE(backend->guild(guild_id)->get_member(member.user.id)->has_role(oceans));
  EXPECT_EQ(panels::panel_manager().get_panel(panel.id)->published_message, published.id);
}

TEST_F(PanelRunTest, APanelFileThatDoesNotLoadStopsTheStart) {
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  // Valid JSON, but a list where an object belongs, so loading fails on the content and not on the
  // syntax.
  kit::atomic_write(panel_file(), "[]", options);
  testing::internal::CaptureStdout();
  try {
    run(fast_run());
    ADD_FAILURE() << "the run must not start";
  } catch (const kit::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "Die Datei panels.json enthält kein JSON-Objekt.");
  }
  // The text is not needed, but the capture has to end here: GoogleTest allows one at a time, and
  // run_with starts the next.
  testing::internal::GetCapturedStdout();
  // The panels are loaded before the login, so a bad file keeps the bot offline instead of letting
  // it run without its panels.
  EXPECT_TRUE(backend->calls("login").empty());
  EXPECT_EQ(kit::read_text_file_or_throw(panel_file()), "[]");

  // Repaired, the next start reads it.
  kit::atomic_write(panel_file(), "{}");
  run_with([](discord::MemoryBackend&, discord::Bot&) {});
  // One login over both starts, which again shows that the failed one did not get that far.
  EXPECT_EQ(backend->calls("login").size(), 1u);
}

}  // namespace
}  // namespace kd::bot::test
