/*
 * Drives the Discord administration pages end to end through a backend that records calls, and
 * compares the German texts, button labels and stored files with what is expected. A test usually
 * opens the dashboard with `open_admin`, then presses buttons or picks select options on that one
 * message, which the bot edits in place. The message object from opening therefore serves as a
 * handle, and `current_message` fetches what it shows now. Registries and JSON files in the data
 * folder are the state behind the pages, so tests set values before opening and reset a registry
 * when a reload from disk matters. Two derived fixtures add the walks to the migration wizard and
 * to the administrator role list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin_fixture.hpp"
#include "bot/cogs/admin_colors.hpp"
#include "bot/cogs/admin_dashboard.hpp"
#include "bot/cogs/admin_rolepanels.hpp"
#include "bot/cogs/admin_settings.hpp"
#include "bot/permissions/manager.hpp"
#include "bot/ui/embed.hpp"
#include "kit/json.hpp"
#include "kit/text.hpp"

namespace kd::bot::test {
namespace {

// The order matters as well as the content: whole label lists are compared with it, and the role
// panel test erases index 1, "Rollenpanels", to get the dashboard without that button.
const std::vector<std::string> kDashboardButtons = {
    "Berechtigungen", "Rollenpanels",        "Namensfarben", "Module",
    "Einstellungen",  "Mitgliedermigration", "Verify"};

TEST_F(AdminTest, AdminIsForAdministratorsOfTheGuildOnly) {
  // The role alone grants nothing. The coordinator is refused first and let in only once this id
  // is listed under ADMIN_ROLES, so the same member covers both outcomes.
  const discord::Snowflake listed = add_role("Koordination", 20);
  const discord::Member coordinator = backend->make_member(guild_id, "koordination", {listed});
  const std::string refusal = "⛔ Du besitzt keine Berechtigung, diesen Befehl zu verwenden.";

  EXPECT_FALSE(open_admin(member));
  // A refusal yields no message to return, so the answer is read through `last`, the interaction
  // that `open_admin` has just made.
  EXPECT_EQ(reply(last), refusal);
  EXPECT_FALSE(open_admin(coordinator));
  EXPECT_EQ(backend->answers(last.id)[0].detail["ephemeral"], true);

  // With no guild id the command counts as used outside a server, and even the administrator gets
  // the refusal there.
  const auto direct = backend->invoke_command(std::nullopt, channel, admin.user, "admin");
  EXPECT_EQ(reply(direct), refusal);

  // The entry takes effect on the next command: neither the member nor the backend is set up again
  // before the second attempt.
  permissions::PermissionManager().add_role(permissions::ADMIN_ROLES, listed);
  const auto shown = open_admin(coordinator);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->ephemeral);
  EXPECT_EQ(title(*shown), "⚙️ KavoDrell Administration");
  EXPECT_EQ(fields(*shown).size(), 7u);
  // `fields` gives each embed field as "name=value", so one string checks both halves. Index 6 is
  // the last of the seven.
  EXPECT_EQ(fields(*shown)[6],
            "🛡 Verify=Verwalte das Verifizierungssystem und veröffentliche das Verify-Panel.");
  EXPECT_EQ(shown->embeds[0].color, 0x3498DB);
  EXPECT_EQ(labels(*shown), kDashboardButtons);
}

TEST_F(AdminTest, NameColoursAndBackInTheSameMessage) {
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  // Opening the dashboard sends a message itself. Clearing the record here lets the last two
  // checks see only what the button presses caused.
  backend->clear_calls();
  press(*shown, "Namensfarben");
  EXPECT_EQ(title(current_message(*shown)), "🎨 Namensfarben");
  EXPECT_EQ(description(current_message(*shown)),
            "Hier können künftig Namensfarben verwaltet und Farbpanels veröffentlicht werden.\n\n"
            "🚧 Dieses Modul befindet sich aktuell im Aufbau.");
  // `labels` looks up the live message: `shown` is a const copy from the opening, yet the buttons
  // found are those of the page reached by the press.
  EXPECT_EQ(labels(*shown), std::vector<std::string>{"Zurück"});
  press(*shown, "Zurück");
  EXPECT_EQ(title(current_message(*shown)), "⚙️ KavoDrell Administration");
  // Moving between pages must edit the existing message. A new message or a followup would leave
  // stale pages behind in the channel.
  EXPECT_TRUE(backend->calls("send_message").empty());
  EXPECT_TRUE(backend->calls("followup").empty());
}

TEST_F(AdminTest, TheRolePanelButtonOpensTheRegisteredPageAndGoesWithIt) {
  cogs::AdminDashboardView::set_role_panels_page(
      [] { return std::make_shared<cogs::AdminColorsView>(); });  // any page will do
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  EXPECT_EQ(labels(*shown)[1], "Rollenpanels");
  press(*shown, "Rollenpanels");
  // An empty factory unregisters the page while the message is open. Going back builds the
  // dashboard anew, and only then does the button disappear.
  cogs::AdminDashboardView::set_role_panels_page({});
  EXPECT_EQ(title(current_message(*shown)), "🎨 Namensfarben");
  press(*shown, "Zurück");
  std::vector<std::string> without = kDashboardButtons;
  without.erase(without.begin() + 1);
  EXPECT_EQ(labels(*shown), without);
  // The factory is static and outlives this test, so the regular page is registered again for
  // later tests that expect the full row of buttons.
  cogs::register_role_panels_page();
}

// Adds a guild with known member counts and a shortcut to the wizard's analysis step, so that the
// ranking of roles can be checked against exact numbers.
class MigrationTest : public AdminTest {
 protected:
  // Roles with 1 to `count` members, the role with i members at position i.
  std::vector<discord::Snowflake> roles_with_members(int count) {
    std::vector<discord::Snowflake> ids;
    for (int i = 1; i <= count; ++i) ids.push_back(add_role("Gruppe " + std::to_string(i), i));
    // Member m takes the roles from index m upwards. With count 3, member 0 holds indices 0, 1 and
    // 2, member 1 holds 1 and 2, and member 2 holds only 2, which gives the roles 1, 2 and 3
    // members.
    for (int m = 0; m < count; ++m) {
      std::vector<discord::Snowflake> held;
      for (int i = m; i < count; ++i) held.push_back(ids[static_cast<std::size_t>(i)]);
      backend->make_member(guild_id, "mitglied" + std::to_string(m), held);
    }
    // The ids are in creation order, so `ids[k]` is the role named "Gruppe k+1" with k+1 members.
    return ids;
  }

  // Opens a new dashboard on each call and checks that the wizard starts without results, so a
  // second call also shows that nothing carried over from an earlier run. The returned message is
  // the handle for later presses, not a picture of the analysis page.
  discord::Message to_analysis() {
    auto shown = open_admin(admin);
    EXPECT_TRUE(shown);
    press(*shown, "Mitgliedermigration");
    EXPECT_EQ(fields(current_message(*shown)),
              (std::vector<std::string>{"👤 Mitglieder=Noch nicht analysiert.",
                                        "🎭 Rollen=Noch nicht analysiert.", "📊 Status=Bereit."}));
    press(*shown, "🔍 Analyse starten");
    return *shown;
  }
};

TEST_F(MigrationTest, TheWizardOffersThe25LargestRolesAndStoresTheChoiceAsText) {
  const auto ids = roles_with_members(30);
  // A managed role belongs to an integration and cannot be handed out by hand, so the wizard must
  // leave it out of the choices.
  discord::Role bot_role;
  bot_role.name = "Integration";
  bot_role.managed = true;
  backend->add_role(guild_id, bot_role);
  set("member_role", "alt");

  const discord::Message shown = to_analysis();
  const kit::Json select = component(shown, "Mitgliederrolle auswählen...");
  // A Discord select holds at most 25 options. Of the 30 groups, ranked by member count from the
  // top, numbers 30 down to 6 remain, which puts "Gruppe 6" at index 24.
  ASSERT_EQ(select["options"].size(), 25u);
  EXPECT_EQ(select["options"][0]["label"], "Gruppe 30");
  EXPECT_EQ(select["options"][0]["description"], "30 Mitglieder");
  EXPECT_EQ(select["options"][24]["label"], "Gruppe 6");
  for (const auto& option : select["options"]) {
    EXPECT_NE(option["label"], "Integration");
    EXPECT_NE(option["label"], "@everyone");
  }
  EXPECT_EQ(description(current_message(shown)),
            "Bitte wähle die bestehende Mitgliederrolle aus.\n\n"
            "KavoDrell Core übernimmt diese anschließend als offizielle Mitgliederrolle.");

  // Index 19 is the role held by members 0 to 19, which is where the count of 20 on the
  // confirmation page comes from.
  const std::string chosen = std::to_string(ids[19]);  // "Gruppe 20"
  choose(shown, "Mitgliederrolle auswählen...", {chosen});
  EXPECT_EQ(fields(current_message(shown))[0], "👥 Mitgliederrolle=Gruppe 20");
  EXPECT_EQ(fields(current_message(shown))[1], "👤 Mitglieder=20");
  // Until the confirmation the choice lives only in the wizard. Cancelling must leave the earlier
  // stored value "alt" untouched.
  press(shown, "❌ Abbrechen");
  EXPECT_EQ(title(current_message(shown)), "⚙️ KavoDrell Administration");
  EXPECT_EQ(setting("member_role"), "alt");

  const discord::Message again = to_analysis();
  choose(again, "Mitgliederrolle auswählen...", {chosen});
  press(again, "✅ Übernehmen");
  const discord::Message done = current_message(again);
  EXPECT_EQ(title(done), "🎉 Mitgliedermigration abgeschlossen");
  EXPECT_EQ(done.embeds[0].color, 0x2ECC71);
  EXPECT_EQ(fields(done)[0], "👥 Mitgliederrolle=Gruppe 20");
  EXPECT_EQ(setting("member_role"), chosen);
  // Role ids are 64-bit numbers, and a JSON number read as a double is exact only up to 2^53. The
  // id is therefore kept as text, both in the registry and in the file.
  EXPECT_TRUE(core::settings_registry().get("member_role")->value.is_string());
  EXPECT_EQ(kit::parse_json(file_bytes("settings.json"))->at("member_role"), chosen);
  EXPECT_EQ(labels(again), std::vector<std::string>{"⬅ Zurück"});
}

TEST_F(MigrationTest, ARoleDeletedBeforeTheFinishStoresNothing) {
  const auto ids = roles_with_members(3);
  const discord::Message shown = to_analysis();
  choose(shown, "Mitgliederrolle auswählen...", {std::to_string(ids[1])});
  // The role vanishes between the choice and the confirmation, so the finish step has to look it
  // up again instead of relying on what the select offered.
  backend->delete_role(guild_id, ids[1]);
  const auto finish = press(shown, "✅ Übernehmen");
  // In expected replies the part before "|" is the heading of the notice and the rest is its text.
  // Plain replies have no "|".
  EXPECT_EQ(reply(finish),
            "⛔ Fehler|Die gewählte Rolle existiert nicht mehr. Es wurde nichts gespeichert.");
  EXPECT_EQ(setting("member_role"), "");
  EXPECT_EQ(title(current_message(shown)), "👥 Mitgliedermigration");  // still the confirmation
}

TEST_F(MigrationTest, AGuildWithoutEligibleRolesGetsATextInsteadOfASelect) {
  // Only @everyone and managed roles (the bot's, and the administrator's integration role) remain.
  discord::Role integration;
  integration.name = "Verwaltung";
  integration.managed = true;
  integration.permissions = {discord::Permissions::kAdministrator};
  const discord::Snowflake managed = backend->add_role(guild_id, integration);
  // The inherited `admin` is replaced because `to_analysis` opens the dashboard as that member.
  // The new one draws administrator rights from the managed role and still gets in after
  // `admin_role` is deleted.
  admin = backend->make_member(guild_id, "verwaltung", {managed});
  // This was the remaining role that the wizard could have offered. It can go only because `admin`
  // no longer depends on it.
  backend->delete_role(guild_id, admin_role);
  const discord::Message shown = to_analysis();
  EXPECT_EQ(labels(shown), std::vector<std::string>{"◀ Zurück"});
  EXPECT_NE(description(current_message(shown)).find("keine Rolle"), std::string::npos);
  press(shown, "◀ Zurück");
  EXPECT_EQ(title(current_message(shown)), "⚙️ KavoDrell Administration");
}

TEST_F(AdminTest, ModulePagesSwitchAndPersistTheFlag) {
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  press(*shown, "Module");
  EXPECT_EQ(current_message(*shown).embeds[0].footer_text, "6 Module");
  EXPECT_EQ(labels(*shown),
            (std::vector<std::string>{"👋 Welcome", "🎫 Tickets", "✅ Verify", "📰 DrellFeed",
                                      "📱 Social", "🎭 Rollenpanels", "⬅ Zurück"}));
  press(*shown, "🎫 Tickets");
  EXPECT_EQ(title(current_message(*shown)), "🎫 Tickets");
  EXPECT_EQ(description(current_message(*shown)), "Ticketsystem.\n\n**Status:** 🟢 Aktiv");

  // One press has two effects that are checked separately: a success notice as the reply, and the
  // module page redrawn with the new status and the opposite button.
  const auto toggled = press(*shown, "🔴 Modul deaktivieren");
  EXPECT_EQ(reply(toggled), "✅ Erfolg|Modulstatus geändert.");
  EXPECT_EQ(description(current_message(*shown)), "Ticketsystem.\n\n**Status:** 🔴 Deaktiviert");
  EXPECT_EQ(labels(*shown)[0], "🟢 Modul aktivieren");
  EXPECT_EQ(kit::parse_json(file_bytes("modules.json"))->at("tickets"), false);

  // The placeholder answer must come as a notice and leave the page alone, so the first button is
  // still the one for switching on.
  EXPECT_EQ(reply(press(*shown, "⚙ Einstellungen")),
            "⚙ Dieses Modul besitzt aktuell noch keine Einstellungen.");
  EXPECT_EQ(labels(*shown)[0], "🟢 Modul aktivieren");  // unchanged
  press(*shown, "⬅ Zurück");
  EXPECT_NE(
      description(current_message(*shown)).find("**🎫 Tickets**\nTicketsystem.\n🔴 Deaktiviert"),
      std::string::npos);

  // Dropping the registry forces a reload, so the next check tests what was saved and not the flag
  // still held in memory.
  modules::reset_module_registry();  // a new process reads the file
  EXPECT_FALSE(modules::module_registry().get("tickets")->enabled);
}

TEST_F(AdminTest, SettingsAreTrimmedAndSecretsNeverLeave) {
  const std::string token = "IGQVJ-geheimes-token";
  const std::string app_secret = "app-secret-4711";
  set("instagram_token", token);
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  press(*shown, "Einstellungen");
  const discord::Message list = current_message(*shown);
  EXPECT_EQ(list.embeds[0].footer_text, "10 Einstellungen");
  // A secret that is set appears as the fixed mask, while an unset one appears as empty backticks.
  // The list thus tells whether a value exists without showing it.
  EXPECT_NE(description(list).find("**Instagram Token**\nLong-Lived Instagram Access Token.\n`" +
                                   std::string(cogs::kSecretMask) + "`"),
            std::string::npos);
  EXPECT_NE(description(list).find("**Instagram App Secret**\nMeta App Secret.\n``"),
            std::string::npos);

  // A plain setting: pre-filled, stored without the blanks around it.
  press(*shown, "Servername");
  press(*shown, "✏ Bearbeiten");
  // The press on the edit button is answered with a form, not with a page edit, so the form has to
  // be taken from the newest recorded interaction response.
  const auto forms = backend->calls("interaction_response");
  const kit::Json form = forms.back().detail;
  ASSERT_EQ(form["kind"], 9);
  EXPECT_EQ(form["modal"]["title"], "⚙ Servername");
  // Discord wraps a text input in an action row, hence the two levels of `components`. The input's
  // own `custom_id` is needed again to submit a value for it.
  const kit::Json input = form["modal"]["components"][0]["components"][0];
  EXPECT_EQ(input["value"], "KavoDrell");
  EXPECT_EQ(input["style"], 2);
  EXPECT_EQ(input["max_length"], 4000);
  EXPECT_EQ(input["required"], true);
  const auto saved =
      backend->submit_modal(guild_id, channel, admin.user, form["modal"]["custom_id"],
                            {{input["custom_id"], "  KavoDrell Nord \n"}});
  // The submitted text has two blanks in front and a blank and a newline behind. Only the outer
  // ones go, and the blank inside "KavoDrell Nord" stays.
  EXPECT_EQ(reply(saved), "✅ Erfolg|Einstellung erfolgreich gespeichert.");
  EXPECT_EQ(setting("server_name"), "KavoDrell Nord");
  EXPECT_EQ(description(current_message(*shown)),
            "Anzeigename des Discord-Servers.\n\n**Aktueller Wert:**\n```\nKavoDrell Nord\n```");

  // A secret: the form opens empty, a new text replaces the secret, the page shows the mask.
  press(*shown, "⬅ Zurück");
  press(*shown, "Instagram App Secret");
  EXPECT_EQ(description(current_message(*shown)),
            "Meta App Secret.\n\n**Aktueller Wert:**\n```\n\n```");
  press(*shown, "✏ Bearbeiten");
  const kit::Json secret_form = backend->calls("interaction_response").back().detail;
  const kit::Json secret_input = secret_form["modal"]["components"][0]["components"][0];
  // The key must be absent altogether: a pre-filled value would send the stored secret to Discord
  // and show it to whoever opens the form.
  EXPECT_FALSE(secret_input.contains("value"));
  backend->submit_modal(guild_id, channel, admin.user, secret_form["modal"]["custom_id"],
                        {{secret_input["custom_id"], app_secret}});
  // The registry hands back the real text while the page shows only the mask, so masking happens
  // on display and does not alter the value.
  EXPECT_EQ(setting("instagram_app_secret"), app_secret);
  EXPECT_EQ(description(current_message(*shown)), "Meta App Secret.\n\n**Aktueller Wert:**\n```\n" +
                                                      std::string(cogs::kSecretMask) + "\n```");
  press(*shown, "⬅ Zurück");
  press(*shown, "Instagram Token");
  // Opens the form of the other secret as well, so that the scan below also covers a form whose
  // secret was set before the dashboard was opened.
  press(*shown, "✏ Bearbeiten");

  // Nothing Discord received holds either secret, nor does the settings file.
  for (const auto& call : backend->calls()) {
    // The whole payload is searched as text, so a leak is found in whatever field it sits. The
    // operation name is printed to show which call failed.
    const std::string sent = call.detail.dump();
    EXPECT_EQ(sent.find(token), std::string::npos) << call.op;
    EXPECT_EQ(sent.find(app_secret), std::string::npos) << call.op;
  }
  EXPECT_EQ(file_bytes("settings.json").find(app_secret), std::string::npos);
}

// A settings file with a value the reader cannot take (a number beyond a double): the settings
// are the defaults, the damaged file is kept beside, and a valid one takes its place.
TEST_F(AdminTest, ADamagedSettingsFileGivesTheDefaults) {
  // The largest double is about 1.8e308, so 1e999 overflows. `server_name` is readable by itself,
  // yet "Alt" must not survive: one bad value discards the whole file.
  const std::string damaged = R"({"server_name": "Alt", "debug": 1e999})";
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  kit::atomic_write(data_folder() / "settings.json", damaged, options);
  // The registry is dropped after the damaged file is written, so that the next access reads that
  // file.
  core::reset_settings_registry();
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  EXPECT_EQ(backend->answers(press(*shown, "Einstellungen").id).size(), 1u);  // no error notice
  const discord::Message list = current_message(*shown);
  EXPECT_EQ(list.embeds[0].footer_text, "10 Einstellungen");
  EXPECT_NE(description(list).find("**Servername**\nAnzeigename des Discord-Servers.\n`KavoDrell`"),
            std::string::npos)
      << description(list);
  // The replacement file holds the defaults, and even a flag such as `debug` is stored as the text
  // "true" and not as a JSON boolean.
  EXPECT_EQ(kit::parse_json(file_bytes("settings.json"))->at("debug"), "true");
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_folder())) {
    // Only the start of the name is compared because the part after the dash is not fixed. The
    // loop counts the copies so that a second one would fail the test too.
    if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
      // A copy that cannot be read becomes an empty string and so fails the comparison.
      EXPECT_EQ(kit::read_text_file(entry.path()).value_or(""), damaged);
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
}

// A save that fails (here: a full disk) changes nothing, neither in the file nor in memory, and
// says so instead of a success.
TEST_F(AdminTest, AFailedSaveIsReportedAndChangesNothing) {
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  const std::string modules_before = file_bytes("modules.json");
  press(*shown, "Module");
  press(*shown, "📰 DrellFeed");
  {
    // The disk counts as full only while this object lives. The braces end that before the test
    // goes on, so later steps can write again.
    const kd::test::FullDisk full;
    EXPECT_EQ(reply(press(*shown, "🔴 Modul deaktivieren")),
              "⛔ Fehler|Der Modulstatus konnte nicht gespeichert werden.");
  }
  // Memory, file and page are each checked, since a flag switched before the failed write would
  // leave the three in disagreement.
  EXPECT_TRUE(modules::module_registry().get("drellfeed")->enabled);
  EXPECT_EQ(file_bytes("modules.json"), modules_before);
  EXPECT_EQ(labels(*shown)[0], "🔴 Modul deaktivieren");

  // The first press leads from the module to the module list, the second to the dashboard.
  press(*shown, "⬅ Zurück");
  press(*shown, "⬅ Zurück");
  press(*shown, "Einstellungen");
  press(*shown, "Vereinsname");
  press(*shown, "✏ Bearbeiten");
  const kit::Json form = backend->calls("interaction_response").back().detail["modal"];
  // Taken right before the submission, so the comparison at the end isolates the failed save from
  // anything written earlier.
  const std::string settings_before = file_bytes("settings.json");
  {
    const kd::test::FullDisk full;
    const auto saved = backend->submit_modal(
        guild_id, channel, admin.user, form["custom_id"],
        {{form["components"][0]["components"][0]["custom_id"], "Tierschutz Nord"}});
    EXPECT_EQ(reply(saved), "⛔ Fehler|Die Einstellung konnte nicht gespeichert werden.");
  }
  EXPECT_EQ(setting("organization"), "KavoDrell");
  EXPECT_EQ(file_bytes("settings.json"), settings_before);
}

TEST_F(AdminTest, LongValuesAreShortenedSoTheListStaysWithinDiscordsLimit) {
  // These are the eight settings that are not secrets. Unshortened they would come to 32,000
  // characters, far above the 4096 that Discord allows in an embed description.
  for (const char* id : {"server_name", "organization", "footer", "instagram_app_id", "debug",
                         "member_role", "verify_channel", "verify_message"}) {
    set(id, std::string(4000, 'x'));
  }
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  EXPECT_EQ(backend->answers(press(*shown, "Einstellungen").id).size(), 1u);  // no error notice
  const std::string listed = description(current_message(*shown));
  // The limit is in characters, not bytes: "…" is one character but takes three bytes in UTF-8, so
  // `size()` would count too much.
  EXPECT_LE(kit::code_point_length(listed), 4096u);
  // A shortened value is 200 characters long, 199 of the original and the ellipsis. Eight of them
  // take 1600, which leaves room for names and descriptions.
  EXPECT_NE(listed.find(std::string(199, 'x') + "…`"), std::string::npos);
  press(*shown, "Footer");
  EXPECT_LE(kit::code_point_length(description(current_message(*shown))), 4096u);

  // A value longer than a form takes still opens its form, filled with what fits.
  set("footer", std::string(4100, 'y'));
  // The page was drawn with the older value of x's. The form shows y's, so it reads the setting
  // when the button is pressed, and it cuts 4100 characters to the 4000 an input accepts.
  const auto opened = press(*shown, "✏ Bearbeiten");
  const auto steps = backend->answers(opened.id);
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_EQ(steps[0].detail["kind"], 9);
  EXPECT_EQ(steps[0].detail["modal"]["components"][0]["components"][0]["value"],
            std::string(4000, 'y'));
}

// One walk through every page of the administration, with both secrets set. Nothing Discord
// receives holds a secret. With KD_ADMIN_WALK_FILE set, the recorded calls are written there as
// JSON for a look by eye.
TEST_F(AdminTest, AWalkThroughEveryPageNeverShowsASecret) {
  const std::string token = "IGQVJ-walk-token-0815";
  const std::string app_secret = "walk-app-secret-1234";
  set("instagram_token", token);
  set("instagram_app_secret", app_secret);
  const discord::Snowflake members = add_role("Mitglied", 3);
  backend->make_member(guild_id, "mitglied", {members});
  // The record starts here, so it holds just the walk. The secrets are already set, which means
  // that each page from the dashboard on had the chance to show them.
  backend->clear_calls();

  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  press(*shown, "Berechtigungen");
  for (const char* list : {"Administratorrollen", "Moderatorrollen", "Teamrollen"}) {
    press(*shown, list);
    // Comparing as `std::string` matters, since `==` on two `const char*` compares addresses. The
    // role is added and removed again, so both selects are used and the list ends as it began.
    if (std::string(list) == "Teamrollen") {
      choose(*shown, "➕ Rolle hinzufügen...", {std::to_string(members)});
      choose(*shown, "🗑 Rolle entfernen...", {std::to_string(members)});
    }
    press(*shown, "⬅ Zurück");
  }
  // Back buttons are labelled differently from page to page, some with an arrow and some without,
  // and `press` has to be given the label of the page that is open.
  press(*shown, "Zurück");
  press(*shown, "Namensfarben");
  press(*shown, "Zurück");
  press(*shown, "Module");
  press(*shown, "📱 Social");
  // The module is switched off and on again, which passes through both button labels and leaves
  // the flag as it was.
  press(*shown, "🔴 Modul deaktivieren");
  press(*shown, "⚙ Einstellungen");
  press(*shown, "🟢 Modul aktivieren");
  press(*shown, "⬅ Zurück");
  press(*shown, "⬅ Zurück");
  press(*shown, "Einstellungen");
  std::vector<std::string> names;
  // The names are copied before the walk, so the presses do not depend on registry pointers. Each
  // name is also the label of that setting's button.
  for (const core::Setting* entry : core::settings_registry().all()) names.push_back(entry->name);
  for (const std::string& name : names) {
    press(*shown, name);
    // The form is opened but never submitted. The message behind it is unchanged, so its back
    // button still works.
    press(*shown, "✏ Bearbeiten");
    press(*shown, "⬅ Zurück");
  }
  press(*shown, "⬅ Zurück");
  press(*shown, "Mitgliedermigration");
  press(*shown, "🔍 Analyse starten");
  choose(*shown, "Mitgliederrolle auswählen...", {std::to_string(members)});
  press(*shown, "✅ Übernehmen");
  press(*shown, "⬅ Zurück");
  press(*shown, "Verify");
  press(*shown, "📜 Panel veröffentlichen");
  press(*shown, "🔄 Panel aktualisieren");
  press(*shown, "⬅ Zurück");
  EXPECT_EQ(title(current_message(*shown)), "⚙️ KavoDrell Administration");

  const auto calls = backend->calls();
  std::size_t modals = 0;
  kit::Json record = kit::Json::array();
  for (const auto& call : calls) {
    const std::string sent = call.detail.dump();
    EXPECT_EQ(sent.find(token), std::string::npos) << call.op;
    EXPECT_EQ(sent.find(app_secret), std::string::npos) << call.op;
    // Responses of kind 9 are forms, and a call without a kind counts as 0. The total must equal
    // the number of settings, which proves that the search really covered a form for each one.
    if (call.detail.value("kind", 0) == 9) ++modals;
    record.push_back({{"op", call.op}, {"detail", call.detail}});
  }
  EXPECT_EQ(modals, names.size());
  // Rules out that the secret was missing from the calls merely because the walk had erased it.
  EXPECT_EQ(setting("instagram_token"), token);  // still stored
  // An empty variable is treated like an unset one, so no file is written in either case.
  if (const char* out = std::getenv("KD_ADMIN_WALK_FILE"); out != nullptr && *out != '\0') {
    kit::atomic_write(out, kit::dump_pretty(record, 2, true));
  }
}

// Adds the way to the administrator role page and the raw permission file, which is compared byte
// by byte to prove that a refused or pointless action wrote nothing.
class PermissionPagesTest : public AdminTest {
 protected:
  std::string permission_bytes() const { return file_bytes("permissions.json"); }

  discord::Message to_admin_roles() {
    auto shown = open_admin(admin);
    EXPECT_TRUE(shown);
    press(*shown, "Berechtigungen");
    press(*shown, "Administratorrollen");
    return *shown;
  }
};

TEST_F(PermissionPagesTest, AddingListingAndRemovingRoles) {
  const auto shown = to_admin_roles();
  EXPECT_EQ(title(current_message(shown)), "👑 Administratorrollen");
  EXPECT_EQ(
      description(current_message(shown)),
      "Noch keine Rollen konfiguriert.\n\nNutze das Auswahlfeld oben, um Rollen hinzuzufügen.");
  // A Discord select needs at least one option, so the empty list gets a filler with the value
  // "none". Choosing it must give a notice and not be taken for a role id.
  EXPECT_EQ(component(shown, "🗑 Rolle entfernen...")["options"][0]["label"],
            "Keine Rollen vorhanden");
  EXPECT_EQ(reply(choose(shown, "🗑 Rolle entfernen...", {"none"})),
            "ℹ️ Information|Zurzeit sind keine Rollen zum Entfernen vorhanden.");

  const discord::Snowflake low = add_role("Kasse", 3);
  const discord::Snowflake high = add_role("Leitung", 30);
  // Positions 3, 30 and 20 are added in the order low, gone, high, so an order by position can be
  // told apart from the order of adding.
  const discord::Snowflake gone = add_role("Ehemalig", 20);
  EXPECT_EQ(reply(choose(shown, "➕ Rolle hinzufügen...", {std::to_string(low)})),
            "✅ Erfolg|Die Rolle **Kasse** wurde erfolgreich hinzugefügt.");
  choose(shown, "➕ Rolle hinzufügen...", {std::to_string(gone)});
  choose(shown, "➕ Rolle hinzufügen...", {std::to_string(high)});
  const std::string before = permission_bytes();
  backend->clear_calls();
  const auto twice = choose(shown, "➕ Rolle hinzufügen...", {std::to_string(low)});
  EXPECT_EQ(reply(twice), "⚠️ Hinweis|Die Rolle **Kasse** ist bereits eingetragen.");
  // A single answer means that only the notice was sent, with no page edit after it.
  EXPECT_EQ(backend->answers(twice.id).size(), 1u);  // the page stays as it was
  EXPECT_EQ(permission_bytes(), before);

  backend->delete_role(guild_id, gone);
  press(shown, "🔄 Aktualisieren");
  // The deleted role is hidden and the others are sorted by position from the top, so "Leitung" at
  // 30 comes before "Kasse" at 3.
  EXPECT_EQ(description(current_message(shown)),
            "• <@&" + std::to_string(high) + ">\n• <@&" + std::to_string(low) + ">");
  std::vector<std::string> offered;
  const kit::Json remover = component(shown, "🗑 Rolle entfernen...");
  for (const auto& option : remover["options"]) {
    offered.push_back(option["label"]);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"Leitung", "Kasse"}));
  press(shown, "⬅ Zurück");
  // The summary still says three: deleting a role in Discord hides it on the page but does not
  // take its id out of the stored list.
  EXPECT_EQ(fields(current_message(shown))[0], "👑 Administrator=3 Rollen");

  press(shown, "Administratorrollen");
  EXPECT_EQ(reply(choose(shown, "🗑 Rolle entfernen...", {std::to_string(high)})),
            "✅ Erfolg|Die Rolle **Leitung** wurde erfolgreich entfernt.");
  EXPECT_FALSE(permissions::PermissionManager().has_role(permissions::ADMIN_ROLES, high));
}

TEST_F(PermissionPagesTest, ADemotedAdministratorsClickOnAnOpenPageIsRefused) {
  const discord::Snowflake listed = add_role("Koordination", 20);
  const discord::Member coordinator = backend->make_member(guild_id, "koordination", {listed});
  permissions::PermissionManager().add_role(permissions::ADMIN_ROLES, listed);
  const auto shown = open_admin(coordinator);
  ASSERT_TRUE(shown);
  press(*shown, "Berechtigungen", coordinator);
  press(*shown, "Administratorrollen", coordinator);
  ASSERT_EQ(title(current_message(*shown)), "👑 Administratorrollen");

  // The right is withdrawn while the page stays open, so the check has to run on each click and
  // not only when the dashboard is opened.
  permissions::PermissionManager().remove_role(permissions::ADMIN_ROLES, listed);
  const std::string before = permission_bytes();
  const std::string page = description(current_message(*shown));
  const kit::Json select = component(*shown, "➕ Rolle hinzufügen...");
  // The click is sent directly so that it comes from the coordinator. It tries to put the
  // coordinator's own role back on the list, which would restore the lost right if it were
  // accepted.
  const auto refused = backend->click(
      channel, shown->id, coordinator.user, select.value("custom_id", ""),
      static_cast<discord::ComponentType>(select.value("type", 3)), {std::to_string(listed)});
  EXPECT_EQ(reply(refused), "⛔ Dafür fehlen dir die erforderlichen Berechtigungen.");
  EXPECT_EQ(backend->answers(refused.id).back().detail["ephemeral"], true);
  EXPECT_EQ(permission_bytes(), before);
  EXPECT_FALSE(permissions::PermissionManager().has_role(permissions::ADMIN_ROLES, listed));
  EXPECT_EQ(description(current_message(*shown)), page);
  // Every other page of the area too.
  const auto back = press(*shown, "⬅ Zurück", coordinator);
  EXPECT_EQ(reply(back), "⛔ Dafür fehlen dir die erforderlichen Berechtigungen.");
  EXPECT_EQ(title(current_message(*shown)), "👑 Administratorrollen");
}

TEST_F(PermissionPagesTest, AnUnreadablePermissionFileIsAnsweredAndLeftAsItIs) {
  const auto shown = open_admin(admin);  // Discord's administrator permission needs no file
  ASSERT_TRUE(shown);
  // "[]" is valid JSON but not an object, so it passes the parser and must be caught by the check
  // on the shape of the file.
  kit::atomic_write(data_folder() / "permissions.json", "[]");
  // The captured error output is thrown away. Capturing only keeps the expected message out of the
  // test log.
  testing::internal::CaptureStderr();
  const auto refused = press(*shown, "Berechtigungen");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply(refused), "⛔ Fehler|Die Datei permissions.json enthält kein JSON-Objekt.");
  EXPECT_EQ(title(current_message(*shown)), "⚙️ KavoDrell Administration");
  // Unlike a damaged settings file, this one is not replaced by defaults, so the stored
  // permissions are left for someone to repair.
  EXPECT_EQ(permission_bytes(), "[]");
}

TEST_F(PermissionPagesTest, TheRemoveSelectOffersThe25HighestAndADeletedRoleGoesById) {
  std::vector<discord::Snowflake> ids;
  // "Rolle i" sits at position i+1, so a higher number means a higher role, with "Rolle 26" at the
  // top.
  for (int i = 0; i < 27; ++i) ids.push_back(add_role("Rolle " + std::to_string(i), i + 1));
  permissions::PermissionManager().add_role(permissions::TEAM_ROLES, ids[0]);
  for (std::size_t i = 1; i < ids.size(); ++i) {
    permissions::PermissionManager().add_role(permissions::TEAM_ROLES, ids[i]);
  }
  auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  press(*shown, "Berechtigungen");
  press(*shown, "Teamrollen");
  const kit::Json options = component(*shown, "🗑 Rolle entfernen...")["options"];
  ASSERT_EQ(options.size(), 25u);
  EXPECT_EQ(options[0]["label"], "Rolle 26");
  // The 25 highest of 27 run from "Rolle 26" down to "Rolle 2", so "Rolle 1" and "Rolle 0" are not
  // offered.
  EXPECT_EQ(options[24]["label"], "Rolle 2");

  // Deleted after the page was drawn, so the select still offers the role. Its name can no longer
  // be looked up, and the reply falls back to the id while the stored entry is still removed.
  backend->delete_role(guild_id, ids[26]);
  const auto removed = choose(*shown, "🗑 Rolle entfernen...", {std::to_string(ids[26])});
  EXPECT_EQ(reply(removed), "✅ Erfolg|Die Rolle mit der ID " + std::to_string(ids[26]) +
                                " wurde erfolgreich entfernt.");
  EXPECT_FALSE(permissions::PermissionManager().has_role(permissions::TEAM_ROLES, ids[26]));
}

}  // namespace
}  // namespace kd::bot::test
