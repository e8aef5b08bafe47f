#pragma once

// Where the studio's design system reads its read-only program files: the resources folder of
// the core platform and the bundle root. Tests point both at a folder of their own, since the
// real ones are fixed for the life of the process.

#include <QString>

#include <filesystem>
#include <optional>

namespace kd::studio::services {

class ProgramFiles final {
 public:
  ProgramFiles() = delete;

  // The resources folder (themes, icons, sounds, logos).
  static std::filesystem::path resources();
  // The root of the read-only program files (assets/images lies below it).
  static std::filesystem::path bundle();
  static std::filesystem::path themes() { return resources() / "themes"; }

  // While alive, resources() is <root>/resources and bundle() is <root>. GUI thread only.
  class ScopedOverride final {
   public:
    explicit ScopedOverride(const std::filesystem::path& root);
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;
    ~ScopedOverride();

   private:
    std::optional<std::filesystem::path> previous_;
  };
};

// A path as Qt wants it.
QString to_qstring(const std::filesystem::path& path);

}  // namespace kd::studio::services
