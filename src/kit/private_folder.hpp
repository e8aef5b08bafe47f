#pragma once

// Folders that hold a user's own files (downloads, received attachments): created 0700 when
// missing, set to 0700 when not. What is checked is what is used: the folder is opened without
// following a link, so a link planted in its place, or another user's folder, is refused.

#include <filesystem>

namespace kd::kit {

// Makes `folder` (its parent must exist) the user's own. Throws PermissionError for a symbolic
// link, something that is no folder, or another user's folder in its place, and
// std::filesystem::filesystem_error when it cannot be created, checked or restricted.
void ensure_private_folder(const std::filesystem::path& folder);

}  // namespace kd::kit
