#pragma once

// What the capacity samples read from the operating system, behind a small interface so that tests
// can give fixed figures.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kd::records::reliability {

struct DiskUsage {
  std::uint64_t total_bytes = 0;
  // Free for unprivileged users, the reserve for root left out.
  std::uint64_t free_bytes = 0;
};

class SystemProbe {
 public:
  virtual ~SystemProbe() = default;

  // Of the file system holding `folder`; throws filesystem_error when it cannot be queried.
  virtual DiskUsage disk_usage(const std::filesystem::path& folder) = 0;
  // The 1, 5 and 15 minute load averages, or nullopt where the system has none.
  virtual std::optional<std::array<double, 3>> load_average() = 0;
  // The sizes of all files below `root` added up; what cannot be read is skipped.
  virtual std::uint64_t data_bytes(const std::filesystem::path& root) = 0;
};

SystemProbe& real_system_probe();

}  // namespace kd::records::reliability
