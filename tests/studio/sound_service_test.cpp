/*
 * Checks which file the sound service picks for an event and when it starts it. A request first
 * passes the switches in the preferences, which preview() and a forced play() skip; then the own
 * file, a known preset or the standard file is chosen, and the effect made from it is cached by
 * event. The cache outlives a change of the preferences, so a step that expects a new file has to
 * invalidate first. The tests judge by the returned values and the effect's source, not by
 * anything audible.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSoundEffect>
#include <QUrl>

#include "shell_fixture.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using services::SoundService;

class SoundServiceTest : public ProgramFilesTest {
 protected:
  void SetUp() override {
    ProgramFilesTest::SetUp();
    write_all_sounds();
  }

  SoundService& sounds() { return SoundService::instance(); }

  // Takes a path below the sounds folder, so "presets/ocean/success.wav" works as well as a bare
  // file name.
  QString sound(const fs::path& relative) { return q(resources() / "sounds" / relative); }
};

struct GatingCase {
  const char* name;
  Json preferences;
  const char* event;
  // The result expected of an ordinary play(); preview and forced play are expected to succeed in
  // every case.
  bool plays;
};

class SoundGatingTest : public SoundServiceTest,
                        public ::testing::WithParamInterface<GatingCase> {};

TEST_P(SoundGatingTest, PlayFollowsTheSwitchesAndPreviewAlwaysSounds) {
  const GatingCase& c = GetParam();
  // The default cases store nothing and so run on the service's own defaults.
  if (!c.preferences.empty()) preferences(c.preferences);
  EXPECT_EQ(sounds().play(c.event), c.plays);
  EXPECT_TRUE(sounds().preview(c.event));
  // The second argument forces the sound past the same switches that the first call obeyed.
  EXPECT_TRUE(sounds().play(c.event, true));
}

// With sound_bot off both bot events are silent while error and unlock still sound; startup
// depends on sound_system and success on sound_notifications. sound_enabled off or quiet_mode on
// silences an event whatever its group says. The name becomes part of the test's name, so it must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Switches, SoundGatingTest,
    ::testing::Values(
        GatingCase{"defaults_system", Json::object(), "startup", true},
        GatingCase{"defaults_bot", Json::object(), "bot_stop", true},
        GatingCase{"master_off", {{"sound_enabled", false}}, "success", false},
        GatingCase{"quiet_mode", {{"quiet_mode", true}}, "login", false},
        GatingCase{"quiet_beats_all_switches_on",
                   {{"quiet_mode", true},
                    {"sound_system", true},
                    {"sound_notifications", true},
                    {"sound_bot", true}},
                   "warning",
                   false},
        GatingCase{"bot_off_silences_bot_start", {{"sound_bot", false}}, "bot_start", false},
        GatingCase{"bot_off_silences_bot_stop", {{"sound_bot", false}}, "bot_stop", false},
        GatingCase{"bot_off_keeps_notifications", {{"sound_bot", false}}, "error", true},
        GatingCase{"bot_off_keeps_system", {{"sound_bot", false}}, "unlock", true},
        GatingCase{"system_off", {{"sound_system", false}}, "startup", false},
        GatingCase{"notifications_off", {{"sound_notifications", false}}, "success", false},
        GatingCase{
            "notifications_off_keeps_bot", {{"sound_notifications", false}}, "bot_start", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// preview() skips the switches, but it still needs a known event to find a file.
TEST_F(SoundServiceTest, UnknownEventNeverSounds) {
  EXPECT_FALSE(sounds().sound_path("click").has_value());
  EXPECT_FALSE(sounds().play("click"));
  EXPECT_FALSE(sounds().preview("click"));
}

TEST_F(SoundServiceTest, SoundPathPrefersOwnFileThenKnownPresetThenStandard) {
  struct Case {
    const char* name;
    Json preferences;
    QString expected;
  };
  // Never written to disk: sound_path() only decides which path counts, and the missing file shows
  // up when it is played.
  const QString own = q(root() / "mine" / "gone.wav");
  const Case cases[] = {
      {"standard", Json::object(), sound("success.wav")},
      {"preset_normalised",
       {{"sound_presets", {{"success", "  Ocean "}}}},
       sound("presets/ocean/success.wav")},
      {"aurora", {{"sound_presets", {{"success", "aurora"}}}}, sound("presets/aurora/success.wav")},
      {"unknown_preset", {{"sound_presets", {{"success", "forest"}}}}, sound("success.wav")},
      {"own_file_beats_preset",
       {{"sound_files", {{"success", own.toStdString()}}},
        {"sound_presets", {{"success", "ocean"}}}},
       own},
      {"empty_own_file_counts_as_none",
       {{"sound_files", {{"success", ""}}}, {"sound_presets", {{"success", "aurora"}}}},
       sound("presets/aurora/success.wav")},
      {"other_events_entries_ignored",
       {{"sound_presets", {{"error", "ocean"}}}},
       sound("success.wav")},
  };
  for (const Case& c : cases) {
    // Each case starts without preferences, so an own file stored by one case cannot win over the
    // preset of the next.
    remove_preferences();
    preferences(c.preferences);
    EXPECT_EQ(sounds().sound_path("success"), c.expected) << c.name;
  }
}

TEST_F(SoundServiceTest, MissingOwnOrPresetFileIsSilentWithoutFallback) {
  preferences({{"sound_files", {{"error", q(root() / "deleted.wav").toStdString()}}}});
  EXPECT_FALSE(sounds().play("error"));
  EXPECT_FALSE(sounds().preview("error"));

  fs::remove(resources() / "sounds" / "presets" / "ocean" / "warning.wav");
  preferences({{"sound_presets", {{"warning", "ocean"}}}});
  EXPECT_FALSE(sounds().play("warning"));
  // The standard file is there, so the silence comes from the missing preset file and not from a
  // lack of sounds.
  EXPECT_TRUE(fs::exists(resources() / "sounds" / "warning.wav"));
}

// 250 is cut to 100 percent and -5 raised to 0, 33.9 loses its fraction and gives 0.33, and the
// text "70" is read as a number. "laut" and null give the default of 55 percent, whereas a stored
// 0 is a real choice and stays 0.
TEST_F(SoundServiceTest, VolumeIsAWholePercentClampedToFull) {
  struct Case {
    Json stored;
    double volume;
  };
  for (const Case& c :
       {Case{250, 1.0}, Case{-5, 0.0}, Case{55, 0.55}, Case{0, 0.0}, Case{100, 1.0},
        Case{33.9, 0.33}, Case{"70", 0.70}, Case{"laut", 0.55}, Case{nullptr, 0.55}}) {
    EXPECT_DOUBLE_EQ(SoundService::volume({{"sound_volume", c.stored}}), c.volume) << c.stored;
  }
  // Nothing is stored in this test, so this is the default for a missing key.
  EXPECT_DOUBLE_EQ(SoundService::volume(link::UserPreferences::all()), 0.55);
}

TEST_F(SoundServiceTest, CachedEffectKeepsItsFileUntilInvalidated) {
  ASSERT_TRUE(sounds().play("success"));
  const QSoundEffect* effect = sounds().cached_effect("success");
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->source(), QUrl::fromLocalFile(sound("success.wav")));
  // One loop means that the sound is heard once for each start.
  EXPECT_EQ(effect->loopCount(), 1);

  // Changed elsewhere: the cached effect still plays the old file.
  preferences({{"sound_presets", {{"success", "aurora"}}}});
  ASSERT_TRUE(sounds().play("success"));
  EXPECT_EQ(sounds().cached_effect("success")->source(), QUrl::fromLocalFile(sound("success.wav")));

  sounds().invalidate("success");
  EXPECT_EQ(sounds().cached_effect("success"), nullptr);
  ASSERT_TRUE(sounds().play("success"));
  EXPECT_EQ(sounds().cached_effect("success")->source(),
            QUrl::fromLocalFile(sound("presets/aurora/success.wav")));

  // Two events are cached at this point, so the call without a name is shown to drop both and not
  // just the last one.
  ASSERT_TRUE(sounds().play("error"));
  sounds().invalidate();
  EXPECT_EQ(sounds().cached_effect("success"), nullptr);
  EXPECT_EQ(sounds().cached_effect("error"), nullptr);
}

TEST_F(SoundServiceTest, SilencedPlayCreatesNoEffect) {
  preferences({{"sound_enabled", false}});
  EXPECT_FALSE(sounds().play("login"));
  // The switches are asked before an effect is made, so a silenced event loads no file.
  EXPECT_EQ(sounds().cached_effect("login"), nullptr);
}

// Without an audio device an effect may report playing for ever; play must still return at once,
// also when the same effect is started again while it "plays".
TEST_F(SoundServiceTest, PlayingNeverWaits) {
  QElapsedTimer clock;
  clock.start();
  // The first round creates the effects; the second and third start the same ones again.
  for (int round = 0; round < 3; ++round) {
    for (const auto& event : services::SOUNDS()) EXPECT_TRUE(sounds().play(event.name));
  }
  // The limit covers all rounds together, including the loading in the first.
  EXPECT_LT(clock.elapsed(), 2000);
}

}  // namespace
}  // namespace kd::studio::test
