/*
 * Reads disk space, load averages and the size of a data folder from the operating system. Callers
 * reach the one shared, stateless probe through real_system_probe. A failed disk query throws,
 * while missing load figures become nullopt and an unopenable root counts as zero bytes.
 */
#include "records/reliability/system_probe.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kd::records::reliability {

namespace fs = std::filesystem;

namespace {

class RealSystemProbe final : public SystemProbe {
 public:
  DiskUsage disk_usage(const fs::path& folder) override {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
      throw fs::filesystem_error("Speicherbelegung konnte nicht gelesen werden", folder,
                                 std::error_code(errno, std::generic_category()));
    }
    // Both block counts are in units of f_frsize. Widening comes before the multiplication so that
    // large volumes don't overflow: 1000000 blocks of 4096 bytes give 4096000000.
    const auto block = static_cast<std::uint64_t>(info.f_frsize);
    return {static_cast<std::uint64_t>(info.f_blocks) * block,
            static_cast<std::uint64_t>(info.f_bavail) * block};
  }

  std::optional<std::array<double, 3>> load_average() override {
    std::array<double, 3> values{};
    if (::getloadavg(values.data(), 3) != 3) {
      return std::nullopt;
    }
    return values;
  }

  std::uint64_t data_bytes(const fs::path& root) override {
    std::uint64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) {
      return 0;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
      if (error) {
        // A folder that vanished or cannot be listed: go on with the rest.
        error.clear();
        continue;
      }
      std::error_code entry_error;
      if (it->is_regular_file(entry_error)) {
        const auto size = it->file_size(entry_error);
        // On failure file_size returns the largest possible value, which would wrap the total if
        // it were added.
        if (!entry_error) {
          total += size;
        }
      }
    }
    return total;
  }
};

}  // namespace

SystemProbe& real_system_probe() {
  static RealSystemProbe instance;
  return instance;
}

}  // namespace kd::records::reliability
