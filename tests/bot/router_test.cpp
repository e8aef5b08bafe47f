/*
 * Checks how a page reaches the user: a command opens it as one new ephemeral message, and a later
 * click or form submission edits that message instead of sending another. Each test builds
 * NamedPage objects, opens one, triggers a button through the id that button() returned, and reads
 * the recorded answers in the order they were made. In Discord's protocol a response of kind 4
 * creates a message and kind 7 updates the one holding the component; a notice follows separately,
 * after either.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bot/navigation/router.hpp"
#include "bot_pages.hpp"
#include "discord/components.hpp"

namespace kd::bot::test {
namespace {

using navigation::Notification;
using navigation::router;

TEST_F(PageTest, OpenDashboardSendsOneNewEphemeralMessageAndOpenNone) {
  auto start = std::make_shared<NamedPage>("Dashboard");
  std::shared_ptr<NamedPage> target;
  // The lambda keeps the page it opens in target, which stays null until the click, so that the
  // test can compare that page's components with the message at the end.
  const std::string go = start->button("Weiter", [&](discord::Interaction& i) {
    target = std::make_shared<NamedPage>("Module");
    router.open(i, target);
  });
  // Has to be set before open(), because the notice goes out together with the opening of the
  // page.
  next_notification = Notification::info("Willkommen");
  const discord::Message shown = open(start);
  EXPECT_TRUE(shown.ephemeral);
  EXPECT_EQ(start->built_for, "KavoDrell");
  EXPECT_EQ(shown.embeds[0].title, "Dashboard");
  const auto opened = backend->answers(last_command);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].detail["kind"], 4);
  EXPECT_EQ(opened[0].detail["ephemeral"], true);
  EXPECT_EQ(opened[0].detail["components"], start->to_components());
  EXPECT_EQ(opened[1].op, "followup");  // the notice after the new message

  // Drops the calls made while opening; the notice sent then would otherwise count in the check
  // for followups below.
  backend->clear_calls();
  const auto moved = answers(click(shown, go));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].detail["kind"], 7);
  EXPECT_TRUE(backend->calls("followup").empty());
  EXPECT_TRUE(backend->messages(channel).empty());  // nothing new in the channel
  // Fetched again under the old id: a changed title here proves that the message was edited in
  // place.
  const discord::Message now = *backend->message(shown.id);
  EXPECT_EQ(now.embeds[0].title, "Module");
  EXPECT_EQ(now.components, target->to_components());  // the new page's components, none left
}

TEST_F(PageTest, RefreshEditsFirstAndNotifiesSecond) {
  auto page = std::make_shared<NamedPage>("Modul Tickets");
  const std::string toggle = page->button("Umschalten", [](discord::Interaction& i) {
    router.refresh(i, std::make_shared<NamedPage>("Modul Tickets (aus)"),
                   Notification::success("Modulstatus geändert."));
  });
  const discord::Message shown = open(page);
  const auto steps = answers(click(shown, toggle));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].op, "interaction_response");
  EXPECT_EQ(steps[0].detail["kind"], 7);
  EXPECT_EQ(steps[0].detail["embeds"][0]["title"], "Modul Tickets (aus)");
  EXPECT_EQ(steps[1].op, "followup");
  EXPECT_EQ(steps[1].detail["ephemeral"], true);
  // The heading before the bar comes from the success level; the caller supplied only the text
  // after it.
  EXPECT_EQ(text_of(steps[1]), "✅ Erfolg|Modulstatus geändert.");
}

TEST_F(PageTest, ANoticeOfAnUnknownLevelIsDropped) {
  auto page = std::make_shared<NamedPage>("Seite");
  const std::string go = page->button("Los", [](discord::Interaction& i) {
    router.open(i, std::make_shared<NamedPage>("Seite"), Notification{"debug", "Geheim"});
  });
  const auto steps = answers(click(open(page), go));
  // The page change still goes through; only the notice is left out, without an error.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].detail["kind"], 7);
}

TEST_F(PageTest, AModalsSubmissionEditsTheMessageOfTheButtonThatOpenedIt) {
  auto page = std::make_shared<NamedPage>("Einstellung");
  std::shared_ptr<discord::Modal> form;
  const std::string edit = page->button("Bearbeiten", [&](discord::Interaction& i) {
    form = std::make_shared<discord::Modal>("Wert ändern");
    form->add_input(discord::text_input("value", "Wert"));
    // Runs on submission, not on the click. The key "value" must match the one given to text_input
    // and to submit_modal: the entered 42 gives the title "Wert: 42".
    form->submit_callback = [](discord::Interaction& submitted, discord::Modal& modal) {
      router.refresh(submitted, std::make_shared<NamedPage>("Wert: " + modal.input("value")->value),
                     Notification::success("Gespeichert."));
    };
    i.response().send_modal(form);
  });
  const discord::Message shown = open(page);
  click(shown, edit);
  ASSERT_TRUE(form);
  const discord::Interaction submitted =
      backend->submit_modal(guild_id, channel, member.user, form->custom_id(), {{"value", "42"}});
  const auto steps = answers(submitted);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].detail["kind"], 7);
  EXPECT_EQ(backend->message(shown.id)->embeds[0].title, "Wert: 42");
  EXPECT_EQ(steps[1].op, "followup");
}

TEST_F(PageTest, PagesAreBuiltWithoutAGuildOutsideOne) {
  auto page = std::make_shared<NamedPage>("Privat");
  next_page = page;
  const discord::Interaction direct =
      backend->invoke_command(std::nullopt, channel, member.user, "seite");
  EXPECT_EQ(page->built_for, "keine Guild");
  EXPECT_TRUE(direct.is_answered());
}

}  // namespace
}  // namespace kd::bot::test
