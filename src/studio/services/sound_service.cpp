/*
 * Maps an event name to a sound file and plays it through one cached QSoundEffect per event. play
 * looks the event up, reads the preferences once, asks category_allowed, lets path_for pick the
 * file and has is_whole_wav check it before a new effect is made. The effects are children of the
 * application object and are held here by weak pointers. A cached effect keeps the file it was
 * made with, so after a changed choice of file invalidate must run before the next play.
 */
#include "studio/services/sound_service.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "link/user_preferences.hpp"
#include "studio/services/program_files.hpp"

namespace kd::studio::services {

using kit::Json;

using kit::truthy;

namespace {

constexpr int kDefaultVolume = 55;

// Gives null for a missing key and for a value that is no object, so calls can be nested without
// checking each level.
Json member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Reads loosely typed numbers: true gives 1, 55.9 gives 55 and the text " 70 " gives 70, while
// "70.5", null and lists give nothing.
std::optional<long long> whole_number(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    // The clamp comes before the cast, because converting a double outside the range of long long
    // is undefined.
    return static_cast<long long>(std::clamp(std::trunc(number), -1e15, 1e15));
  }
  if (value.is_string()) {
    bool ok = false;
    const long long number =
        QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return number;
  }
  return std::nullopt;
}

QString text_of(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Builds the value from the highest byte down: 10 01 00 00 in hex gives 0x0110, or 272. The cast
// to unsigned char keeps bytes from 0x80 up from being sign-extended over the others. The caller
// must ensure that four bytes follow `at`.
std::uint32_t little_u32(const QByteArray& bytes, int at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t little_u16(const QByteArray& bytes, int at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Beyond this many chunks before the samples a file is not taken for a sound.
constexpr int kMaximumChunks = 256;

// Own file (whether or not it exists), else a known preset's sound, else the standard sound.
QString path_for(const SoundEvent& event, const Json& preferences) {
  const std::string key = event.name.toStdString();
  const QString own = text_of(member(member(preferences, "sound_files"), key.c_str()));
  if (!own.isEmpty()) return own;

  const auto sounds = ProgramFiles::resources() / "sounds";
  const QString preset =
      normalized_preset_key(text_of(member(member(preferences, "sound_presets"), key.c_str())));
  // An empty key is the standard set, which has no folder under presets, and an unknown key ends
  // up there too. For "success", a stored " Ocean " leads to sounds/presets/ocean/success.wav and
  // an unlisted "forest" to sounds/success.wav.
  if (!preset.isEmpty()) {
    for (const auto& entry : SOUND_PRESETS()) {
      if (entry.key == preset) {
        return to_qstring(sounds / "presets" / preset.toStdString() / event.file.toStdString());
      }
    }
  }
  return to_qstring(sounds / event.file.toStdString());
}

}  // namespace

const std::vector<SoundEvent>& SOUNDS() {
  // Static and constant, so the pointers that find_sound_event returns into it stay valid.
  static const std::vector<SoundEvent> events = {
      {"startup", "system", "startup.wav", "Studio-Start"},
      {"login", "system", "login.wav", "Anmeldung"},
      {"unlock", "system", "unlock.wav", "Entsperren"},
      {"success", "notifications", "success.wav", "Erfolgreich gespeichert"},
      {"warning", "notifications", "warning.wav", "Warnhinweis"},
      {"error", "notifications", "error.wav", "Fehlermeldung"},
      {"bot_start", "bot", "bot-start.wav", "Bot gestartet"},
      {"bot_stop", "bot", "bot-stop.wav", "Bot gestoppt"},
  };
  return events;
}

const std::vector<SoundPreset>& SOUND_PRESETS() {
  // The standard set must stay first: preset_label falls back to the front entry for unknown keys.
  static const std::vector<SoundPreset> presets = {
      {"", "KavoDrell Standard"},
      {"ocean", "Ocean"},
      {"aurora", "Aurora"},
  };
  return presets;
}

const SoundEvent* find_sound_event(const QString& name) {
  for (const auto& event : SOUNDS()) {
    if (event.name == name) return &event;
  }
  return nullptr;
}

QString normalized_preset_key(const QString& key) { return key.trimmed().toLower(); }

QString preset_label(const QString& key) {
  const QString normalized = normalized_preset_key(key);
  for (const auto& preset : SOUND_PRESETS()) {
    if (preset.key == normalized) return preset.label;
  }
  return SOUND_PRESETS().front().label;
}

SoundService& SoundService::instance() {
  static SoundService service;
  return service;
}

// The two general switches go through truthy even when absent, as null. A category key that is
// absent allows the sound, so only a stored value such as sound_bot = false turns a category off.
bool SoundService::category_allowed(const Json& preferences, const QString& category) {
  if (!truthy(member(preferences, "sound_enabled"))) return false;
  if (truthy(member(preferences, "quiet_mode"))) return false;
  const std::string key = "sound_" + category.toStdString();
  if (!preferences.is_object() || !preferences.contains(key)) return true;
  return truthy(preferences.at(key));
}

// A stored 140 gives 1.0, -5 gives 0.0, "70" gives 0.7 and a missing value 0.55.
double SoundService::volume(const Json& preferences) {
  // A value that is no number at all plays at the default volume instead of failing the call.
  const long long percent =
      whole_number(member(preferences, "sound_volume")).value_or(kDefaultVolume);
  return static_cast<double>(std::clamp(percent, 0LL, 100LL)) / 100.0;
}

// Names the file even when sounds are off, and does not check that it exists.
std::optional<QString> SoundService::sound_path(const QString& event_name) const {
  const SoundEvent* event = find_sound_event(event_name);
  if (event == nullptr) return std::nullopt;
  return path_for(*event, link::UserPreferences::all());
}

// Walks the chunk list from byte 12, remembering the frame size from "fmt " until "data" decides
// the result. Other chunks are skipped by their length. With a 16-byte "fmt " chunk at offset 12,
// the body starts at 20 and the next header is read at 36.
bool SoundService::is_whole_wav(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  const QByteArray head = file.read(12);
  if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;

  qint64 offset = 12;
  int block_align = 0;
  for (int chunk = 0; chunk < kMaximumChunks; ++chunk) {
    if (offset + 8 > size || !file.seek(offset)) return false;
    const QByteArray header = file.read(8);
    if (header.size() != 8) return false;
    const QByteArray id = header.left(4);
    // The 32-bit length is widened to 64 bits, so the sums with the offset below cannot wrap
    // around and pass the size check.
    const qint64 length = little_u32(header, 4);
    const qint64 body = offset + 8;
    if (body + length > size) return false;
    if (id == "fmt ") {
      // A longer format chunk is fine: the first 16 bytes hold what is checked here, and the seek
      // at the next round passes over the rest.
      if (length < 16) return false;
      const QByteArray format = file.read(16);
      if (format.size() != 16) return false;
      const std::uint16_t tag = little_u16(format, 0);
      const std::uint16_t channels = little_u16(format, 2);
      const std::uint32_t rate = little_u32(format, 4);
      const std::uint16_t align = little_u16(format, 12);
      const std::uint16_t bits = little_u16(format, 14);
      // PCM, IEEE float and the extensible form, as Qt's decoder reads them.
      const bool known_tag = tag == 1 || tag == 3 || tag == 0xFFFE;
      const bool known_bits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
      // The frame size must match the other fields: stereo at 16 bits needs 2 * (16 / 8) = 4
      // bytes. As channels and bits are not zero here, an accepted format leaves block_align above
      // zero, which the "data" branch takes as proof that a format came first.
      if (!known_tag || !known_bits || channels == 0 || rate == 0 ||
          align != channels * (bits / 8)) {
        return false;
      }
      block_align = align;
    } else if (id == "data") {
      // The samples need their format first, and a sound at least one frame.
      return block_align > 0 && length >= block_align;
    }
    // Chunks are padded to an even length.
    offset = body + length + (length % 2);
  }
  return false;
}

// Works from a single reading of the preferences, so the switches, path and volume belong
// together. `force` skips only the switches; the event, the application and the file are still
// required.
bool SoundService::play(const QString& event_name, bool force) {
  try {
    const SoundEvent* event = find_sound_event(event_name);
    QCoreApplication* app = QCoreApplication::instance();
    if (event == nullptr || app == nullptr) return false;

    const Json preferences = link::UserPreferences::all();
    if (!force && !category_allowed(preferences, event->category)) return false;

    const QString path = path_for(*event, preferences);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;

    // An event not played yet and an effect destroyed elsewhere both give null here, and both lead
    // to a new effect.
    QSoundEffect* effect = effects_.value(event_name).data();
    if (effect == nullptr) {
      // Checked once per effect: a cached one holds its samples already.
      if (!is_whole_wav(path)) return false;
      effect = new QSoundEffect(app);
      effect->setSource(QUrl::fromLocalFile(path));
      effect->setLoopCount(1);
      effects_.insert(event_name, effect);
    }
    // Set at each play, so a changed volume reaches cached effects without invalidate.
    effect->setVolume(static_cast<float>(volume(preferences)));
    // play() only queues the sound; without an audio device the effect may report playing for
    // ever, so nothing here looks at its state afterwards.
    effect->play();
    return true;
  } catch (const std::exception&) {
    // A failure while reading preferences or files costs the sound, not the action that asked for
    // it.
    return false;
  }
}

bool SoundService::preview(const QString& event) { return play(event, true); }

void SoundService::invalidate(const std::optional<QString>& event) {
  // deleteLater leaves the deletion to the event loop. The hash entry goes at once, so a play
  // right after this creates a new effect while the old one still awaits deletion.
  auto drop = [](QPointer<QSoundEffect>& effect) {
    if (effect) {
      effect->stop();
      effect->deleteLater();
    }
  };
  if (!event) {
    for (auto& effect : effects_) drop(effect);
    effects_.clear();
    return;
  }
  if (const auto it = effects_.find(*event); it != effects_.end()) {
    drop(*it);
    effects_.erase(it);
  }
}

// Looks up without adding an entry; an effect that has been destroyed also gives null.
const QSoundEffect* SoundService::cached_effect(const QString& event) const {
  const auto it = effects_.constFind(event);
  return it == effects_.constEnd() ? nullptr : it->data();
}

}  // namespace kd::studio::services
