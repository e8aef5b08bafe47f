/*
 * Stores one JSON envelope per owner and namespace and hands it back only to the same pair. save()
 * wraps the payload and replaces the file atomically, load() reads it and checks the owner and
 * namespace written inside, and clear_user() finds an owner's files by the hash at the end of
 * their names. The three therefore depend on one naming scheme, the one in file_name(). A single
 * lock for the process covers their file work.
 */
#include "link/offline_cache.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <mutex>
#include <system_error>

#include "core/system/paths.hpp"
#include "kit/clock.hpp"
#include "kit/crypto.hpp"
#include "kit/file_modes.hpp"
#include "kit/fs.hpp"
#include "link/user_preferences.hpp"

namespace kd::link {

namespace fs = std::filesystem;
using kit::Json;

namespace {

std::recursive_mutex& cache_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Letters and numbers of any script, "-" and "_", at most 60 characters; "default" when empty.
std::string filtered_namespace(std::string_view name_space) {
  // Filtering can make two namespaces equal: "a/b" and "ab" both become "ab" and share a file.
  // That is why load() compares the full namespace kept in the envelope.
  std::string out;
  std::size_t kept = 0;
  std::int32_t pos = 0;
  const auto length = static_cast<std::int32_t>(name_space.size());
  while (pos < length && kept < 60) {
    const std::int32_t start = pos;
    UChar32 cp = 0;
    U8_NEXT(name_space.data(), pos, length, cp);
    // U8_NEXT has already moved pos past the broken bytes, so the loop still advances.
    if (cp < 0) continue;  // broken UTF-8 keeps nothing
    const bool keep =
        cp == '-' || cp == '_' || (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    if (keep) {
      out.append(name_space.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(pos - start)));
      // Counts characters, not bytes: sixty times "ä" are kept whole and take 120 bytes.
      ++kept;
    }
  }
  return out.empty() ? "default" : out;
}

// Twenty hex digits keep the name short and the owner's id out of it. load() still compares the
// full owner.
std::string owner_hash(std::string_view owner) { return kit::sha256_hex(owner).substr(0, 20); }

}  // namespace

std::string OfflineCache::current_owner() { return UserPreferences::user_key(); }

std::string OfflineCache::file_name(std::string_view name_space, std::string_view owner) {
  return filtered_namespace(name_space) + "-" + owner_hash(owner) + ".json";
}

fs::path OfflineCache::root() {
  const fs::path folder = core::KDPaths::cache() / "offline";
  kit::create_private_directories(folder);
  return folder;
}

OfflineEnvelope OfflineCache::save(std::string_view name_space, const Json& payload,
                                   std::optional<std::string> confirmed_at,
                                   std::optional<std::string> user_id) {
  const std::string owner = user_id ? *user_id : current_owner();
  Json envelope = Json::object();
  envelope["version"] = 1;
  envelope["owner"] = owner;
  envelope["namespace"] = std::string(name_space);
  envelope["confirmed_at"] = confirmed_at ? *confirmed_at : kit::now_iso();
  // load() turns away a payload that is no object, so null is stored as the empty object and can
  // be read back.
  envelope["payload"] = payload.is_null() ? Json::object() : payload;

  std::lock_guard lock(cache_mutex());
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  options.mode = 0600;  // created owner-only, never readable by others even for a moment
  kit::atomic_write(root() / file_name(name_space, owner), kit::dump_pretty(envelope, 2, true),
                    options);
  return envelope;
}

std::optional<OfflineEnvelope> OfflineCache::load(std::string_view name_space,
                                                  std::optional<std::string> user_id) {
  try {
    const std::string owner = user_id ? *user_id : current_owner();
    std::lock_guard lock(cache_mutex());
    const std::optional<std::string> text =
        kit::read_text_file(root() / file_name(name_space, owner));
    if (!text) return std::nullopt;
    std::optional<Json> envelope = kit::parse_json(*text);
    if (!envelope || !envelope->is_object()) return std::nullopt;
    const auto owner_it = envelope->find("owner");
    const auto namespace_it = envelope->find("namespace");
    const auto payload_it = envelope->find("payload");
    if (owner_it == envelope->end() || *owner_it != owner) return std::nullopt;
    if (namespace_it == envelope->end() || *namespace_it != std::string(name_space)) {
      return std::nullopt;
    }
    if (payload_it == envelope->end() || !payload_it->is_object()) return std::nullopt;
    return envelope;
  } catch (const std::exception&) {
    return std::nullopt;  // an unusable snapshot is no snapshot
  }
}

void OfflineCache::clear_user(std::optional<std::string> user_id) {
  const std::string owner = user_id ? *user_id : current_owner();
  const std::string suffix = "-" + owner_hash(owner) + ".json";
  std::lock_guard lock(cache_mutex());
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields the end iterator, and nothing is deleted.
  for (const auto& entry : fs::directory_iterator(root(), ec)) {
    const std::string name = entry.path().filename().string();
    // The length test comes first because the subtraction below would wrap around for a name
    // shorter than the 26 characters of the suffix.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::error_code ignored;  // a file that vanished meanwhile is no error
      fs::remove(entry.path(), ignored);
    }
  }
}

}  // namespace kd::link
