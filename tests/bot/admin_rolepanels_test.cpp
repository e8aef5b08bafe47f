/*
 * Drives the role panel pages of the administration click by click on an in-memory backend and
 * checks page texts, replies, stored panels and console reports. A test walks from the dashboard
 * to the hub and keeps the returned message; its content goes stale, but the helpers look up the
 * live message by its id. One fixture covers creating and editing, a second one derived from it
 * starts at the publish page of a finished panel. Stdout is captured for the whole test, so the
 * output of a single step has to be read through console_of().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin_fixture.hpp"
#include "bot/panels/manager.hpp"
#include "discord/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "kit/text.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::test {
namespace {

using panels::Panel;
using panels::PanelButton;

// The width counts, because the console checks compare whole lines.
const std::string kRule(60, '=');

// Blank lines inside a report are kept, while a final newline adds no entry: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Always four lines: blank, rule, heading, rule. Some tests rely on that number when they index
// into a report or cut it off from the end.
std::vector<std::string> frame(const std::string& heading) { return {"", kRule, heading, kRule}; }

// The left side is taken by value and extended, so a chain of + builds a whole report. Both
// operands are std types, so the operator is found by its scope alone; another operator+ in a
// nearer scope would hide it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The form helpers read the last recorded interaction response, so a form has to be submitted
// before another click gets its answer.
class RolePanelEditorTest : public AdminTest {
 protected:
  // The pages' console reports stay out of the test's output.
  void SetUp() override {
    // The base comes first because add_role() works on the guild it sets up.
    AdminTest::SetUp();
    oceans = add_role("Ozeane", 5);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    // gtest allows one stdout capture at a time, so each start needs its end. This closes the one
    // from SetUp(), or the one console_of() started last.
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << printed;  // gtest's own reports went there too
    AdminTest::TearDown();
  }

  static panels::PanelManager& manager() { return panels::panel_manager(); }

  // The dashboard, then the hub, in one message.
  discord::Message to_hub() {
    const auto shown = open_admin(admin);
    EXPECT_TRUE(shown);
    press(*shown, "Rollenpanels");
    // The returned object still holds the dashboard's content. What counts is its id, by which
    // press(), labels() and current_message() find the page shown now.
    return *shown;
  }

  // A new panel from the hub; the message shows its editor.
  Panel new_panel(const discord::Message& hub) {
    press(hub, "➕ Neues Panel");
    // get_panels() keeps the order of creation, so the newest panel is the last. The result is a
    // copy that later edits do not reach.
    return manager().get_panels().back();
  }

  // The form a click answered with.
  kit::Json last_modal() const {
    const auto responses = backend->calls("interaction_response");
    // Kind 9 is Discord's response type for opening a modal. A click that was answered in another
    // way fails the test here and yields an empty object.
    if (responses.empty() || responses.back().detail.value("kind", 0) != 9) {
      ADD_FAILURE() << "kein Formular";
      return kit::Json::object();
    }
    return responses.back().detail["modal"];
  }

  // The inputs of a form by label: what they start with.
  static std::map<std::string, kit::Json> inputs(const kit::Json& modal) {
    std::map<std::string, kit::Json> out;
    for (const auto& row : modal["components"]) {
      // Each input sits alone in its row, so the first component is the whole row. The label is
      // the key, so two inputs with the same label would collapse into one.
      const kit::Json& input = row["components"][0];
      out[input["label"]] = input;
    }
    return out;
  }

  // Submits the last form as Discord does: every input, with its entered or its starting text.
  discord::Interaction submit(const std::map<std::string, std::string>& entered) {
    const kit::Json modal = last_modal();
    std::map<std::string, std::string> fields;
    // Texts are looked up by label but sent by custom_id. An input missing from `entered` goes
    // back with its prefilled value, or as "" without one: entering only "Buttontext" for a button
    // with an emoji submits that emoji again.
    for (const auto& [label, input] : inputs(modal)) {
      const auto given = entered.find(label);
      fields[input["custom_id"]] =
          given != entered.end() ? given->second : input.value("value", std::string());
    }
    return backend->submit_modal(guild_id, channel, admin.user, modal["custom_id"], fields);
  }

  // Opens the general form of the editor shown and submits it.
  discord::Interaction edit_panel(const discord::Message& shown, const std::string& name,
                                  std::optional<std::string> text = std::nullopt) {
    press(shown, "📝 Allgemein");
    std::map<std::string, std::string> entered{{"Panelname", name}};
    // Without `text`, submit() sends the description the form was prefilled with, so a rename
    // leaves it as it is.
    if (text) entered["Beschreibung"] = *text;
    return submit(entered);
  }

  // The emoji is always entered, so the default submits an empty one instead of the form's
  // starting value.
  discord::Interaction add_button(const discord::Message& list, const std::string& label,
                                  const std::string& emoji = "") {
    press(list, "➕ Neuer Button");
    return submit({{"Buttontext", label}, {"Emoji", emoji}});
  }

  // Looks up the live message, so it may be called with the stale copy a test holds; no embed or
  // no footer gives "".
  std::string footer(const discord::Message& shown) const {
    const discord::Message now = current_message(shown);
    return now.embeds.empty() ? std::string() : now.embeds[0].footer_text.value_or("");
  }

  // What `step` alone prints.
  template <typename Step>
  std::vector<std::string> console_of(Step step) {
    // Ends the running capture, so that what was printed before does not mix with the lines of
    // `step`. The earlier text is dropped unless a check has failed, because then it may contain
    // gtest's own message.
    const std::string before = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << before;
    testing::internal::CaptureStdout();
    step();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << printed;
    // Leaves a capture running again, which the next console_of() or TearDown() ends.
    testing::internal::CaptureStdout();
    return lines_of(printed);
  }

  // It is 0 until SetUp() has created the role, the same value a button without a role has in
  // role_id.
  discord::Snowflake oceans = 0;
};

// Creating does not check for duplicates, so two panels can share the default name; the check
// belongs to the general form. One message is taken through creating, renaming, refusals and
// deleting.
TEST_F(RolePanelEditorTest, NewPanelsAreNamedAlikeAndRenamingRefusesAnotherPanelsName) {
  const discord::Message hub = to_hub();
  EXPECT_EQ(title(current_message(hub)), "🎭 Rollenpanels");
  EXPECT_EQ(description(current_message(hub)),
            "Noch wurden keine Rollenpanels erstellt.\n\n"
            "Erstelle dein erstes Panel über **➕ Neues Panel**.");
  EXPECT_EQ(labels(hub),
            (std::vector<std::string>{"➕ Neues Panel", "📂 Panels verwalten", "⬅ Zurück"}));

  // The hub message itself turns into the new panel's editor, while the confirmation is a separate
  // answer to the click.
  EXPECT_EQ(reply(press(hub, "➕ Neues Panel")), "✅ Erfolg|Panel **Neues Panel** wurde erstellt.");
  const Panel first = manager().get_panels().back();
  EXPECT_EQ(title(current_message(hub)), "🎭 Neues Panel");
  EXPECT_EQ(fields(current_message(hub)),
            (std::vector<std::string>{"📝 Beschreibung=Beschreibung bearbeiten...", "🔘 Buttons=0",
                                      "📤 Veröffentlicht=❌ Nein", "🟢 Status=Aktiv"}));
  EXPECT_EQ(footer(hub), std::string(panels::DEFAULT_FOOTER));
  EXPECT_EQ(labels(hub), (std::vector<std::string>{"📝 Allgemein", "🔘 Buttons", "📤 Veröffentlichen",
                                                   "🗑 Löschen", "⬅ Zurück"}));
  press(hub, "⬅ Zurück");
  const Panel second = new_panel(hub);
  EXPECT_EQ(second.name, "Neues Panel");
  EXPECT_NE(second.id, first.id);

  // The form starts with the panel's texts and Discord's limits.
  press(hub, "📝 Allgemein");
  const kit::Json form = last_modal();
  EXPECT_EQ(form["title"], "📝 Panel bearbeiten");
  auto fields_of_form = inputs(form);
  EXPECT_EQ(fields_of_form["Panelname"]["value"], "Neues Panel");
  EXPECT_EQ(fields_of_form["Panelname"]["max_length"], 100);
  EXPECT_EQ(fields_of_form["Panelname"]["style"], 1);
  EXPECT_EQ(fields_of_form["Beschreibung"]["value"], "Beschreibung bearbeiten...");
  EXPECT_EQ(fields_of_form["Beschreibung"]["max_length"], 2000);
  EXPECT_EQ(fields_of_form["Beschreibung"]["style"], 2);

  std::vector<std::string> console;
  const auto renamed = [&] {
    // The check runs inside the captured step; if it fails, console_of() passes gtest's message on
    // to stderr.
    console = console_of([&] {
      EXPECT_EQ(reply(submit({{"Panelname", "  Meeresschutz "}, {"Beschreibung", " Wale\n"}})),
                "✅ Erfolg|Panel erfolgreich aktualisiert.");
    });
  };
  renamed();
  // Both texts are trimmed before they are stored: "  Meeresschutz " loses its spaces and "
  // Wale\n" its space and line break.
  EXPECT_EQ(manager().get_panel(second.id)->name, "Meeresschutz");
  EXPECT_EQ(manager().get_panel(second.id)->description, "Wale");
  EXPECT_EQ(title(current_message(hub)), "🎭 Meeresschutz");
  // The updater also runs for a panel that was never published. It stops at the missing message id
  // with result=False, and the form still reports success, because the texts were saved.
  const std::vector<std::string> expected =
      frame("GENERAL MODAL") +
      std::vector<std::string>{"✓ Eingaben geprüft", "✓ Panel gespeichert",
                               "→ Starte Live Sync..."} +
      frame("PANEL UPDATER") +
      std::vector<std::string>{"Panel: Meeresschutz",
                               "published_message = None",
                               "published_channel = None",
                               "❌ Keine Message-ID",
                               "✓ PanelUpdater beendet (result=False)",
                               "✓ Editor importiert",
                               "✓ Router Refresh abgeschlossen"};
  EXPECT_EQ(console, expected);

  // Its own name in another case is its own; another panel's name in any case is refused.
  EXPECT_EQ(reply(edit_panel(hub, "MEERESSCHUTZ", "Wale und Delfine")),
            "✅ Erfolg|Panel erfolgreich aktualisiert.");
  press(hub, "⬅ Zurück");
  press(hub, "📂 Panels verwalten");
  // Only the first panel has this label now, as the second is called "MEERESSCHUTZ", so the press
  // can only mean one button.
  press(hub, "Neues Panel");
  const std::string taken = "⚠️ Hinweis|Ein Panel mit diesem Namen existiert bereits.";
  EXPECT_EQ(reply(edit_panel(hub, "meeresSCHUTZ")), taken);
  EXPECT_EQ(reply(edit_panel(hub, "   ")), "⚠️ Hinweis|Bitte gib einen Panelnamen an.");
  // Neither refusal has touched the stored name.
  EXPECT_EQ(manager().get_panel(first.id)->name, "Neues Panel");
  // Submitting the unchanged name with a new description passes the duplicate check, since a panel
  // is not compared with itself.
  EXPECT_EQ(reply(edit_panel(hub, "Neues Panel", "Anders")),
            "✅ Erfolg|Panel erfolgreich aktualisiert.");

  EXPECT_EQ(reply(press(hub, "🗑 Löschen")), "✅ Erfolg|Panel **Neues Panel** wurde gelöscht.");
  EXPECT_FALSE(manager().get_panel(first.id));
  // The renamed panel is the one left, so the hub counts 1 and shows the text for existing panels
  // instead of the one for an empty list.
  EXPECT_EQ(description(current_message(hub)),
            "Es wurden bereits **1** Panel(s) erstellt.\n\n"
            "Nutze **📂 Panels verwalten**, um bestehende Panels zu bearbeiten oder ein neues "
            "Panel zu erstellen.");
  press(hub, "⬅ Zurück");
  EXPECT_EQ(title(current_message(hub)), "⚙️ KavoDrell Administration");
}

TEST_F(RolePanelEditorTest, TheListShowsEveryPanelButButtonsForTheFirstTwentyOnly) {
  // Created from 23 down to 1, with "panel" and "Panel" alternating: neither the order of creation
  // nor a case-sensitive sort, which would put every "Panel" first, gives the expected list.
  for (int i = 23; i >= 1; --i) {
    // The leading zero makes text order agree with number order, so "02" comes before "10".
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    manager().create_panel((i % 2 ? "panel " : "Panel ") + number, "");
  }
  // The first panel created is the last in the sorted list, so its entry at index 22 shows the
  // published mark and the button count.
  const Panel published = manager().get_panels().front();  // "panel 23"
  manager().add_button(published.id, "A", oceans);
  manager().set_published(published.id, channel, 42);
  const discord::Message hub = to_hub();
  // rfind() with position 0 tests for a prefix: it returns 0 on a match and npos otherwise.
  EXPECT_EQ(description(current_message(hub)).rfind("Es wurden bereits **23** Panel(s)", 0), 0u);

  std::vector<std::string> console;
  console = console_of([&] { press(hub, "📂 Panels verwalten"); });
  const std::vector<std::string> expected =
      frame("MANAGE PANELS") + std::vector<std::string>{"Import OK", "View erstellt", "Router OK"};
  EXPECT_EQ(console, expected);

  const discord::Message list = current_message(hub);
  EXPECT_EQ(title(list), "📂 Panels verwalten");
  EXPECT_EQ(footer(hub), "23 Panel(s)");
  const std::vector<std::string> lines = lines_of(description(list));
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], "📝 **panel 01** • 0 Button(s)");
  EXPECT_EQ(lines[1], "📝 **Panel 02** • 0 Button(s)");
  EXPECT_EQ(lines[22], "📤 **panel 23** • 1 Button(s)");
  const std::vector<std::string> shown = labels(hub);
  // Twenty panels and the back button. Panels 21 to 23 stand in the text but cannot be opened from
  // here.
  ASSERT_EQ(shown.size(), 21u);
  EXPECT_EQ(shown[0], "panel 01");
  EXPECT_EQ(shown[19], "Panel 20");
  EXPECT_EQ(shown[20], "⬅ Zurück");

  press(hub, "panel 03");
  EXPECT_EQ(title(current_message(hub)), "🎭 panel 03");
}

TEST_F(RolePanelEditorTest, AnEmptyListAndLongTextsStayWithinDiscordsLimits) {
  const discord::Message hub = to_hub();
  press(hub, "📂 Panels verwalten");
  EXPECT_EQ(description(current_message(hub)), "Es wurden noch keine Panels erstellt.");
  EXPECT_EQ(labels(hub), std::vector<std::string>{"⬅ Zurück"});
  press(hub, "⬅ Zurück");

  // One hundred characters, the most the form accepts for a name. The "N" at the end tells the
  // full name from a shortened one.
  const std::string name = std::string(99, 'n') + "N";
  const Panel panel = manager().create_panel(name, std::string(2000, 'd'));
  manager().add_button(panel.id, std::string(80, 'l'), oceans, std::string("🐋"));
  press(hub, "📂 Panels verwalten");
  const std::string label = labels(hub)[0];
  // Counted in code points, not bytes: 79 letters and "…" make 80 characters, but 82 bytes in
  // UTF-8.
  EXPECT_EQ(kit::code_point_length(label), 80u);
  EXPECT_EQ(label, std::string(79, 'n') + "…");
  const auto opened = press(hub, label);
  EXPECT_EQ(backend->answers(opened.id).size(), 1u);  // the page, no error
  const discord::Message editor = current_message(hub);
  EXPECT_EQ(title(editor), "🎭 " + name);
  // Discord allows 1024 characters in a field value, so 1023 of the 2000 stay and "…" takes the
  // last place.
  EXPECT_EQ(editor.embeds[0].fields[0].value, std::string(1023, 'd') + "…");

  press(hub, "🔘 Buttons");
  // The emoji and the space count towards the 80: 2 + 77 letters + 1 for "…".
  const std::string entry = "🐋 " + std::string(77, 'l') + "…";
  EXPECT_EQ(labels(hub)[1], entry);
  press(hub, entry);
  EXPECT_EQ(title(current_message(hub)), "🐋 " + std::string(80, 'l'));

  // Sixty such names do not fit in one embed: the list ends in "…", the footer counts them all.
  for (int i = 1; i < 60; ++i) manager().create_panel(name, "");
  // Opens a second dashboard message for the long list; `hub` stays on the button's editor.
  const auto shown = open_admin(admin);
  ASSERT_TRUE(shown);
  press(*shown, "Rollenpanels");
  const auto listed = press(*shown, "📂 Panels verwalten");
  EXPECT_EQ(backend->answers(listed.id).size(), 1u);
  const std::string text = description(current_message(*shown));
  // A line has 120 characters: 100 for the name and 20 for the icon, the asterisks and the button
  // count. Sixty lines with their 59 breaks come to 7259, well beyond the 4096 allowed in a
  // description.
  EXPECT_LE(kit::code_point_length(text), 4096u);
  // The last four bytes are the line break and the three bytes of "…", so the mark stands on a
  // line of its own.
  EXPECT_EQ(text.substr(text.size() - 4), "\n…");
  EXPECT_EQ(footer(*shown), "60 Panel(s)");
}

// Takes one button through its pages in order: text, emoji, role, style and then the failing
// writes. Later steps build on the state the earlier ones left.
TEST_F(RolePanelEditorTest, ButtonsGetTheirTextRoleAndStyle) {
  const discord::Message hub = to_hub();
  const Panel panel = new_panel(hub);
  press(hub, "🔘 Buttons");
  EXPECT_EQ(title(current_message(hub)), "🔘 Buttons · Neues Panel");
  EXPECT_EQ(description(current_message(hub)),
            "Dieses Panel besitzt noch keine Buttons.\n\n"
            "Erstelle den ersten Button über **➕ Neuer Button**.");

  press(hub, "➕ Neuer Button");
  const kit::Json form = last_modal();
  EXPECT_EQ(form["title"], "🔘 Neuer Button");
  auto form_inputs = inputs(form);
  EXPECT_EQ(form_inputs["Buttontext"]["placeholder"], "z.B. Tierschutz");
  EXPECT_EQ(form_inputs["Buttontext"]["max_length"], 80);
  EXPECT_EQ(form_inputs["Emoji"]["placeholder"], "🐋");
  EXPECT_EQ(form_inputs["Emoji"]["required"], false);
  EXPECT_EQ(form_inputs["Emoji"]["max_length"], 10);
  EXPECT_EQ(reply(submit({{"Buttontext", " Ozeane  "}, {"Emoji", " 🐋 "}})),
            "✅ Erfolg|Button erstellt. Jetzt die Discord-Rolle auswählen.");
  // The new button's editor opens at once, without a role.
  EXPECT_EQ(title(current_message(hub)), "🐋 Ozeane");
  EXPECT_EQ(fields(current_message(hub)),
            (std::vector<std::string>{"😀 Emoji=🐋", "🎭 Rolle=Nicht gesetzt", "🎨 Stil=Primary",
                                      "🔢 Reihenfolge=1", "🟢 Aktiv=Ja"}));
  // A copy kept for its id, which the later edits do not change; label and style in it go stale.
  const PanelButton button = manager().get_panel(panel.id)->buttons.at(0);
  EXPECT_EQ(button.role_id, 0u);
  EXPECT_EQ(button.style, "primary");
  press(hub, "⬅ Zurück");
  EXPECT_EQ(description(current_message(hub)), "🐋 **Ozeane** → Keine Rolle");
  EXPECT_EQ(footer(hub), "1 Button(s)");
  // In the editor's list the custom_id is the bare button id. The published button has
  // "rolepanel:" in front of it.
  EXPECT_EQ(component(hub, "🐋 Ozeane")["custom_id"], button.id);
  press(hub, "🐋 Ozeane");

  // The form starts with the current texts; an empty text is refused, an empty emoji clears.
  press(hub, "📝 Allgemein");
  form_inputs = inputs(last_modal());
  EXPECT_EQ(last_modal()["title"], "📝 Button bearbeiten");
  EXPECT_EQ(form_inputs["Buttontext"]["value"], "Ozeane");
  EXPECT_EQ(form_inputs["Emoji"]["value"], "🐋");
  // The emoji is not entered, so submit() sends the current one back and the empty text is the
  // only thing to refuse.
  EXPECT_EQ(reply(submit({{"Buttontext", "   "}})),
            "⚠️ Hinweis|Bitte gib einen Buttontext ein.");
  EXPECT_EQ(manager().get_button(panel.id, button.id)->label, "Ozeane");
  // The form has to be opened again, because last_modal() reads the last response and that is no
  // longer the form.
  press(hub, "📝 Allgemein");
  EXPECT_EQ(reply(submit({{"Buttontext", "Meere"}, {"Emoji", "  "}})),
            "✅ Erfolg|Button erfolgreich aktualisiert.");
  // Without an emoji, "🔘" takes its place in titles and in the list.
  EXPECT_EQ(title(current_message(hub)), "🔘 Meere");
  EXPECT_EQ(fields(current_message(hub))[0], "😀 Emoji=—");

  press(hub, "🎭 Rolle");
  EXPECT_EQ(title(current_message(hub)), "🎭 Rolle auswählen");
  EXPECT_EQ(description(current_message(hub)),
            "Button: **Meere**\n\n"
            "Wähle nun die Discord-Rolle aus, die diesem Button zugewiesen werden soll.");
  EXPECT_EQ(labels(hub), std::vector<std::string>{"🎭 Discord-Rolle auswählen..."});
  // Select values travel as strings, so the role's id is passed in decimal.
  EXPECT_EQ(reply(choose(hub, "🎭 Discord-Rolle auswählen...", {std::to_string(oceans)})),
            "✅ Erfolg|Rolle **Ozeane** wurde zugewiesen.");
  const std::string mention = "<@&" + std::to_string(oceans) + ">";
  // The choice leads back to the button's editor, whose second field now holds the role mention.
  EXPECT_EQ(fields(current_message(hub))[1], "🎭 Rolle=" + mention);

  press(hub, "🎨 Stil");
  EXPECT_EQ(title(current_message(hub)), "🎨 Buttonstil");
  EXPECT_EQ(description(current_message(hub)),
            "Button: **Meere**\n\nAktueller Stil: **Primary**\n\nWähle einen neuen Stil.");
  EXPECT_EQ(labels(hub), (std::vector<std::string>{"🔵 Primary", "⚪ Secondary", "🟢 Success",
                                                   "🔴 Danger", "⬅ Zurück"}));
  // The component carries Discord's style number, 4 for danger and 2 for secondary, while the
  // panel stores the word, such as "danger".
  EXPECT_EQ(component(hub, "🔴 Danger")["style"], 4);
  EXPECT_EQ(component(hub, "⚪ Secondary")["style"], 2);
  EXPECT_EQ(reply(press(hub, "🔴 Danger")), "✅ Erfolg|Buttonstil auf **Danger** geändert.");
  EXPECT_EQ(manager().get_button(panel.id, button.id)->style, "danger");
  EXPECT_EQ(fields(current_message(hub))[2], "🎨 Stil=Danger");

  press(hub, "⬅ Zurück");
  EXPECT_EQ(description(current_message(hub)), "🔘 **Meere** → " + mention);
  // "🔘 Neuer Button" takes a text that is empty once trimmed.
  EXPECT_EQ(reply(add_button(hub, "  ")),
            "✅ Erfolg|Button erstellt. Jetzt die Discord-Rolle auswählen.");
  // The empty label is stored as it is: the check that refuses it belongs to the edit form, not to
  // creation.
  EXPECT_EQ(manager().get_panel(panel.id)->buttons.back().label, "");

  // A panel file that cannot be written is reported, not taken for a success.
  press(hub, "⬅ Zurück");
  {
    // Writes fail as long as this object lives; the braces end that before the next page is
    // opened.
    const kd::test::FullDisk full;
    EXPECT_EQ(reply(add_button(hub, "Wale")), "⛔ Fehler|Button konnte nicht erstellt werden.");
  }
  press(hub, "🔘 Meere");
  press(hub, "📝 Allgemein");
  {
    // The form is already open at this point, so only the submission meets the failure.
    const kd::test::FullDisk full;
    EXPECT_EQ(reply(submit({{"Buttontext", "Delfine"}})),
              "⛔ Fehler|Der Button konnte nicht aktualisiert werden.");
  }
}

TEST_F(RolePanelEditorTest, DeletingTheMiddleButtonRenumbersTheLast) {
  const discord::Message hub = to_hub();
  const Panel panel = new_panel(hub);
  press(hub, "🔘 Buttons");
  // Adding ends in the new button's editor, so each round has to go back to the list before the
  // next one.
  for (const char* label : {"Eins", "Zwei", "Drei"}) {
    add_button(hub, label);
    press(hub, "⬅ Zurück");
  }
  press(hub, "🔘 Zwei");
  EXPECT_EQ(fields(current_message(hub))[3], "🔢 Reihenfolge=2");
  EXPECT_EQ(reply(press(hub, "🗑 Löschen")), "✅ Erfolg|Button **Zwei** wurde gelöscht.");
  EXPECT_EQ(description(current_message(hub)),
            "🔘 **Eins** → Keine Rolle\n🔘 **Drei** → Keine Rolle");
  press(hub, "🔘 Drei");
  // "Drei" moves up from 3 to 2, so the positions stay free of gaps.
  EXPECT_EQ(fields(current_message(hub))[3], "🔢 Reihenfolge=2");
  EXPECT_EQ(manager().get_panel(panel.id)->buttons.size(), 2u);
}

// Starts from a panel that is complete but not yet published, which is what publishing, previewing
// and clicking as a member need.
class RolePanelPublishTest : public RolePanelEditorTest {
 protected:
  // A panel "Interessen" with the button "Ozeane" for the role, its publish page shown.
  discord::Message to_publish_page() {
    const discord::Message hub = to_hub();
    panel = new_panel(hub);
    edit_panel(hub, "Interessen", "Wähle aus");
    press(hub, "🔘 Buttons");
    add_button(hub, "Ozeane", "🐋");
    press(hub, "🎭 Rolle");
    choose(hub, "🎭 Discord-Rolle auswählen...", {std::to_string(oceans)});
    // Read after the role was chosen, so the copy has its role_id; member_click() builds the
    // custom_id from its id.
    button = manager().get_panel(panel.id)->buttons.at(0);
    // The first step back leads to the button list, the second to the panel's editor, which has
    // the publish entry.
    press(hub, "⬅ Zurück");
    press(hub, "⬅ Zurück");
    press(hub, "📤 Veröffentlichen");
    return hub;
  }

  std::string member_click(const discord::Message& message, const discord::Member& who) {
    // The custom_id names only the button, so the same click works on a published message and on a
    // preview. Anything but exactly one answer gives "?", which matches no expected text.
    const auto answers = backend->answers(
        backend->click(message.channel_id, message.id, who.user, "rolepanel:" + button.id).id);
    return answers.size() == 1 ? answers[0].detail.value("content", "") : "?";
  }

  // Copied before the rename, so panel.name is still "Neues Panel". Use panel.id and ask the
  // manager for the current state.
  Panel panel;
  PanelButton button;
};

TEST_F(RolePanelPublishTest, ChoosingAChannelPublishesAndRenamingEditsThePublishedMessage) {
  const discord::Message hub = to_publish_page();
  EXPECT_EQ(title(current_message(hub)), "📤 Rollenpanel veröffentlichen");
  EXPECT_EQ(description(current_message(hub)),
            "Panel: **Interessen**\n\nVon hier aus kannst du dein Rollenpanel veröffentlichen "
            "oder zunächst eine Vorschau ansehen.");
  press(hub, "📂 Kanal auswählen");
  EXPECT_EQ(title(current_message(hub)), "📂 Veröffentlichungs-Kanal");
  EXPECT_EQ(description(current_message(hub)),
            "Wähle den Kanal aus,\nin dem das Rollenpanel veröffentlicht werden soll.");
  const kit::Json select = component(hub, "📂 Kanal auswählen...");
  // Type 8 is Discord's channel select and channel type 0 a text channel, so voice channels and
  // categories are not offered.
  EXPECT_EQ(select["type"], 8);
  EXPECT_EQ(select["channel_types"], kit::Json::array({0}));

  // Declared outside the lambda because console_of() returns only the printed lines and the reply
  // is checked afterwards.
  discord::Interaction chosen;
  const auto console =
      console_of([&] { chosen = choose(hub, "📂 Kanal auswählen...", {std::to_string(channel)}); });
  const std::vector<std::string> expected =
      frame("CHANNEL SELECT") + std::vector<std::string>{"Kanal: rollen",
                                                         "Publish wird gestartet...",
                                                         "Publish erfolgreich", "Router beendet"};
  EXPECT_EQ(console, expected);
  EXPECT_EQ(reply(chosen),
            "✅ Erfolg|Panel wurde in <#" + std::to_string(channel) + "> veröffentlicht.");
  EXPECT_EQ(fields(current_message(hub))[2], "📤 Veröffentlicht=✅ Ja");
  const auto sent = backend->messages(channel);
  ASSERT_EQ(sent.size(), 1u);
  // The stored message id is what lets a later rename find the message it has to edit.
  EXPECT_EQ(manager().get_panel(panel.id)->published_message, sent[0].id);
  EXPECT_EQ(sent[0].embeds.at(0).title, "Interessen");
  EXPECT_EQ(member_click(sent[0], member), "✅ Rolle **Ozeane** erhalten.");
  EXPECT_TRUE(current(member).has_role(oceans));

  // Cleared so that the number of edit_message calls below covers this rename alone.
  backend->clear_calls();
  const auto printed = console_of([&] {
    EXPECT_EQ(reply(edit_panel(hub, "Unsere Interessen")),
              "✅ Erfolg|Panel erfolgreich aktualisiert.");
  });
  // With a published message the updater reports True, where the unpublished panel in the editor
  // test ended with False. The lines around it are not checked here.
  EXPECT_NE(std::find(printed.begin(), printed.end(), "✓ PanelUpdater beendet (result=True)"),
            printed.end());
  ASSERT_EQ(backend->calls("edit_message").size(), 1u);
  EXPECT_EQ(backend->message(sent[0].id)->embeds.at(0).title, "Unsere Interessen");
  // The rename edits in place: the channel still holds one message, so members see no second
  // panel.
  EXPECT_EQ(backend->messages(channel).size(), 1u);

  // Discord refuses the edit: the texts are saved, the console has the report.
  backend->fail_next("edit_message",
                     std::make_exception_ptr(discord::Forbidden(50013, "Missing Permissions")));
  const auto failed = console_of(
      [&] { EXPECT_EQ(reply(edit_panel(hub, "Interessen")), "Fehler. Siehe Konsole."); });
  const std::vector<std::string> report =
      frame("GENERAL MODAL FEHLER") + std::vector<std::string>{
                                          "Forbidden: 403 (error code: 50013): "
                                          "Missing Permissions"};
  // Keeps end() - 5 within the vector. The report is the four lines of frame() and one with the
  // error, and it has to come last.
  ASSERT_GE(failed.size(), report.size());
  EXPECT_EQ(std::vector<std::string>(failed.end() - 5, failed.end()), report);
  EXPECT_EQ(manager().get_panel(panel.id)->name, "Interessen");

  // A panel list entry of a published panel shows so.
  press(hub, "⬅ Zurück");
  press(hub, "📂 Panels verwalten");
  EXPECT_EQ(description(current_message(hub)), "📤 **Interessen** • 1 Button(s)");
}

TEST_F(RolePanelPublishTest, APublicationDiscordRefusesIsReportedAndRecordsNothing) {
  discord::Channel closed;
  closed.name = "vorstand";
  // The overwrite allows nothing and denies the bot's role the right to send, so the channel can
  // be chosen but the publication fails.
  closed.overwrites = {{backend->bot_role_id(guild_id),
                        discord::PermissionOverwrite::Target::role,
                        {},
                        {discord::Permissions::kSendMessages}}};
  const discord::Snowflake no_rights = backend->add_channel(guild_id, closed);
  const discord::Message hub = to_publish_page();
  press(hub, "📂 Kanal auswählen");
  discord::Interaction chosen;
  const auto console = console_of(
      [&] { chosen = choose(hub, "📂 Kanal auswählen...", {std::to_string(no_rights)}); });
  EXPECT_EQ(reply(chosen), "Fehler beim Veröffentlichen. Siehe Konsole.");
  // Ephemeral, so only the administrator who clicked sees the error.
  EXPECT_EQ(backend->answers(chosen.id).at(0).detail["ephemeral"], true);
  const std::vector<std::string> expected =
      frame("CHANNEL SELECT") + std::vector<std::string>{"Kanal: vorstand",
                                                         "Publish wird gestartet...", "",
                                                         "!!! FEHLER IM CHANNEL SELECT !!!", ""};
  // Nine fixed lines, four from frame() and five more, and then one with the exception. The last
  // is checked by its beginning only, so its index is 9.
  ASSERT_EQ(console.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(console.begin(), console.end() - 1), expected);
  EXPECT_EQ(console[9].rfind("Forbidden: ", 0), 0u);
  const Panel now = *manager().get_panel(panel.id);
  // With neither id stored, the panel still counts as unpublished.
  EXPECT_FALSE(now.published_message || now.published_channel);
  EXPECT_TRUE(backend->messages(no_rights).empty());
  // The page with the channel select stays in place after the error.
  EXPECT_EQ(title(current_message(hub)), "📂 Veröffentlichungs-Kanal");
}

TEST_F(RolePanelPublishTest, ThePreviewIsPrivateAndItsButtonTogglesTheAdministratorsRole) {
  const discord::Message hub = to_publish_page();
  discord::Interaction shown = press(hub, "👀 Vorschau");
  const auto answers = backend->answers(shown.id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].detail["ephemeral"], true);
  EXPECT_EQ(answers[0].detail["embeds"][0]["title"], "Interessen");
  // The preview exists only as an answer to the click; the channel gets no message.
  EXPECT_TRUE(backend->messages(channel).empty());
  // The interaction is bound to the client before it is asked for its message, as open_admin()
  // does too; that is why `shown` is not const.
  shown.bind(*client);
  const discord::Message preview = shown.original_response();
  // The button in the preview acts on the real role: the first click grants it, the second takes
  // it away again.
  EXPECT_EQ(member_click(preview, admin), "✅ Rolle **Ozeane** erhalten.");
  EXPECT_TRUE(current(admin).has_role(oceans));
  EXPECT_EQ(member_click(preview, admin), "➖ Rolle **Ozeane** entfernt.");
  EXPECT_FALSE(current(admin).has_role(oceans));
}

// Pages shown before their panel or button was deleted elsewhere (the studio, another admin).
TEST_F(RolePanelPublishTest, PagesOfADeletedPanelOrButtonAnswerWithTheirErrors) {
  const discord::Message hub = to_publish_page();
  const std::string panel_gone = "⛔ Fehler|Das Panel existiert nicht mehr.";
  const std::string button_gone = "⛔ Fehler|Der Button existiert nicht mehr.";

  // The button pages.
  press(hub, "⬅ Zurück");
  press(hub, "🔘 Buttons");
  press(hub, "🐋 Ozeane");
  press(hub, "📝 Allgemein");  // the form opens while the button still exists
  // Goes through the manager directly, so the open form and the page behind it know nothing of the
  // removal.
  manager().remove_button(panel.id, button.id);
  EXPECT_EQ(reply(submit({{"Buttontext", "Meere"}})),
            "⛔ Fehler|Der Button konnte nicht aktualisiert werden.");
  EXPECT_EQ(reply(press(hub, "🗑 Löschen")), button_gone);
  press(hub, "🎭 Rolle");
  // The role page still opens for the missing button, only without a description; the error comes
  // with the choice of a role.
  EXPECT_EQ(description(current_message(hub)), "");
  EXPECT_EQ(reply(choose(hub, "🎭 Discord-Rolle auswählen...", {std::to_string(oceans)})),
            button_gone);
  EXPECT_EQ(title(current_message(hub)), "🎭 Rolle auswählen");
  EXPECT_EQ(labels(hub), std::vector<std::string>{"🎭 Discord-Rolle auswählen..."});
  // A second button under another label, not the removed one brought back. The first button's id
  // stays gone, so the steps below use this one.
  const std::string restored = manager().add_button(panel.id, "Neu", oceans)->id;

  // The panel pages, from a fresh walk.
  const auto fresh = open_admin(admin);
  ASSERT_TRUE(fresh);
  press(*fresh, "Rollenpanels");
  press(*fresh, "📂 Panels verwalten");
  press(*fresh, "Interessen");
  press(*fresh, "🔘 Buttons");
  press(*fresh, "🔘 Neu");
  press(*fresh, "🎨 Stil");
  // Removed while its style page is open: the page was right when it was drawn, and the press is
  // the first to notice.
  manager().remove_button(panel.id, restored);
  EXPECT_EQ(reply(press(*fresh, "🔴 Danger")), button_gone);
  // Going back asks for the button's editor, and a page saying that it is gone takes its place.
  // Its own back button leads on to the list and from there to the panel.
  press(*fresh, "⬅ Zurück");
  EXPECT_EQ(title(current_message(*fresh)), "Button nicht gefunden");
  EXPECT_EQ(description(current_message(*fresh)), "Der gewünschte Button existiert nicht mehr.");
  press(*fresh, "⬅ Zurück");
  press(*fresh, "⬅ Zurück");
  // Opened before the panel is deleted, so it is the submission that meets the missing panel
  // first.
  press(*fresh, "📝 Allgemein");
  manager().delete_panel(panel.id);
  EXPECT_EQ(reply(submit({{"Panelname", "Anders"}})), panel_gone);
  EXPECT_EQ(title(current_message(*fresh)), "🎭 Interessen");  // the page as it was
  EXPECT_EQ(reply(press(*fresh, "📝 Allgemein")), panel_gone);
  EXPECT_EQ(reply(press(*fresh, "🗑 Löschen")), panel_gone);
  // Like the role page, the publish page opens without a description, and the preview button
  // reports the error.
  press(*fresh, "📤 Veröffentlichen");
  EXPECT_EQ(description(current_message(*fresh)), "");
  // This answer is plain content rather than an embed, so it has no "title|description" form.
  EXPECT_EQ(reply(press(*fresh, "👀 Vorschau")), "❌ Panel nicht gefunden.");
  press(*fresh, "⬅ Zurück");
  EXPECT_EQ(title(current_message(*fresh)), "Panel nicht gefunden");
  EXPECT_EQ(description(current_message(*fresh)), "Das gewünschte Panel existiert nicht mehr.");
  // The page for the missing panel still offers its buttons. The button list gives the same title
  // as that page but a description of its own.
  press(*fresh, "🔘 Buttons");
  EXPECT_EQ(title(current_message(*fresh)), "Panel nicht gefunden");
  EXPECT_EQ(description(current_message(*fresh)), "Dieses Panel existiert nicht mehr.");
  // The form opens even without a panel; the error comes when it is submitted.
  EXPECT_EQ(reply(add_button(*fresh, "Noch einer")),
            "⛔ Fehler|Button konnte nicht erstellt werden.");
}

// The whole road once: create, name, a button with its role and style, preview, publish and a
// member's click. With KD_ROLEPANEL_WALK_FILE set, the recorded calls are written there as JSON.
TEST_F(RolePanelPublishTest, AWalkFromTheDashboardToAMembersClick) {
  // Drops what the set-up recorded, so the written record begins with this walk.
  backend->clear_calls();
  const discord::Message hub = to_publish_page();
  press(hub, "⬅ Zurück");
  press(hub, "🔘 Buttons");
  press(hub, "🐋 Ozeane");
  press(hub, "🎨 Stil");
  // Choosing a style returns to the button's editor, so two steps back lead to the panel's editor.
  press(hub, "🟢 Success");
  press(hub, "⬅ Zurück");
  press(hub, "⬅ Zurück");
  press(hub, "📤 Veröffentlichen");
  press(hub, "👀 Vorschau");
  // The preview came as a separate answer, so the message still shows the publish page with its
  // channel entry.
  press(hub, "📂 Kanal auswählen");
  const auto printed =
      console_of([&] { choose(hub, "📂 Kanal auswählen...", {std::to_string(channel)}); });
  const auto sent = backend->messages(channel);
  ASSERT_EQ(sent.size(), 1u);
  // 3 is Discord's number for the success style, so the choice made in the editor has reached the
  // published button.
  EXPECT_EQ(sent[0].components[0]["components"][0]["style"], 3);
  EXPECT_EQ(member_click(sent[0], member), "✅ Rolle **Ozeane** erhalten.");
  // Index 6 follows the four lines of frame(), the channel's name and the line announcing the
  // start.
  EXPECT_EQ(printed.at(6), "Publish erfolgreich");

  kit::Json record = kit::Json::array();
  for (const auto& call : backend->calls()) {
    record.push_back({{"op", call.op}, {"detail", call.detail}});
  }
  // If the variable is missing or empty nothing is written, and the checks above are the whole
  // test.
  if (const char* out = std::getenv("KD_ROLEPANEL_WALK_FILE"); out != nullptr && *out != '\0') {
    kit::atomic_write(out, kit::dump_pretty(record, 2, true));
  }
}

// Publishing a panel whose picture was uploaded in the studio, as the administrator walks it: the
// preview, the choice of the channel and a rename, each with the picture as an attachment and a
// word about the thumbnail that was deleted in the studio meanwhile. With
// KD_ROLEPANEL_PICTURE_WALK_FILE set, the recorded calls are written there as JSON.
TEST_F(RolePanelPublishTest, AWalkPublishingAPanelWithAnUploadedPicture) {
  // The studio's data folder is placed inside the test's home and the picture is saved under its
  // "media" folder, where the panel pages find it through the variable.
  const std::filesystem::path control = home_.path() / "control";
  env_.set("KAVODRELL_CONTROL_DATA", control.string());
  // The eight bytes of the PNG signature followed by plain text. The content is stored and
  // compared, so it need not be a complete picture.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "banner";
  const auto banner = records::media::MediaStore(control / "media").save("banner.png", png);
  // The attachment is named after the stored file, not after the uploaded "banner.png", and the
  // embed refers to it by the same name.
  const std::string name = "kavodrell-image-" + banner.stored_name;
  const std::string missing =
      "⚠️ Hinweis|Das Vorschaubild „media:geloescht“ wurde nicht gefunden und fehlt im "
      "Panel.";
  const discord::Message hub = to_publish_page();
  // What the studio's editor stores for the panel.
  manager().set_image(panel.id, banner.reference());
  // Nothing was ever saved under this reference, which looks to the panel like a picture deleted
  // since.
  manager().set_thumbnail(panel.id, "media:geloescht");
  // Cleared after the panel was built, so the counts and the written record begin with the
  // preview.
  backend->clear_calls();

  // The preview: the picture goes along, the editor says what is missing.
  const discord::Interaction preview = press(hub, "👀 Vorschau");
  const auto shown = backend->answers(preview.id);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].detail["ephemeral"], true);
  EXPECT_EQ(shown[0].detail["files"], kit::Json::array({name}));
  EXPECT_EQ(shown[0].detail["embeds"][0]["image"]["url"], "attachment://" + name);
  // The missing picture is left out of the embed, so no dead reference is sent.
  EXPECT_FALSE(shown[0].detail["embeds"][0].contains("thumbnail"));
  EXPECT_EQ(text_of(shown[1]), missing);

  // The publication.
  press(hub, "📂 Kanal auswählen");
  discord::Interaction chosen;
  console_of([&] { chosen = choose(hub, "📂 Kanal auswählen...", {std::to_string(channel)}); });
  const auto sends = backend->calls("send_message");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].detail["channel_id"], channel);
  EXPECT_EQ(sends[0].detail["files"], kit::Json::array({name}));
  EXPECT_EQ(sends[0].detail["embeds"][0]["image"]["url"], "attachment://" + name);
  const discord::Message published = backend->messages(channel).at(0);
  ASSERT_EQ(published.attachments.size(), 1u);
  EXPECT_EQ(published.attachments[0].filename, name);
  EXPECT_EQ(backend->attachment_data(published.attachments[0].id), png);
  // All answers are collected because reply() shows only the last. They come in a fixed order: the
  // panel's editor, the confirmation, then the note about the thumbnail.
  std::vector<std::string> answered;
  for (const auto& step : backend->answers(chosen.id)) answered.push_back(text_of(step));
  EXPECT_EQ(answered, (std::vector<std::string>{"🎭 Interessen|",
                                                "✅ Erfolg|Panel wurde in <#" +
                                                    std::to_string(channel) + "> veröffentlicht.",
                                                missing}));
  EXPECT_EQ(manager().get_panel(panel.id)->published_message, published.id);
  EXPECT_EQ(member_click(published, member), "✅ Rolle **Ozeane** erhalten.");

  // A rename brings the published message up to date, the picture with it.
  const discord::Interaction renamed = edit_panel(hub, "Unsere Interessen");
  const auto edits = backend->calls("edit_message");
  ASSERT_EQ(edits.size(), 1u);
  // The edit sends the file again. A single attachment afterwards shows that it replaced the old
  // one instead of joining it.
  EXPECT_EQ(edits[0].detail["files"], kit::Json::array({name}));
  EXPECT_EQ(edits[0].detail["embeds"][0]["image"]["url"], "attachment://" + name);
  EXPECT_EQ(backend->message(published.id)->attachments.size(), 1u);
  // The last answer is the note here, where a rename without missing pictures ends with the
  // confirmation.
  EXPECT_EQ(reply(renamed), missing);

  // Holds the calls from the preview to the rename, in the order they were recorded.
  kit::Json record = kit::Json::array();
  for (const auto& call : backend->calls()) {
    record.push_back({{"op", call.op}, {"detail", call.detail}});
  }
  if (const char* out = std::getenv("KD_ROLEPANEL_PICTURE_WALK_FILE");
      out != nullptr && *out != '\0') {
    kit::atomic_write(out, kit::dump_pretty(record, 2, true));
  }
}

}  // namespace
}  // namespace kd::bot::test
