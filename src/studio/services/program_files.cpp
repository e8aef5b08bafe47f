/*
 * Resolves the folders of the read-only program files, from the core platform or from an override
 * root shared through one static. An override to /t makes resources() /t/resources.
 */
#include "studio/services/program_files.hpp"

#include "core/system/paths.hpp"
#include "core/system/resources.hpp"

namespace kd::studio::services {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path>& override_root() {
  static std::optional<fs::path> root;
  return root;
}
}  // namespace

fs::path ProgramFiles::resources() {
  if (const auto& root = override_root()) return *root / "resources";
  return core::KDResources::root();
}

fs::path ProgramFiles::bundle() {
  if (const auto& root = override_root()) return *root;
  return core::KDPaths::bundle();
}

// Saves the old root before line-up of the new one, so nested overrides unwind correctly when
// destroyed in reverse order.
ProgramFiles::ScopedOverride::ScopedOverride(const fs::path& root) : previous_(override_root()) {
  override_root() = root;
}

ProgramFiles::ScopedOverride::~ScopedOverride() { override_root() = previous_; }

QString to_qstring(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace kd::studio::services
