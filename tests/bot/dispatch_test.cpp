/*
 * Clicks on the buttons of published role panels that no view answers any more, and checks the
 * reply and the role change. A click enters the in-memory backend with a custom id; what follows
 * "rolepanel:" is looked up in the object placed in bot_wiring(), and the role found there is
 * added to the member or, if already held, removed. The backend records answers and role calls,
 * from which the tests read the outcome. The last test sends its click through a complete bot run.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/interactions/dispatcher.hpp"
#include "bot/interactions/role_panel.hpp"
#include "bot_ui_fixture.hpp"

namespace kd::bot::test {
namespace {

// The panel file as the click sees it: button id to role id.
class PanelButtons final : public interactions::RolePanelButtons {
 public:
  // Keeps two cases apart that get different answers: no value means the button is unknown, while
  // a value of 0 means it exists but has no role yet.
  std::optional<discord::Snowflake> role_of(std::string_view button_id) const override {
    auto it = roles.find(button_id);
    if (it == roles.end()) return std::nullopt;
    return it->second;
  }
  // The transparent comparison lets find() take the string_view as it is, without building a
  // string first.
  std::map<std::string, discord::Snowflake, std::less<>> roles;
};

// The components of a published panel: "rolepanel:" and the button's id.
std::shared_ptr<discord::View> panel_view(const std::vector<std::string>& button_ids) {
  auto view = std::make_shared<discord::View>(std::nullopt);
  for (const auto& id : button_ids) {
    view->add_item(std::make_shared<discord::Button>(id, "rolepanel:" + id));
  }
  return view;
}

class RolePanelClickTest : public BotUiTest {
 protected:
  void SetUp() override {
    BotUiTest::SetUp();
    vegan = add_role("Vegan", 5);
    board = add_role("Vorstand", 60);  // above the bot's own role
    buttons = std::make_shared<PanelButtons>();
    // Each entry leads to a different outcome: a role that can be given, none assigned, an id the
    // guild does not have, and a role above the bot. The panel below also shows "alt", which is
    // missing here so that its lookup fails.
    buttons->roles = {{"vegan", vegan}, {"neu", 0}, {"weg", 4242}, {"vorstand", board}};
    bot_wiring().role_panel_buttons = buttons;
    // Sent by an earlier run: no view answers it.
    discord::Message message;
    message.content = "Wähle deine Rollen";
    message.components = panel_view({"vegan", "neu", "weg", "vorstand", "alt"})->to_components();
    // The returned message carries the id that clicks have to name.
    panel = backend->seed_message(channel, message);
  }

  std::vector<discord::RecordedCall> click(discord::Snowflake in, discord::Snowflake message,
                                           const discord::User& user, const std::string& id) {
    // Answers are looked up by interaction id, so replies to earlier clicks on the same panel do
    // not mix in.
    return backend->answers(backend->click(in, message, user, id).id);
  }

  std::shared_ptr<PanelButtons> buttons;
  discord::Snowflake vegan = 0;
  discord::Snowflake board = 0;
  discord::Message panel;
};

TEST_F(RolePanelClickTest, AnswersEveryClickOfAPublishedPanel) {
  discord::MessagePayload direct("Rollen");
  direct.view = panel_view({"vegan"});
  // The direct message carries a valid button, so the missing guild is the only reason for the
  // refusal.
  const discord::Message in_dm = client->send_direct_message(member.user.id, direct);
  discord::User stranger;
  // This user is never added to the guild, so the member lookup has to fail.
  stranger.id = 777;
  stranger.name = "gast";

  struct Case {
    const char* name;
    discord::Snowflake channel;
    discord::Snowflake message;
    discord::User user;
    std::string custom_id;
    std::string answer;  // empty: no answer at all
  };
  // The order matters for the two clicks on "vegan": the first finds the member without the role
  // and adds it, the second finds it and removes it. The last two cases expect silence for
  // different reasons: one fails at the role call, the other is no panel button at all.
  const std::vector<Case> cases = {
      {"a button no panel holds", channel, panel.id, member.user, "rolepanel:alt",
       "❌ Der Button existiert nicht mehr."},
      {"a button without a role", channel, panel.id, member.user, "rolepanel:neu",
       "❌ Diesem Button wurde noch keine Rolle zugewiesen."},
      {"a click outside a guild", in_dm.channel_id, in_dm.id, member.user, "rolepanel:vegan",
       "❌ Keine Guild gefunden."},
      {"a role deleted from the guild", channel, panel.id, member.user, "rolepanel:weg",
       "❌ Die Discord-Rolle existiert nicht mehr."},
      {"a user who is no member", channel, panel.id, stranger, "rolepanel:vegan",
       "❌ Mitglied konnte nicht gefunden werden."},
      {"the first click adds", channel, panel.id, member.user, "rolepanel:vegan",
       "✅ Rolle **Vegan** erhalten."},
      {"the second click removes", channel, panel.id, member.user, "rolepanel:vegan",
       "➖ Rolle **Vegan** entfernt."},
      {"a role Discord does not let the bot give", channel, panel.id, member.user,
       "rolepanel:vorstand", ""},
      {"a button without the prefix", channel, panel.id, member.user, "vegan", ""},
  };
  // Captured around the whole loop, because the refused role is reported on stderr and not to the
  // user who clicked.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    const auto answers = click(c.channel, c.message, c.user, c.custom_id);
    if (c.answer.empty()) {
      EXPECT_TRUE(answers.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].detail["kind"], 4) << c.name;
    EXPECT_EQ(answers[0].detail["ephemeral"], true) << c.name;
    EXPECT_EQ(answers[0].detail["content"], c.answer) << c.name;
  }
  // Discord's refusal goes to the report of failed event handlers.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Ignoring exception in on_interaction: Forbidden"));

  // The backend records the attempt before its outcome counts, so the refused role appears among
  // the calls as well. Index 0 is the accepted one, following the order of the table.
  const auto added = backend->calls("add_role");
  const auto removed = backend->calls("remove_role");
  ASSERT_EQ(added.size(), 2u);  // Vegan, and the refused Vorstand
  ASSERT_EQ(removed.size(), 1u);
  for (const auto& call : {added[0], removed[0]}) {
    EXPECT_EQ(call.detail["role_id"], vegan);
    EXPECT_EQ(call.detail["reason"], "KavoDrell Rollenpanel");
  }
  // Adding and removing cancel each other out, and the refused role never reached the member.
  EXPECT_TRUE(current(member).role_ids.empty());
}

TEST_F(RolePanelClickTest, OtherComponentsCommandsAndModalsGetNoAnswer) {
  discord::AppCommand quiet;
  quiet.name = "still";
  quiet.description = "Antwortet nicht";
  quiet.callback = [](discord::Interaction&) {};
  client->tree().add_command(quiet);

  discord::Interaction command;
  command.type = discord::InteractionType::application_command;
  command.guild_id = guild_id;
  command.channel_id = channel;
  command.user = member.user;
  command.member = member;
  command.data.command_name = "still";
  // A valid panel id on a command, and on the modal copied from it below, leaves the interaction
  // type as the only thing that can keep the panel code from reacting.
  command.data.custom_id = "rolepanel:vegan";
  discord::Interaction modal = command;
  modal.type = discord::InteractionType::modal_submit;

  const std::vector<discord::Interaction> delivered = {
      backend->click(channel, panel.id, member.user, "auswahl",
                     discord::ComponentType::string_select, {"rolepanel:vegan"}),
      backend->deliver(command),
      backend->deliver(modal),
  };
  for (const auto& interaction : delivered) {
    EXPECT_TRUE(backend->answers(interaction.id).empty());
  }
  EXPECT_TRUE(backend->calls("add_role").empty());
}

// Starts from the plain run fixture, so the run itself has to connect the click handling. The
// panel is seeded beforehand as a stored message, and only the lookup object knows its button.
TEST_F(BotRunTest, APanelClickWorksInANewRunWithoutAnyView) {
  discord::Role role;
  role.name = "Ozeane";
  role.position = 4;
  const discord::Snowflake oceans = backend->add_role(guild_id, role);
  discord::Channel text;
  text.name = "rollen";
  const discord::Snowflake channel = backend->add_channel(guild_id, text);
  const discord::Member member = backend->make_member(guild_id, "mira");
  discord::Message message;
  message.components = panel_view({"ozeane"})->to_components();
  message = backend->seed_message(channel, message);
  auto buttons = std::make_shared<PanelButtons>();
  buttons->roles = {{"ozeane", oceans}};
  bot_wiring().role_panel_buttons = buttons;

  std::optional<discord::Interaction> clicked;
  // The script runs inside run(): the bot becomes ready first, then the click arrives, and the
  // stop request lets the run end. Without that request run() would have no reason to return.
  backend->set_connect_script([&](discord::MemoryBackend& b) {
    b.emit_ready();
    clicked = b.click(channel, message.id, member.user, "rolepanel:ozeane");
    bot_runtime().stop_requested = true;
  });
  testing::internal::CaptureStdout();
  run(fast_run());
  testing::internal::GetCapturedStdout();

  // An empty value means the script never got as far as the click, and the checks below would
  // dereference nothing.
  ASSERT_TRUE(clicked);
  const auto answers = backend->answers(clicked->id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].detail["content"], "✅ Rolle **Ozeane** erhalten.");
  EXPECT_TRUE(backend->guild(guild_id)->get_member(member.user.id)->has_role(oceans));
}

}  // namespace
}  // namespace kd::bot::test
