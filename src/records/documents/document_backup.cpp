// Backup and restore of the whole store folder.
//
// Copies never follow symbolic links: a link inside the store (or inside a backup handed to
// restore) could otherwise pull files from anywhere on the server into a backup, or a linked
// folder could make the copy endless. Links and other special files are left out.

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "kit/file_copy.hpp"
#include "records/documents/document_store.hpp"
#include "records/documents/document_support.hpp"

namespace kd::records::documents {

namespace fs = std::filesystem;
using kit::Json;
using namespace detail;

namespace {

constexpr std::string_view kEmptyIndex = "{\"version\": 1, \"documents\": {}}\n";
constexpr std::string_view kNoIndex = "Die Dokumentensicherung enthält keinen Index.";
constexpr std::string_view kBackupDamaged = "Die Dokumentensicherung ist beschädigt.";

fs::path resolved(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

// Whether `inner` is `outer` or lies somewhere below it, after resolving links and "..".
bool is_within(const fs::path& inner, const fs::path& outer) {
  const fs::path a = resolved(inner);
  const fs::path b = resolved(outer);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// The path with a suffix on its last name: "/x/docs" -> "/x/docs.restore".
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path base = path.lexically_normal();
  if (!base.has_filename()) base = base.parent_path();
  return fs::path(base.native() + std::string(suffix));
}

void remove_tree_quietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void copy_folder_contents(kit::FileSystem& file_system, const fs::path& from, const fs::path& to) {
  file_system.create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::file_status status = entry.symlink_status();
    const fs::path target = to / entry.path().filename();
    if (fs::is_directory(status)) {
      copy_folder_contents(file_system, entry.path(), target);
    } else if (fs::is_regular_file(status)) {
      kit::copy_file(file_system, entry.path(), target);
    }
  }
  // Last, so that filling the folder does not change its times again. Modes are not copied: the
  // folders are the store's own (owner-only), as its new ones are, whatever the source had.
  struct stat info {};
  if (::lstat(from.c_str(), &info) == 0) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    (void)::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// Copies the tree under `from` to the new folder `to`, with file times; folders and files get the
// store's owner-only modes.
void copy_tree(kit::FileSystem& file_system, const fs::path& from, const fs::path& to) {
  if (is_within(to, from)) {
    throw kit::ValueError("Ein Ordner kann nicht in sich selbst kopiert werden.");
  }
  copy_folder_contents(file_system, from, to);
}

}  // namespace

fs::path DocumentStore::backup_to(const fs::path& destination) {
  const std::lock_guard lock(mutex_);
  // Removing the destination first would otherwise delete the store itself, and copying the root
  // into a folder below it would never end.
  if (is_within(destination, root_) || is_within(root_, destination)) {
    throw kit::ValueError(
        "Das Sicherungsziel muss außerhalb des Dokumentenordners liegen und darf ihn nicht "
        "enthalten.");
  }
  if (fs::symlink_status(destination).type() != fs::file_type::not_found) {
    fs::remove_all(destination);
  }
  try {
    if (fs::is_directory(root_)) {
      copy_tree(fs_, root_, destination);
    } else {
      fs_.create_directories(destination);
      kit::atomic_write(fs_, destination / "index.json", kEmptyIndex);
    }
  } catch (...) {
    // A half-written backup must not be mistaken for a good one later.
    remove_tree_quietly(destination);
    throw;
  }
  return destination;
}

void DocumentStore::restore_from(const fs::path& source) {
  // Refuses an index this store would refuse to read: restored, it would fail every later call.
  const auto check_index = [this](const fs::path& folder) {
    const fs::path index = folder / "index.json";
    // The copy leaves links out, so a linked index would restore as an empty store.
    if (!fs::is_regular_file(fs::symlink_status(index))) {
      throw kit::ValueError(std::string(kNoIndex));
    }
    index_records(parse_stored(kit::read_text_file_or_throw(fs_, index), kBackupDamaged),
                  kBackupDamaged);
  };
  check_index(source);

  const std::lock_guard lock(mutex_);
  const fs::path staging = with_suffix(root_, ".restore");
  const fs::path rollback = with_suffix(root_, ".rollback");
  remove_tree_quietly(staging);
  if (fs::symlink_status(staging).type() != fs::file_type::not_found) {
    // Leftovers would be mixed into the restored store.
    throw fs::filesystem_error("Der Wiederherstellungsordner konnte nicht geleert werden", staging,
                               std::make_error_code(std::errc::directory_not_empty));
  }

  try {
    copy_tree(fs_, source, staging);
    // What goes live is the copy, which the source may no longer match: it is checked again, and
    // nothing of the live store or an earlier rollback is touched before it passes.
    check_index(staging);
  } catch (...) {
    remove_tree_quietly(staging);
    throw;
  }
  remove_tree_quietly(rollback);
  const bool had_root = fs::symlink_status(root_).type() != fs::file_type::not_found;
  if (had_root) {
    try {
      fs_.rename(root_, rollback);
    } catch (...) {
      remove_tree_quietly(staging);
      throw;
    }
  }
  try {
    fs_.rename(staging, root_);
  } catch (...) {
    if (had_root && !fs_.exists(root_) && fs_.exists(rollback)) {
      try {
        fs_.rename(rollback, root_);
      } catch (...) {
        // The old store stays complete in the rollback folder; the first failure is the one to
        // report.
      }
    }
    remove_tree_quietly(staging);
    throw;
  }
  try {
    fs_.fsync_directory(with_suffix(root_, "").parent_path());
  } catch (...) {
    // The renames are done; a folder that cannot be synced does not undo them.
  }
  remove_tree_quietly(rollback);
}

}  // namespace kd::records::documents
