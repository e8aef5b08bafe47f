#pragma once

// For the kit's own file code: a failed POSIX call as the filesystem_error its callers expect
// (code() the errno, path1() the file concerned).

#include <filesystem>

namespace kd::kit {

[[noreturn]] void throw_errno(int error, const char* what, const std::filesystem::path& path);

}  // namespace kd::kit
