// One walk through the encyclopedia browser, /install and /programm, with every answer recorded as
// JSON for a developer to read (texts, emoji, field order, attachment names). Not part of the test
// run: start it with --gtest_also_run_disabled_tests --gtest_filter='*RecordedWalk*'; it writes to
// KD_WALK_FILE, or kd-bot-walk.json in the system's temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bot/cogs/distribution_center.hpp"
#include "bot/cogs/lexicon.hpp"
#include "control_root_fixture.hpp"
#include "kit/fs.hpp"

namespace kd::bot::test {
namespace {

// Collects the bot's answers step by step and leaves judging them to the reader. Each press or
// choice leaves its interaction in last, which is passed to record() before the next one replaces
// it.
class RecordedWalk : public ControlRootTest {
 protected:
  // Looks up the answers by the interaction's id, so one step can hold several, such as an edit
  // and a follow-up, or an empty list if nothing was answered.
  void record(const std::string& step, const discord::Interaction& interaction) {
    kit::Json answers = kit::Json::array();
    for (const auto& call : backend->answers(interaction.id)) {
      // A copy, because the erasing below must not change the backend's own record.
      kit::Json detail = call.detail;
      detail.erase("interaction");
      if (detail.contains("embeds")) {
        // Timestamps are removed from the embeds so that the recording holds only the content a
        // developer wants to read.
        for (auto& embed : detail["embeds"]) embed.erase("timestamp");
      }
      answers.push_back({{"op", call.op}, {"detail", detail}});
    }
    steps.push_back({{"step", step}, {"answers", answers}});
  }

  kit::Json steps = kit::Json::array();
};

// The walk makes no comparisons of its own. Its result is the recorded file, so a changed text
// shows up there and not as a failed expectation.
TEST_F(RecordedWalk, DISABLED_BrowserInstallAndProgramm) {
  cogs::setup_lexicon(*client, stores());
  cogs::setup_distribution_center(*client);

  // Fills the sections that the buttons below open, so that their pages have content to show. The
  // second source is a bare string beside a full object, which records both ways of writing one.
  const kit::Json animal = {
      {"names",
       {{"german", "Schweinswal"},
        {"english", "Harbour porpoise"},
        {"scientific", "Phocoena phocoena"}}},
      {"classification", {{"class", "Mammalia"}, {"family", "Phocoenidae"}}},
      {"profile",
       {{"description", "Der kleinste Wal der Nord- und Ostsee."},
        {"length", "1,5 m"},
        {"weight", "55 kg"},
        {"lifespan", "12 Jahre"},
        {"diet", "Heringe, Grundeln"}}},
      {"habitat",
       {{"oceans", {"atlantic"}},
        {"continents", {"europe"}},
        {"biomes", {"ocean", "coast"}},
        {"climates", {"temperate"}},
        {"depth", "bis 200 m"}}},
      {"conservation",
       {{"iucn", "LC"},
        {"threats", {"Beifang", "Unterwasserlärm"}},
        {"protection", {"Schutzgebiete", "Pinger"}},
        {"cms", "Anhang II"}}},
      {"kavodrell", {{"fact", "Schweinswale orientieren sich mit Klicklauten."}}},
      {"sources",
       {{{"title", "Rote Liste"}, {"url", "https://www.iucnredlist.org"}, {"author", "IUCN"}},
        "Eigene Beobachtung"}}};
  kit::Json first = image("springt", "Ein Schweinswal springt", "Kim Berger");
  first["license"] = "CC BY 4.0";
  first["source"] = "Vereinsarchiv";
  // The gallery gets two pictures, so the arrow in the walk has somewhere to go. The first has a
  // licence and a source, the second an empty caption, which shows both the full and the sparse
  // form.
  publish("schweinswal", animal, image("titel", "Schweinswal vor Helgoland"),
          kit::Json::array({first, image("taucht", "", "Ole Brandt")}));
  // A second animal with little more than its names, so the list offers more than one entry.
  publish("rotfuchs", named("Rotfuchs", "Vulpes vulpes"));

  configure({{"programs",
              {{{"name", "Vereinskasse"},
                {"description", "Kasse und Belege."},
                {"platform", "Web"},
                {"version", "3.1"},
                {"download_url", "https://kasse.kavodrell.example"}}}}});
  place_installer();
  write_manifest(
      R"({"version": "2.4.0", "sha256": "9f2c...e1", "signature": {"status": "signed"}})");

  discord::Interaction command = run("lexikon panel");
  record("/lexikon panel", command);
  discord::Message message = command.original_response();
  // Each press returns the message as it looks afterwards, and the next press has to use that one,
  // because its buttons belong to the page now shown.
  message = press(message, "🐋 Tiere");
  record("🐋 Tiere", last);
  message = choose(message, "schweinswal");
  record("Auswahl schweinswal", last);
  // The order is part of the walk: the arrow follows the gallery because it is pressed on the page
  // the gallery opened, and the house comes last.
  for (const char* label :
       {"🌍 Habitat", "🍽 Nahrung", "⚠ Bedrohungen", "🛡 Schutz", "🗺️ Verbreitung",
        "🎵 Audio", "📚 Quellen", "📸 Galerie", "➡️", "🏠"}) {
    message = press(message, label);
    record(label, last);
  }

  command = run("install");
  record("/install", command);
  const discord::Message menu = command.original_response();
  // Here the returned message is dropped on purpose: every choice is made on the same first menu,
  // so the five answers do not build on each other.
  for (const char* value : {"studio", "mobile", "requirements", "help", "version"}) {
    choose(menu, value);
    record(std::string("Auswahl ") + value, last);
  }
  record("/programm", run("programm"));

  const char* target = std::getenv("KD_WALK_FILE");
  // A variable that is set but empty counts as not set; otherwise the path would be empty and
  // there would be no file to write to.
  const std::filesystem::path path =
      target != nullptr && *target != '\0'
          ? std::filesystem::path(target)
          : std::filesystem::temp_directory_path() / "kd-bot-walk.json";
  kit::atomic_write(path, kit::dump_pretty(steps, 2, true));
  std::cout << "Aufgezeichnet: " << path.string() << std::endl;
}

}  // namespace
}  // namespace kd::bot::test
