/*
 * Drives the plan editor widget against a fake HTTP server and checks what it shows, what
 * collect() returns and which bodies reach the server. A test fills the editor through load_plans,
 * new_plan or a row selection, edits fields, clicks save or remove and then polls with eventually,
 * because requests, answers and the reload after a change run asynchronously. Routes have to be
 * registered before the click that needs them, and the texts of message boxes are read back from
 * boxes_. The second fixture holds answers on the server, so a test can change the editor between
 * a save and its answer and then choose when that answer arrives.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/drellfeed/editorial_plan.hpp"
#include "studio/views/drellfeed/social_hub_service.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::drellfeed::EditorialPlanWidget;
using views::drellfeed::SocialHubStudioService;

// The second slot tests the edges: its date is plain text rather than a date, and it has no
// assignee key. The first slot is complete, so the two together show which values come back
// unchanged and which gap is filled with an empty text.
Json stored_plan() {
  return {{"id", "pl-1"},
          {"title", "Sommer"},
          {"start_date", "2026-06-01"},
          {"end_date", "2026-06-28"},
          {"goals", "Pflegestellen finden"},
          {"slots", Json::array({{{"date", "2026-06-01"},
                                  {"platform", "mastodon"},
                                  {"topic", "Katze Mimi"},
                                  {"assignee", "Anna"},
                                  {"status", "scheduled"}},
                                 {{"date", "irgendwann"},
                                  {"platform", "tiktok"},
                                  {"topic", "Hundeschule"},
                                  {"status", "review"}}})}};
}

// Gives the tests one widget on one service with a signed-in session. The widget works through the
// raw service pointer it is given, so the service has to outlive it.
class EditorialPlanTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"social.read"});
    // The service comes first because the widget's constructor takes its address.
    service_ = std::make_unique<SocialHubStudioService>();
    widget_ = std::make_unique<EditorialPlanWidget>(service_.get());
  }
  void TearDown() override {
    // Reverse order of SetUp: the widget lets go of the service pointer before the service is
    // deleted, and both are gone before the base fixture is torn down.
    widget_.reset();
    service_.reset();
    PageTest::TearDown();
  }

  // Declared before widget_, so that member destruction, which runs backwards, would also delete
  // the widget first.
  std::unique_ptr<SocialHubStudioService> service_;
  std::unique_ptr<EditorialPlanWidget> widget_;
};

TEST_F(EditorialPlanTest, ANewPlanHas14SlotsEverySecondDay) {
  // Slot n lies 2n days after the start: slot 1 is 1 + 2 = 3 March and slot 13 is 1 + 26 = 27
  // March.
  const Json slots = EditorialPlanWidget::default_slots(QDate(2026, 3, 1));
  ASSERT_EQ(slots.size(), 14u);
  EXPECT_EQ(slots[0]["date"], "2026-03-01");
  EXPECT_EQ(slots[1]["date"], "2026-03-03");
  EXPECT_EQ(slots[13]["date"], "2026-03-27");
  // Compared as text, so an extra key or a value of another JSON type fails the check as well as a
  // wrong value.
  EXPECT_EQ(slots[13].dump(), Json({{"date", "2026-03-27"},
                                    {"platform", "instagram"},
                                    {"topic", ""},
                                    {"assignee", ""},
                                    {"status", "idea"}})
                                  .dump());

  widget_->new_plan();
  EXPECT_EQ(widget_->title_field()->text(), "KavoDrell Redaktionsplan");
  EXPECT_EQ(widget_->start_field()->date(), QDate::currentDate());
  EXPECT_EQ(widget_->slot_table()->rowCount(), 14);
  // Moving the start moves no slot.
  widget_->start_field()->set_date(QDate(2030, 1, 1));
  // collect() takes the start from the date field but the slot dates from the table, so after the
  // move to 2030 the first slot still carries today's date.
  const Json plan = widget_->collect();
  EXPECT_EQ(plan["start_date"], "2030-01-01");
  EXPECT_EQ(plan["slots"][0]["date"], QDate::currentDate().toString("yyyy-MM-dd").toStdString());
  // The empty id marks a plan that is not stored yet; the service sends such a plan with POST
  // instead of PUT.
  EXPECT_EQ(plan["id"], "");
}

TEST_F(EditorialPlanTest, StoredValuesOutsideTheChoicesShowAsTheyAreAndAnInvalidStartShowsToday) {
  // This plan has neither slots nor an end date, and its start is written day first, which the
  // date field does not take over as a date.
  Json odd = {{"id", "pl-2"}, {"title", "Ohne Slots"}, {"start_date", "01.06.2026"}};
  widget_->load_plans({{"plans", Json::array({stored_plan(), odd})}});
  ASSERT_EQ(widget_->plan_list()->count(), 2);
  EXPECT_EQ(widget_->plan_list()->item(0)->text(), "Sommer · 2026-06-01 bis 2026-06-28");
  // Nothing is selected on its own.
  EXPECT_EQ(widget_->plan_list()->currentItem(), nullptr);
  // Loading fills the list only. Until a row is chosen, the editor belongs to no stored plan.
  EXPECT_TRUE(widget_->current_id().isEmpty());

  // Changing the current row is what puts the plan into the editor; the checks that follow read
  // row 0 through the widgets.
  widget_->plan_list()->setCurrentRow(0);
  EXPECT_EQ(widget_->current_id(), "pl-1");
  // Platform (column 1) and status (column 4) are combo boxes laid over the cells, so they are
  // reached with cellWidget and not with item. The cast gives null if a cell holds another kind of
  // widget, hence the asserts before the first use.
  const auto* platform = qobject_cast<QComboBox*>(widget_->slot_table()->cellWidget(0, 1));
  const auto* status = qobject_cast<QComboBox*>(widget_->slot_table()->cellWidget(0, 4));
  ASSERT_NE(platform, nullptr);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(platform->currentText(), "mastodon");
  EXPECT_EQ(status->currentText(), "scheduled");
  const Json plan = widget_->collect();
  // The text "irgendwann" returns as it was, although it is no date. Only the assignee missing
  // from the second slot changes the result: it comes back as an empty string.
  EXPECT_EQ(plan["slots"].dump(), Json::array({{{"date", "2026-06-01"},
                                                {"platform", "mastodon"},
                                                {"topic", "Katze Mimi"},
                                                {"assignee", "Anna"},
                                                {"status", "scheduled"}},
                                               {{"date", "irgendwann"},
                                                {"platform", "tiktok"},
                                                {"topic", "Hundeschule"},
                                                {"assignee", ""},
                                                {"status", "review"}}})
                                      .dump());
  EXPECT_EQ(plan["goals"], "Pflegestellen finden");
  // The loaded plan had an end date, but collect() leaves it out, so a save does not send one.
  EXPECT_FALSE(plan.contains("end_date"));

  // The start shows today, but a plan saved without a new start keeps the stored one.
  widget_->plan_list()->setCurrentRow(1);
  EXPECT_EQ(widget_->start_field()->date(), QDate::currentDate());
  // A plan without slots gets the same 14 rows as a new plan instead of an empty table.
  EXPECT_EQ(widget_->slot_table()->rowCount(), 14);
  EXPECT_EQ(widget_->collect()["start_date"], "01.06.2026");
  // Setting a date ends the use of the stored text: from here on the field's own date is sent, in
  // year-month-day form.
  widget_->start_field()->set_date(QDate(2026, 6, 1));
  EXPECT_EQ(widget_->collect()["start_date"], "2026-06-01");
}

// A plan saved as it was loaded goes back as stored: slot values outside the choices, the keys
// the editor does not show (a slot's post) and texts with blanks around them. A change sends
// what was typed, and the rest of its slot still as stored.
TEST_F(EditorialPlanTest, AnUntouchedSaveSendsThePlanAsStored) {
  // The second slot carries JSON types that a table cell cannot hold: assignee is the number 7 and
  // notes is an object. Rebuilding the slot from cell texts alone would send "7" and lose the
  // notes. The keys owner and revision stand for plan fields that have no place in the editor.
  const Json stored = {{"id", "pl-3"},
                       {"title", " Herbst "},
                       {"start_date", "2026-09-01"},
                       {"end_date", "2026-09-28"},
                       {"goals", "Spenden sammeln\n"},
                       {"slots", Json::array({{{"date", "2026-09-01"},
                                               {"platform", "youtube"},
                                               {"topic", " Kater Leo "},
                                               {"assignee", "Ben"},
                                               {"status", "scheduled"},
                                               {"post_id", "po-17"}},
                                              {{"date", "2026-09-03"},
                                               {"platform", "facebook"},
                                               {"topic", ""},
                                               {"assignee", 7},
                                               {"status", "draft"},
                                               {"post_id", 42},
                                               {"notes", {{"first", true}}}}})},
                       {"owner", "anna"},
                       {"revision", 4}};
  // Echoes the body, so the answer to a save is the plan just as the editor sent it.
  server_.on("PUT", "/v1/social/plans/pl-3", [](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, request.json());
  });
  server_.on("GET", "/v1/social/plans",
             FakeResponse::json(200, {{"plans", Json::array({stored})}}));
  widget_->load_plans({{"plans", Json::array({stored})}});
  widget_->plan_list()->setCurrentRow(0);

  widget_->save_button()->click();
  ASSERT_TRUE(
      eventually([&] { return server_.requests_to("PUT", "/v1/social/plans/pl-3").size() == 1; }));
  // The key list names what is expected in the body: all stored keys except end_date, which the
  // editor does not send back.
  EXPECT_EQ(
      server_.requests_to("PUT", "/v1/social/plans/pl-3")[0].json().dump(),
      stored_body(stored, {"id", "title", "start_date", "goals", "slots", "owner", "revision"})
          .dump());

  // A save is followed by a reload of the list. The test waits for that request before it looks up
  // cells and edits them.
  ASSERT_TRUE(
      eventually([&] { return server_.requests_to("GET", "/v1/social/plans").size() == 1; }));
  QTableWidget& table = *widget_->slot_table();
  auto* platform = qobject_cast<QComboBox*>(table.cellWidget(0, 1));
  ASSERT_NE(platform, nullptr);
  platform->setCurrentText("tiktok");
  // The new texts have blanks at both ends on purpose of comparison: edited texts are trimmed,
  // while the untouched title " Herbst " went out above with its blanks.
  table.item(0, 2)->setText(" Kater Leo zieht um ");
  widget_->title_field()->setText(" Herbst 2026 ");
  widget_->save_button()->click();
  ASSERT_TRUE(
      eventually([&] { return server_.requests_to("PUT", "/v1/social/plans/pl-3").size() == 2; }));
  // Index 1 is the second PUT; index 0 was the untouched save.
  const Json changed = server_.requests_to("PUT", "/v1/social/plans/pl-3")[1].json();
  EXPECT_EQ(changed["title"], "Herbst 2026");
  // Platform and topic were edited, and post_id, which has no column, still travels with its slot.
  EXPECT_EQ(changed["slots"][0].dump(), Json({{"date", "2026-09-01"},
                                              {"platform", "tiktok"},
                                              {"topic", "Kater Leo zieht um"},
                                              {"assignee", "Ben"},
                                              {"status", "scheduled"},
                                              {"post_id", "po-17"}})
                                            .dump());
  // Editing one slot leaves the other alone: 7 is still a number, and the notes object is still
  // there.
  EXPECT_EQ(changed["slots"][1], stored["slots"][1]);
}

TEST_F(EditorialPlanTest, TheSavedNewPlanIsSelectedAndARemovalClearsTheEditor) {
  server_.on("POST", "/v1/social/plans", FakeResponse::json(200, {{"id", "pl-9"}}));
  server_.on("PUT", "/v1/social/plans/pl-9", FakeResponse::json(200, {{"id", "pl-9"}}));
  server_.on("DELETE", "/v1/social/plans/pl-9", FakeResponse::json(200));
  // The queued answer serves the first GET, the standing route below serves later ones. So the
  // reload after the save lists two plans and the reload after the removal lists one.
  server_.enqueue(
      "GET", "/v1/social/plans",
      FakeResponse::json(200, {{"plans", Json::array({stored_plan(),
                                                      {{"id", "pl-9"},
                                                       {"title", "Herbst"},
                                                       {"start_date", "2026-09-01"},
                                                       {"end_date", "2026-09-28"}}})}}));
  server_.on("GET", "/v1/social/plans",
             FakeResponse::json(200, {{"plans", Json::array({stored_plan()})}}));
  // Blanks only count as no title.
  widget_->new_plan();
  // The title is trimmed before it is tested, so three blanks are refused with a message and no
  // request goes out.
  widget_->title_field()->setText("   ");
  widget_->save_button()->click();
  EXPECT_EQ(boxes_, std::vector<QString>{"Redaktionsplan: Bitte einen Titel eintragen."});
  // Removing a plan that was never saved does nothing.
  widget_->remove_button()->click();
  // Covers both steps above: neither the save without a title nor the removal of a plan without an
  // id has reached the server.
  EXPECT_TRUE(server_.requests().empty());

  widget_->title_field()->setText("Herbst");
  widget_->save_button()->click();
  // Two rows mean that the reload after the save has been shown. The new plan is then selected by
  // the id from the POST answer, which carries nothing but that id.
  ASSERT_TRUE(eventually([&] { return widget_->plan_list()->count() == 2; }));
  EXPECT_EQ(widget_->current_id(), "pl-9");
  ASSERT_NE(widget_->plan_list()->currentItem(), nullptr);
  EXPECT_EQ(widget_->plan_list()->currentItem()->text(), "Herbst · 2026-09-01 bis 2026-09-28");
  const auto created = server_.requests_to("POST", "/v1/social/plans");
  ASSERT_EQ(created.size(), 1u);
  // The rows of the new plan are sent although none of them was filled in.
  EXPECT_EQ(created[0].json()["slots"].size(), 14u);
  EXPECT_EQ(created[0].json()["id"], "");

  // Removed without a question; the editor returns to a new plan.
  widget_->remove_button()->click();
  // One row means that the DELETE was answered and the list loaded again without pl-9.
  ASSERT_TRUE(eventually([&] { return widget_->plan_list()->count() == 1; }));
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(widget_->current_id().isEmpty());
  EXPECT_EQ(widget_->title_field()->text(), "KavoDrell Redaktionsplan");
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/social/plans/pl-9").size(), 1u);
}

// "Start" typed with the keyboard after a Tab or a click into its day: the day typed is the plan's
// start. A day that does not exist saves nothing, says why and stays in the field.
TEST_F(EditorialPlanTest, TheStartTypedIsTheStartSaved) {
  // Builds the id from the title, so the two rounds below create "pl-Tab" and "pl-Klick".
  server_.on("POST", "/v1/social/plans", [](const kd::test::RecordedRequest& request) {
    Json plan = request.json();
    plan["id"] = "pl-" + plan["title"].get<std::string>();
    return FakeResponse::json(200, plan);
  });
  server_.on("GET", "/v1/social/plans", FakeResponse::json(200, {{"plans", Json::array()}}));
  // Finds the field by its label, as a user would, so that typing goes through the real key
  // handling and not through set_date.
  QWidget* field = labelled_field(*widget_, QStringLiteral("Start"));
  ASSERT_NE(field, nullptr);
  std::size_t saves = 0;
  for (const Entry entry : {Entry::Tab, Entry::ClickIntoFirstPart}) {
    SCOPED_TRACE(entry == Entry::Tab ? "Tab" : "click into the day");
    widget_->new_plan();
    widget_->title_field()->setText(entry == Entry::Tab ? "Tab" : "Klick");
    // Drops the message of the round before; the check below expects exactly one box.
    boxes_.clear();
    // June has 30 days, so the 31st can be typed but names no day.
    ASSERT_TRUE(enter_and_type(*widget_, *field, entry, QStringLiteral("31.06.2026")));
    widget_->save_button()->click();
    EXPECT_EQ(boxes_, std::vector<QString>{"Redaktionsplan: Den 31.06.2026 gibt es nicht."});
    EXPECT_EQ(shown_text(*field), "31.06.2026");
    // Typed over the refused text and without leading zeros: "1.6.2026" has to be read as
    // 2026-06-01.
    ASSERT_TRUE(enter_and_type(*widget_, *field, entry, QStringLiteral("1.6.2026")));
    widget_->save_button()->click();
    ++saves;
    // Waits for one POST in the first round and two in the second, so a round does not begin while
    // the save before it is still to be sent.
    ASSERT_TRUE(eventually(
        [&] { return server_.requests_to("POST", "/v1/social/plans").size() >= saves; }));
  }
  const auto created = server_.requests_to("POST", "/v1/social/plans");
  // Four clicks on save, two requests: the clicks with the impossible day sent nothing.
  ASSERT_EQ(created.size(), 2u);
  for (const auto& request : created) EXPECT_EQ(request.json()["start_date"], "2026-06-01");
}

// Answers to plan saves, held and released in a chosen order: each applies to the plan it was sent
// for, whatever the editor holds by then.
class PlanAnswersTest : public EditorialPlanTest {
 protected:
  void SetUp() override {
    EditorialPlanTest::SetUp();
    // A new plan gets an id from its title; every save is answered with its plan.
    server_.on("POST", "/v1/social/plans", [](const kd::test::RecordedRequest& request) {
      // Title "A" gives the id "pl-A", which lets a test tell from a path which plan's id was
      // used.
      Json plan = request.json();
      plan["id"] = "pl-" + plan["title"].get<std::string>();
      return FakeResponse::json(200, plan);
    });
    server_.on("PUT", "/v1/social/plans/pl-1", [](const kd::test::RecordedRequest& request) {
      return FakeResponse::json(200, request.json());
    });
    // Lists pl-1 alone whatever was saved before, so a newly created plan does not turn up in the
    // list after a reload.
    server_.on("GET", "/v1/social/plans",
               FakeResponse::json(200, {{"plans", Json::array({stored_plan()})}}));
  }

  // The reload that follows a save's answer has been shown.
  ::testing::AssertionResult reloaded(std::size_t loads) {
    return eventually([&] {
      // Both conditions are needed: the request count shows that the save's answer was handled and
      // led to a reload, the row count that the list has been filled. The count runs from the
      // start of the test, so loads is a total.
      return server_.requests_to("GET", "/v1/social/plans").size() == loads &&
             widget_->plan_list()->count() == 1;
    });
  }
};

TEST_F(PlanAnswersTest, ALateAnswerForANewPlanGivesItsIdToNoOtherPlan) {
  // Held requests reach the server but get no answer until release is called with their index in
  // order of arrival.
  server_.hold("POST", "/v1/social/plans");
  widget_->new_plan();
  widget_->title_field()->setText("A");
  widget_->save_button()->click();
  // A's save has to be at the server before the editor moves on; otherwise the answer could not be
  // late.
  ASSERT_TRUE(server_.wait_for_held(1));
  widget_->new_button()->click();
  widget_->title_field()->setText("B");
  server_.release(0);
  // By the time the reload is shown, A's answer has been handled. The editor holds B, so the id
  // "pl-A" must not become its current id.
  ASSERT_TRUE(reloaded(1));
  EXPECT_TRUE(widget_->current_id().isEmpty());
  EXPECT_EQ(widget_->title_field()->text(), "B");

  // B is created, A is left alone.
  widget_->save_button()->click();
  // The hold still applies, so B's request is kept as number 2 and can be read at index 1.
  ASSERT_TRUE(server_.wait_for_held(2));
  EXPECT_EQ(server_.held(1).json()["title"], "B");
  EXPECT_EQ(server_.held(1).json()["id"], "");
  // Had B taken over A's id, its save would have been a PUT to this path and would have replaced
  // A.
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/social/plans/pl-A").empty());
}

TEST_F(PlanAnswersTest, AnAnswerForAStoredPlanAfterNewKeepsTheNewTyping) {
  widget_->load_plans({{"plans", Json::array({stored_plan()})}});
  widget_->plan_list()->setCurrentRow(0);
  server_.hold("PUT", "/v1/social/plans/pl-1");
  widget_->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // The editor turns to a new plan while the answer for pl-1 is still held.
  widget_->new_button()->click();
  widget_->title_field()->setText("Herbstkampagne");
  server_.release(0);
  ASSERT_TRUE(reloaded(1));
  EXPECT_TRUE(widget_->current_id().isEmpty());
  // The reload lists pl-1 again but must not select it, because a selection fills the editor and
  // would overwrite the title just typed.
  EXPECT_EQ(widget_->plan_list()->currentItem(), nullptr);
  EXPECT_EQ(widget_->title_field()->text(), "Herbstkampagne");
}

// A plan opened again while its save is on its way shows what was sent, not the list's older copy.
TEST_F(PlanAnswersTest, APlanOpenedAgainDuringItsSaveShowsWhatWasSent) {
  widget_->load_plans(
      {{"plans", Json::array({stored_plan(), {{"id", "pl-2"}, {"title", "Herbst"}}})}});
  widget_->plan_list()->setCurrentRow(0);
  server_.hold("PUT", "/v1/social/plans/pl-1");
  // Gives the sent plan a value that the list's copy, with its "Pflegestellen finden", does not
  // have.
  widget_->goals_field()->setPlainText("Futterspenden");
  widget_->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  widget_->plan_list()->setCurrentRow(1);
  EXPECT_EQ(widget_->title_field()->text(), "Herbst");
  // The block on removal belongs to the plan being saved; pl-2 has no save under way.
  EXPECT_TRUE(widget_->remove_button()->isEnabled());
  widget_->plan_list()->setCurrentRow(0);
  EXPECT_EQ(widget_->goals_field()->toPlainText(), "Futterspenden");
  // The rest of the plan comes back with the edited goals, not just the changed field.
  EXPECT_EQ(widget_->collect()["slots"][0]["topic"], "Katze Mimi");
  // The removal waits for the save (it could overtake it).
  EXPECT_FALSE(widget_->remove_button()->isEnabled());
  server_.release(0);
  // The answer to the save lifts the block without another selection.
  ASSERT_TRUE(eventually([&] { return widget_->remove_button()->isEnabled(); }));
}

// Whatever else of the service fails meanwhile (the feed of the page, say), only the save's own
// answer or failure ends it: the save waiting for the id goes out, and goes out as a replacement.
TEST_F(PlanAnswersTest, ASecondSaveOfANewPlanWaitsForItsId) {
  server_.on("PUT", "/v1/social/plans/pl-Winter", [](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, request.json());
  });
  server_.on("GET", "/v1/social/feed", FakeResponse::json(503, {{"detail", "Feed gestört"}}));
  // Runs the same steps twice; the second round adds a failing load from the same service while
  // the save is still held.
  for (const bool feed_fails : {false, true}) {
    SCOPED_TRACE(feed_fails ? "with a failing feed load" : "alone");
    // A fresh editor on the same service, so nothing of the first round's plan is carried over.
    widget_ = std::make_unique<EditorialPlanWidget>(service_.get());
    server_.clear_requests();
    // Released requests still count, so the second round starts above 0. Indexes and totals below
    // are taken relative to this number.
    const std::size_t held = server_.held_count();
    server_.hold("POST", "/v1/social/plans");
    widget_->new_plan();
    widget_->title_field()->setText("Winter");
    widget_->save_button()->click();
    widget_->goals_field()->setPlainText("Futterspenden");
    // At this moment the plan has no id yet. A second POST would create the plan twice, so this
    // save has to wait for the first answer.
    widget_->save_button()->click();
    ASSERT_TRUE(server_.wait_for_held(held + 1));
    if (feed_fails) {
      // Connected before the load starts, so the failure cannot pass unseen. It arrives while the
      // first save is open and must not be taken for that save's end.
      QSignalSpy failed(service_.get(), &SocialHubStudioService::operationFailed);
      service_->load_feed();
      ASSERT_TRUE(failed.wait());
    }
    server_.release(held);
    ASSERT_TRUE(eventually(
        [&] { return !server_.requests_to("PUT", "/v1/social/plans/pl-Winter").empty(); }));
    // No further POST was held, so the second click led to a PUT only.
    EXPECT_EQ(server_.held_count(), held + 1);
    const Json replaced = server_.requests_to("PUT", "/v1/social/plans/pl-Winter")[0].json();
    // The waiting save was collected without an id and has received the one from the first answer;
    // the goals show that it carries the later edit.
    EXPECT_EQ(replaced["id"], "pl-Winter");
    EXPECT_EQ(replaced["goals"], "Futterspenden");
    EXPECT_EQ(widget_->current_id(), "pl-Winter");

    // A later save replaces the plan too.
    ASSERT_TRUE(eventually([&] {
      // Each of the two saves causes a reload. Waiting for both and for an idle service keeps the
      // next click from overlapping with them.
      return service_->idle() && server_.requests_to("GET", "/v1/social/plans").size() == 2;
    }));
    widget_->save_button()->click();
    ASSERT_TRUE(eventually(
        [&] { return server_.requests_to("PUT", "/v1/social/plans/pl-Winter").size() == 2; }));
    // Three clicks on save, one creation: the other two replaced the plan.
    EXPECT_EQ(server_.requests_to("POST", "/v1/social/plans").size(), 1u);
    // Lets go of whatever is still held, so the service can finish before the next round builds a
    // new widget.
    server_.release_all();
    ASSERT_TRUE(eventually([&] { return service_->idle(); }));
  }
}

}  // namespace
}  // namespace kd::studio::test
