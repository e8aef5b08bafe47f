#pragma once

// Files with member data and secrets belong to their owner alone. Every program narrows its
// umask first thing, and the folders and files that must be private whatever the umask (the
// per-user and control folders, the local database) are given their modes explicitly.

#include <sys/types.h>

#include <filesystem>

namespace kd::kit {

// Sets the process's umask to 077, so every file and folder it creates from then on is
// owner-only. Called at the start of every program's main, before anything is written. Returns
// the mask it replaced.
mode_t use_owner_only_file_modes() noexcept;

// Creates `dir` with its missing parents, each new folder owner-only (0700) whatever the umask;
// folders that exist keep their mode. Throws std::filesystem::filesystem_error.
void create_private_directories(const std::filesystem::path& dir);

// Takes every permission for group and others from an existing file or folder; a missing one is
// no error. Throws std::filesystem::filesystem_error when the mode cannot be read or changed.
void restrict_to_owner(const std::filesystem::path& path);

// Makes `folder` (its parent must exist) a folder of the user's own for their files (downloads,
// received attachments): created 0700 when missing, set to 0700 when not. What is checked is
// what is used: the folder is opened without following a link, so a symbolic link or another
// user's folder in its place is refused with PermissionError; std::filesystem::filesystem_error
// when it cannot be created, checked or restricted, or something that is no folder is there.
void ensure_private_folder(const std::filesystem::path& folder);

}  // namespace kd::kit
