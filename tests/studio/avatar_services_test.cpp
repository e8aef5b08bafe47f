/*
 * Exercises the pictures of members: cropping and storing avatars, file names made from ids,
 * profile and lock backgrounds, remote downloads and the avatar widgets that reload on a change.
 * The services are process-wide and write to disk, so the fixture empties their folders and the
 * avatar cache around each test. Test pictures are plain colour bands, which lets a pixel's colour
 * tell which part or which version of a picture is shown. Download results arrive through the
 * event loop, so a test calls settle() before it looks at signals or stored pictures.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/services/avatar_service.hpp"
#include "studio/services/avatar_storage.hpp"
#include "studio/services/background_service.hpp"
#include "studio/widgets/user/kd_avatar.hpp"

namespace kd::studio::test {
namespace {

using kd::test::FakeResponse;
using services::AvatarService;
using services::AvatarStorage;
using services::BackgroundService;

// A picture whose columns [inner_left, inner_right) are green and the rest red.
QImage banded(int width, int height, int inner_left, int inner_right) {
  // The range is half-open: equal bounds, as in banded(64, 64, 0, 0), give an all-red picture, and
  // 0 to width gives an all-green one.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QPainter painter(&image);
  painter.fillRect(inner_left, 0, inner_right - inner_left, height, Qt::green);
  return image;
}

// Encodes in memory. PNG is lossless, so the service receives exactly the colours that were
// painted.
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class PictureTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    clean();
  }
  void TearDown() override {
    // Running downloads must end and deliver their results before clean(); a later one could leave
    // a picture behind for the next test.
    AvatarService::instance().wait_for_downloads();
    QCoreApplication::processEvents();
    // Drops a downloader set by a test, since its lambda may hold references to that test's
    // locals.
    AvatarService::instance().set_downloader(nullptr);
    clean();
    RemoteShellTest::TearDown();
  }
  static void clean() {
    // With an error code, iterating a folder that does not exist yields no entries instead of
    // throwing, so a folder not yet created is fine.
    std::error_code ignored;
    for (auto* dir : {&AvatarService::instance().storage().avatar_dir(),
                      &BackgroundService::instance().root()}) {
      for (const auto& entry : fs::directory_iterator(*dir, ignored)) fs::remove(entry, ignored);
    }
    // Deleting the files is not enough, as pictures held in memory would outlast them.
    AvatarService::instance().clear_cache();
  }
  // Writing the same name again replaces the file, which the loop over background sizes relies on.
  fs::path write_picture(const QImage& image, const std::string& name) {
    const fs::path file = dir_.path() / name;
    image.save(q(file), "PNG");
    return file;
  }
  // Waits for the downloads first, then delivers what they queued. The second pass picks up events
  // posted while the first was handling its own.
  static void settle() {
    AvatarService::instance().wait_for_downloads();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  kd::test::TempDir dir_;
};

TEST_F(PictureTest, PrepareImageCutsTheCentredSquareAndScalesTo512) {
  // The green band is exactly the centred square, so the result must be green edge to edge.
  for (const QImage& source : {banded(1000, 600, 200, 800), banded(300, 300, 0, 300)}) {
    // For 1000 x 600 the square has side 600 and starts at (1000 - 600) / 2 = 200, so it takes
    // columns 200 to 799. The 300 x 300 source needs no cut and is only enlarged.
    const QImage result = AvatarStorage::prepare_image(source);
    ASSERT_EQ(result.size(), QSize(512, 512));
    // The points lie one pixel inside the left, right and top edges, where a shifted crop would
    // first bring in red. The small allowance for red covers blending while scaling.
    for (const QPoint point : {QPoint(1, 256), QPoint(510, 256), QPoint(256, 1)}) {
      EXPECT_EQ(result.pixelColor(point).green(), 255) << point.x();
      EXPECT_LT(result.pixelColor(point).red(), 10) << point.x();
    }
  }
}

TEST_F(PictureTest, AvatarKeysAreSafeFileNames) {
  struct Case {
    kit::Json id;
    std::string key;
  };
  // A run of characters outside the permitted set becomes one underscore: in "a  b/ü" the two
  // spaces give one and "/ü" gives another, hence "a_b_". Dots stay, but slashes go, so a key
  // cannot name another folder. Null, empty and 0 share the key "unknown", and 200 characters are
  // cut to 120.
  const std::vector<Case> cases = {
      {nullptr, "unknown"},
      {"", "unknown"},
      {0, "unknown"},
      {42, "42"},
      {"remote:max", "remote_max"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a  b/ü", "a_b_"},
      {std::string(200, 'x'), std::string(120, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvatarStorage::avatar_key(c.id).toStdString(), c.key) << c.id.dump();
  }
  const fs::path path = AvatarService::instance().avatar_path(QString(200, QLatin1Char('x')));
  // The cut applies to the key alone; the five characters of ".webp" come on top.
  EXPECT_EQ(path.filename().string().size(), 120u + 5u);
  EXPECT_EQ(path.extension(), ".webp");
}

TEST_F(PictureTest, StoredAvatarIsA512WebpAndBadBytesChangeNothing) {
  auto& avatars = AvatarService::instance();
  QSignalSpy changed(&avatars, &AvatarService::avatar_changed);
  // Undecodable bytes and a missing file are both reported by the return value, with no signal and
  // no stored avatar.
  EXPECT_FALSE(avatars.set_avatar_bytes("m1", QByteArray("no picture")));
  EXPECT_FALSE(avatars.set_avatar("m1", q(dir_.path() / "missing.png")));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(avatars.avatar("m1").isNull());

  ASSERT_TRUE(avatars.set_avatar_bytes("m1", png(banded(1000, 600, 200, 800))));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), "m1");
  // Reads the file directly, so the format is that of the picture on disk and not of a cached one.
  QImageReader reader(q(avatars.avatar_path("m1")));
  EXPECT_EQ(reader.format(), "webp");
  EXPECT_EQ(avatars.avatar("m1").size(), QSize(512, 512));
  // The suffix is appended to the whole name, giving "m1.webp.tmp"; no such file may remain after
  // a store.
  EXPECT_FALSE(fs::exists(fs::path(avatars.avatar_path("m1")) += ".tmp"));

  avatars.delete_avatar("m1");
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(avatars.avatar_exists("m1"));
  EXPECT_TRUE(avatars.avatar("m1").isNull());
}

TEST_F(PictureTest, BackgroundsAreCappedAt2560Pixels) {
  struct Case {
    QSize source;
    QSize stored;
  };
  // The longer side is limited and the other follows: 4000 to 2560 is a factor of 0.64, so 3000
  // becomes 1920. For 1000 x 3000 the width is 1000 * 2560 / 3000 = 853. A smaller picture is not
  // enlarged.
  const std::vector<Case> cases = {
      {{4000, 3000}, {2560, 1920}},
      {{2000, 1000}, {2000, 1000}},
      {{1000, 3000}, {853, 2560}},
  };
  auto& backgrounds = BackgroundService::instance();
  for (const Case& c : cases) {
    QImage image(c.source, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const fs::path file = write_picture(image, "bg.png");
    // Every case stores under the same kind and member, so the size read back must belong to the
    // new picture and not to the previous one.
    ASSERT_TRUE(backgrounds.set_background("profile", q(file), QString("m1")));
    EXPECT_EQ(backgrounds.pixmap("profile", QString("m1")).size(), c.stored);
  }
}

TEST_F(PictureTest, BackgroundKindIsNormalisedButSignalledAsGiven) {
  auto& backgrounds = BackgroundService::instance();
  QSignalSpy changed(&backgrounds, &BackgroundService::background_changed);
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const fs::path file = write_picture(image, "bg.png");
  // The kind is trimmed and lower-cased and the colon in the id replaced, which gives
  // "m_1-lock.webp". The signal still carries " LOCK ", so a listener cannot compare it directly
  // with "lock".
  ASSERT_TRUE(backgrounds.set_background(" LOCK ", q(file), QString("m:1")));
  EXPECT_TRUE(fs::exists(backgrounds.root() / "m_1-lock.webp"));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), " LOCK ");

  // An unknown kind throws, while a picture that cannot be read only returns false.
  EXPECT_THROW(backgrounds.path("desktop"), kit::ValueError);
  EXPECT_THROW(backgrounds.set_background("desktop", q(file)), kit::ValueError);
  EXPECT_FALSE(backgrounds.set_background("lock", q(dir_.path() / "missing.png")));

  // Deleting what is not there still tells the listeners.
  backgrounds.delete_background("profile", QString("nobody"));
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(PictureTest, BackgroundWithoutMemberIdFollowsTheSession) {
  auto& backgrounds = BackgroundService::instance();
  // Leaving the id out means the session's member, or "local-default" when nobody is signed in. A
  // null QString passed explicitly counts as an id and gets no such fallback.
  EXPECT_EQ(backgrounds.path("lock").filename(), "local-default-lock.webp");
  EXPECT_EQ(backgrounds.path("lock", QString()).filename(), "-lock.webp");
  core::SessionManager::login({{"id", 7}, {"display_name", "Mia"}}, {}, {});
  EXPECT_EQ(backgrounds.path("lock").filename(), "7-lock.webp");
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  // Stored under the explicit id "7", then read without one: both must lead to the same file,
  // although the session holds the id as a number.
  ASSERT_TRUE(backgrounds.set_background("lock", q(write_picture(image, "bg.png")), QString("7")));
  EXPECT_FALSE(backgrounds.pixmap("lock").isNull());
  core::SessionManager::logout();
  // After the logout the lookup goes back to "local-default", for which no picture was stored.
  EXPECT_TRUE(backgrounds.pixmap("lock").isNull());
}

TEST_F(PictureTest, RemoteAvatarIsFetchedOncePerMemberAndRetriedAfterAFailure) {
  connect();
  const std::string avatar_path = "/v1/members/u1/avatar";
  auto slow_failure = FakeResponse::json(404, {{"detail", "fehlt"}});
  // The delay keeps the first download running while the second request is made; a quick failure
  // could end before it and allow a second download.
  slow_failure.delay = std::chrono::milliseconds(150);
  server_.enqueue("GET", avatar_path, slow_failure);
  server_.enqueue("GET", avatar_path,
                  FakeResponse::text(200, png(banded(80, 60, 10, 70)).toStdString(), "image/png"));
  auto& avatars = AvatarService::instance();
  QSignalSpy changed(&avatars, &AvatarService::avatar_changed);
  const kit::Json member = {{"id", "u1"}, {"avatar_reference", "avatar:u1"}};

  avatars.request_remote_avatar(member);
  avatars.request_remote_avatar(member);
  settle();
  EXPECT_EQ(server_.requests_to("GET", avatar_path).size(), 1u);
  EXPECT_EQ(changed.count(), 0);
  // A failed download must clear this mark too, or the retry below would be taken for one still
  // running.
  EXPECT_FALSE(avatars.is_fetching("u1"));

  avatars.request_remote_avatar(member);
  settle();
  EXPECT_EQ(server_.requests_to("GET", avatar_path).size(), 2u);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), "u1");
  EXPECT_EQ(avatars.avatar("u1").size(), QSize(512, 512));

  // A stored picture is never fetched again.
  avatars.request_remote_avatar(member);
  settle();
  EXPECT_EQ(server_.requests_to("GET", avatar_path).size(), 2u);
}

TEST_F(PictureTest, RecordsWithoutIdOrReferenceAreNeverFetched) {
  int downloads = 0;
  // Counts calls in place of the network. The counter is captured by reference, so the downloader
  // must not be used after this test.
  AvatarService::instance().set_downloader([&](const std::string&) {
    ++downloads;
    return std::string();
  });
  // The records lack a reference, have an empty one, lack an id, or are no object at all.
  for (const kit::Json& member :
       {kit::Json{{"id", "u2"}}, kit::Json{{"id", "u2"}, {"avatar_reference", ""}},
        kit::Json{{"avatar_reference", "avatar:x"}}, kit::Json("u2")}) {
    AvatarService::instance().request_remote_avatar(member);
  }
  settle();
  EXPECT_EQ(downloads, 0);
}

TEST_F(PictureTest, OnlyAvatarsOfTheChangedMemberReload) {
  auto& avatars = AvatarService::instance();
  // Ben has a red picture when his avatar is built ...
  ASSERT_TRUE(avatars.set_avatar_bytes("a2", png(banded(64, 64, 0, 0))));
  widgets::user::KDAvatar first(kit::Json{{"id", "a1"}, {"display_name", "Anna Berg"}});
  widgets::user::KDAvatar second(kit::Json{{"id", "a2"}, {"display_name", "Ben"}});
  // A bare string is no member record, so this avatar gets no member id and must ignore the change
  // of "a1" below.
  widgets::user::KDAvatar named(kit::Json("a1"));
  const auto red_at_centre = [](const widgets::user::KDAvatar& avatar) {
    return avatar.pixmap().toImage().pixelColor(avatar.pixmap().rect().center()).red() > 200;
  };
  ASSERT_TRUE(red_at_centre(second));
  // ... and a green one stored unannounced, which only a reload would show.
  {
    // Holds back avatar_changed until the scope ends, so the stored picture is green while the
    // second avatar still shows red.
    const QSignalBlocker quiet(&avatars);
    ASSERT_TRUE(avatars.set_avatar_bytes("a2", png(banded(64, 64, 0, 64))));
  }

  // Announces "a1" only. The first avatar turns green; the second staying red proves that it did
  // not reload as well.
  ASSERT_TRUE(avatars.set_avatar_bytes("a1", png(banded(64, 64, 0, 64))));
  EXPECT_FALSE(first.pixmap().isNull());
  EXPECT_FALSE(red_at_centre(first));
  EXPECT_TRUE(red_at_centre(second));
  EXPECT_TRUE(named.member_id().isEmpty());
  EXPECT_TRUE(named.pixmap().isNull());
}

}  // namespace
}  // namespace kd::studio::test
