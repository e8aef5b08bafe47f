#pragma once

// The studio's event sounds: which events exist, whether the current user's preferences let one
// sound, which file it uses (own file, preset or standard sound) and the player itself. Playing
// only starts the sound and returns: nothing here ever waits for playback.

#include <QHash>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"

class QSoundEffect;

namespace kd::studio::services {

struct SoundEvent {
  QString name;
  QString category;
  QString file;
  QString label;
};

struct SoundPreset {
  QString key;
  QString label;
};

// The eight events in the order the sound library lists them.
const std::vector<SoundEvent>& SOUNDS();
// The standard set (empty key) first, then "ocean" and "aurora".
const std::vector<SoundPreset>& SOUND_PRESETS();

const SoundEvent* find_sound_event(const QString& name);
// The label of a preset key, trimmed and in lower case; "KavoDrell Standard" for any other key.
QString preset_label(const QString& key);
// A stored preset key as playing reads it: trimmed and in lower case.
QString normalized_preset_key(const QString& key);

class SoundService final {
 public:
  // Why a chosen file is refused.
  static constexpr const char* NOT_A_WAV =
      "Die Datei ist keine vollständige WAV-Datei und kann nicht als Sound verwendet werden.";

  SoundService(const SoundService&) = delete;
  SoundService& operator=(const SoundService&) = delete;

  // The process-wide player, created on first use. GUI thread only.
  static SoundService& instance();

  // Starts the event's sound and returns true; false for every reason not to sound (switched off,
  // quiet mode, category off, unknown event, missing file, no application). Never blocks.
  bool play(const QString& event, bool force = false);
  // Plays with force, so it sounds even when sounds are off or quiet mode is on.
  bool preview(const QString& event = QStringLiteral("success"));
  // Forgets the cached effect of one event, or of all, so the next play takes the file anew.
  void invalidate(const std::optional<QString>& event = std::nullopt);

  // The file play would use; nothing for an unknown event.
  std::optional<QString> sound_path(const QString& event) const;

  // Whether the file holds a whole WAV: RIFF/WAVE, a "fmt " chunk of a sample format Qt plays,
  // then a "data" chunk of at least one frame that lies within the file. Qt's sample loader never
  // finishes on anything else, and deleting such an effect (a reset, another choice, the quit)
  // then waits for it for ever: only files that pass reach Qt. Reads the chunk headers only.
  static bool is_whole_wav(const QString& path);

  // The rules play reads from the preferences, each time anew.
  static bool category_allowed(const kit::Json& preferences, const QString& category);
  // sound_volume as a whole number, clamped to 0..100, as a fraction.
  static double volume(const kit::Json& preferences);

  // The cached effect of an event, or null.
  const QSoundEffect* cached_effect(const QString& event) const;

 private:
  SoundService() = default;

  // Owned by the application object, so none outlives it; a pointer that went null is re-created.
  QHash<QString, QPointer<QSoundEffect>> effects_;
};

}  // namespace kd::studio::services
