#include "kit/file_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <system_error>

#include "kit/cancel.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The copy is owner-only whatever the source's mode (a 0644 picture stays no 0644 file here).
TEST(FileCopy, CopiesContentAndTimesInChunksOwnerOnly) {
  const test::TempDir dir;
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i % 251);
  write(dir.path() / "quelle", data);
  ::chmod((dir.path() / "quelle").c_str(), 0644);
  const auto written = fs::last_write_time(dir.path() / "quelle") - std::chrono::hours(30);
  fs::last_write_time(dir.path() / "quelle", written);

  test::FaultyFileSystem files;
  ASSERT_TRUE(copy_file(files, dir.path() / "quelle", dir.path() / "kopie", 4093));
  EXPECT_EQ(read_text_file_or_throw(dir.path() / "kopie"), data);
  EXPECT_EQ(fs::status(dir.path() / "kopie").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::last_write_time(dir.path() / "kopie"), written);
  EXPECT_EQ(files.calls(test::FsOp::Write), 3u);
  EXPECT_EQ(files.calls(test::FsOp::Fsync), 1u);

  // Nothing is written over an existing file, through a link, or from what is no file.
  EXPECT_THROW(copy_file(files, dir.path() / "quelle", dir.path() / "kopie"), fs::filesystem_error);
  fs::create_symlink(dir.path() / "quelle", dir.path() / "verweis");
  EXPECT_THROW(copy_file(files, dir.path() / "verweis", dir.path() / "anders"),
               fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir.path() / "anders"));
  fs::create_directory(dir.path() / "ordner");
  EXPECT_FALSE(copy_file(files, dir.path() / "ordner", dir.path() / "anders"));
  EXPECT_FALSE(fs::exists(dir.path() / "anders"));
}

// A copy or a hash broken off by its owner ends between two chunks and leaves no partial file,
// as does a copy that fails halfway.
TEST(FileCopy, CancelledOrFailedCopiesAndHashesLeaveNothing) {
  const test::TempDir dir;
  write(dir.path() / "quelle", std::string(64 * 1024, 'x'));
  test::FaultyFileSystem files;
  std::stop_source owner;
  int chunks = 0;
  files.before(test::FsOp::Write, [&] {
    if (++chunks == 3) owner.request_stop();
  });
  {
    const CancelScope scope(owner.get_token());
    EXPECT_THROW(copy_file(files, dir.path() / "quelle", dir.path() / "kopie", 1024), Cancelled);
    EXPECT_THROW(sha256_file_hex(files, dir.path() / "quelle", 1024), Cancelled);
  }
  EXPECT_EQ(chunks, 3);
  EXPECT_FALSE(fs::exists(dir.path() / "kopie"));

  test::FaultyFileSystem failing;
  failing.arm(test::Fault{test::FsOp::Write, ENOSPC, 2, 100});
  EXPECT_THROW(copy_file(failing, dir.path() / "quelle", dir.path() / "kopie", 1024),
               fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir.path() / "kopie"));
}

}  // namespace
}  // namespace kd::kit
