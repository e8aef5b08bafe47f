/*
 * Plays the ticket system through a simulated Discord: members press buttons or send a command,
 * and the checks read back the answers, the stored record, the messages and the channels. The
 * fixture loads the ticket cog and configures it, then its helpers chain the usual path from panel
 * to ticket channel to information message to status select. The configuration store and the
 * ticket store are reached through global accessors, so a test can change a record behind the
 * bot's back and see how the next press copes. A ticket's record has to exist for as long as its
 * information message is looked up through it. The last test needs no bot and checks how picture
 * references of an embed turn into uploaded files or web addresses.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bot/cogs/tickets.hpp"
#include "bot/cogs/transcript.hpp"
#include "bot/panels/manager.hpp"
#include "bot/publish/preview.hpp"
#include "bot/publish/publisher.hpp"
#include "bot/remote/discord_media.hpp"
#include "bot/tickets/config_store.hpp"
#include "bot/tickets/store.hpp"
#include "bot_ui_fixture.hpp"
#include "kit/fs.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::test {
namespace {

using discord::ComponentType;
using discord::PermissionOverwrite;
using discord::Permissions;
using discord::RecordedCall;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// A PNG as the media store recognises it by its first bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// 2025-03-05T14:07:00Z as a message id of that time.
constexpr discord::Snowflake kMarch5At1407 = (1741183620000ULL - 1420070400000ULL) << 22;

// A type of nullopt stands for a file whose content type Discord did not report. The transcript
// must then link the file instead of showing it as an image.
discord::Attachment attachment(std::string filename, std::optional<std::string> type,
                               std::string url) {
  discord::Attachment out;
  out.filename = std::move(filename);
  out.content_type = std::move(type);
  out.url = std::move(url);
  return out;
}

// The field values of an embed, "name=value" each.
std::vector<std::string> fields_of(const discord::Embed& embed) {
  std::vector<std::string> out;
  // Keeps the order of the embed, so a comparison with ElementsAre also fails on swapped, missing
  // or additional fields.
  for (const auto& field : embed.fields) out.push_back(field.name + "=" + field.value);
  return out;
}

// Fixture with one guild, a ticket category, a log channel, an archive for press tickets and three
// members of different rank. The helpers return copies of messages and channels. A press needs
// just the ids in such a copy, but changed content has to be fetched again from the backend.
class TicketSystemTest : public BotUiTest {
 protected:
  // The environment is arranged before the cog loads, so that whatever reads it from then on finds
  // the test's own directory. The channels and roles must exist before configure() can store their
  // ids.
  void SetUp() override {
    BotUiTest::SetUp();
    // The setup test opens its media store below this same directory, which is how the bot finds
    // the banner saved there.
    env_.set("KAVODRELL_CONTROL_DATA", (home_.path() / "control").string());
    // Values set on the machine that runs the tests would otherwise be visible to the code under
    // test.
    for (const char* name : {"TICKET_CATEGORY_ID", "MODERATOR_ROLE_ID", "TICKET_LOG_CHANNEL_ID",
                             "ARCHIV_MITGLIEDSCHAFT_ID", "ARCHIV_KOOPERATION_ID",
                             "ARCHIV_PRESSE_ID", "ARCHIV_TIERLEID_ID", "ARCHIV_ALLGEMEIN_ID"}) {
      env_.unset(name);
    }
    // The ticket channels shut out everyone but the creator and the moderators, so the bot reads
    // and writes there through its administrator permission.
    backend->set_bot_permissions(guild_id, Permissions{Permissions::kAdministrator});
    // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // without the cog.
    ASSERT_THAT(EXTENSIONS(), Contains("cogs.tickets"));
    client->load_extension("cogs.tickets");

    category = add_channel("Tickets", discord::ChannelType::category);
    log_channel = add_channel("ticket-log");
    press_archive = add_channel("archiv-presse");
    moderators = add_role("Moderation", 10);
    // This role has the administrator permission but is not the configured moderator role. Tests
    // with its holder therefore show that administrators pass the moderator check too.
    const discord::Snowflake board = add_role("Vorstand", 20, {Permissions::kAdministrator});
    // The display name decides the channel name: "Max Mustermann" becomes "ticket-max-mustermann",
    // in lower case and with a hyphen for the space. The helpers look for exactly that name.
    max = backend->make_member(guild_id, "Max Mustermann");
    lena = backend->make_member(guild_id, "lena", {moderators});
    admin = backend->make_member(guild_id, "vorstand", {board});
    // Of the archives just the one for press tickets is set, so tests that look at an archived
    // transcript open a "ticket_presse" ticket.
    configure({{"ticket_category_id", category},
               {"moderator_role_id", moderators},
               {"ticket_log_channel_id", log_channel},
               {"archive_press_id", press_archive}});
    // Counts such as one "create_channel" call then start at zero for the test body and leave out
    // the set-up.
    backend->clear_calls();
  }

  discord::Snowflake add_channel(std::string name,
                                 discord::ChannelType type = discord::ChannelType::text) {
    discord::Channel spec;
    spec.name = std::move(name);
    spec.type = type;
    return backend->add_channel(guild_id, spec);
  }

  // Merges into the stored configuration: keys that are not named keep their value. Setting
  // archive_press_id to 0, for example, leaves category and moderator role usable.
  static void configure(const kit::Json& values) { tickets::ticket_config_store().update(values); }

  // The panel as "!ticketsetup" of the administrator publishes it into the fixture's channel.
  discord::Message publish_panel() {
    backend->emit_message(channel, admin.user, "!ticketsetup");
    // The last message is the panel only if the command was accepted. After a refusal it would be
    // the command itself, which is why the setup test also checks the author.
    return backend->messages(channel).back();
  }

  // One press together with what the bot answered to it. When nothing answered, as with an expired
  // select, text() is empty and ephemeral() is false.
  struct Press {
    discord::Interaction interaction;
    // In order of sending. Closing a ticket answers twice, first with a deferral, so those tests
    // read answers[1] and not text().
    std::vector<RecordedCall> answers;
    // The content of the first answer, or the title and description of its first embed.
    std::string text() const { return answers.empty() ? "" : BotUiTest::text_of(answers[0]); }
    // An answer without the "ephemeral" entry counts as visible to everyone in the channel.
    bool ephemeral() const {
      return !answers.empty() && answers[0].detail.value("ephemeral", false);
    }
  };
  // Collects the answers as soon as the click returns, so one given later would not be in the
  // result. For a select, `type` and `values` must be passed; for a button the defaults fit.
  Press press(const discord::Message& on, const discord::Member& who, const std::string& custom_id,
              ComponentType type = ComponentType::button, std::vector<std::string> values = {}) {
    const discord::Interaction interaction =
        backend->click(on.channel_id, on.id, who.user, custom_id, type, std::move(values));
    return {interaction, backend->answers(interaction.id)};
  }

  // Looks in the client's view of the guild, not in the backend, so it also shows whether the
  // client has followed a creation or deletion. The channel is returned by value and stays usable
  // after its deletion.
  std::optional<discord::Channel> channel_named(const std::string& name) const {
    const discord::Guild guild = *client->get_guild(guild_id);
    for (const auto& c : guild.channels) {
      if (c.name == name) return c;
    }
    return std::nullopt;
  }

  // Opens Max's ticket of `type_button` from a fresh panel; returns its channel.
  discord::Channel open_ticket(const std::string& type_button = "ticket_presse") {
    const Press pressed = press(publish_panel(), max, type_button);
    EXPECT_THAT(pressed.text(), HasSubstr("✅ Dein Ticket wurde erstellt: ")) << pressed.text();
    // The expectation above does not stop the test, but value() throws when the press was refused
    // and no such channel exists.
    return channel_named("ticket-max-mustermann").value();
  }
  // The ticket channel's information message (the one with the action buttons).
  discord::Message information(const discord::Channel& ticket) const {
    // The message is found through the record's "info_message", so both record and message must
    // still exist. Tests that delete one of them fetch the message beforehand and keep the copy.
    const auto record = tickets::ticket_store().get(ticket.id);
    return *backend->message(record->at("info_message").get<discord::Snowflake>());
  }

  // The select that the status button offers `who`.
  discord::Message status_prompt(const discord::Message& info, const discord::Member& who) {
    const Press offered = press(info, who, "ticket_status");
    EXPECT_EQ(offered.text(), "Wähle den neuen Ticketstatus:");
    EXPECT_TRUE(offered.ephemeral());
    // The select sits in the ephemeral answer to the press, so it is reached through the
    // interaction and not through the channel.
    return backend->original_response(offered.interaction);
  }
  // Takes the select from the first row of the prompt and reads its custom id there, so no test
  // depends on how that id is formed.
  Press choose(const discord::Message& prompt, const discord::Member& who,
               const std::string& status) {
    const kit::Json select = prompt.components.at(0)["components"].at(0);
    EXPECT_EQ(select["placeholder"], "Status auswählen...");
    return press(prompt, who, select["custom_id"], ComponentType::string_select, {status});
  }
  // Fetches the information message through the record. Where the record or the message is gone,
  // tests call status_prompt() and choose() with a saved copy instead.
  Press choose_status(const discord::Channel& ticket, const discord::Member& who,
                      const std::string& status) {
    return choose(status_prompt(information(ticket), who), who, status);
  }

  // Includes what members wrote: a refused "!ticketsetup" leaves a count of 1, the command itself.
  std::vector<discord::Message> sent_to(discord::Snowflake target) const {
    return backend->messages(target);
  }

  discord::Snowflake category = 0;
  discord::Snowflake log_channel = 0;
  discord::Snowflake press_archive = 0;
  discord::Snowflake moderators = 0;
  // Max holds no role and stands for the ordinary user, lena has the moderator role, and admin has
  // the administrator permission without that role.
  discord::Member max;
  discord::Member lena;
  discord::Member admin;
};

TEST_F(TicketSystemTest, TheSetupPublishesThePanelForAdministratorsOnly) {
  records::media::MediaStore media(home_.path() / "control" / "media");
  const auto banner = media.save("banner.png", kPng);
  // Covers three kinds of setting at once: a reference to a stored file, which has to be uploaded
  // with the message, a web address, which is passed on as it is, and an empty text.
  configure({{"panel_image", "media:" + banner.id},
             {"panel_thumbnail", "https://kavodrell.example/logo.png"},
             {"panel_footer", ""}});

  testing::internal::CaptureStderr();  // the library notes the refused command there
  backend->emit_message(channel, member.user, "!ticketsetup");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sent_to(channel).size(), 1u);  // only the command itself: no answer, no panel
  // 0 is the value for "no panel published yet", so the refused command has stored nothing.
  EXPECT_EQ(tickets::ticket_config_store().get().panel_published_message, 0);

  const discord::Message panel = publish_panel();
  ASSERT_EQ(panel.author.id, backend->bot_user().id);
  const discord::Embed& embed = panel.embeds.at(0);
  EXPECT_EQ(embed.title, "🎫 KavoDrell Support");
  // 39423 is 0x0099FF, a blue with red 0, green 153 and blue 255.
  EXPECT_EQ(embed.color, 39423u);
  // An empty footer setting leaves the footer out instead of sending an empty one.
  EXPECT_FALSE(embed.footer_text.has_value());
  const std::string name = "kavodrell-image-" + banner.stored_name;
  ASSERT_EQ(panel.attachments.size(), 1u);
  EXPECT_EQ(panel.attachments[0].filename, name);
  EXPECT_EQ(backend->attachment_data(panel.attachments[0].id), kPng);
  EXPECT_EQ(embed.image_url, "attachment://" + name);
  EXPECT_EQ(embed.thumbnail_url, "https://kavodrell.example/logo.png");

  std::vector<std::string> shown;
  // Puts each button into one line of custom id, label and style number, with "!" added for a
  // separate emoji field. No expected line ends in "!", so the emoji has to be part of the label.
  // The styles are Discord's: 1 primary, 2 secondary, 3 success, 4 danger.
  for (const auto& button : buttons_of(panel.components)) {
    shown.push_back(
        button["custom_id"].get<std::string>() + " " + button["label"].get<std::string>() + " " +
        std::to_string(button["style"].get<int>()) + (button.contains("emoji") ? "!" : ""));
  }
  EXPECT_THAT(shown, ElementsAre("ticket_mitgliedschaft 🤝 Mitgliedschaft 3",
                                 "ticket_kooperation 📢 Kooperation 1", "ticket_presse 📰 Presse 2",
                                 "ticket_tierleid 🚨 Tierleid melden 4",
                                 "ticket_allgemein ❓ Allgemeine Frage 2"));
  // Five buttons are the most that one Discord action row takes, so they just fit.
  EXPECT_EQ(panel.components.size(), 1u);

  const tickets::TicketConfiguration config = tickets::ticket_config_store().get();
  // The configuration keeps the ids as signed 64-bit numbers, hence the casts.
  EXPECT_EQ(config.panel_published_channel, static_cast<std::int64_t>(channel));
  EXPECT_EQ(config.panel_published_message, static_cast<std::int64_t>(panel.id));
}

// Follows one ticket through its whole life. The steps build on each other: lena's claim and the
// status set midway turn up again in the archive and in the log at the end.
TEST_F(TicketSystemTest, AMemberOpensOneTicketAndModeratorsClaimSetTheStatusAndClose) {
  // Opening: a private channel in the category, two messages, the record and the log.
  const discord::Message panel = publish_panel();
  const Press opened = press(panel, max, "ticket_presse");
  const std::optional<discord::Channel> ticket = channel_named("ticket-max-mustermann");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(opened.text(), "✅ Dein Ticket wurde erstellt: " + ticket->mention());
  EXPECT_TRUE(opened.ephemeral());
  EXPECT_EQ(ticket->category_id, category);
  // Reading needs both viewing and the message history; without the latter Discord hides messages
  // sent before the channel was opened by the reader.
  const Permissions access{Permissions::kViewChannel | Permissions::kSendMessages |
                           Permissions::kReadMessageHistory};
  using Target = PermissionOverwrite::Target;
  // On Discord the role for everyone has the id of the guild, so the first entry denies viewing to
  // all. The creator and the moderators get it back through their own entries, where the allowed
  // bits stand before the denied ones.
  EXPECT_THAT(
      ticket->overwrites,
      ElementsAre(PermissionOverwrite{guild_id, Target::role, {}, {Permissions::kViewChannel}},
                  PermissionOverwrite{max.user.id, Target::member, access, {}},
                  PermissionOverwrite{moderators, Target::role, access, {}}));
  const std::vector<discord::Message> first = sent_to(ticket->id);
  ASSERT_EQ(first.size(), 2u);
  // The mentions stand in the content because Discord does not notify people mentioned inside an
  // embed.
  EXPECT_EQ(first[0].content, max.user.mention() + " <@&" + std::to_string(moderators) + ">");
  EXPECT_EQ(first[0].embeds.at(0).description,
            "**Kategorie:** Presse\n\nEin Moderator wird sich bald bei dir melden.");
  EXPECT_THAT(fields_of(first[1].embeds.at(0)),
              ElementsAre("Kategorie=Presse", "Status=🟢 Offen", "Bearbeiter=Niemand"));
  const auto record = tickets::ticket_store().get(ticket->id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at("creator"), max.user.id);
  EXPECT_EQ(record->at("type"), "Presse");
  // Later presses find the message to redraw through this id, so it must name the second message
  // and not the greeting.
  EXPECT_EQ(record->at("info_message"), first[1].id);
  EXPECT_EQ(record->at("channel_name"), "ticket-max-mustermann");
  EXPECT_EQ(record->at("creator_name"), "Max Mustermann");
  ASSERT_EQ(sent_to(log_channel).size(), 1u);
  EXPECT_THAT(fields_of(sent_to(log_channel)[0].embeds.at(0)),
              ElementsAre("Nutzer=" + max.user.mention(), "Kategorie=Presse",
                          "Kanal=" + ticket->mention()));

  // A second press, of any type, makes no second channel.
  const Press again = press(panel, max, "ticket_allgemein");
  EXPECT_EQ(again.text(), "❌ Du besitzt bereits ein offenes Ticket.");
  EXPECT_TRUE(again.ephemeral());
  // The second press used a different button on purpose: the limit holds per member and not per
  // ticket type.
  EXPECT_EQ(backend->calls("create_channel").size(), 1u);

  // Claiming: refused for members, then taken by a moderator once.
  const discord::Message info = first[1];
  EXPECT_EQ(press(info, max, "ticket_claim").text(),
            "❌ Nur Moderatoren dürfen Tickets übernehmen.");
  // A null claim means that nobody has taken the ticket, and the refused press has left it so.
  EXPECT_TRUE(tickets::ticket_store().get(ticket->id)->at("claimed_by").is_null());
  const Press claimed = press(info, lena, "ticket_claim");
  EXPECT_EQ(claimed.text(),
            "🖐 Ticket übernommen|" + lena.user.mention() + " bearbeitet dieses Ticket jetzt.");
  EXPECT_FALSE(claimed.ephemeral());
  EXPECT_EQ(tickets::ticket_store().get(ticket->id)->at("claimed_by"), lena.user.id);
  // The claim edits the existing message under the same id instead of sending a new one.
  const discord::Message after_claim = *backend->message(info.id);
  EXPECT_THAT(
      fields_of(after_claim.embeds.at(0)),
      ElementsAre("Kategorie=Presse", "Status=🟢 Offen", "Bearbeiter=" + lena.user.mention()));
  const std::vector<kit::Json> actions = buttons_of(after_claim.components);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0]["label"], "Übernommen");
  EXPECT_EQ(actions[0]["emoji"]["name"], "✅");
  EXPECT_EQ(actions[0].value("disabled", false), true);
  EXPECT_EQ(actions[1]["label"], "Status");
  EXPECT_EQ(actions[2]["label"], "Schließen");
  EXPECT_FALSE(actions[2].value("disabled", false));
  // The registered view still offers the claim to every other ticket.
  for (const auto& view : client->persistent_views()) {
    // Views without this button are passed over. If the claim changed the registered view and not
    // just the buttons of this message, "Übernommen" would also appear, disabled, on other
    // tickets.
    if (const auto* claim = dynamic_cast<const discord::Button*>(view->find("ticket_claim"))) {
      EXPECT_EQ(claim->label, "Übernehmen");
      EXPECT_FALSE(claim->disabled);
    }
  }
  // The administrator has no moderator role and still gets as far as the check for an existing
  // claim, where a member without rights is turned away earlier.
  EXPECT_EQ(press(*backend->message(info.id), admin, "ticket_claim").text(),
            "❌ Dieses Ticket wurde bereits von " + lena.user.mention() + " übernommen.");

  // The status: only moderators get the select; the choice shows in the information embed.
  EXPECT_EQ(press(info, max, "ticket_status").text(),
            "❌ Nur Moderatoren dürfen den Status ändern.");
  const Press chosen = choose_status(*ticket, lena, "Wartet auf Nutzer");
  EXPECT_EQ(chosen.text(), "🔄 Status geändert|Neuer Status: **🔵 Wartet auf Nutzer**");
  EXPECT_TRUE(chosen.ephemeral());
  // The record holds the plain status text. The coloured dot is added for display, so "Wartet auf
  // Nutzer" is shown as "🔵 Wartet auf Nutzer".
  EXPECT_EQ(tickets::ticket_store().get(ticket->id)->at("status"), "Wartet auf Nutzer");
  EXPECT_THAT(fields_of(backend->message(info.id)->embeds.at(0)),
              ElementsAre("Kategorie=Presse", "Status=🔵 Wartet auf Nutzer",
                          "Bearbeiter=" + lena.user.mention()));

  // The select answers for a minute; then the moderator presses "Status" again.
  const discord::Message late = status_prompt(info, lena);
  backend->advance(std::chrono::seconds(61));
  // The choice differs from the stored status, so a late write would be noticed in the next check.
  EXPECT_TRUE(choose(late, lena, "Offen").answers.empty());
  EXPECT_EQ(tickets::ticket_store().get(ticket->id)->at("status"), "Wartet auf Nutzer");

  // What was said in the channel, for the transcript.
  discord::Message question;
  question.author = max.user;
  // Contains markup characters and an ampersand, which must reach the transcript as text and not
  // as HTML.
  question.content = "Ist <b>das</b> fett & gut?";
  question.attachments = {
      attachment("foto.png", "image/png", "https://cdn.discordapp.com/a/1/foto.png?ex=1&is=2"),
      attachment("antrag.pdf", "application/pdf", "https://cdn.discordapp.com/a/2/antrag.pdf"),
      attachment("notizen", std::nullopt, "https://cdn.discordapp.com/a/3/notizen")};
  backend->seed_message(ticket->id, question);
  backend->emit_message(ticket->id, lena.user, "Wir melden uns.");

  // Closing: refused for members; for moderators the transcript goes to the archive, the log
  // notes the closing, record and channel go.
  EXPECT_EQ(press(info, max, "ticket_close").text(), "❌ Nur Moderatoren dürfen Tickets schließen.");
  backend->clear_calls();
  const Press closed = press(info, lena, "ticket_close");
  // Discord expects a first answer within three seconds, and building the transcript may take
  // longer. So the bot defers first and sends the visible text as a second answer.
  ASSERT_EQ(closed.answers.size(), 2u);
  EXPECT_TRUE(closed.answers[0].detail["ephemeral"].get<bool>());  // the deferral
  EXPECT_EQ(BotUiTest::text_of(closed.answers[1]),
            "🔒 Ticket wird geschlossen|Das Ticket wird vorbereitet...");
  EXPECT_TRUE(closed.answers[1].detail["ephemeral"].get<bool>());

  // The archive follows from the ticket type: a press ticket goes to the channel stored as
  // archive_press_id.
  ASSERT_EQ(sent_to(press_archive).size(), 1u);
  const discord::Message archived = sent_to(press_archive)[0];
  EXPECT_EQ(archived.embeds.at(0).title, "📁 Archiviertes Ticket");
  EXPECT_THAT(fields_of(archived.embeds.at(0)),
              ElementsAre("Ersteller=" + max.user.mention(), "Kategorie=Presse",
                          "Status=🔵 Wartet auf Nutzer", "Bearbeiter=" + lena.user.mention()));
  ASSERT_EQ(archived.attachments.size(), 1u);
  EXPECT_EQ(archived.attachments[0].filename, "ticket-max-mustermann.html");
  const std::string html = backend->attachment_data(archived.attachments[0].id).value();
  EXPECT_THAT(html, HasSubstr("Ist &lt;b&gt;das&lt;/b&gt; fett &amp; gut?"));
  EXPECT_THAT(html, HasSubstr("<span class=\"author\">Max Mustermann</span>"));
  EXPECT_THAT(html, HasSubstr("Wir melden uns."));
  // For a look in the browser: KD_TICKET_TRANSCRIPT names a file outside the repository.
  if (const char* out = std::getenv("KD_TICKET_TRANSCRIPT")) {
    kit::atomic_write(std::filesystem::path(out), html);
  }

  // The first entry is from the opening, the second from the closing.
  ASSERT_EQ(sent_to(log_channel).size(), 2u);
  const discord::Embed log = sent_to(log_channel)[1].embeds.at(0);
  EXPECT_EQ(log.title, "🔒 Ticket geschlossen");
  EXPECT_THAT(fields_of(log), ElementsAre("Geschlossen von=" + lena.user.mention(),
                                          "Ersteller=" + max.user.mention(), "Kategorie=Presse",
                                          "Status=🔵 Wartet auf Nutzer"));
  // The closing embed carries a time of its own.
  EXPECT_TRUE(log.timestamp.has_value());
  EXPECT_FALSE(tickets::ticket_store().get(ticket->id).has_value());
  const auto deleted = backend->calls("delete_channel");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].detail["channel_id"], ticket->id);
  // The reason passed along with the deletion names the moderator who closed the ticket.
  EXPECT_EQ(deleted[0].detail["reason"], "Geschlossen von lena");
  EXPECT_FALSE(channel_named("ticket-max-mustermann"));

  // With the channel gone, Max may open a new ticket.
  EXPECT_THAT(press(panel, max, "ticket_allgemein").text(),
              HasSubstr("✅ Dein Ticket wurde erstellt: "));
}

// Shows that buttons are recognised by their custom ids alone through the persistent views, which
// is what keeps old messages working after a restart.
TEST_F(TicketSystemTest, ButtonsOfMessagesFromAnEarlierRunStillAnswer) {
  // Messages the bot sent before this run: no view of this run is bound to them.
  discord::Message panel;
  // The view is built just for its component data and never bound. Whatever answers the press must
  // come from the views registered when the cog was loaded.
  panel.components = std::make_shared<cogs::TicketView>()->to_components();
  panel = backend->seed_message(channel, panel);
  EXPECT_THAT(press(panel, max, "ticket_mitgliedschaft").text(),
              HasSubstr("✅ Dein Ticket wurde erstellt: "));
  const discord::Channel ticket = channel_named("ticket-max-mustermann").value();
  EXPECT_EQ(tickets::ticket_store().get(ticket.id)->at("type"), "Mitgliedschaft");

  discord::Message info;
  info.components = std::make_shared<cogs::TicketActionsView>()->to_components();
  info = backend->seed_message(ticket.id, info);
  // Opening the ticket stored the id of its own information message. The record is pointed at the
  // seeded one, so that the claim redraws this message and the check below can see it.
  tickets::ticket_store().update(ticket.id, {{"info_message", info.id}});
  EXPECT_THAT(press(info, lena, "ticket_claim").text(), HasSubstr("🖐 Ticket übernommen"));
  EXPECT_EQ(buttons_of(backend->message(info.id)->components).at(0)["label"], "Übernommen");
}

// Previews, publications and ticket messages each bind a view; none stays bound once its message
// is gone, and the persistent views answer as before.
TEST_F(TicketSystemTest, NoViewStaysBoundToAGoneMessage) {
  const discord::Snowflake oceans = add_role("Ozeane", 4);
  panels::PanelManager& panels = panels::panel_manager();
  const std::string panel_id = panels.create_panel("Interessen", "Wähle aus").id;
  panels.add_button(panel_id, "Ozeane", oceans);
  // A small command that does nothing but show a preview. Its callback holds references to the
  // local panel variables, so it may run only within this test.
  discord::AppCommand preview;
  preview.name = "vorschau";
  preview.description = "Zeigt die Vorschau";
  preview.callback = [&](discord::Interaction& interaction) {
    publish::PanelPreview::show(interaction, *panels.get_panel(panel_id));
  };
  client->tree().add_command(preview);

  // Lists bound message ids that the backend no longer knows. An empty list means that no view has
  // outlived its message.
  const auto gone = [&] {
    std::vector<discord::Snowflake> stale;
    for (const discord::Snowflake id : client->bound_messages()) {
      if (!backend->message(id)) stale.push_back(id);
    }
    return stale;
  };
  std::vector<discord::Snowflake> previews;
  // Each run sends another preview with a view of its own. Of these 100, the first 60 are later
  // deleted in one event and the remaining 40 one by one, so bulk and single deletion are both
  // covered.
  for (int i = 0; i < 100; ++i) {
    const discord::Interaction shown =
        backend->invoke_command(guild_id, channel, admin.user, "vorschau");
    previews.push_back(backend->original_response(shown).id);
  }
  // The publisher is called directly, without a command, so the interaction is filled by hand with
  // guild, user and member and bound to the client.
  discord::Interaction publishing;
  publishing.guild_id = guild_id;
  publishing.user = admin.user;
  publishing.member = admin;
  publishing.bind(*client);
  discord::Channel target;
  target.id = channel;
  const discord::Message published = publish::PanelPublisher::publish(panel_id, publishing, target);
  const discord::Message ticket_panel = publish_panel();
  const discord::Channel ticket = open_ticket();
  const discord::Snowflake info = information(ticket).id;
  const std::vector<discord::Snowflake> before = client->bound_messages();
  // Without this check the later expectations that the ids are unbound would also hold if they had
  // never been bound.
  for (const discord::Snowflake id : {previews.front(), published.id, ticket_panel.id, info}) {
    EXPECT_NE(std::find(before.begin(), before.end(), id), before.end()) << id;
  }

  // The previews are dismissed, the publication removed by a moderator, the ticket closed.
  backend->emit_message_delete(
      channel, std::vector<discord::Snowflake>(previews.begin(), previews.begin() + 60));
  for (auto id = previews.begin() + 60; id != previews.end(); ++id) {
    backend->emit_message_delete(channel, {*id});
  }
  backend->emit_message_delete(channel, {published.id});
  // Here no message is deleted by itself: the channel goes, and the view of the information
  // message has to go with it.
  press(information(ticket), lena, "ticket_close");
  ASSERT_FALSE(channel_named("ticket-max-mustermann"));
  EXPECT_THAT(gone(), testing::IsEmpty());
  const std::vector<discord::Snowflake> after = client->bound_messages();
  EXPECT_THAT(after, Not(Contains(info)));
  EXPECT_THAT(after, Not(Contains(published.id)));
  EXPECT_THAT(after, Not(Contains(previews.back())));
  // The panel message still exists, so its view must survive the clearing.
  EXPECT_THAT(after, Contains(ticket_panel.id));

  // Persistent views still answer: a new ticket from the panel, a role from a panel message of
  // an earlier run.
  EXPECT_THAT(press(ticket_panel, max, "ticket_allgemein").text(),
              HasSubstr("✅ Dein Ticket wurde erstellt: "));
  // Carries the buttons of the deleted publication under a new message id to which no view is
  // bound, so the press is answered by the custom id "rolepanel:" plus the button's id.
  discord::Message earlier;
  earlier.components = published.components;
  earlier = backend->seed_message(channel, earlier);
  const std::string button_id = panels.get_panel(panel_id)->buttons.at(0).id;
  EXPECT_EQ(press(earlier, max, "rolepanel:" + button_id).text(), "✅ Rolle **Ozeane** erhalten.");
}

TEST_F(TicketSystemTest, WithoutArchiveChannelTheClosingStillLogsAndDeletes) {
  // An archive id of 0 means that no archive channel is set.
  configure({{"archive_press_id", 0}});
  const discord::Channel ticket = open_ticket("ticket_presse");
  // Opening has already logged an entry, so the closing is measured as exactly one more.
  const std::size_t logged = sent_to(log_channel).size();
  const Press closed = press(information(ticket), lena, "ticket_close");
  EXPECT_EQ(closed.answers.size(), 2u);
  EXPECT_TRUE(sent_to(press_archive).empty());
  ASSERT_EQ(sent_to(log_channel).size(), logged + 1);
  EXPECT_EQ(sent_to(log_channel).back().embeds.at(0).title, "🔒 Ticket geschlossen");
  EXPECT_FALSE(tickets::ticket_store().get(ticket.id).has_value());
  EXPECT_EQ(backend->calls("delete_channel").size(), 1u);
}

TEST_F(TicketSystemTest, AnUnclaimedTicketIsArchivedWithoutHandler) {
  const discord::Channel ticket = open_ticket("ticket_presse");
  press(information(ticket), lena, "ticket_close");
  ASSERT_EQ(sent_to(press_archive).size(), 1u);
  // Exactly three fields: the archive leaves out the handler when nobody claimed the ticket, while
  // the information message shows "Bearbeiter=Niemand" in that case.
  EXPECT_THAT(
      fields_of(sent_to(press_archive)[0].embeds.at(0)),
      ElementsAre("Ersteller=" + max.user.mention(), "Kategorie=Presse", "Status=🟢 Offen"));
}

TEST_F(TicketSystemTest, AStatusSetFromTheStudioShowsAsStored) {
  const discord::Channel ticket = open_ticket("ticket_kooperation");
  // Writes a status straight into the record, past the select. It appears without a coloured dot,
  // exactly as stored, and must not be replaced or rejected.
  tickets::ticket_store().update(ticket.id, {{"status", "Geschlossen"}});
  // The write above does not touch the message. The claim makes the bot redraw it from the record,
  // which brings the new status to light.
  press(information(ticket), lena, "ticket_claim");
  EXPECT_THAT(fields_of(backend->message(information(ticket).id)->embeds.at(0)),
              ElementsAre("Kategorie=Kooperation", "Status=Geschlossen",
                          "Bearbeiter=" + lena.user.mention()));
  press(information(ticket), lena, "ticket_close");
  EXPECT_THAT(fields_of(sent_to(log_channel).back().embeds.at(0)), Contains("Status=Geschlossen"));
}

TEST_F(TicketSystemTest, AClaimerWhoLeftAndAMissingInformationMessageAreNoObstacle) {
  const discord::Channel ticket = open_ticket();
  const discord::Message info = information(ticket);
  // An empty claim of another writer counts as none, as in the studio's list.
  tickets::ticket_store().update(ticket.id, {{"claimed_by", ""}});
  EXPECT_THAT(press(info, lena, "ticket_claim").text(), HasSubstr("🖐 Ticket übernommen"));
  // Another writer left a claimer who is no member of the guild.
  tickets::ticket_store().update(ticket.id, {{"claimed_by", 4242}});
  // With no member to be found for the id, the refusal drops the "von ..." part but still treats
  // the ticket as taken.
  EXPECT_EQ(press(info, admin, "ticket_claim").text(), "❌ Dieses Ticket wurde bereits übernommen.");
  // The information message goes while the select is open: the status is still written.
  const discord::Message prompt = status_prompt(info, lena);
  client->delete_message(ticket.id, info.id);
  // Uses the prompt fetched before the deletion, since choose_status() would look up the
  // information message that is now gone.
  const Press chosen = choose(prompt, lena, "In Bearbeitung");
  EXPECT_EQ(chosen.text(), "🔄 Status geändert|Neuer Status: **🟡 In Bearbeitung**");
  EXPECT_EQ(tickets::ticket_store().get(ticket.id)->at("status"), "In Bearbeitung");
}

TEST_F(TicketSystemTest, RefusalsWhenTheSystemIsNotConfiguredOrTheRecordIsGone) {
  const discord::Message panel = publish_panel();
  // Replaces one id at a time with a number that belongs to no channel or role and restores both
  // afterwards, so each setting is shown to be enough for a refusal on its own.
  for (const char* field : {"ticket_category_id", "moderator_role_id"}) {
    configure({{field, 424242}});
    EXPECT_EQ(press(panel, max, "ticket_presse").text(),
              "❌ Das Ticketsystem ist noch nicht vollständig konfiguriert.")
        << field;
    configure({{"ticket_category_id", category}, {"moderator_role_id", moderators}});
  }
  // Neither refused press got as far as creating a channel.
  EXPECT_TRUE(backend->calls("create_channel").empty());

  const discord::Channel ticket = open_ticket();
  const discord::Message info = information(ticket);
  // Removes just the record; the channel and its messages stay, so the buttons can still be
  // pressed.
  tickets::ticket_store().delete_(ticket.id);
  constexpr const char* kGone = "❌ Ticketdaten konnten nicht gefunden werden.";
  EXPECT_EQ(press(info, lena, "ticket_claim").text(), kGone);
  // The select is still offered without a record. The missing data is reported once a status is
  // chosen.
  EXPECT_EQ(choose(status_prompt(info, lena), lena, "Offen").text(), kGone);
  const Press closed = press(info, lena, "ticket_close");
  // The deferral comes before the record is looked up, so the refusal is the second answer here
  // too.
  ASSERT_EQ(closed.answers.size(), 2u);
  EXPECT_EQ(BotUiTest::text_of(closed.answers[1]), kGone);
  // Without a record the closing stops before it deletes anything on Discord.
  EXPECT_TRUE(backend->calls("delete_channel").empty());
}

TEST_F(TicketSystemTest, TheTranscriptEscapesWhatUsersWroteAndLinksFilesWithoutImageType) {
  // The channel has no ticket record: a transcript is built from the client and the channel alone.
  const discord::Snowflake anna_channel = add_channel("ticket-anna");
  discord::Member anna;
  anna.user.id = 777001;
  anna.user.name = "anna";
  // The transcript shows this nickname and not the user name "anna". A message carries just the
  // user, so the nickname comes from the guild member added below.
  anna.nick = "Anna <b>&</b> Co";
  backend->add_member(guild_id, anna);
  discord::Message first;
  // No other time is set on the message, so the printed "05.03.2025 14:07" has to come from the
  // id. Shifted right by 22 bits, it gives the milliseconds since Discord's epoch at the start of
  // 2015.
  first.id = kMarch5At1407;
  first.author = anna.user;
  first.content = "<b>Hilfe</b> & \"Dank\"\nzweite Zeile <@123>";
  // One image to be embedded, one document to be linked, and one file without a type whose name
  // and address both hold characters that HTML must escape. The quote in the address would
  // otherwise end the href attribute early.
  first.attachments = {
      attachment("bild.png", "image/png", "https://cdn.example/bild.png?a=1&b=2"),
      attachment("antrag.pdf", "application/pdf", "https://cdn.example/antrag.pdf"),
      attachment("<x>.txt", std::nullopt, "https://cdn.example/x\".txt")};
  backend->seed_message(anna_channel, first);
  discord::Message embed_only;
  // A message without any text, so the transcript has to show an empty text block.
  embed_only.embeds.push_back(discord::Embed{});
  embed_only.embeds.back().title = "📋 Ticketinformationen";
  backend->seed_message(anna_channel, embed_only);

  const discord::File file = cogs::build_transcript(*client, *client->get_channel(anna_channel));
  EXPECT_EQ(file.filename, "ticket-anna.html");
  const std::string& html = file.data;
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"de\">"));
  EXPECT_THAT(html, HasSubstr("<h1>KavoDrell Ticket Transcript</h1>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"author\">Anna &lt;b&gt;&amp;&lt;/b&gt; Co</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"time\">05.03.2025 14:07</span>"));
  EXPECT_THAT(html,
              HasSubstr("<div class=\"text\">&lt;b&gt;Hilfe&lt;/b&gt; &amp; &quot;Dank&quot;\n"
                        "zweite Zeile &lt;@123&gt;</div>"));
  EXPECT_THAT(
      html,
      HasSubstr("<img class=\"attachment\" src=\"https://cdn.example/bild.png?a=1&amp;b=2\">"));
  EXPECT_THAT(html,
              HasSubstr("<div class=\"attachment\"><a href=\"https://cdn.example/antrag.pdf\">"
                        "antrag.pdf</a></div>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"https://cdn.example/x&quot;.txt\">&lt;x&gt;.txt</a>"));
  // Covers the message text and the nickname together, as both contain a bold tag in raw form.
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
  // The default avatar by the id; the bot's embed-only message has an empty text and no embed.
  EXPECT_THAT(html,
              HasSubstr("<img class=\"avatar\" src=\"" + anna.user.display_avatar_url() + "\">"));
  EXPECT_THAT(html, HasSubstr("<div class=\"text\"></div>"));
  EXPECT_THAT(html, Not(HasSubstr("Ticketinformationen")));
  // The messages stand in reading order, with the earlier one first.
  EXPECT_LT(html.find("Hilfe"), html.find("<div class=\"text\"></div>"));
  EXPECT_TRUE(html.ends_with("</body>\n\n</html>\n"));
}

TEST(EmbedMedia, StoredReferencesBecomeAttachmentsAndWebAddressesStay) {
  // The store lives in a directory of its own, so this test needs neither the fixture nor the bot.
  kd::test::TempDir dir;
  records::media::MediaStore media(dir.path() / "media");
  const auto stored = media.save("logo.png", kPng);
  const std::string reference = "media:" + stored.id;

  discord::Embed embed;
  // The blanks around the reference are deliberate: they must be trimmed before it is looked up.
  // The thumbnail is a web address and adds no file, so one file is expected.
  const auto [files, left_out] =
      apply_embed_media(embed, " " + reference + " ", "https://kavodrell.example/t.png", media);
  EXPECT_TRUE(left_out.empty());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename, "kavodrell-image-" + stored.stored_name);
  EXPECT_EQ(files[0].data, kPng);
  EXPECT_EQ(embed.image_url, "attachment://kavodrell-image-" + stored.stored_name);
  EXPECT_EQ(embed.thumbnail_url, "https://kavodrell.example/t.png");

  discord::Embed both;
  // The same stored picture in both places is uploaded twice. The prefixes "kavodrell-image-" and
  // "kavodrell-thumbnail-" keep the names apart, so each address points to its own attachment.
  EXPECT_EQ(apply_embed_media(both, reference, reference, media).files.size(), 2u);
  EXPECT_EQ(both.thumbnail_url, "attachment://kavodrell-thumbnail-" + stored.stored_name);

  // What is no stored file and no web address is left out, and said so; nothing is no picture.
  discord::Embed none;
  // One reference has the right form but an unknown id, the other is a local path, which must not
  // be read from disk. Each is reported with its place in the embed and the value given.
  const EmbedMedia unknown = apply_embed_media(none, "media:unbekannt", "/etc/passwd", media);
  EXPECT_TRUE(unknown.files.empty());
  EXPECT_EQ(unknown.left_out, (std::vector<LeftOutPicture>{{"image", "media:unbekannt"},
                                                           {"thumbnail", "/etc/passwd"}}));
  // A missing value and one of blanks alone both mean "no picture", so neither counts as left out.
  const EmbedMedia empty = apply_embed_media(none, std::nullopt, "   ", media);
  EXPECT_TRUE(empty.files.empty() && empty.left_out.empty());
  // The same embed went through both calls, and neither has set an address on it.
  EXPECT_FALSE(none.image_url || none.thumbnail_url);
}

}  // namespace
}  // namespace kd::bot::test
