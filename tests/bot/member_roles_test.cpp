/*
 * Drives the role, verification and welcome modules against a test backend and compares replies,
 * stored settings and recorded calls. The usual path is to post a panel or open the admin view,
 * press a button, then look at both the answer and the state left behind in the guild, the channel
 * or the settings. The backend's call list grows during a test, so it is cleared wherever a later
 * step has to be counted alone. The role menu at the end is built from a plain list and needs no
 * backend.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin_fixture.hpp"
#include "bot/cogs/admin_verify.hpp"
#include "bot/cogs/member_role_select.hpp"
#include "bot/cogs/roles.hpp"
#include "bot/cogs/verify.hpp"
#include "bot/cogs/welcome.hpp"
#include "bot/navigation/router.hpp"
#include "discord/message.hpp"

namespace kd::bot::test {
namespace {

using cogs::InterestRoles;
using cogs::RollenView;
using cogs::VerifyView;

class MemberRolesTest : public AdminTest {
 protected:
  // A panel posted with the view of `roles`, as the bot does at `rollensetup`.
  discord::Message post_roles_panel(const InterestRoles& roles) {
    return client->send_message(channel,
                                discord::MessagePayload::of(RollenView::build_embed(),
                                                            std::make_shared<RollenView>(roles)));
  }

  // Reduces a whole interaction to its reply text, so a test can compare the outcome of a click in
  // one line. The role changes themselves have to be checked separately through current().
  std::string click_as(const discord::Member& who, const discord::Message& panel,
                       const std::string& custom_id) {
    return reply(backend->click(channel, panel.id, who.user, custom_id));
  }
};

TEST_F(MemberRolesTest, InterestButtonsGiveAndTakeTheirRoles) {
  const discord::Snowflake nature = add_role("Naturschutz", 5);
  const discord::Snowflake oceans = add_role("Unsere Ozeane", 6);
  const discord::Snowflake above_bot = add_role("Vegan Life", 60);  // outranks the bot's role
  // The values follow the order of the buttons. The 0 in first place means that no role is set for
  // "role_tierschutz", so that click must answer with an error rather than try to give role 0.
  const discord::Message panel = post_roles_panel({0, nature, oceans, above_bot});
  EXPECT_EQ(panel.components[0]["components"].size(), 4u);  // one row

  EXPECT_EQ(click_as(member, panel, "role_tierschutz"), "❌ Rolle nicht gefunden.");
  EXPECT_EQ(click_as(member, panel, "role_naturschutz"), "✅ Rolle **Naturschutz** hinzugefügt.");
  EXPECT_TRUE(current(member).has_role(nature));
  EXPECT_EQ(click_as(member, panel, "role_ozeane"), "✅ Rolle **Unsere Ozeane** hinzugefügt.");
  // The same button toggles: the member holds the role from the click above, so this one takes it
  // away. The ocean role stays, because a button touches only its own role.
  EXPECT_EQ(click_as(member, panel, "role_naturschutz"), "❌ Rolle **Naturschutz** entfernt.");
  EXPECT_FALSE(current(member).has_role(nature));
  EXPECT_TRUE(current(member).has_role(oceans));

  // Role 60 exists, so this is a different failure from the missing role above: the change itself
  // is refused, the member gets the fixed refusal text and keeps the roles as they were.
  EXPECT_EQ(click_as(member, panel, "role_vegan"), std::string(cogs::kRoleChangeRefused));
  EXPECT_FALSE(current(member).has_role(above_bot));
  // The buttons pass no reason with the change, which the backend records as null.
  for (const auto& call : backend->calls("add_role")) EXPECT_TRUE(call.detail["reason"].is_null());
}

TEST_F(MemberRolesTest, TheRegisteredViewsAnswerPanelsOfEarlierRuns) {
  std::vector<std::string> ids;
  // Collects the ids in registration order, and the comparison below is exact in content and
  // order. Buttons on messages already posted are matched by these ids, so renaming one would
  // leave old panels without an answer.
  for (const auto& view : client->persistent_views()) {
    for (const auto& item : view->children()) ids.push_back(item->custom_id);
  }
  // The interest roles and the verify button, then the ticket panel and the ticket channels.
  EXPECT_EQ(ids, (std::vector<std::string>{"role_tierschutz", "role_naturschutz", "role_ozeane",
                                           "role_vegan", std::string(VerifyView::BUTTON_ID),
                                           "ticket_mitgliedschaft", "ticket_kooperation",
                                           "ticket_presse", "ticket_tierleid", "ticket_allgemein",
                                           "ticket_claim", "ticket_status", "ticket_close"}));
  // A panel of an earlier run: a message with the button, but no view bound to it.
  discord::Message old;
  old.author = backend->bot_user();
  // Only the components are kept; the temporary view is gone after this statement. The answer must
  // therefore come from a registered view with the same button id.
  old.components = VerifyView().to_components();
  const discord::Message seeded = backend->seed_message(channel, old);
  EXPECT_EQ(
      reply(backend->click(channel, seeded.id, member.user, std::string(VerifyView::BUTTON_ID))),
      "❌ Es wurde noch keine Mitgliederrolle eingerichtet.");
}

TEST_F(MemberRolesTest, AcceptingTheRules) {
  const discord::Snowflake members = add_role("Mitglied", 3);
  const discord::Message panel = client->send_message(
      channel, discord::MessagePayload::of(VerifyView::build_embed(), VerifyView::make()));
  const std::string button(VerifyView::BUTTON_ID);
  struct Case {
    const char* setting;
    const char* answer;
  };
  // A well-formed id that differs from the new role's, to tell "not found" from "not set up". The
  // string must outlive the loop, because the case stores only a pointer to its characters.
  const std::string missing = std::to_string(members + 999);
  for (const Case& c : std::vector<Case>{
           {"", "❌ Es wurde noch keine Mitgliederrolle eingerichtet."},
           {"Mitglied", "❌ Es wurde noch keine Mitgliederrolle eingerichtet."},  // no number
           {missing.c_str(), "❌ Mitglied-Rolle nicht gefunden."},
       }) {
    set("member_role", c.setting);
    // The panel is posted once and the setting changes between clicks, so the handler has to read
    // the setting at every click instead of keeping the value from when the panel was built.
    EXPECT_EQ(click_as(member, panel, button), c.answer) << c.setting;
  }
  EXPECT_TRUE(current(member).role_ids.empty());

  set("member_role", std::to_string(members));
  EXPECT_EQ(click_as(member, panel, button),
            "🌊 Willkommen bei KavoDrell! Du wurdest erfolgreich verifiziert.\n\n"
            "🎭 Du kannst jetzt deine Rollen auswählen.");
  EXPECT_TRUE(current(member).has_role(members));
  // Forgets the add_role call of the first acceptance, so the empty list below proves that a
  // member who already has the role causes no second one.
  backend->clear_calls();
  EXPECT_EQ(click_as(member, panel, button), "✅ Du bist bereits verifiziert.");
  EXPECT_TRUE(backend->calls("add_role").empty());

  // The setting still names the deleted role. A stored id is thus no proof that the role exists,
  // and the handler has to look it up in the guild again.
  backend->delete_role(guild_id, members);
  EXPECT_EQ(click_as(member, panel, button), "❌ Mitglied-Rolle nicht gefunden.");
}

TEST_F(MemberRolesTest, SetupCommandsPostForAdministratorsOnly) {
  // Whatever the refused commands print to stderr is caught and dropped; the test judges them by
  // the channel and the call list alone.
  testing::internal::CaptureStderr();
  backend->emit_message(channel, member.user, "!rollensetup");
  backend->emit_message(channel, member.user, "!verifysetup");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(backend->messages(channel).size() == 2u);  // only the two commands themselves
  EXPECT_TRUE(backend->calls("send_message").empty());

  backend->emit_message(channel, admin.user, "!rollensetup");
  backend->emit_message(channel, admin.user, "!verifysetup");
  // The list still starts at the beginning of the test, so a size of two also confirms that the
  // member's attempts above sent nothing.
  const auto sent = backend->calls("send_message");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(text_of(sent[0]),
            "🌊 KavoDrell Rollenvergabe|Wähle deine Interessengebiete aus.\n\n🐋 **Tierschutz**\n"
            "🌳 **Naturschutz**\n🌊 **Unsere Ozeane**\n🌱 **Vegan Life**\n\n"
            "Klicke auf die Buttons, um Rollen zu erhalten oder wieder zu entfernen.");
  EXPECT_EQ(sent[0].detail["embeds"][0]["color"], 39423);
  EXPECT_EQ(text_of(sent[1]),
            "📜 KavoDrell Regeln|Bitte lies unsere Regeln sorgfältig.\n\n"
            "Wenn du die Regeln akzeptierst, klicke auf den Button unten.");
  EXPECT_EQ(sent[1].detail["embeds"][0]["color"], 43775);
  EXPECT_EQ(setting("verify_message"), "");  // verifysetup records nothing
}

TEST_F(MemberRolesTest, TheVerifyPageShowsTheStateAndPublishesThePanel) {
  struct Case {
    const char* role;
    const char* channel_id;
    const char* message;
    const char* status;
  };
  auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  // The role is judged first: without one the state is red even if channel and message are set.
  // With a role, an empty or non-numeric panel id such as "x" gives yellow, and only three usable
  // numbers give green.
  for (const Case& c : std::vector<Case>{
           {"", "", "", "🔴 Nicht eingerichtet"},
           {"", "1", "2", "🔴 Nicht eingerichtet"},
           {"5", "", "", "🟡 Einrichtung erforderlich"},
           {"5", "x", "2", "🟡 Einrichtung erforderlich"},
           {"5", "1", "2", "🟢 Bereit"},
       }) {
    set("member_role", c.role);
    set("verify_channel", c.channel_id);
    set("verify_message", c.message);
    // The page shows the settings as they were when it was drawn, so every case opens it anew.
    // Going back at the end of the loop makes the "Verify" button available for the next case.
    press(*shown, "Verify");
    const auto page = current_message(*shown);
    ASSERT_EQ(fields(page).size(), 5u);
    EXPECT_EQ(fields(page)[0], "🟢 Status=Aktiv");
    EXPECT_EQ(fields(page)[1], std::string("Status=") + c.status) << c.role << c.message;
    press(*shown, "⬅ Zurück");
  }

  // A fresh start: the first press posts and records, the next edits the recorded panel.
  set("verify_channel", "");
  set("verify_message", "");
  press(*shown, "Verify");
  EXPECT_EQ(fields(current_message(*shown))[3], "📜 Panel=Nicht veröffentlicht");
  EXPECT_EQ(reply(press(*shown, "📜 Panel veröffentlichen")), "✅ Verify-Panel veröffentlicht.");
  ASSERT_EQ(backend->messages(channel).size(), 1u);
  const discord::Message panel = backend->messages(channel)[0];
  // Channel and message id are stored together as decimal text; the next press needs both to find
  // the panel again.
  EXPECT_EQ(setting("verify_channel"), std::to_string(channel));
  EXPECT_EQ(setting("verify_message"), std::to_string(panel.id));

  // With the list cleared, one edit and no send show that the existing message was reused, and the
  // recorded id must stay the same.
  backend->clear_calls();
  EXPECT_EQ(reply(press(*shown, "🔄 Panel aktualisieren")),
            "✅ Bestehendes Verify-Panel aktualisiert.");
  EXPECT_EQ(backend->calls("edit_message").size(), 1u);
  EXPECT_TRUE(backend->calls("send_message").empty());
  EXPECT_EQ(setting("verify_message"), std::to_string(panel.id));

  // The settings now point to a message that is gone. The update then falls back to posting: it
  // gives the reply of a first publication, leaves one message in the channel and records the new
  // id over the old one.
  client->delete_message(channel, panel.id);
  EXPECT_EQ(reply(press(*shown, "🔄 Panel aktualisieren")), "✅ Verify-Panel veröffentlicht.");
  ASSERT_EQ(backend->messages(channel).size(), 1u);
  EXPECT_NE(backend->messages(channel)[0].id, panel.id);
  EXPECT_EQ(setting("verify_message"), std::to_string(backend->messages(channel)[0].id));
  EXPECT_EQ(fields(current_message(*shown))[3], "📜 Panel=Nicht veröffentlicht");  // not redrawn
}

TEST_F(MemberRolesTest, APanelThatDiscordRefusesIsNotRecorded) {
  auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  press(*shown, "Verify");
  // Armed only after the page is open, so that the single failure hits the post of the panel.
  backend->fail_next("send_message",
                     std::make_exception_ptr(discord::Forbidden(discord::codes::kMissingPermissions,
                                                                "Missing Permissions")));
  EXPECT_EQ(reply(press(*shown, "📜 Panel veröffentlichen")),
            "❌ Das Verify-Panel konnte nicht veröffentlicht werden: Dem Bot fehlen in diesem Kanal "
            "die nötigen Rechte.");
  // Both settings stay empty because they are written only once the post has succeeded. Recording
  // earlier would leave the page claiming a panel that nobody can see.
  EXPECT_EQ(setting("verify_message"), "");
  EXPECT_EQ(setting("verify_channel"), "");
}

TEST_F(MemberRolesTest, WelcomePostAndDirectMessageGoOutIndependently) {
  discord::Channel hall;
  hall.name = "willkommen";
  const discord::Snowflake welcome_channel = backend->add_channel(guild_id, hall);
  const std::string dm =
      "🌊 Willkommen bei KavoDrell!\n\nDeine ersten Schritte:\n\n1️⃣ Regeln lesen\n"
      "2️⃣ Regeln bestätigen\n3️⃣ Rollen auswählen\n\n💙 Schön, dass du dabei bist!";
  EXPECT_EQ(cogs::welcome_direct_message(), dm);

  // Lets a newcomer join with a given welcome channel and open or closed direct messages. The id
  // is 700 plus the length of the name, such as 709 for "ohnekanal" and 711 for "geschlossen", so
  // a further name needs a new length to get its own id.
  auto join = [&](discord::Snowflake target, bool dms_closed, const char* name) {
    backend->clear_calls();
    cogs::Welcome welcome(target);
    discord::Member newcomer;
    newcomer.user.id = 700 + static_cast<discord::Snowflake>(std::string(name).size());
    newcomer.user.name = name;
    if (dms_closed) backend->close_direct_messages(newcomer.user.id);
    backend->add_member(guild_id, newcomer);
    // Called directly, because each case needs its own target channel. The expected single direct
    // message also relies on add_member not announcing the join to the extension loaded below,
    // which would greet a second time.
    welcome.on_member_join(*client, guild_id, newcomer);
    return newcomer;
  };

  // Through the gateway, as the loaded extension hears of it.
  client->add_extension(std::make_unique<cogs::Welcome>(0));
  backend->clear_calls();
  discord::Member first;
  first.user.id = 690;
  first.user.name = "ohnekanal";
  backend->emit_member_join(guild_id, first);
  EXPECT_TRUE(backend->calls("send_message").empty());
  ASSERT_EQ(backend->calls("send_direct_message").size(), 1u);
  EXPECT_EQ(backend->calls("send_direct_message")[0].detail["content"], dm);

  join(0, false, "ohnekanal");
  EXPECT_TRUE(backend->calls("send_message").empty());
  ASSERT_EQ(backend->calls("send_direct_message").size(), 1u);
  EXPECT_EQ(backend->calls("send_direct_message")[0].detail["content"], dm);

  // The opposite half: the direct message cannot be delivered, yet the post in the channel must
  // appear.
  const discord::Member closed = join(welcome_channel, true, "geschlossen");
  ASSERT_EQ(backend->messages(welcome_channel).size(), 1u);
  const discord::Message post = backend->messages(welcome_channel)[0];
  EXPECT_EQ(post.embeds[0].title, "🌊 Willkommen bei KavoDrell");
  EXPECT_EQ(post.embeds[0].description,
            "Herzlich willkommen " + closed.user.mention() +
                "!\n\nWir freuen uns, dass du Teil unserer Community wirst.\n\n"
                "📜 Lies bitte zuerst die Regeln.\n✅ Bestätige anschließend die Regeln.\n"
                "🎭 Wähle danach deine Interessengebiete.\n\n"
                "💙 Gemeinsam für Tiere, Natur und unsere Ozeane.");

  // A welcome channel the bot may not write to still lets the direct message go.
  backend->fail_next("send_message",
                     std::make_exception_ptr(discord::Forbidden(discord::codes::kMissingPermissions,
                                                                "Missing Permissions")));
  // The failed post is reported on stdout and goes no further; if the error left on_member_join,
  // the direct message counted below would not be sent.
  testing::internal::CaptureStdout();
  join(welcome_channel, false, "gesperrt");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Willkommensnachricht"), std::string::npos);
  EXPECT_EQ(backend->calls("send_direct_message").size(), 1u);
}

TEST(MemberRoleSelectTest, OffersTheFirst25Entries) {
  // The counts fall from 30 to 1, so the list is already in census order and the menu only has to
  // cut it. Discord allows 25 options in a select menu: index 24 is id 1000 + 24, and the last
  // five roles are left out.
  std::vector<migration::RoleCensusEntry> census;
  for (int i = 0; i < 30; ++i) {
    census.push_back({static_cast<discord::Snowflake>(1000 + i), "Rolle " + std::to_string(i),
                      static_cast<std::size_t>(30 - i)});
  }
  const cogs::MemberRoleSelect select(census, {});
  ASSERT_EQ(select.options.size(), 25u);
  EXPECT_EQ(select.options[0], discord::select_option("Rolle 0", "1000", "30 Mitglieder"));
  EXPECT_EQ(select.options[24].value, "1024");
  EXPECT_EQ(select.placeholder, "Mitgliederrolle auswählen...");
  EXPECT_EQ(select.min_values, 1);
  EXPECT_EQ(select.max_values, 1);
}

}  // namespace
}  // namespace kd::bot::test
