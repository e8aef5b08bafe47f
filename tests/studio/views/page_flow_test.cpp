/*
 * Checks how a page's loads, changes, buttons and failure boxes play together, and how an editor's
 * saves are kept in order. The flow tests start loads and changes on a small widget, let the fake
 * server answer, hold or refuse them, and settle the flow's tasks before reading buttons and
 * recorded boxes. Held answers fix the moment at which a state is inspected, such as a change
 * answered while its reload is still open. The RecordSaves tests need neither server nor event
 * loop: they collect what would be sent and report each result by its request number.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../shell_fixture.hpp"
#include "page_test.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/common/record_changes.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::FailureBox;
using views::common::FlowOptions;
using views::common::PageFlow;
using views::common::RecordSaves;
using namespace std::chrono_literals;

const char* const kLoadPath = "/v1/mobile/bootstrap";

// A page of the flow alone: one button, gated by `allowed`.
class FlowPage final : public QWidget {
 public:
  explicit FlowPage(FlowOptions options = {})
      : button(new QPushButton(QStringLiteral("Anlegen"), this)),
        flow(this, QStringLiteral("Probe"), std::move(options)) {
    flow.add_button(button, [this] { return allowed; });
  }

  // A template so that a test can pass any callable for the answer; the request itself is the same
  // for all of them.
  template <class Show>
  void load(Show show) {
    flow.load([](link::RemoteControlClient& client) { return client.mobile_workspace(); },
              std::move(show));
  }

  QPushButton* button;
  bool allowed = true;
  // Declared last and so destroyed first, while `allowed`, which its gate reads, still exists. The
  // button goes later, with the widget's other children.
  PageFlow flow;
};

class PageFlowTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"mobile.use"});
  }
};

TEST_F(PageFlowTest, ButtonsAreOffWhileALoadRunsAndFollowTheirGatesAfterIt) {
  server_.on("GET", kLoadPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  FlowPage page;
  page.allowed = false;
  EXPECT_TRUE(page.button->isEnabled());  // until the first load
  page.load([](const Json&) {});
  // Switched off inside load() itself: no event has been processed between the call and this
  // check.
  EXPECT_FALSE(page.button->isEnabled());
  ASSERT_TRUE(settle(page.flow.tasks()));
  // The load has ended, but the gate says no, so the end of a load does not simply switch
  // everything on.
  EXPECT_FALSE(page.button->isEnabled());
  page.allowed = true;
  // Setting `allowed` alone tells the flow nothing; the gate is asked again when this second load
  // ends.
  page.load([](const Json&) {});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(page.button->isEnabled());
}

// A handler that throws is shown like a failed call, and the page stays usable.
TEST_F(PageFlowTest, AThrowingHandlerLeavesTheButtonsOnAndShowsItsError) {
  server_.on("GET", kLoadPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(200));
  FlowPage page;
  page.load([](const Json&) { throw std::runtime_error("Die Antwort passt nicht."); });
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(page.button->isEnabled());
  // The recorded text is title, colon, message. These options carry no lead, so the error follows
  // the title directly.
  EXPECT_EQ(boxes_, std::vector<QString>{"Probe: Die Antwort passt nicht."});

  boxes_.clear();
  // The server call succeeds here and the handler for its answer throws. The given FailureBox
  // replaces the page's title and puts its lead and an empty line before the error.
  page.flow.change(
      [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); },
      [](const Json&) { throw std::runtime_error("kaputt"); },
      FailureBox{QStringLiteral("Gerät"), QStringLiteral("Das Gerät wurde abgemeldet, aber:")});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(page.button->isEnabled());
  EXPECT_EQ(boxes_, std::vector<QString>{"Gerät: Das Gerät wurde abgemeldet, aber:\n\nkaputt"});
}

// What a failure box runs after it (a form opened again) comes after the box, once per failure,
// and never after a success.
TEST_F(PageFlowTest, WhatRunsAfterAFailureBoxComesAfterIt) {
  // Queued answers are used up in order: the first DELETE gets the 409, the second the 200.
  server_.enqueue("DELETE", "/v1/mobile/devices/d1",
                  FakeResponse::json(409, {{"detail", "belegt"}}));
  server_.enqueue("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(200));
  FlowPage page;
  std::vector<std::string> seen;
  // Both changes are started before any event is processed. They run one behind the other, so the
  // failing answer belongs to round 0 and the succeeding one to round 1.
  for (int round = 0; round < 2; ++round) {
    page.flow.change(
        [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); },
        nullptr, FailureBox{QStringLiteral("Gerät"), {}, [&] {
                              // Records how many boxes had been shown when the hook ran. "after 1"
                              // means its own box was already there; "after 0" would mean the hook
                              // came first.
                              seen.push_back("after " + std::to_string(boxes_.size()));
                            }});
  }
  ASSERT_TRUE(settle(page.flow.tasks()));
  // With an empty lead the box holds the error alone, without the empty line that a lead brings.
  EXPECT_EQ(boxes_, std::vector<QString>{"Gerät: belegt"});
  EXPECT_EQ(seen, std::vector<std::string>{"after 1"});
}

TEST_F(PageFlowTest, AFailureShowsThePagesTitleAndLeadAndTheErrorUnchanged) {
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  FlowOptions options;
  options.lead = QStringLiteral("Die Geräte konnten nicht geladen werden:");
  FlowPage page(options);
  bool shown = false;
  page.load([&](const Json&) { shown = true; });
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_FALSE(shown);
  ASSERT_EQ(boxes_.size(), 1u);
  // The start and the server's detail are checked apart, which leaves open what wording the client
  // puts around the detail.
  EXPECT_TRUE(boxes_[0].startsWith("Probe: Die Geräte konnten nicht geladen werden:\n\n"))
      << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains("Wartung läuft")) << boxes_[0].toStdString();
  // A failed load must give the buttons back as well, or the page could not be used to try again.
  EXPECT_TRUE(page.button->isEnabled());
}

TEST_F(PageFlowTest, AFailedLoadFallsBackOnWhatTheOfflineHookReads) {
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  FlowPage page;
  QString seen_error;
  Json seen;
  // The first hook gets the error and returns the data to fall back on, the second gets both to
  // show them. With hooks set, the failure goes there and no box appears.
  page.flow.set_offline(
      [](const QString&) {
        return Json{{"devices", Json::array({"alt"})}};
      },
      [&](const QString& error, const Json& fallback) {
        seen_error = error;
        seen = fallback;
      });
  page.load([](const Json&) {});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(seen_error.contains("Wartung läuft")) << seen_error.toStdString();
  EXPECT_EQ(seen, (Json{{"devices", Json::array({"alt"})}}));
}

// Work that builds its client itself gets the one the page's calls share.
TEST_F(PageFlowTest, TheSharedClientIsTheOneTheFlowHandsOut) {
  FlowOptions options;
  options.shared_client = true;
  FlowPage page(options);
  std::shared_ptr<link::RemoteControlClient> used;
  // The work returns the client it was handed, which carries the pointer from the task to the
  // handler on the page's side.
  page.flow.call([](const std::shared_ptr<link::RemoteControlClient>& client) { return client; },
                 [&](const std::shared_ptr<link::RemoteControlClient>& client) { used = client; });
  ASSERT_TRUE(settle(page.flow.tasks()));
  ASSERT_NE(used, nullptr);
  // Compares the pointers, so an equal but separate client would fail the test.
  EXPECT_EQ(page.flow.clients()->get(), used);
}

// A failure's box runs a loop of its own, in which the window may close and take the page with
// it: nothing of the page, its flow or its tasks is touched once the box has returned.
TEST_F(PageFlowTest, APageDestroyedFromInsideADeliverysBoxIsLeftAlone) {
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(403, {{"detail", "Nein."}}));
  // Held by pointer so that the box handler can destroy the page in the middle of a delivery.
  auto page = std::make_unique<FlowPage>();
  int boxes = 0;
  // Counts in a local variable because the page is gone once the handler has run; nothing that
  // belongs to the page may be used for the count.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        page.reset();
      });
  // A load and a change waiting behind another change: both would run on after the box.
  page->load([](const Json&) {});
  for (int change = 0; change < 2; ++change) {
    page->flow.change(
        [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); });
  }
  // The pointer turns null inside the handler, so this waits for the first failure, whichever of
  // the requests brings it.
  ASSERT_TRUE(eventually([&] { return page == nullptr; }, 5s));
  // Gives deliveries still in the event queue their chance to run. One that reached the destroyed
  // page would raise a second box or crash here.
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
}

TEST_F(PageFlowTest, TheSameThroughPageTasksAlone) {
  // The callback captures the pointer by reference and resets it, so the object is destroyed while
  // it is still delivering its own outcome.
  auto tasks = std::make_unique<views::common::PageTasks>();
  int done = 0;
  tasks->run(
      QStringLiteral("a"), [] { return 1; },
      [&](const views::common::TaskOutcome<int>&) {
        ++done;
        tasks.reset();
      },
      views::common::TaskMode::Queued);
  ASSERT_TRUE(eventually([&] { return tasks == nullptr; }));
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(done, 1);
}

// A change's answer shown by the page itself is newer than a load sent before it: that load's
// answer is not drawn over it, the load runs again instead.
TEST_F(PageFlowTest, ALoadSentBeforeAChangesAnswerRunsAgainInsteadOfBeingShown) {
  // The first GET is answered "alt", the one after it "neu", so the values shown tell which of the
  // two loads was drawn.
  server_.enqueue("GET", kLoadPath, FakeResponse::json(200, {{"devices", {"alt"}}}));
  server_.enqueue("GET", kLoadPath, FakeResponse::json(200, {{"devices", {"neu"}}}));
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(200, {{"devices", {"neu"}}}));
  server_.hold("GET", kLoadPath);
  FlowPage page;
  std::vector<Json> shown;
  page.load([&](const Json& answer) { shown.push_back(answer["devices"]); });
  // The load must have reached the server before the change starts; otherwise it would not count
  // as sent before the change's answer.
  ASSERT_TRUE(server_.wait_for_held(1));
  page.flow.call_of(
      QStringLiteral("d1"),
      [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); },
      [&](const Json& answer) { shown.push_back(answer["devices"]); });
  // The one answer shown so far is that of the DELETE, as the load is still held.
  ASSERT_TRUE(eventually([&] { return shown.size() == 1; }));
  server_.release_all();
  ASSERT_TRUE(settle(page.flow.tasks()));
  // The first "neu" comes from the DELETE, the second from the repeated GET. "alt" was answered
  // but never shown, which is why two GETs are counted for two entries.
  EXPECT_EQ(shown, (std::vector<Json>{{"neu"}, {"neu"}}));
  EXPECT_EQ(server_.requests_to("GET", kLoadPath).size(), 2u);
}

// A form on loaded data opens only once something was shown, and never on a record whose change
// is on its way or whose reload after the change has not been shown yet.
TEST_F(PageFlowTest, AFormButtonWaitsForTheFirstAnswerAndForTheChangeOfItsRecord) {
  // The queued 503 serves the first load, and later loads fall through to the standing 200.
  server_.enqueue("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  server_.on("GET", kLoadPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(200));
  FlowPage page;
  auto* edit = new QPushButton(QStringLiteral("Bearbeiten"), &page);
  QString shown_record = QStringLiteral("d1");
  // The empty second argument sets no gate of its own. The last one is asked for the record on
  // show each time the gates are applied, so it reads the variable's current value.
  page.flow.add_form_button(edit, {}, [&] { return shown_record; });
  page.flow.set_reload([&] { page.load([](const Json&) {}); });
  // A form button starts off because nothing has been shown to edit, while the plain button is on
  // before the first load.
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(page.button->isEnabled());
  page.load([](const Json&) {});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_FALSE(edit->isEnabled()) << "a failed first load shows nothing to edit";
  EXPECT_FALSE(page.flow.may_open());
  page.load([](const Json&) {});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(edit->isEnabled());

  server_.hold("DELETE", "/v1/mobile/devices/d1");
  server_.hold("GET", kLoadPath);
  page.flow.change_of(QStringLiteral("d1"), [](link::RemoteControlClient& client) {
    return client.remove_mobile_device("d1");
  });
  // The record counts as changing from the call on, before the server has answered, and other
  // records stay open for editing.
  EXPECT_TRUE(page.flow.changing(QStringLiteral("d1")));
  EXPECT_FALSE(page.flow.may_open(QStringLiteral("d1")));
  EXPECT_TRUE(page.flow.may_open(QStringLiteral("d2")));
  ASSERT_TRUE(server_.wait_for_held(1));
  server_.release(0);
  // Answered, and the reload on its way: the record still shows what was there before.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  EXPECT_TRUE(page.flow.changing(QStringLiteral("d1")));
  // The flow cannot see this variable change, so the gates are applied by hand. d2 may be opened,
  // yet the button stays off, which shows that the running reload holds it and not the record.
  shown_record = QStringLiteral("d2");
  page.flow.apply_gates();
  EXPECT_FALSE(edit->isEnabled()) << "off while the reload runs";
  server_.release(1);
  ASSERT_TRUE(settle(page.flow.tasks()));
  // The record's change ends when the reload has been shown, not already when the DELETE is
  // answered.
  EXPECT_FALSE(page.flow.changing(QStringLiteral("d1")));
  EXPECT_TRUE(page.flow.may_open(QStringLiteral("d1")));
  EXPECT_TRUE(edit->isEnabled());
}

TEST_F(PageFlowTest, AFailedChangeEndsItsRecordsChangeBeforeItsBox) {
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(409, {{"detail", "belegt"}}));
  FlowPage page;
  // Does the part of a first successful load, since without something shown may_open() would be
  // false for that reason alone.
  page.flow.mark_shown();
  std::vector<bool> changing_at_box;
  // Reads the state at the moment of the failure. Had the record still been changing then, a form
  // opened again from there would be refused.
  page.flow.set_on_failure(
      [&](const QString&) { changing_at_box.push_back(page.flow.changing(QStringLiteral("d1"))); });
  page.flow.change_of(QStringLiteral("d1"), [](link::RemoteControlClient& client) {
    return client.remove_mobile_device("d1");
  });
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_EQ(changing_at_box, std::vector<bool>{false});
  EXPECT_TRUE(page.flow.may_open(QStringLiteral("d1")));
}

// The saves of an editor whose service answers by signal.
TEST(RecordSavesTest, ASecondSaveOfANewRecordWaitsForTheFirstOnesIdAndOnlyItsOwnFailureEndsIt) {
  std::vector<std::pair<Json, std::uint64_t>> sent;
  // The callback plays the service: it keeps each record with its request number, and the test
  // answers later by passing that number to saved() or failed().
  RecordSaves saves(
      [&](const Json& record, std::uint64_t request) { sent.emplace_back(record, request); });
  // A temporary key for a record that has no id yet. The editor keeps using it after the creation,
  // and id_of() gives the real id.
  const QString fresh = saves.new_key();
  EXPECT_TRUE(RecordSaves::is_new(fresh));
  // "A" goes out at once. "A2" must wait because the id is not known, and "A3" then takes its
  // place, as only the latest state matters. "B" belongs to another record and goes out directly,
  // so two records are sent for four saves.
  saves.save(fresh, Json{{"name", "A"}});
  saves.save(fresh, Json{{"name", "A2"}});
  saves.save(fresh, Json{{"name", "A3"}});
  saves.save(QStringLiteral("p-9"), Json{{"name", "B"}});
  ASSERT_EQ(sent.size(), 2u);
  // The id is filled in on sending: empty asks for a creation, while an existing record's key is
  // its id.
  EXPECT_EQ(sent[0].first, (Json{{"name", "A"}, {"id", ""}}));
  EXPECT_EQ(sent[1].first, (Json{{"name", "B"}, {"id", "p-9"}}));
  EXPECT_TRUE(saves.saving(fresh));

  // Another record's failure leaves the waiting save alone; an unknown request is not ours.
  EXPECT_EQ(saves.failed(sent[1].second), QStringLiteral("p-9"));
  EXPECT_EQ(saves.saved(123456789, QStringLiteral("x")), std::nullopt);
  ASSERT_EQ(sent.size(), 2u);

  // The first answer brings the id and releases the waiting save, which goes out as a change of
  // p-1 instead of creating a second record. The answer is still reported under the temporary key.
  EXPECT_EQ(saves.saved(sent[0].second, QStringLiteral("p-1")), fresh);
  EXPECT_EQ(saves.id_of(fresh), QStringLiteral("p-1"));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].first, (Json{{"name", "A3"}, {"id", "p-1"}}));
  EXPECT_EQ(saves.saved(sent[2].second, QStringLiteral("p-1")), fresh);
  // Nothing is under way for any record: p-9 ended with its failure, the new record with its
  // second answer.
  EXPECT_FALSE(saves.saving());
}

TEST(RecordSavesTest, ASaveWaitingBehindAFailedCreationGoesOutAsTheCreation) {
  std::vector<std::pair<Json, std::uint64_t>> sent;
  RecordSaves saves(
      [&](const Json& record, std::uint64_t request) { sent.emplace_back(record, request); });
  const QString fresh = saves.new_key();
  saves.save(fresh, Json{{"name", "A"}});
  saves.save(fresh, Json{{"name", "A2"}});
  ASSERT_EQ(sent.size(), 1u);
  // A failed creation leaves no id to wait for, so the waiting "A2" is sent within this call,
  // again with an empty id.
  EXPECT_EQ(saves.failed(sent[0].second), fresh);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].first, (Json{{"name", "A2"}, {"id", ""}}));
  // Still saving, now for the second attempt, and without an id until that one is answered.
  EXPECT_TRUE(saves.saving(fresh));
  EXPECT_TRUE(saves.id_of(fresh).isEmpty());
}

}  // namespace
}  // namespace kd::studio::test
