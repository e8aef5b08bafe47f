#pragma once

// The control data root: the one folder under which the server-side stores keep their files.

#include <filesystem>

namespace kd::records::media {

// KAVODRELL_CONTROL_DATA when it is set and not empty; otherwise, on Windows, the folder "control"
// in the per-user folder "KavoDrell Studio"; elsewhere "kavodrell-core-control" in XDG_DATA_HOME,
// or in the system's temporary folder when that is unset or empty. Recomputed on every call and
// not created here (each store creates its own folder when it first writes), except the folder in
// the shared temporary folder: that one is created owner-only (0700), and one that belongs to
// another user is refused with a PermissionError.
std::filesystem::path control_data_root();

}  // namespace kd::records::media
