#pragma once

// The release and distribution records of the association's software in release-center.json:
// component versions, planned rollouts and rollbacks, installer packages with checksums, reporting
// devices, role acceptances, reviews, blockers, warning decisions and the configuration of the
// Discord download commands, with the public catalogue and the release gate built from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::release_center {

inline constexpr std::array<std::string_view, 3> CHANNELS = {"pilot", "stable", "preview"};
inline constexpr std::array<std::string_view, 4> PACKAGE_STATES = {"draft", "released", "verified",
                                                                   "withdrawn"};
inline constexpr std::array<std::string_view, 5> DEVICE_STATES = {"failed", "current", "offline",
                                                                  "updating", "update_available"};
inline constexpr std::array<std::string_view, 7> REQUIRED_ROLES = {
    "admin", "board", "press", "member", "moderator", "secretary", "treasurer"};
inline constexpr std::array<std::string_view, 5> REQUIRED_REVIEWS = {"load", "restore", "security",
                                                                     "migration", "accessibility"};
inline constexpr std::array<std::string_view, 5> REQUIRED_HANDBOOKS = {
    "NOTFALL.md", "DATENSCHUTZ.md", "ADMINISTRATION.md", "BACKUP-RESTORE.md",
    "UPDATES-ROLLBACK.md"};

inline constexpr std::size_t kMaxDistributionEvents = 500;
inline constexpr std::size_t kMaxConfiguredPrograms = 50;
inline constexpr std::size_t kMaxDiscordIds = 100;

// The installer's release manifest in the source folder's "releases".
inline constexpr std::string_view INSTALLER_MANIFEST = "KavoDrellStudioSetup.manifest.json";

// Used when neither the environment nor the stored configuration names an address.
inline constexpr std::string_view DEFAULT_DOWNLOADS_URL = "https://downloads.kavodrell.de";
inline constexpr std::string_view DEFAULT_MOBILE_URL = "https://core.kavodrell.de/mobile/";

// The distribution configuration as the empty document holds it, its addresses from
// KAVODRELL_DOWNLOADS_PUBLIC_URL and KAVODRELL_MOBILE_PUBLIC_URL where these are set.
kit::Json default_distribution_config();

// The defaults with every member of `saved` laid over them; the two embeds are merged field by
// field.
kit::Json merge_distribution_config(const kit::Json& saved);

// Discord ids from a text (split at commas and semicolons) or a list: trimmed, decimal digits
// only, repeats dropped, first-seen order kept, at most 100.
kit::Json normalize_discord_ids(const kit::Json& value);

// "#" and six lower-case hex digits, else `fallback`.
std::string normalize_color(const kit::Json& value, std::string_view fallback);

// The first entry of the manifest's `artifacts` whose name ends in ".exe" (any case), or an empty
// object.
kit::Json installer_artifact(const kit::Json& manifest);

class ReleaseCenterStore final {
 public:
  ReleaseCenterStore(std::filesystem::path folder, std::filesystem::path source_folder,
                     const kit::Clock& clock = kit::system_clock(),
                     kit::FileSystem& file_system = kit::real_file_system());

  std::filesystem::path path() const { return folder_ / "release-center.json"; }

  static kit::Json empty();

  kit::Json register_component(std::string_view name, std::string_view version,
                               std::string_view channel, std::string_view actor);
  kit::Json create_rollout(std::string_view version, std::string_view channel,
                           const kit::Json& compatibility, std::string_view actor);
  kit::Json record_rollback(std::string_view rollout_id, bool succeeded, std::string_view evidence,
                            std::string_view actor);
  kit::Json decide_acceptance(std::string_view role, bool accepted, std::string_view note,
                              std::string_view actor);
  kit::Json record_review(std::string_view kind, bool passed, std::string_view evidence,
                          std::string_view actor);
  // A new blocker when `blocker_id` is empty, else the one with that id is replaced.
  kit::Json save_blocker(std::string_view title, bool resolved, std::string_view note,
                         std::string_view actor, std::string_view blocker_id = {});
  kit::Json decide_warning(std::string_view key, std::string_view decision, std::string_view actor);

  kit::Json register_package(const kit::Json& package, std::string_view actor);
  kit::Json publish_package(std::string_view package_id, std::string_view actor);
  kit::Json report_device(const kit::Json& report, std::string_view actor);
  kit::Json create_distribution_rollout(std::string_view package_id, std::int64_t wave_percent,
                                        std::string_view actor);
  // Registers and publishes the build's own installer once per version and checksum; null when the
  // manifest has no version or no full checksum.
  kit::Json sync_official_installer(const kit::Json& manifest,
                                    std::string_view actor = "system:release");

  kit::Json distribution_summary(const std::optional<kit::Json>& document = std::nullopt);
  kit::Json diagnostics(std::string_view application_version, const kit::Json& reliability_gate,
                        const kit::Json& security_gate);
  kit::Json handbooks();
  kit::Json installer_contract();

  // The stored configuration over fresh defaults, id lists normalised, at most 50 programs.
  kit::Json distribution_config();
  kit::Json save_distribution_config(const kit::Json& change, std::string_view actor);
  // What the bot's download commands show; `manifest` is the installer's release manifest.
  kit::Json public_catalog(const kit::Json& manifest = nullptr, bool installer_available = false);
  // Nine checks; of the two gates only `ready` counts.
  kit::Json gate_status(const std::optional<kit::Json>& document, const kit::Json& reliability_gate,
                        const kit::Json& security_gate);
  kit::Json workspace(std::string_view application_version, const kit::Json& reliability_gate,
                      const kit::Json& security_gate);

 private:
  kit::Json load_locked();
  void save_locked(const kit::Json& document);
  // Puts `record` under `key` in the collection `name` and saves the document, under the lock.
  void store_record(const char* name, const std::string& key, const kit::Json& record);
  kit::Json register_package_locked(const kit::Json& package, std::string_view actor);
  kit::Json publish_package_locked(std::string_view package_id, std::string_view actor);
  void append_event(kit::Json& document, kit::Json event) const;
  kit::Json summary_of(const kit::Json& document) const;
  // `handbook_list` and `installer`: what handbooks() and installer_contract() give for this call.
  kit::Json gate_of(const kit::Json& document, const kit::Json& reliability_gate,
                    const kit::Json& security_gate, const kit::Json& handbook_list,
                    const kit::Json& installer);

  std::filesystem::path folder_;
  std::filesystem::path source_folder_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  std::recursive_mutex mutex_;
};

}  // namespace kd::records::release_center
