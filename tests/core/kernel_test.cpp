/*
 * Checks that applying a theme by file name puts the file's text on the running QApplication as
 * its style sheet, that a name without a file clears it again, and that the kernel's accessors
 * hand out the same objects as the free functions. The theme case depends on the fixture for its
 * folder and a file name unique to the process.
 */
#include "core/application/kernel.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>

#include "core/theme/theme_loader.hpp"
#include "kit/fs.hpp"

namespace kd::core {
namespace {

namespace fs = std::filesystem;

// The theme hook reads from the program's read-only themes folder; the test adds its own file
// there and removes what it created.
class ThemeHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& dir : {KDPaths::resources(), KDPaths::themes()}) {
      // Inserting at the front reverses the order, so TearDown removes themes() before
      // resources(); fs::remove fails on a folder that still has content.
      if (!fs::exists(dir)) created_.insert(created_.begin(), dir);
    }
    fs::create_directories(KDPaths::themes());
    name_ = "kd-test-" + std::to_string(::getpid()) + ".qss";
  }
  void TearDown() override {
    fs::remove(KDPaths::themes() / name_);
    for (const fs::path& dir : created_) fs::remove(dir);
    // The application object outlives the test, so its style sheet would carry over into the next
    // one.
    qApp->setStyleSheet({});
  }

  std::vector<fs::path> created_;
  std::string name_;
};

TEST_F(ThemeHookTest, ApplySetsAndMissingFileClearsTheStyleSheet) {
  kit::write_in_place(KDPaths::themes() / name_, "QWidget { color: #20BFA9; } /* ä */");
  EXPECT_EQ(ThemeLoader::load(name_), "QWidget { color: #20BFA9; } /* ä */");
  Kernel::theme::apply(name_);
  EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8("QWidget { color: #20BFA9; } /* ä */"));

  EXPECT_EQ(ThemeLoader::load("fehlt.qss"), "");
  ThemeService::apply("fehlt.qss");
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST(KernelTest, NamesTheSharedServices) {
  EXPECT_EQ(Kernel::app::NAME, "KavoDrell Studio");
  EXPECT_EQ(&Kernel::events(), &event_bus());
  EXPECT_EQ(&Kernel::settings(), &settings_registry());
  EXPECT_TRUE(fs::exists(Kernel::settings().data_file()));
  Kernel::sound::startup();
  Kernel::sound::click();
}

}  // namespace
}  // namespace kd::core
