#pragma once

// Where things lie: the program folder, the read-only program files and the per-user folder that
// the studio and the bot share. Every call recomputes its answer from the environment.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kd::kit {
class FileSystem;
}

namespace kd::core {

class KDPaths final {
 public:
  using path = std::filesystem::path;

  static constexpr std::string_view APP_NAME = "KavoDrell Studio";

  KDPaths() = delete;

  // The user's home folder: HOME, else the account's home from the password database.
  static path home();

  // Base folders.
  static path program();
  static path bundle();
  static path appdata();

  // Folders below the per-user folder, created with their parents on every call.
  static path data();
  static path logs();
  static path avatars();
  static path cache();
  static path backups();
  static path exports();
  static path temp();
  static path database();

  // Read-only program files; never created.
  static path resources();
  static path assets();
  static path themes();
  static path migrations();
  static path version_file();
  static path encyclopedia_storage();

  // The writable per-user file `name` in data(); copied once from `legacy` while it is missing.
  // Each copy is written to a temporary sibling, flushed to disk and then moved into place only
  // if nothing has appeared there meanwhile, so neither a crash nor a second process can leave a
  // partial copy or replace a file that exists.
  static path user_file(const path& name, const std::optional<path>& legacy = std::nullopt);
  static path user_file(kit::FileSystem& file_system, const path& name,
                        const std::optional<path>& legacy = std::nullopt);

  // Copies every file of `legacy` that `target` lacks, never overwriting; returns `target`.
  static path migrate_directory(const path& legacy, const path& target);
  static path migrate_directory(kit::FileSystem& file_system, const path& legacy,
                                const path& target);

  // The writable encyclopedia folder, topped up from the program's own animal files.
  static path encyclopedia_assets();
};

}  // namespace kd::core
