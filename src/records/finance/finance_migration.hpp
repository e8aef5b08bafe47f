#pragma once

// The operator's finance schema migration: brings the finance folder under the control data root
// to the current document version, or sets it up when it is empty or missing.

#include <filesystem>
#include <iosfwd>

namespace kd::records::finance {

// Where the server keeps its data when KAVODRELL_CONTROL_DATA is not set.
inline constexpr const char* kDefaultControlDataRoot = "/var/lib/kavodrell-core/control";

// KAVODRELL_CONTROL_DATA as it is set (an empty value names the working folder), else the default.
std::filesystem::path control_data_root();

// Migrates `control_root`/finance and writes the result as one JSON line to `out`; on failure
// writes only the error's text to `err`. Returns the exit status (0 or 1).
int run_finance_migration(const std::filesystem::path& control_root, std::ostream& out,
                          std::ostream& err);

}  // namespace kd::records::finance
