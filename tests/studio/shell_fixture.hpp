#pragma once

// Fixtures of the design-system tests: a signed-out studio with fresh preferences, and optionally
// a folder of program files of the test's own (themes, icons, sounds, assets).

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QSoundEffect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/session/session_manager.hpp"
#include "kit/json.hpp"
#include "link/user_preferences.hpp"
#include "studio/services/program_files.hpp"
#include "studio/services/sound_service.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {

namespace fs = std::filesystem;

inline QString q(const fs::path& path) { return services::to_qstring(path); }

// Nobody signed in, so the preferences are the shared local default's; they start empty.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SessionManager::logout();
    remove_preferences();
    services::SoundService::instance().invalidate();
  }

  void TearDown() override {
    await_loaded_sounds();
    services::SoundService::instance().invalidate();
    remove_preferences();
  }

  // Qt loads a sound on a thread of its own and loses a sound still loading when the program ends
  // (LeakSanitizer reports it), so a test lets what it played finish loading. Without an audio
  // device Qt now and then never reports a loaded sound at all: that one is waited for no longer.
  static void await_loaded_sounds() {
    const auto loaded = [] {
      for (const auto& event : services::SOUNDS()) {
        const QSoundEffect* effect = services::SoundService::instance().cached_effect(event.name);
        if (effect != nullptr && effect->status() == QSoundEffect::Loading) return false;
      }
      return true;
    };
    const auto pump = [] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    (void)kd::test::eventually(loaded, pump, std::chrono::seconds(3), "the sounds loaded");
  }

  static void remove_preferences() {
    std::error_code ignored;
    fs::remove(link::UserPreferences::path(), ignored);
  }

  static void preferences(const kit::Json& values) { link::UserPreferences::update(values); }

  static kit::Json preference(const char* key) { return link::UserPreferences::get(key); }
};

// As ShellTest, with the program files read from a temporary folder.
class ProgramFilesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    override_.emplace(dir_.path());
  }

  void TearDown() override {
    override_.reset();
    ShellTest::TearDown();
  }

  fs::path root() const { return dir_.path(); }
  fs::path resources() const { return dir_.path() / "resources"; }

  // Writes a file below resources(), creating its folders.
  fs::path write_resource(const fs::path& relative, const std::string& content) {
    const fs::path file = resources() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  // A valid, very short mono WAV file.
  fs::path write_wav(const fs::path& relative) { return write_resource(relative, wav_bytes()); }

  static std::string wav_bytes() {
    const std::uint32_t samples = 220;
    std::string data(samples * 2, '\0');
    auto u32 = [](std::uint32_t v) {
      return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    };
    auto u16 = [](std::uint16_t v) {
      return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    };
    return "RIFF" + u32(36 + samples * 2) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
           u32(22050) + u32(44100) + u16(2) + u16(16) + "data" + u32(samples * 2) + data;
  }

  // Every standard and preset sound of the events table.
  void write_all_sounds() {
    for (const auto& event : services::SOUNDS()) {
      const std::string file = event.file.toStdString();
      write_wav(fs::path("sounds") / file);
      write_wav(fs::path("sounds") / "presets" / "ocean" / file);
      write_wav(fs::path("sounds") / "presets" / "aurora" / file);
    }
  }

 private:
  kd::test::TempDir dir_;
  std::optional<services::ProgramFiles::ScopedOverride> override_;
};

// Processes Qt's events until `ready` holds; a test failure naming `what` when it does not within
// `timeout`. Use it as ASSERT_TRUE(eventually(...)).
template <class Ready>
::testing::AssertionResult eventually(Ready&& ready,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                      std::string_view what = "the awaited state") {
  return kd::test::eventually(
      ready,
      [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      timeout, what);
}

// How long `action` takes: closing an owner of workers must not wait for their requests.
template <class Action>
std::chrono::milliseconds duration_of(Action&& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The colour at a point of what the widget paints.
inline QColor pixel(QWidget& widget, const QPoint& point) {
  return widget.grab().toImage().pixelColor(point);
}

}  // namespace kd::studio::test
