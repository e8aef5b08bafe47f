/*
 * Exercises the global search dialog against a scripted server: searches delayed while the user
 * types, answers that come too late, the result list, opening a hit, and saving a search among the
 * user's dashboard views. The fixture's standing answer is one hit titled after the query, so the
 * text of a list entry tells which request filled it. Boxes and prompts go to recorders, and a
 * test sets the prompt's answer before it saves. Answers reach the dialog through the event loop,
 * which is why settle() stands between an action and the check of its result.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote_shell_fixture.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/global_search_dialog.hpp"

namespace kd::studio::test {
namespace {

using dialogs::GlobalSearchDialog;
using dialogs::Prompts;
using kd::test::FakeResponse;
using kd::test::RecordedRequest;

constexpr const char* SEARCH = "/v1/search";
constexpr const char* PREFERENCES = "/v1/dashboard/preferences";

// The title doubles as the id, so hits with different titles are different hits. An empty module
// makes the kind of hit that leads nowhere when opened.
kit::Json hit(const std::string& title, const std::string& module = "members") {
  return {{"type", "members"},
          {"id", title},
          {"title", title},
          {"subtitle", "Vorstand"},
          {"module", module},
          {"query", ""},
          {"filters", kit::Json::object()}};
}

class GlobalSearchTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    connect();
    record_boxes(boxes_);
    // Reads prompt_answer_ at the moment of the prompt, so a test can change the answer between
    // two saves. The prefilled text is recorded too, which shows what name the dialog suggests.
    Prompts::set_text_handler([this](const Prompts::TextRequest& request) {
      prompts_.push_back(request.title + ": " + request.label + " [" + request.text + "]");
      return prompt_answer_;
    });
    // Every search answers with one hit titled after its text.
    server_.on("GET", SEARCH, [](const RecordedRequest& r) {
      return FakeResponse::json(
          200, {{"results", {hit(r.param("q").value_or(""))}}, {"counts", {{"members", 1}}}});
    });
  }

  void TearDown() override {
    // The handler captures this fixture and must be gone before the fixture is.
    Prompts::set_text_handler(nullptr);
    RemoteShellTest::TearDown();
  }

  // Lets timers fire and calls end, then delivers their answers.
  static void settle(GlobalSearchDialog& dialog, int ms = GlobalSearchDialog::DEBOUNCE_MS + 100) {
    // The order matters: the debounce timer has to fire during the wait to start its call,
    // wait_for_calls() then sees the call to its end, and the last step delivers the answer. With
    // 0 ms only calls already started are covered, not a search still waiting for its timer.
    QTest::qWait(ms);
    dialog.wait_for_calls();
    QCoreApplication::processEvents();
  }

  std::vector<std::string> searched() const {
    std::vector<std::string> texts;
    // value() throws when a search carries no q, so such a request fails the test instead of
    // counting as an empty text.
    for (const auto& r : server_.requests_to("GET", SEARCH)) texts.push_back(r.param("q").value());
    return texts;
  }

  std::vector<QString> boxes_;
  std::vector<QString> prompts_;
  // Unset stands for a cancelled prompt.
  std::optional<QString> prompt_answer_;
};

TEST_F(GlobalSearchTest, FastTypingSendsOneSearchForTheWholeText) {
  GlobalSearchDialog dialog;
  QTest::keyClicks(dialog.field(), "ab");
  // "ab" is already long enough to be searched, so a single request for "abc" means that the next
  // key restarted the running delay. The pause has to stay shorter than the debounce.
  QTest::qWait(100);
  QTest::keyClicks(dialog.field(), "c");
  settle(dialog);
  EXPECT_EQ(searched(), std::vector<std::string>{"abc"});
  ASSERT_EQ(dialog.list()->count(), 1);
  EXPECT_EQ(dialog.list()->item(0)->text(), "Mitglied  ·  abc\nVorstand");
  // The first hit is selected without any key, which is what lets Return open it in a later test.
  EXPECT_EQ(dialog.list()->currentRow(), 0);
  EXPECT_EQ(dialog.status()->text(), "1 Treffer · Mitglied 1");
}

TEST_F(GlobalSearchTest, AnAnswerToAnOutdatedTextIsDropped) {
  FakeResponse slow = FakeResponse::json(200, {{"results", {hit("alt")}}, {"counts", {}}});
  slow.delay = std::chrono::milliseconds(250);
  // A queued answer is used once and goes before the standing one: the first search gets this slow
  // answer, the second gets the hit named after its own text.
  server_.enqueue("GET", SEARCH, slow);
  GlobalSearchDialog dialog;
  dialog.field()->setText("alt");
  dialog.search();  // at once; the slow answer arrives after the text has changed
  QTest::qWait(50);
  dialog.field()->setText("neu");
  // Only 50 + 100 = 150 ms have passed when the wait ends, while the answer takes 250 ms. It is
  // wait_for_calls() that brings it in, so the empty list below means delivered and dropped, not
  // still on its way.
  settle(dialog, 100);  // the slow answer is in, the new search not yet sent
  EXPECT_EQ(dialog.list()->count(), 0);
  EXPECT_EQ(dialog.status()->text(), "Suche auf dem KavoDrell-VPS …");
  settle(dialog);
  ASSERT_EQ(dialog.list()->count(), 1);
  EXPECT_EQ(dialog.list()->item(0)->text(), "Mitglied  ·  neu\nVorstand");
}

TEST_F(GlobalSearchTest, ShortTextEmptiesTheListAndSendsNothing) {
  GlobalSearchDialog dialog(nullptr, "Luna");
  settle(dialog, 200);  // the initial query searches on its own
  ASSERT_EQ(dialog.list()->count(), 1);
  // Three characters, but one after trimming, so the text falls below the minimum of two.
  dialog.field()->setText(" L ");
  settle(dialog);
  EXPECT_EQ(dialog.list()->count(), 0);
  EXPECT_EQ(dialog.status()->text(), "Mindestens zwei Zeichen eingeben.");
  EXPECT_EQ(searched(), std::vector<std::string>{"Luna"});
}

TEST(GlobalSearchSummary, ListsCountsInTheAnswersOrder) {
  const kit::Json three = {hit("a"), hit("b"), hit("c")};
  // "animals" sorts before "members", so the expected text also needs an object that keeps its
  // insertion order instead of sorting its keys.
  EXPECT_EQ(GlobalSearchDialog::summary(
                {{"results", three}, {"counts", {{"members", 1}, {"animals", 2}}}}),
            "3 Treffer · Mitglied 1, Tier 2");
  // Without counts the separator stays, with its trailing space.
  EXPECT_EQ(GlobalSearchDialog::summary({{"results", three}, {"counts", kit::Json::object()}}),
            "3 Treffer · ");
  // The leading number is the length of results, not the sum of the counts: no results give 0
  // although the counts add up to 4. A count of zero is still listed, and a type without a label
  // appears under its raw key.
  EXPECT_EQ(GlobalSearchDialog::summary(
                {{"results", kit::Json::array()}, {"counts", {{"workflows", 0}, {"events", 4}}}}),
            "0 Treffer · Aufgabe 0, events 4");
  const std::vector<std::pair<const char*, const char*>> labels = {
      {"members", "Mitglied"},  {"animals", "Tier"},   {"documents", "Dokument"},
      {"media", "Medium"},      {"tickets", "Ticket"}, {"social", "Beitrag"},
      {"workflows", "Aufgabe"}, {"other", "other"}};
  for (const auto& [key, label] : labels) EXPECT_EQ(GlobalSearchDialog::type_label(key), label);
}

TEST_F(GlobalSearchTest, ReturnSearchesWithoutHitsAndOpensASelectedOne) {
  GlobalSearchDialog dialog;
  QSignalSpy navigation(&dialog, &GlobalSearchDialog::navigation_requested);
  {
    // With the field's signals blocked the new text starts no delayed search, so the one request
    // seen below comes from Return. The blocker ends with the block, before the key is pressed.
    const QSignalBlocker quiet(dialog.field());
    dialog.field()->setText("Max");
  }
  QTest::keyClick(dialog.field(), Qt::Key_Return);
  // Return searches at once, so there is no debounce to wait for.
  settle(dialog, 0);
  EXPECT_EQ(searched(), std::vector<std::string>{"Max"});
  EXPECT_EQ(navigation.size(), 0);
  // The same key now finds a selected hit and opens it instead of searching again.
  QTest::keyClick(dialog.field(), Qt::Key_Return);
  ASSERT_EQ(navigation.size(), 1);
  EXPECT_EQ(navigation[0][0].toString(), "members");
  EXPECT_EQ(navigation[0][1].value<kit::Json>()["title"], "Max");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(GlobalSearchTest, AHitWithoutModuleStaysOpen) {
  // Queued before the dialog exists, because the initial query is searched without further input.
  server_.enqueue("GET", SEARCH,
                  FakeResponse::json(200, {{"results", {hit("Max", "")}}, {"counts", {}}}));
  GlobalSearchDialog dialog(nullptr, "Max");
  QSignalSpy navigation(&dialog, &GlobalSearchDialog::navigation_requested);
  settle(dialog, 200);
  ASSERT_EQ(dialog.list()->count(), 1);
  dialog.open_current();
  EXPECT_EQ(navigation.size(), 0);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// The name doubles as the query, which keeps the stored views apart.
kit::Json saved_view(const char* name) {
  return {
      {"name", name}, {"module", "dashboard"}, {"query", name}, {"filters", kit::Json::object()}};
}

TEST_F(GlobalSearchTest, SavingAppendsToTheLoadedViews) {
  server_.on("GET", PREFERENCES,
             FakeResponse::json(200, {{"saved_views", {saved_view("a"), saved_view("b")}}}));
  // Sends the request's body back, as a server would that stored exactly what it was given.
  server_.on("PATCH", PREFERENCES,
             [](const RecordedRequest& r) { return FakeResponse::json(200, r.json()); });
  GlobalSearchDialog dialog(nullptr, "Luna");
  settle(dialog, 200);
  ASSERT_TRUE(dialog.preferences_loaded());
  // The spaces must reach neither the suggested name nor the stored query; those around the
  // prompt's answer must not reach the stored name.
  dialog.field()->setText("  Luna  ");
  prompt_answer_ = " Katzen ";
  dialog.save_search();
  settle(dialog, 0);
  EXPECT_EQ(prompts_, std::vector<QString>{"Gespeicherte Ansicht: Name der Ansicht: [Luna]"});
  const auto patches = server_.requests_to("PATCH", PREFERENCES);
  ASSERT_EQ(patches.size(), 1u);
  const kit::Json sent = patches[0].json();
  // The body holds nothing but saved_views, so a save does not write other preferences. The list
  // goes out whole: two loaded views and the new one make three.
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent["saved_views"].size(), 3u);
  EXPECT_EQ(sent["saved_views"][2], (kit::Json{{"name", "Katzen"},
                                               {"module", "dashboard"},
                                               {"query", "Luna"},
                                               {"filters", {{"global_search", true}}}}));
  EXPECT_EQ(boxes_, std::vector<QString>{"Gespeicherte Ansicht: Die Suche wurde in deinem "
                                         "persönlichen Dashboard gespeichert."});
}

TEST_F(GlobalSearchTest, ASaveWithoutLoadedPreferencesNeverDropsTheStoredViews) {
  // The load at construction fails; the save reads them again before it writes.
  server_.enqueue("GET", PREFERENCES, FakeResponse::json(403, {{"detail", "Keine Rechte."}}));
  server_.on("GET", PREFERENCES, FakeResponse::json(200, {{"saved_views", {saved_view("a")}}}));
  server_.on("PATCH", PREFERENCES,
             [](const RecordedRequest& r) { return FakeResponse::json(200, r.json()); });
  GlobalSearchDialog dialog;
  settle(dialog, 0);
  ASSERT_FALSE(dialog.preferences_loaded());
  dialog.field()->setText("Luna");
  prompt_answer_ = "Katzen";
  dialog.save_search();
  settle(dialog, 0);
  const auto patches = server_.requests_to("PATCH", PREFERENCES);
  ASSERT_EQ(patches.size(), 1u);
  // One stored view plus the new one. A size of 1 would mean that the save had replaced the stored
  // list.
  EXPECT_EQ(patches[0].json()["saved_views"].size(), 2u);
}

TEST_F(GlobalSearchTest, ASaveWhosePreferencesCannotBeReadWritesNothing) {
  // A standing refusal, so both the load at construction and the second read during the save fail.
  // Writing without knowing the stored views would replace them.
  server_.on("GET", PREFERENCES, FakeResponse::json(403, {{"detail", "Keine Rechte."}}));
  GlobalSearchDialog dialog;
  settle(dialog, 0);
  dialog.field()->setText("Luna");
  prompt_answer_ = "Katzen";
  dialog.save_search();
  settle(dialog, 0);
  EXPECT_TRUE(server_.requests_to("PATCH", PREFERENCES).empty());
  // The only box belongs to the save; the failed load at construction shows none.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Suche speichern: ")) << boxes_[0].toStdString();
}

TEST_F(GlobalSearchTest, SavingNeedsTextAndAName) {
  GlobalSearchDialog dialog;
  settle(dialog, 0);
  dialog.field()->setText("L");
  // One character stops the save before the prompt, so no name is asked for.
  dialog.save_search();
  EXPECT_EQ(boxes_, std::vector<QString>{"Suche speichern: Bitte zuerst eine Suche mit mindestens "
                                         "zwei Zeichen ausführen."});
  EXPECT_TRUE(prompts_.empty());
  dialog.field()->setText("Luna");
  prompt_answer_ = "   ";
  dialog.save_search();
  // The second try is a cancelled prompt, the first was a blank name. Both come as far as the
  // prompt, hence two prompts and no write.
  prompt_answer_.reset();
  dialog.save_search();
  settle(dialog, 0);
  EXPECT_EQ(prompts_.size(), 2u);
  EXPECT_TRUE(server_.requests_to("PATCH", PREFERENCES).empty());
}

TEST_F(GlobalSearchTest, ClosingDuringHangingCallsReturnsAtOnce) {
  server_.enqueue("GET", PREFERENCES, hanging(FakeResponse::json(200, {{"saved_views", {}}})));
  server_.enqueue("GET", SEARCH, hanging(FakeResponse::json(200, {{"results", {hit("Anna")}}})));
  auto dialog = std::make_unique<GlobalSearchDialog>();
  dialog->field()->setText("Anna");
  dialog->search();
  // Both calls must have reached the server before the dialog goes, or its destruction would not
  // be tested against running calls.
  ASSERT_TRUE(server_.wait_for_requests(2, std::chrono::seconds(3)));
  EXPECT_LT(duration_of([&] { dialog.reset(); }), std::chrono::milliseconds(500));
  // Anything still queued for the destroyed dialog would be delivered here.
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace kd::studio::test
