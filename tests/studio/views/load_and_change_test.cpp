/*
 * Checks the base class for pages that load one workspace and reload it after a change, through a
 * minimal page that records what it is told to draw. Loads and changes go to the fake server as a
 * GET and a DELETE, and the tests compare the recorded requests, the drawn workspaces and the
 * message boxes. The record is shared between test and page, so it can still be read after the
 * page is destroyed. The later tests hold answers back to check closing and overlapping loads.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../shell_fixture.hpp"
#include "page_test.hpp"
#include "studio/views/common/load_and_change.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::LoadAndChangePage;
using namespace std::chrono_literals;

// The paths that mobile_workspace() and remove_mobile_device("d1") request; ProbePage uses just
// these two calls.
const char* const kLoadPath = "/v1/mobile/bootstrap";
const char* const kChangePath = "/v1/mobile/devices/d1";

// A page of the base alone: it loads the mobile workspace and changes by signing a device off.
class ProbePage final : public LoadAndChangePage {
 public:
  // The second base argument, "devices", is the key a load answer must contain to be accepted; an
  // answer without it ends in an error box.
  explicit ProbePage(std::shared_ptr<std::vector<Json>> shown)
      : LoadAndChangePage(
            QStringLiteral("Probe"), "devices",
            [](link::RemoteControlClient& client) { return client.mobile_workspace(); }),
        shown_(std::move(shown)) {}

  void sign_off() {
    change([](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); });
  }

 protected:
  // Appends instead of replacing, so that a workspace drawn twice, or an answer drawn by mistake,
  // shows up in the comparison.
  void _show(const Json& workspace) override { shown_->push_back(workspace); }

 private:
  std::shared_ptr<std::vector<Json>> shown_;
};

class LoadAndChangeTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"mobile.use"});
  }

  std::size_t loads() const { return server_.requests_to("GET", kLoadPath).size(); }

  // The test framework builds a new fixture for each test, so the record starts empty there; a
  // test that loops over several answers has to clear it itself.
  std::shared_ptr<std::vector<Json>> shown_ = std::make_shared<std::vector<Json>>();
};

TEST_F(LoadAndChangeTest, OpeningLoadsAndDrawsTheWorkspace) {
  const Json workspace = {{"devices", Json::array({{{"id", "d1"}}})}};
  server_.on("GET", kLoadPath, FakeResponse::json(200, workspace));
  ProbePage page(shown_);
  QSignalSpy loaded(&page, &LoadAndChangePage::loaded);
  EXPECT_EQ(loads(), 0u);  // building the page sends nothing
  page.on_open();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(*shown_, std::vector<Json>{workspace});
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(loaded.at(0).at(0).value<Json>(), workspace);
  EXPECT_TRUE(boxes_.empty());
}

// The kind of a call decides, never the keys of its answer: a change answer that happens to carry
// the workspace key is not drawn, and each change answer starts one load.
TEST_F(LoadAndChangeTest, EveryChangeAnswerStartsExactlyOneLoad) {
  const Json workspace = {{"devices", Json::array()}, {"records", Json::array()}};
  // The second answer is the tempting one: it has the "devices" key and would pass as a workspace.
  // The record must still hold only the workspace from the GET, not the device "x".
  for (const Json& answer : {Json::object(), Json{{"devices", Json::array({{{"id", "x"}}})}}}) {
    SCOPED_TRACE(answer.dump());
    server_.clear_requests();
    shown_->clear();
    server_.on("GET", kLoadPath, FakeResponse::json(200, workspace));
    server_.on("DELETE", kChangePath, FakeResponse::json(200, answer));
    ProbePage page(shown_);
    page.sign_off();
    // Has to cover two calls in a row, as the load starts only once the change has been answered.
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(server_.requests_to("DELETE", kChangePath).size(), 1u);
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(*shown_, std::vector<Json>{workspace});
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_F(LoadAndChangeTest, ALoadAnswerWithoutItsKeyShowsOneBoxAndStartsNothing) {
  // An object without the key and an array, which has no keys at all, are both valid JSON with
  // status 200. They must end in the same box and the failed signal, without a second attempt.
  for (const Json& answer : {Json{{"ok", true}}, Json::array({1, 2})}) {
    SCOPED_TRACE(answer.dump());
    server_.clear_requests();
    boxes_.clear();
    server_.on("GET", kLoadPath, FakeResponse::json(200, answer));
    ProbePage page(shown_);
    QSignalSpy failed(&page, &LoadAndChangePage::failed);
    page.refresh();
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(loads(), 1u);
    EXPECT_TRUE(shown_->empty());
    EXPECT_EQ(boxes_,
              std::vector<QString>{"Probe: Die VPS-Steuerung lieferte eine ungültige Antwort."});
    EXPECT_EQ(failed.count(), 1);
  }
}

TEST_F(LoadAndChangeTest, AFailedCallShowsItsTextAndReloadsNothing) {
  // A working load answer is set up although none should be asked for, so a reload after the
  // refused change would be counted and drawn instead of going unnoticed.
  server_.on("GET", kLoadPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  server_.on("DELETE", kChangePath, FakeResponse::json(403, {{"detail", "Keine Berechtigung."}}));
  ProbePage page(shown_);
  page.sign_off();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(loads(), 0u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Probe: ")) << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains("Keine Berechtigung.")) << boxes_[0].toStdString();

  boxes_.clear();
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(loads(), 1u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].contains("Wartung läuft")) << boxes_[0].toStdString();
  EXPECT_TRUE(shown_->empty());
}

TEST_F(LoadAndChangeTest, NothingReachesAPageDestroyedWhileItsCallRuns) {
  server_.on("GET", kLoadPath, hanging(FakeResponse::json(200, {{"devices", Json::array()}})));
  server_.on("DELETE", kChangePath, hanging(FakeResponse::json(200)));
  auto page = std::make_unique<ProbePage>(shown_);
  page->refresh();
  page->sign_off();
  // Both requests must have reached the server before the page goes; otherwise the test would only
  // cover calls that were never sent.
  ASSERT_TRUE(server_.wait_for_requests(2, 3s));
  // Closing breaks the requests off instead of waiting out their answers.
  EXPECT_LT(duration_of([&] { page.reset(); }), 2s);
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  // The page is gone, but the test owns the record too, so it is still valid here. The single load
  // below is the one from refresh(): the broken-off change has started none.
  EXPECT_TRUE(shown_->empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(loads(), 1u);
}

// Two loads overlap and the older answer arrives last: the newer one stays on the page.
TEST_F(LoadAndChangeTest, ADelayedOlderLoadAnswerIsNotDrawn) {
  const Json older = {{"devices", Json::array({{{"id", "old"}}})}};
  const Json newer = {{"devices", Json::array({{{"id", "new"}}})}};
  std::promise<void> release_older;
  std::shared_future<void> older_released = release_older.get_future().share();
  int calls = 0;
  // The first request waits until the test releases it, and the later one is answered at once,
  // which turns the order of the answers round.
  server_.on("GET", kLoadPath, [&, older_released](const kd::test::RecordedRequest&) {
    if (++calls == 1) {
      older_released.wait();
      return FakeResponse::json(200, older);
    }
    return FakeResponse::json(200, newer);
  });
  ProbePage page(shown_);
  page.refresh();
  // Makes sure the first refresh is the one that is held. Were both sent together, the newer load
  // could take its place in the handler.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  page.refresh();
  ASSERT_TRUE(eventually([&] { return !shown_->empty(); }));
  // Released only after the newer answer is drawn, so the older one is certain to come last. The
  // record must then still hold one entry, "new".
  release_older.set_value();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(*shown_, std::vector<Json>{newer});
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace kd::studio::test
