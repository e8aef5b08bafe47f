/*
 * Checks the two download commands, the menu behind "install" and the program list behind
 * "programm", from the stored settings to the embeds and buttons a member receives. A test changes
 * the release-centre settings, the installer, the manifest or an environment variable below a
 * temporary control root, then runs a command or picks a menu entry and reads the recorded answer.
 * Settings take effect on menus already sent, so several tests open a menu first and change the
 * state afterwards. The remaining tests cover the link buttons, the colour parser, the root folder
 * and the loading of the modules.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot.hpp"
#include "bot/cogs/distribution_center.hpp"
#include "control_root_fixture.hpp"
#include "kit/text.hpp"

namespace kd::bot::test {
namespace {

namespace fs = std::filesystem;
using cogs::DistributionCenter;

constexpr const char* kFooter = "KavoDrell Distribution Center · offizieller HTTPS-Download";

// Button labels row by row ("/" between rows).
std::string buttons_of(const kit::Json& rows) {
  // Two rows holding A, B and C become "A, B / C", so one string comparison covers labels, order
  // and row breaks. Without any rows the result is empty.
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += " / ";
    std::string line;
    for (const auto& component : row["components"]) {
      if (!line.empty()) line += ", ";
      line += component.value("label", "");
    }
    out += line;
  }
  return out;
}

// The platform and version are fixed, which is why the expected texts below show "Web" and "1.0"
// for these programs.
kit::Json program(const std::string& name, const std::string& url,
                  const std::string& description = "Ein Programm des Vereins.") {
  return kit::Json{{"name", name},
                   {"description", description},
                   {"platform", "Web"},
                   {"version", "1.0"},
                   {"download_url", url}};
}

class DistributionTest : public ControlRootTest {
 protected:
  // The base class has to run first, since it points the control root at the temporary folder and
  // the module takes its root when it is loaded. The two address variables are removed so that
  // values from the surrounding system cannot change the expected links.
  void SetUp() override {
    ControlRootTest::SetUp();
    env_.unset("KAVODRELL_DOWNLOADS_PUBLIC_URL");
    env_.unset("KAVODRELL_MOBILE_PUBLIC_URL");
    cogs::setup_distribution_center(*client);
  }

  // The one answer of an interaction.
  kit::Json answer(const discord::Interaction& interaction) const {
    // Requires exactly one reply, visible to the member alone. Without a reply it records a
    // failure and returns null, so a caller that goes on to index the result should check for null
    // first.
    const auto answers = backend->answers(interaction.id);
    EXPECT_EQ(answers.size(), 1u);
    if (answers.empty()) return nullptr;
    EXPECT_TRUE(answers[0].detail.value("ephemeral", false));
    return answers[0].detail;
  }
  static kit::Json embed_of(const kit::Json& detail) { return detail["embeds"].at(0); }
  // The refusal text or the embed's title.
  std::string headline(const discord::Interaction& interaction) const {
    // Reduces a reply to one comparable line, whether the command was admitted or refused: the
    // title if there is an embed, otherwise the plain text.
    const kit::Json detail = answer(interaction);
    if (detail.is_null()) return "keine Antwort";
    if (detail.contains("embeds") && !detail["embeds"].empty()) {
      return embed_of(detail).value("title", "");
    }
    return detail.value("content", "");
  }

  discord::Message install_menu() { return run("install").original_response(); }
  // Returns the interaction instead of the updated message, because the reply to a choice is found
  // through the interaction's id. The menu stays usable and can be picked from again.
  discord::Interaction pick(const discord::Message& menu, const std::string& value) {
    return backend->click(channel, menu.id, member.user, select_of(menu).value("custom_id", ""),
                          discord::ComponentType::string_select, {value});
  }
};

TEST_F(DistributionTest, TheInstallMenuOffersItsFiveChoices) {
  configure({{"install_embed",
              {{"title", "Jetzt installieren"},
               {"description", "Offiziell und geprüft."},
               {"color", "#112233"},
               {"image_url", "https://kavodrell.example/banner.png"}}}});
  // The interaction is kept, not just its message, so that the recorded reply can be read through
  // answer().
  const discord::Interaction command = run("install");
  const kit::Json detail = answer(command);
  const kit::Json embed = embed_of(detail);
  EXPECT_EQ(embed["title"], "Jetzt installieren");
  EXPECT_EQ(embed["description"], "Offiziell und geprüft.");
  EXPECT_EQ(embed["color"], 0x112233);
  EXPECT_EQ(embed["image"]["url"], "https://kavodrell.example/banner.png");
  EXPECT_EQ(embed["footer"]["text"], kFooter);

  const kit::Json select = detail["components"][0]["components"][0];
  EXPECT_EQ(select["placeholder"], "Was moechtest du aufrufen?");
  EXPECT_EQ(select["min_values"], 1);
  EXPECT_EQ(select["max_values"], 1);
  // Label, value and emoji are joined into one string for each option, so the comparison below
  // also fixes their order. The values are the words the other tests pass to pick().
  std::vector<std::string> options;
  for (const auto& option : select["options"]) {
    options.push_back(option["label"].get<std::string>() + "=" +
                      option["value"].get<std::string>() + " " +
                      option["emoji"]["name"].get<std::string>());
  }
  EXPECT_EQ(options, (std::vector<std::string>{
                         "KavoDrell Studio installieren=studio 🖥️",
                         "KavoDrell Mobile installieren=mobile 📱",
                         "Systemanforderungen=requirements ⚙️",
                         "Installationshilfe=help 🛟",
                         "Aktuelle Version und Pruefsumme=version 🔐",
                     }));
}

TEST_F(DistributionTest, TheGateRefusesBothCommandsAndEveryChoiceInItsOrder) {
  // The role exists in the guild but is not given to the member until after the loop, so it can
  // serve as a requirement that is not met.
  const discord::Snowflake role = add_role("Mitglied", 3);
  discord::Channel elsewhere;
  elsewhere.name = "downloads";
  const discord::Snowflake downloads = backend->add_channel(guild_id, elsewhere);
  const std::string here = std::to_string(channel);
  const std::string there = std::to_string(downloads);
  const std::string wanted = std::to_string(role);

  struct Case {
    kit::Json change;
    std::string expected;
  };
  // The cases show which check comes first. In the first one all three fail and the disabled state
  // is named; in the second the channel and the role fail and the channel is named. An empty
  // channel list admits every channel, as the fourth case gets as far as the role, and an empty
  // role list admits every member, as the fifth gets through.
  const std::vector<Case> cases = {
      {{{"enabled", false}, {"allowed_channel_ids", {there}}, {"required_role_ids", {wanted}}},
       "Das KavoDrell Distribution Center ist derzeit deaktiviert."},
      {{{"enabled", true}, {"allowed_channel_ids", {there}}, {"required_role_ids", {wanted}}},
       "Dieser Befehl ist in diesem Kanal nicht freigegeben."},
      {{{"enabled", true}, {"allowed_channel_ids", {there, here}}, {"required_role_ids", {wanted}}},
       "Du besitzt keine Rolle fuer diesen Downloadbereich."},
      {{{"enabled", true},
        {"allowed_channel_ids", kit::Json::array()},
        {"required_role_ids", {wanted}}},
       "Du besitzt keine Rolle fuer diesen Downloadbereich."},
      {{{"enabled", true},
        {"allowed_channel_ids", {here}},
        {"required_role_ids", kit::Json::array()}},
       "KavoDrell Systemanforderungen"},
  };
  for (const auto& c : cases) {
    // Opens everything again so that the menu can be sent at all. The case's settings follow only
    // afterwards, which proves that a choice is checked when it is made and not when the menu was
    // opened.
    configure({{"enabled", true},
               {"allowed_channel_ids", kit::Json::array()},
               {"required_role_ids", kit::Json::array()}});
    const discord::Message menu = install_menu();
    configure(c.change);
    const std::string label = c.change.dump();
    // The expected text doubles as a switch: the titles of admitted replies share this beginning,
    // the refusals do not.
    if (!c.expected.starts_with("KavoDrell")) {
      for (const char* value : {"studio", "mobile", "requirements", "help", "version"}) {
        EXPECT_EQ(headline(pick(menu, value)), c.expected) << label << " " << value;
      }
    }
    if (c.expected.starts_with("KavoDrell")) {
      EXPECT_EQ(headline(pick(menu, "requirements")), c.expected) << label;
      EXPECT_EQ(headline(run("install")), "KavoDrell installieren") << label;
      EXPECT_EQ(headline(run("programm")), "KavoDrell Vereinsprogramme") << label;
    } else {
      EXPECT_EQ(headline(run("install")), c.expected) << label;
      EXPECT_EQ(headline(run("programm")), c.expected) << label;
    }
  }

  // The role admits, in a listed channel.
  backend->add_role(guild_id, member.user.id, role, {});
  // The only listed channel is now the other one, so the command has to run there; in the usual
  // channel it would still be refused.
  configure({{"allowed_channel_ids", {there}}, {"required_role_ids", {wanted}}});
  const discord::Interaction there_install = run_in(downloads, "install");
  EXPECT_EQ(headline(there_install), "KavoDrell installieren");
}

TEST_F(DistributionTest, TheStudioNeedsItsInstallerAndItsRoles) {
  const discord::Snowflake role = add_role("Vorstand", 3);
  configure({{"studio_role_ids", {std::to_string(role)}}});
  const discord::Message menu = install_menu();
  // The role is checked before the installer: the installer is missing here too, yet the refusal
  // speaks of the roles. Once the role is given, the same choice reports the missing release.
  EXPECT_EQ(headline(pick(menu, "studio")),
            "Deine Discord-Rollen sind fuer diesen Download nicht freigegeben.");
  std::vector<std::string> names;
  const kit::Json refused = embed_of(answer(run("programm")));
  for (const auto& field : refused["fields"]) names.push_back(field["name"]);
  // The studio is left out of the list entirely for a member without its role. The dash stands
  // where a version would be.
  EXPECT_EQ(names, std::vector<std::string>{"KavoDrell Mobile · -"});

  backend->add_role(guild_id, member.user.id, role, {});
  EXPECT_EQ(headline(pick(menu, "studio")),
            "Dieses Programm ist noch nicht zum Download freigegeben.");
  // Listed, but without a button: there is nothing to download yet.
  const kit::Json listed = answer(run("programm"));
  EXPECT_EQ(embed_of(listed)["fields"][0]["name"], "KavoDrell Studio · -");
  EXPECT_EQ(buttons_of(listed["components"]), "KavoDrell Mobile");

  // The installer file makes the download available, while the manifest supplies the version and
  // the checksum shown in the embed.
  place_installer();
  write_manifest(R"({"version": "2.4.0", "sha256": "ab12", "signature": {"status": "signed"}})");
  // The menu from the start of the test is used again and already reflects the new role, installer
  // and manifest.
  const kit::Json studio = answer(pick(menu, "studio"));
  const kit::Json embed = embed_of(studio);
  EXPECT_EQ(embed["title"], "KavoDrell Studio");
  EXPECT_EQ(embed["description"],
            "Die zentrale Windows-Arbeitsumgebung fuer den KavoDrell-Verein.");
  EXPECT_EQ(embed["color"], 0x009CFF);
  EXPECT_FALSE(embed.contains("footer"));
  std::vector<std::string> fields;
  for (const auto& field : embed["fields"]) {
    // The trailing " i" marks a field shown inline, so the comparison covers the layout too: the
    // checksum, being long, takes a line of its own.
    fields.push_back(field["name"].get<std::string>() + "=" + field["value"].get<std::string>() +
                     (field["inline"].get<bool>() ? " i" : ""));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"Plattform=Windows 10/11 · 64 Bit i",
                                              "Version=2.4.0 i", "SHA-256=```ab12```"}));
  const kit::Json button = studio["components"][0]["components"][0];
  EXPECT_EQ(button["label"], "Offiziell oeffnen");
  EXPECT_EQ(button["url"], "https://downloads.kavodrell.de/latest/windows");
}

TEST_F(DistributionTest, MobileRequirementsHelpAndVersion) {
  // The empty help text is saved on purpose: its embed must show a dash below, as an embed without
  // any text would say nothing.
  configure({{"system_requirements", "Windows 10 oder neuer"}, {"installation_help", ""}});
  const discord::Message menu = install_menu();

  const kit::Json mobile = embed_of(answer(pick(menu, "mobile")));
  EXPECT_EQ(mobile["title"], "KavoDrell Mobile");
  EXPECT_EQ(mobile["description"],
            "Installierbare KavoDrell-PWA fuer Android, iOS und Desktop.\n\n"
            "**Android:** Browsermenue → App installieren.\n"
            "**iOS/iPadOS:** Teilen → Zum Home-Bildschirm.\n"
            "**Desktop:** Installationssymbol in der Adressleiste verwenden.");
  EXPECT_EQ(mobile["fields"].size(), 2u);  // no checksum for the web app

  const kit::Json requirements = answer(pick(menu, "requirements"));
  EXPECT_EQ(embed_of(requirements)["description"], "Windows 10 oder neuer");
  EXPECT_EQ(embed_of(requirements)["color"], 0x009CFF);
  // A missing component list and an empty one both count as no buttons.
  EXPECT_FALSE(requirements.contains("components") && !requirements["components"].empty());
  EXPECT_EQ(embed_of(answer(pick(menu, "help")))["description"], "-");

  // Without a published installer, and with manifests that are no object or no JSON.
  for (const std::string manifest : {"", "[1, 2]", "{kaputt"}) {
    if (!manifest.empty()) write_manifest(manifest);
    const kit::Json version = embed_of(answer(pick(menu, "version")));
    EXPECT_EQ(version["title"], "Aktuelle Version und Pruefsumme");
    EXPECT_EQ(version["description"],
              "**KavoDrell Studio -**\nSignaturstatus: `unbekannt`\nSHA-256:\n"
              "```Noch nicht veroeffentlicht```")
        << manifest;
  }
  // There is no checksum at the top level here, so ff00 has to come from the artifact entry. Its
  // upper-case file ending must not prevent the match.
  write_manifest(R"({"version": "2.4.0", "artifacts": [{"name": "Setup.EXE", "sha256": "ff00"}],
                     "signature": {"status": "signed"}})");
  EXPECT_EQ(embed_of(answer(pick(menu, "version")))["description"],
            "**KavoDrell Studio 2.4.0**\nSignaturstatus: `signed`\nSHA-256:\n```ff00```");
}

TEST_F(DistributionTest, APlainHttpAddressGetsAFieldButNoButton) {
  // No release-centre file yet: the mobile address comes from the environment.
  env_.set("KAVODRELL_MOBILE_PUBLIC_URL", "http://intranet.kavodrell.local/mobile");
  // With the installer in place the studio has a button, so the missing mobile button can only be
  // due to its address.
  place_installer();
  kit::Json detail = answer(run("programm"));
  kit::Json embed = embed_of(detail);
  // The studio and the mobile app; no programs are configured yet.
  ASSERT_EQ(embed["fields"].size(), 2u);
  EXPECT_EQ(embed["fields"][1]["name"], "KavoDrell Mobile · -");
  EXPECT_EQ(embed["fields"][1]["value"],
            "Installierbare KavoDrell-PWA fuer Android, iOS und Desktop.\nPlattform: **Android · "
            "iOS · Desktop-PWA**");
  EXPECT_EQ(embed["fields"][1]["inline"], false);
  EXPECT_EQ(buttons_of(detail["components"]), "KavoDrell Studio");
  EXPECT_EQ(embed["footer"]["text"], kFooter);

  // A configured program without address is listed without a button.
  env_.unset("KAVODRELL_MOBILE_PUBLIC_URL");
  // With the variable gone the mobile app has its button back. The two configured programs follow
  // the built-in entries, which gives four fields but only three buttons.
  configure(
      {{"programs",
        {program("Vereinskasse", "https://kasse.kavodrell.example"), program("Handbuch", "")}}});
  detail = answer(run("programm"));
  embed = embed_of(detail);
  ASSERT_EQ(embed["fields"].size(), 4u);
  EXPECT_EQ(embed["fields"][2]["name"], "Vereinskasse · 1.0");
  EXPECT_EQ(embed["fields"][3]["name"], "Handbuch · 1.0");
  EXPECT_EQ(buttons_of(detail["components"]), "KavoDrell Studio, KavoDrell Mobile, Vereinskasse");
}

TEST(DistributionLinkView, SkippedPairsKeepTheirPlaceAndOnlyTwentyCount) {
  // Entry 0 has a label of 90 characters and entry 1 a plain http address; the others are
  // ordinary. With 24 entries the list also runs past the twenty places.
  cogs::DistributionLinkView::Links links;
  for (int i = 0; i < 24; ++i) {
    const std::string scheme = i == 1 ? "http://" : "https://";
    links.emplace_back(i == 0 ? std::string(90, 'L') : "P" + std::to_string(i),
                       scheme + "example.org/" + std::to_string(i));
  }
  const cogs::DistributionLinkView view(links);
  const kit::Json rows = view.to_components();
  // The row follows from the position in the list, not from the number of buttons made. Entry 1 is
  // skipped and its place stays empty, so the first row holds 0, 2, 3 and 4, and the second still
  // starts at 5. Entries 20 to 23 are beyond the limit; the skipped one does not make room for any
  // of them, which leaves 19 buttons.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["components"].size(), 4u);
  EXPECT_EQ(rows[0]["components"][0]["label"], std::string(80, 'L'));
  EXPECT_EQ(rows[0]["components"][1]["label"], "P2");
  EXPECT_EQ(buttons_of(kit::Json::array({rows[1]})), "P5, P6, P7, P8, P9");
  EXPECT_EQ(buttons_of(kit::Json::array({rows[3]})), "P15, P16, P17, P18, P19");
  EXPECT_EQ(rows[3]["components"][0]["style"], 5);
}

TEST_F(DistributionTest, AnAddressTooLongForALinkButtonIsNamedInsteadOfLinked) {
  // The part before the filler has 26 characters, and 26 + 574 = 600, clearly above the 512 named
  // in the message.
  const std::string long_address = "https://programme.example/" + std::string(574, 'x');
  ASSERT_EQ(long_address.size(), 600u);
  const std::string too_long =
      "Die Download-Adresse ist zu lang fuer einen Discord-Link (hoechstens 512 Zeichen).";
  // No release-centre file yet: the mobile address comes from the environment.
  env_.set("KAVODRELL_MOBILE_PUBLIC_URL", long_address);
  const kit::Json mobile = answer(pick(install_menu(), "mobile"));
  // Stops before the result is indexed if no reply came.
  ASSERT_FALSE(mobile.is_null());
  EXPECT_EQ(embed_of(mobile)["fields"].back()["value"], too_long);
  EXPECT_FALSE(mobile.contains("components") && !mobile["components"].empty());

  env_.unset("KAVODRELL_MOBILE_PUBLIC_URL");
  configure(
      {{"programs", {program("Lang", long_address), program("Kurz", "https://kurz.example")}}});
  const kit::Json detail = answer(run("programm"));
  ASSERT_FALSE(detail.is_null());
  const kit::Json fields = embed_of(detail)["fields"];
  // Studio, mobile app and the two programs. Only the last two come from the settings, so the long
  // address is at index 2.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[2]["name"], "Lang · 1.0");
  EXPECT_EQ(fields[2]["value"], "Ein Programm des Vereins.\nPlattform: **Web**\n" + too_long);
  // The program with the long address stays listed but gets no button, and the one after it is not
  // affected. The studio has none because no installer is placed in this test.
  EXPECT_EQ(buttons_of(detail["components"]), "KavoDrell Mobile, Kurz");
}

TEST_F(DistributionTest, ThirtyProgramsGiveTwentyFiveFieldsAndTwentyButtonsInFourRows) {
  place_installer();
  kit::Json programs = kit::Json::array();
  // Together with the studio and the mobile app, 28 programs make 30 entries, more than both the
  // fields and the buttons can take.
  for (int i = 1; i <= 28; ++i) {
    programs.push_back(program("Programm " + std::to_string(i),
                               "https://programme.example/" + std::to_string(i), "Kurz."));
  }
  configure({{"programs", programs}});
  const kit::Json detail = answer(run("programm"));
  EXPECT_EQ(embed_of(detail)["fields"].size(), 25u);
  ASSERT_EQ(detail["components"].size(), 4u);
  for (const auto& row : detail["components"]) EXPECT_EQ(row["components"].size(), 5u);
  // The two built-in entries take the first two of the twenty buttons, so the last one belongs to
  // program 20 - 2 = 18. The fields go on to program 23.
  EXPECT_EQ(detail["components"][3]["components"][4]["label"], "Programm 18");
}

TEST_F(DistributionTest, LongDescriptionsStayWithinDiscordsLimits) {
  kit::Json programs = kit::Json::array();
  for (int i = 1; i <= 10; ++i) {
    // Description and platform alone come to 1000 + 120 = 1120 characters, so each value has to be
    // cut. Even then ten values of 1024 exceed the 6000 allowed for the whole embed, so some
    // programs must be left out.
    programs.push_back({{"name", "Programm " + std::to_string(i)},
                        {"description", std::string(1000, 'x')},
                        {"platform", std::string(120, 'p')},
                        {"download_url", "https://programme.example/" + std::to_string(i)}});
  }
  configure({{"programs", programs}});
  const kit::Json detail = answer(run("programm"));
  const discord::Embed embed = discord::Embed::from_json(embed_of(detail));
  EXPECT_LE(embed.total_length(), 6000u);
  // Mobile and as many programs as fit; each value cut to 1024 characters.
  ASSERT_GE(embed.fields.size(), 3u);
  // All entries together would be twelve: studio, mobile app and ten programs. Fewer than that
  // proves that entries were dropped, while index 2 is the first configured program.
  EXPECT_LT(embed.fields.size(), 12u);
  // The limit is counted in code points; the byte length could be larger if the cut adds a
  // character outside ASCII.
  EXPECT_EQ(kit::code_point_length(embed.fields[2].value), 1024u);
  // A button only for what is listed.
  std::size_t buttons = 0;
  for (const auto& row : detail["components"]) buttons += row["components"].size();
  EXPECT_EQ(buttons, embed.fields.size() - 1);  // the studio has no installer here
}

TEST_F(DistributionTest, NothingForTheMembersRolesAndABrokenReleaseCentre) {
  // The member does not hold role 42, so both built-in entries disappear, and no programs are
  // configured that could take their place.
  configure({{"mobile_role_ids", {"42"}}, {"studio_role_ids", {"42"}}});
  const kit::Json detail = answer(run("programm"));
  EXPECT_EQ(embed_of(detail)["description"],
            "Fuer deine Rollen sind derzeit keine Programme freigegeben.");
  EXPECT_FALSE(embed_of(detail).contains("fields"));
  EXPECT_TRUE(!detail.contains("components") || detail["components"].empty());

  // The menu has to be sent while the settings can still be read; the next step makes the file
  // unparsable.
  const discord::Message menu = install_menu();
  kit::atomic_write(control_ / "release-center" / "release-center.json", "{kaputt");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(headline(run("install")), "❌ Es ist ein unerwarteter Fehler aufgetreten.");
  // A failing command is answered with the general error text, but a failing menu choice gets no
  // reply. The output of both is captured to keep the test log readable.
  const discord::Interaction choice = pick(menu, "help");
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(backend->answers(choice.id).empty());
}

TEST(DistributionColour, SixHexDigitsWithOrWithoutNumberSigns) {
  struct Case {
    kit::Json value;
    std::uint32_t expected;
  };
  // Blanks around the value and any leading number signs are removed, then exactly six hexadecimal
  // digits must remain: " ##00ff00 " becomes 00ff00. The three-digit short form, seven digits, a
  // letter beyond f, null and the empty text all fall back to 0x009CFF.
  const std::vector<Case> cases = {
      {"#1a2B3c", 0x1A2B3C},  {"1a2b3c", 0x1A2B3C}, {" ##00ff00 ", 0x00FF00},
      {"#fff", 0x009CFF},     {"blau", 0x009CFF},   {"12345g", 0x009CFF},
      {"#1234567", 0x009CFF}, {nullptr, 0x009CFF},  {"", 0x009CFF},
  };
  for (const auto& c : cases) EXPECT_EQ(DistributionCenter::_color(c.value), c.expected) << c.value;
}

TEST(DistributionRoot, AnEmptyVariableReadsTheDefaultRoot) {
  kd::test::ScopedEnv env;
  // An empty variable must count as unset; taken literally it would give an empty path, which
  // resolves against the current directory.
  env.set("KAVODRELL_CONTROL_DATA", "");
  EXPECT_EQ(cogs::distribution_control_root(), fs::path("/var/lib/kavodrell-core/control"));
  env.unset("KAVODRELL_CONTROL_DATA");
  EXPECT_EQ(cogs::distribution_control_root(), fs::path("/var/lib/kavodrell-core/control"));
  env.set("KAVODRELL_CONTROL_DATA", "/srv/kavodrell");
  EXPECT_EQ(cogs::distribution_control_root(), fs::path("/srv/kavodrell"));
}

TEST_F(DistributionTest, TheModulesLoadInTheirPlacesWithTheRootOfThatMoment) {
  const auto& modules = EXTENSIONS();
  // Gives the position of a module, or the size of the list if the name is missing. The assertion
  // below therefore proves that the lexicon is listed before its position is compared.
  const auto place = [&](const std::string& name) {
    return std::find(modules.begin(), modules.end(), name) - modules.begin();
  };
  ASSERT_LT(place("cogs.lexicon"), static_cast<long>(modules.size()));
  EXPECT_LT(place("cogs.lexicon"), place("cogs.distribution_center"));
  EXPECT_EQ(modules.back(), "cogs.distribution_center");

  auto other_loop = std::make_shared<discord::EventLoop>();
  auto bot = create_bot(other_loop).client;
  // Set between creating the bot and loading its modules. The fixture had pointed the variable at
  // the temporary folder, so finding the default root below shows that the value is read at
  // loading time.
  env_.set("KAVODRELL_CONTROL_DATA", "");
  testing::internal::CaptureStdout();  // the modules report their loading
  load_extensions(*bot);
  testing::internal::GetCapturedStdout();
  // The cast gives null both when the module is not loaded and when another type is registered
  // under that name, so the assertion covers both.
  const auto* center = dynamic_cast<DistributionCenter*>(bot->get_extension("DistributionCenter"));
  ASSERT_NE(center, nullptr);
  EXPECT_EQ(center->control_root(), fs::path("/var/lib/kavodrell-core/control"));
  EXPECT_NE(bot->get_extension("Lexicon"), nullptr);
  // This loop was made for the second bot alone, so the test has to close it itself.
  other_loop->close();
}

}  // namespace
}  // namespace kd::bot::test
