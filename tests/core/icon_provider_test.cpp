#include "core/system/icon_provider.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "core/system/resources.hpp"

namespace kd::core {
namespace {

namespace fs = std::filesystem;

// Icons live in the read-only resources; the test adds a file there and removes it again.
TEST(IconProviderTest, MissingIconIsNotCachedSoALaterFileIsFound) {
  const fs::path folder = KDResources::icons() / "navigation";
  const std::string name = "kd-test-icon-" + std::to_string(::getpid());
  const fs::path file = folder / (name + ".svg");
  // Remember which folders the test creates, so it removes only those.
  std::vector<fs::path> created;
  for (const fs::path& dir : {KDResources::root(), KDResources::icons(), folder}) {
    if (!fs::exists(dir)) created.insert(created.begin(), dir);
  }

  EXPECT_TRUE(IconProvider::icon(QString::fromStdString(name)).isNull());

  fs::create_directories(folder);
  std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                         R"(<rect width="16" height="16" fill="#20BFA9"/></svg>)";
  const QIcon icon = IconProvider::icon(QString::fromStdString(name));
  const bool rendered = !icon.pixmap(16, 16).isNull();
  fs::remove(file);
  for (const fs::path& dir : created) fs::remove(dir);

  EXPECT_FALSE(icon.isNull());
  EXPECT_TRUE(rendered);
  // Cached: still there after the file is gone.
  EXPECT_FALSE(IconProvider::icon(QString::fromStdString(name)).isNull());
}

}  // namespace
}  // namespace kd::core
