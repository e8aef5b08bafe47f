/*
 * Drives the members page, its cards and its editor against a fake server or a local database, and
 * checks what is shown, which requests go out and in which order. A test signs in first, opens a
 * page, waits with settle() until the page's tasks are done, and then acts on rows taken from the
 * cards. Forms and prompts are answered by on_dialog_, item_answers_ and text_answers_, which have
 * to be set before the action that opens them; dialogs_, boxes_ and the server's request log keep
 * what happened. Those records grow during a test, so the log is cleared where only later requests
 * count.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../local_database_page_test.hpp"
#include "core/roles/member_role_service.hpp"
#include "member_fixtures.hpp"
#include "studio/views/members/member_card.hpp"
#include "studio/views/members/member_editor.hpp"
#include "studio/views/members/member_view.hpp"
#include "studio/widgets/kd_search_bar.hpp"
#include "studio/widgets/kd_stat_card.hpp"
#include "studio/widgets/kd_status_badge.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::members::KDMemberCard;
using views::members::MemberController;
using views::members::MemberEditor;
using views::members::MemberRow;
using views::members::MemberView;

// Gives "METHOD path" for the requests in the order the fake server lists them, so one comparison
// checks both what was sent and in which order. Bodies are left out; tests that care about them
// read server_.requests() themselves.
std::vector<std::string> sent(const kd::test::FakeServer& server) {
  std::vector<std::string> lines;
  for (const auto& request : server.requests())
    lines.push_back(request.method + " " + request.path);
  return lines;
}

// get<std::string>() throws on a missing or non-string name, so this also relies on joined rows
// carrying a display name. Ben has none in the fixture and comes out as "ben", and a bare record
// comes out as "Vereinsmitglied".
QStringList names_of(const std::vector<KDMemberCard*>& cards) {
  QStringList names;
  for (const KDMemberCard* card : cards) {
    names.append(QString::fromStdString(card->member()["display_name"].get<std::string>()));
  }
  return names;
}

// findChildren() searches nested widgets too, so labels inside inner containers are included. The
// row must not be null.
QStringList texts_of(const QWidget* row) {
  QStringList texts;
  for (const QLabel* label : row->findChildren<QLabel*>()) texts.append(label->text());
  return texts;
}

// What the buttons read on the screen ("&&" shows as "&", a single "&" would mark a shortcut).
QStringList buttons_of(const KDMemberCard& card) {
  QStringList texts;
  for (const QPushButton* button : card.buttons()) {
    // text() returns a copy, so remove() leaves the button alone. Once the doubled ampersands are
    // gone, one that remains is a shortcut marker: "Konto && Studio-Rollen" passes, "Konto &
    // Studio-Rollen" fails.
    EXPECT_FALSE(button->text().remove(QStringLiteral("&&")).contains('&'))
        << button->text().toStdString();
    texts.append(button->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
  }
  return texts;
}

// The directory with a pending registration in front.
Json answer_with_pending() {
  // Putting Paul in front moves the fixture's accounts by one: index 0 is Paul, 1 is Anna, 2 is
  // ben. Tests that reach into "accounts" or into the joined rows by index depend on this.
  Json answer = directory_answer();
  answer["accounts"].insert(answer["accounts"].begin(), pending_account());
  return answer;
}

// Gives the tests a server that answers the directory and accepts other requests with 200. A test
// for a successful action therefore registers nothing, while one for a failure registers its own
// answer for that method and path.
class MemberViewTest : public LocalDatabasePageTest {
 protected:
  void SetUp() override {
    LocalDatabasePageTest::SetUp();
    // Registering the same method and path again replaces this answer, which is how tests change
    // the directory or make a later load fail.
    server_.on("GET", "/v1/members", FakeResponse::json(200, answer_with_pending()));
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  }

  // The page as the window opens it: building it loads nothing, its opening does.
  std::unique_ptr<MemberView> open_page() {
    // Callers sign in beforehand, because what opening the page loads depends on the session and
    // its permissions.
    auto page = std::make_unique<MemberView>();
    EXPECT_TRUE(page->tasks().idle());
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  // Signs in with the right to read and manage members, then drops the first load from the log.
  // What sent() lists afterwards comes from the test's own steps, so a "GET /v1/members" in it is
  // a reload.
  std::unique_ptr<MemberView> open_server_page() {
    sign_in_server({"members.read", "members.manage"}, {"board"});
    auto page = open_page();
    server_.clear_requests();
    return page;
  }

  // The card of that display name.
  static KDMemberCard* card_of(const MemberView& page, const std::string& name) {
    // Returns the first match, so it suits names that occur once; "Vereinsmitglied" belongs to two
    // cards. The page owns the card, so look it up again after a reload instead of keeping the
    // pointer.
    for (KDMemberCard* card : page.cards()) {
      if (card->member()["display_name"] == name) return card;
    }
    ADD_FAILURE() << "no card " << name;
    return nullptr;
  }

  // Accepts every confirmation from now on.
  void confirm_all() {
    // Stays in force until on_dialog_ is set again. With on_dialog_ null, a confirmation counts as
    // declined and a form as cancelled.
    on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  }
};

// Six cards come from three accounts and four valid records: m3 is merged into Anna's card, m1, m2
// and m4 get cards of their own, and the string entry is dropped. The counts are the server's
// summary (12, 9, 2, 3), not a count of these cards.
TEST_F(MemberViewTest, AServerPageShowsTheDirectoryAndItsCounts) {
  auto page = open_server_page();
  EXPECT_EQ(names_of(page->cards()),
            (QStringList{"Paul Neu", "Anna Albers", "ben", "Vereinsmitglied", "Clara Vereinslos",
                         "Vereinsmitglied"}));
  EXPECT_EQ(names_of(page->visible_cards()).size(), 6);
  EXPECT_EQ(page->stat("total")->value_label()->text(), "12");
  EXPECT_EQ(page->stat("active")->value_label()->text(), "9");
  EXPECT_EQ(page->stat("pending")->value_label()->text(), "2");
  EXPECT_EQ(page->stat("board")->value_label()->text(), "3");
  EXPECT_TRUE(boxes_.empty());

  // Every navigation reloads.
  page->on_open();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(sent(server_), std::vector<std::string>{"GET /v1/members"});
}

// The session here is local, yet the joined rows still get the server buttons. The row itself
// decides which kind of card is built, not the session.
TEST_F(MemberViewTest, CardTable) {
  sign_in_local();
  const std::int64_t lena = add_member("lena", "Lena Lokal", "");
  // The local row below carries no roles, so its card has to read them from the database. It shows
  // Kassenwart before Vorstand, so the order given here does not decide the order shown.
  core::roles::MemberRoleService::replace_roles(lena, {role_id("Vorstand"), role_id("Kassenwart")});
  // Indexes used below: 0 Paul, 1 Anna with m3, 2 ben, 4 Clara (m2), 5 the record m4. Index 3 is
  // m1, Anna's earlier record.
  const auto rows = MemberController::join(answer_with_pending()).rows;
  const MemberRow local = {{"id", lena},
                           {"username", "lena"},
                           {"display_name", "Lena Lokal"},
                           {"email", ""},
                           {"is_active", 1}};
  struct Case {
    const char* name;
    MemberRow row;
    QString badge;
    QString colour;
    QStringList roles;
    QString sources;  // empty: no role-source line
    QStringList buttons;
  };
  const QStringList server_buttons = {"✏ Konto & Studio-Rollen", "🪪 Vereinsstatus ändern",
                                      "🗑 Konto löschen"};
  // The role labels come from different places. Paul, still pending, shows the roles he requested
  // instead of "guest"; Anna shows her account's roles, with her studio role treasurer appearing
  // in the sources line; Clara shows her record's club roles. Where nothing is stored, ben's
  // account falls back to Gast and the record m4 to Mitglied.
  const std::vector<Case> cases = {
      {"pending account",
       rows[0],
       "Antrag",
       "orange",
       {"👤 Mitglied", "📣 Presse"},
       "",
       {"✅ Freigeben", "⛔ Ablehnen"}},
      {"joined account",
       rows[1],
       "Aktiv",
       "green",
       {"🛡 Vorstand", "👤 Mitglied"},
       "Discord: Moderator  ·  Studio zusätzlich: Kassenwart",
       server_buttons},
      {"disabled account",
       rows[2],
       "Deaktiviert",
       "gray",
       {"👀 Gast"},
       "Discord: keine  ·  Studio zusätzlich: keine",
       server_buttons},
      {"membership row",
       rows[4],
       "Aktiv",
       "green",
       {"📣 Presse"},
       "Discord: keine  ·  Studio zusätzlich: keine",
       server_buttons},
      {"resigned record",
       rows[5],
       "Deaktiviert",
       "gray",
       {"👤 Mitglied"},
       "Discord: keine  ·  Studio zusätzlich: keine",
       server_buttons},
      {"local member",
       local,
       "Aktiv",
       "green",
       {"💰 Kassenwart", "🛡 Vorstand"},
       "",
       {"✏ Bearbeiten", "📜 Historie", "🗑 Löschen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KDMemberCard card(c.row);
    EXPECT_EQ(card.status_badge()->text(), c.badge);
    EXPECT_EQ(KDMemberCard::status_of(c.row).colour, c.colour);
    EXPECT_EQ(texts_of(card.role_row()), c.roles);
    // role_sources() is null when the card has no such line. QString compares null and empty as
    // equal, so that case matches the "" in the table.
    EXPECT_EQ(card.role_sources() ? card.role_sources()->text() : QString(), c.sources);
    EXPECT_EQ(buttons_of(card), c.buttons);
  }

  // Anna's number comes from m3. Joining her with the earlier record m1 would show KD-2019-0007
  // here instead.
  const KDMemberCard anna(rows[1]);
  EXPECT_EQ(anna.email_label()->text(), "📧 anna@kavodrell.example");
  EXPECT_EQ(anna.number_label()->text(), "🪪 Mitgliedsnummer: KD-2026-0042");
  EXPECT_EQ(anna.discord_label()->text(), "💬 Discord: anna#2041");
  // A missing mail address still gets a label with a replacement text, while a missing number or
  // Discord link gets no label. Code that uses number_label() or discord_label() has to allow for
  // null.
  const KDMemberCard ben(rows[2]);
  EXPECT_EQ(ben.email_label()->text(), "📧 Keine E-Mail");
  EXPECT_EQ(ben.number_label(), nullptr);
  EXPECT_EQ(ben.discord_label(), nullptr);

  // Each button hands over the card's row.
  const KDMemberCard pending(rows[0]);
  // The spy records emissions from its construction on, so it has to exist before the click.
  // approve[0][0] is the first argument of the first emission, a QVariant that holds the row.
  QSignalSpy approve(&pending, &KDMemberCard::approve_requested);
  pending.button("✅ Freigeben")->click();
  ASSERT_EQ(approve.size(), 1);
  EXPECT_EQ(approve[0][0].value<Json>()["id"], "p5");
}

// The cases share one page and each replaces both query and status, so a filter left over from the
// case before would show up in the next one.
TEST_F(MemberViewTest, FilterTable) {
  auto page = open_server_page();
  struct Case {
    const char* status;
    const char* query;
    QStringList shown;
  };
  // Status and query must both match: "resigned" with "verein" leaves only m4 of the three rows
  // that have no account. "kein studio" finds exactly those three; the editor shows such a text as
  // their username. "application" finds nobody, because Paul's pending approval is not a record
  // status. Queries ignore case and also look at mail addresses, which is why ben, who has none,
  // is missing from "kavodrell.example".
  for (const Case& c : {
           // Accounts without a record are hidden although their badge reads "Aktiv".
           Case{"active", "", {"Anna Albers", "Clara Vereinslos"}},
           Case{"", "ANNA", {"Anna Albers"}},
           Case{"", "kavodrell.example", {"Paul Neu", "Anna Albers", "Clara Vereinslos"}},
           Case{"", "kein studio", {"Vereinsmitglied", "Clara Vereinslos", "Vereinsmitglied"}},
           Case{"resigned", "verein", {"Vereinsmitglied"}},
           Case{"application", "", {}},
           Case{"",
                "",
                {"Paul Neu", "Anna Albers", "ben", "Vereinsmitglied", "Clara Vereinslos",
                 "Vereinsmitglied"}},
       }) {
    SCOPED_TRACE(std::string(c.status) + "/" + c.query);
    page->apply_filter(
        Json{{"module", "members"}, {"query", c.query}, {"filters", {{"status", c.status}}}});
    EXPECT_EQ(names_of(page->visible_cards()), c.shown);
    EXPECT_EQ(page->search_bar()->text(), c.query);
  }

  // The status filter stays for later typing, and for the cards of a reload.
  page->apply_filter(Json{{"filters", {{"status", "active"}}}});
  // setText() emits textChanged, and the check follows without the event loop running in between.
  // The search therefore has to run at once; a delay timer in the search bar would break this
  // check. Clara passes since her record is active too.
  page->search_bar()->edit()->setText("clara");
  EXPECT_EQ(names_of(page->visible_cards()), QStringList{"Clara Vereinslos"});
  page->on_open();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(names_of(page->visible_cards()), QStringList{"Clara Vereinslos"});
  // A context without filters clears it.
  page->apply_filter(Json{{"query", ""}});
  EXPECT_EQ(page->visible_cards().size(), 6u);
}

// Cards are costly to build for long lists, so the page builds them in batches of kBatch. The
// checks below fix the batch at 50: the first one ends at "Person 049", and 130 rows make two full
// batches and a rest of 30.
TEST_F(MemberViewTest, CardsAreBuiltAsTheyAreShown) {
  Json accounts = Json::array();
  for (int index = 0; index < 130; ++index) {
    char name[16];
    // The zero padding matters for the search below. With plain numbers "Person 12" would match as
    // well and give eleven hits instead of the ten from 120 to 129.
    std::snprintf(name, sizeof name, "Person %03d", index);
    accounts.push_back({{"id", index}, {"username", name}, {"display_name", name}});
  }
  server_.on("GET", "/v1/members", FakeResponse::json(200, {{"accounts", accounts}}));
  auto page = open_server_page();
  // The page needs a size and has to be shown, so that the scroll area is laid out and its bar
  // gets a range to move in.
  page->resize(1000, 800);
  page->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->match_count(), 130u);
  EXPECT_EQ(page->cards().size(), MemberView::kBatch);
  EXPECT_EQ(page->visible_cards().size(), MemberView::kBatch);

  // The search runs over every row, built or not; the cards keep the rows' order.
  page->filter_members("PERSON 12");
  EXPECT_EQ(names_of(page->visible_cards()),
            (QStringList{"Person 120", "Person 121", "Person 122", "Person 123", "Person 124",
                         "Person 125", "Person 126", "Person 127", "Person 128", "Person 129"}));
  // The ten matches had no cards yet and are built now, next to the 50 that are merely hidden: 60
  // in total. Filtering adds cards and does not throw built ones away.
  EXPECT_EQ(page->cards().size(), MemberView::kBatch + 10);
  EXPECT_EQ(names_of(page->cards()).back(), "Person 129");
  // Clearing the search goes back to one batch. Persons 120 to 129 have their cards by now but
  // stay hidden; showing them would leave a gap after "Person 049".
  page->filter_members("");
  EXPECT_EQ(page->visible_cards().size(), MemberView::kBatch);
  EXPECT_EQ(names_of(page->visible_cards()).back(), "Person 049");

  // Near the end of the list the next cards come, until every row has its card.
  QCoreApplication::processEvents();
  // maximum() is meaningful only after the events above have laid out the shown cards. Moving the
  // bar to its end brings the second batch, 100 in all. In steps of kBatch the next show_more()
  // reaches 130, so the one after it checks that a call with nothing left adds nothing.
  QScrollBar* bar = page->findChild<QScrollArea*>()->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(page->visible_cards().size(), 2 * MemberView::kBatch);
  page->show_more();
  page->show_more();
  EXPECT_EQ(page->visible_cards().size(), 130u);
  EXPECT_EQ(page->cards().size(), 130u);
}

TEST_F(MemberViewTest, AFailedLoadKeepsCardsAndCounts) {
  auto page = open_server_page();
  // Registered after the page has loaded once, so there are cards and counts to keep. The warning
  // has to carry the server's own detail text as well as the page's fixed sentence.
  server_.on("GET", "/v1/members", FakeResponse::json(503, {{"detail", "Registry in Wartung"}}));
  page->on_open();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith(
      "Mitglieder: Die zentrale Mitgliederliste konnte nicht geladen werden:\n\n"));
  EXPECT_TRUE(boxes_[0].contains("Registry in Wartung"));
  EXPECT_EQ(page->cards().size(), 6u);
  EXPECT_EQ(page->stat("total")->value_label()->text(), "12");
}

TEST_F(MemberViewTest, WithoutMembersReadNothingIsAskedAndNothingShown) {
  // Signs in by hand because open_server_page() would grant members.read. The server has six rows
  // ready to answer with, so an empty page shows that the page itself held the request back, and
  // without a warning.
  sign_in_server({"chat.read"});
  auto page = open_page();
  EXPECT_TRUE(server_.requests_to("GET", "/v1/members").empty());
  EXPECT_TRUE(page->cards().empty());
  EXPECT_EQ(page->stat("total")->value_label()->text(), "0");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MemberViewTest, ApproveAndRejectReloadAlsoOnFalse) {
  // Server: the action, then the reload, one after the other.
  auto page = open_server_page();
  confirm_all();
  // The server's answer does not change, so Paul is the first card again after each reload.
  // Waiting in between gives a fixed order of action, reload, action, reload, which the whole list
  // can be compared with.
  page->approve_member(page->cards()[0]->member());
  ASSERT_TRUE(settle(page->tasks()));
  page->reject_member(page->cards()[0]->member());
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(sent(server_),
            (std::vector<std::string>{"POST /v1/members/p5/approve", "GET /v1/members",
                                      "POST /v1/members/p5/reject", "GET /v1/members"}));
  EXPECT_EQ(dialogs_, (std::vector<QString>{"Konto freigeben", "Konto ablehnen"}));
  // Asked for at once, the two go out in the order made, each followed by its reload (of which
  // only the newest is shown).
  server_.clear_requests();
  page->approve_member(page->cards()[0]->member());
  page->reject_member(page->cards()[0]->member());
  ASSERT_TRUE(settle(page->tasks()));
  // Only the POSTs are compared in order. How the first reload falls in with the second action is
  // not fixed, so the reloads are just counted. rfind("POST", 0) == 0 is a test for the start of
  // the string.
  std::vector<std::string> actions;
  for (const std::string& request : sent(server_)) {
    if (request.rfind("POST", 0) == 0) actions.push_back(request);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"POST /v1/members/p5/approve",
                                               "POST /v1/members/p5/reject"}));
  EXPECT_EQ(server_.requests_to("GET", "/v1/members").size(), 2u);
  // The server page goes before the session is switched, so none of its work runs under the local
  // one.
  page.reset();

  // Local: the controller answers false and the list is read again all the same.
  sign_in_local();
  add_member("lena", "Lena Lokal");
  page = open_page();
  ASSERT_EQ(page->cards().size(), 1u);
  // Copied, because the reloads below may replace the card it was taken from. Each member added
  // behind the page's back makes a reload visible as a higher count: 1, 2, 3. Local actions finish
  // within the call, so nothing is waited for.
  const MemberRow lena = page->cards()[0]->member();
  add_member("mara", "Mara Lokal");
  page->approve_member(lena);
  EXPECT_EQ(page->cards().size(), 2u);
  add_member("nora", "Nora Lokal");
  page->reject_member(lena);
  EXPECT_EQ(page->cards().size(), 3u);

  // A declined confirmation stops the action.
  on_dialog_ = nullptr;
  // Olga would be the fourth card if the list were read again, so a count of 3 shows that
  // declining skips the reload as well as the action.
  add_member("olga", "Olga Lokal");
  page->approve_member(lena);
  EXPECT_EQ(page->cards().size(), 3u);
}

TEST_F(MemberViewTest, ActionsThatFailShowTheirWarning) {
  auto page = open_server_page();
  confirm_all();
  // Paul's path uses his account id p5, Anna's her account id a1. Both actions start before
  // anything is waited for, and their warnings are expected in the order the actions were made.
  server_.on("POST", "/v1/members/p5/approve",
             FakeResponse::json(403, {{"detail", "Nur Vorstand"}}));
  server_.on("DELETE", "/v1/members/a1", FakeResponse::json(409, {{"detail", "Letzter Admin"}}));
  page->approve_member(card_of(*page, "Paul Neu")->member());
  page->delete_member(card_of(*page, "Anna Albers")->member());
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[0].startsWith("Konto freigeben: Die Freigabe ist fehlgeschlagen:\n\n"));
  EXPECT_TRUE(boxes_[0].contains("Nur Vorstand"));
  EXPECT_TRUE(
      boxes_[1].startsWith("Mitglied löschen: Das Konto konnte nicht gelöscht werden:\n\n"));
  // No reload after a failure.
  EXPECT_TRUE(server_.requests_to("GET", "/v1/members").empty());
}

// Choosing the status, entering a note and confirming can each be cancelled. Nothing may be sent
// before the last of them is accepted.
TEST_F(MemberViewTest, StatusChangeInThreeSteps) {
  auto page = open_server_page();
  const MemberRow anna = card_of(*page, "Anna Albers")->member();
  // Cancelled at each step: nothing is sent.
  item_answers_ = {std::nullopt};
  page->change_membership(anna);
  // A status is chosen this time, and the note is cancelled: std::nullopt stands for a cancelled
  // prompt.
  item_answers_ = {1};
  text_answers_ = {std::nullopt};
  page->change_membership(anna);
  // An empty note is a valid answer, unlike std::nullopt, because the note is optional. This
  // attempt reaches the confirmation and stops there, since on_dialog_ is not set. That is why
  // exactly one dialog is recorded after three attempts.
  item_answers_ = {1};
  text_answers_ = {QString()};
  page->change_membership(anna);
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(dialogs_, std::vector<QString>{"Vereinsstatus bestätigen"});

  confirm_all();
  // The answer is an index into the offered list: 2 is "Ausgetreten", sent as "resigned". The
  // change goes to Anna's record m3, not to her account a1.
  item_answers_ = {2};
  text_answers_ = {QString("Umzug nach Hamburg")};
  page->change_membership(anna);
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(sent(server_),
            (std::vector<std::string>{"POST /v1/membership-records/m3/status", "GET /v1/members"}));
  EXPECT_EQ(server_.requests()[0].json(),
            Json({{"status", "resigned"}, {"note", "Umzug nach Hamburg"}}));
  EXPECT_EQ(text_requests_.back().label, "Interne Notiz (optional):");
}

TEST_F(MemberViewTest, StatusChoiceOffersTheFiveStatusesWithTheRowsPreselected) {
  auto page = open_server_page();
  std::vector<dialogs::Prompts::ItemRequest> requests;
  // Takes over the item prompt to keep each request, and answers as if cancelled, so the calls
  // below end at the first step without a note or a confirmation.
  dialogs::Prompts::set_item_handler([&](const dialogs::Prompts::ItemRequest& request) {
    requests.push_back(request);
    return std::optional<int>();
  });
  page->change_membership(card_of(*page, "Anna Albers")->member());
  page->change_membership(card_of(*page, "ben")->member());
  // Ben has no record, and "gesperrt" is none of the five statuses. Both fall back to index 0, so
  // the list opens with a valid choice instead of none.
  MemberRow odd = card_of(*page, "ben")->member();
  odd["membership"] = {{"status", "gesperrt"}};
  page->change_membership(odd);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].title, "Vereinsstatus ändern");
  EXPECT_EQ(requests[0].label, "Neuer Status für Anna Albers:");
  EXPECT_EQ(requests[0].items,
            (QStringList{"Aktiv", "Inaktiv", "Ausgetreten", "Antrag", "Abgelehnt"}));
  EXPECT_EQ(requests[0].current, 0);
  EXPECT_EQ(requests[1].current, 0);
  EXPECT_EQ(requests[2].current, 0);
  // Anna's index 0 could be the fallback too, so this row proves that the status is really looked
  // up: "application" is "Antrag", the fourth entry, index 3.
  MemberRow resting = odd;
  resting["membership"] = {{"status", "application"}};
  page->change_membership(resting);
  EXPECT_EQ(requests[3].current, 3);
}

TEST_F(MemberViewTest, EditingAServerRowSendsTheEditorsData) {
  auto page = open_server_page();
  on_dialog_ = [this](QDialog& dialog) {
    // The handler sees every dialog the action opens. The cast picks out the editor and gives null
    // for another kind, which is simply accepted.
    auto* editor = dynamic_cast<MemberEditor*>(&dialog);
    if (editor == nullptr) return int(QDialog::Accepted);
    editor->display_name_edit()->setText("Anna A. Albers");
    editor->membership_number_edit()->setText("  KD-2026-0099 ");
    return int(QDialog::Accepted);
  };
  page->edit_member(card_of(*page, "Anna Albers")->member());
  ASSERT_TRUE(settle(page->tasks()));
  // One save is up to three requests in a fixed order: the account, the membership number, the
  // rest of the record. The reload comes last, so that it shows the result of all of them.
  EXPECT_EQ(sent(server_), (std::vector<std::string>{
                               "PATCH /v1/members/a1", "PATCH /v1/membership-records/m3/number",
                               "PATCH /v1/membership-records/m3", "GET /v1/members"}));
  // The roles sent are Anna's studio roles, which the form ticks, and not her account's board and
  // member. The blanks typed around the number are gone.
  EXPECT_EQ(server_.requests()[0].json()["roles"], Json::array({"treasurer"}));
  EXPECT_EQ(server_.requests()[1].json()["membership_number"], "KD-2026-0099");

  // Cancelled: nothing goes out.
  server_.clear_requests();
  on_dialog_ = nullptr;
  page->edit_member(card_of(*page, "Anna Albers")->member());
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());
}

// Saved untouched, the editor sends back what the server stored: rights a guest or an account
// without roles does not have, a role key without a box, a name or club roles the row only shows
// filled in, a number whose blanks the form would trim. The record still takes the account's name
// and address, as an edit of the account does on purpose.
TEST_F(MemberViewTest, AnUntouchedEditKeepsWhatIsStored) {
  const auto account = [](const char* id, const char* username, Json roles) {
    return Json{{"id", id},
                {"username", username},
                {"display_name", std::string(username) + " Muster"},
                {"email", std::string(username) + "@kavodrell.example"},
                {"roles", std::move(roles)}};
  };
  const std::vector<std::string> account_keys = {"username", "display_name", "email", "roles",
                                                 "enabled"};
  // These accounts store no "enabled" key, and a missing one counts as enabled. The expected
  // bodies therefore get it added as true.
  const Json enabled = {{"enabled", true}};
  Json unnamed = account("g4", "dora", Json::array({"member"}));
  unnamed.erase("display_name");
  // Dora's account has no display name, so the expected account body leaves the name out instead
  // of storing whatever the form showed. Her record likewise gets no name, but its address dahl@
  // is replaced by the account's dora@.
  const Json dora_record = {{"id", "m9"},
                            {"account_id", "g4"},
                            {"display_name", "Dora Dahl"},
                            {"email", "dahl@kavodrell.example"},
                            {"status", "active"},
                            {"membership", {{"status", "active"}}},
                            {"club_roles", {"member"}}};
  // Linked to no account, so saving sends a single request, to the record. Its empty name and
  // empty club roles must go back empty, although a row shows a replacement for both.
  const Json nameless_record = {{"id", "m8"},
                                {"account_id", ""},
                                {"display_name", ""},
                                {"email", "ella@kavodrell.example"},
                                {"status", "active"},
                                {"membership", {{"status", "active"}}},
                                {"club_roles", Json::array()}};
  const Json tom = account("g6", "tom", Json::array({"member"}));
  // The form would trim this number and so differ from the stored text without a change by the
  // user. The number must not be sent for that. The record has no name of its own and is expected
  // to receive "tom Muster" from the account.
  const Json tom_record = {{"id", "m6"},
                           {"account_id", "g6"},
                           {"status", "active"},
                           {"membership", {{"status", "active"}, {"number", " KD-2026-0042 "}}},
                           {"club_roles", {"press"}}};

  struct Sent {
    std::string path;
    Json body;
  };
  // The first entry of sent must exist, because the loop waits for its path. The accounts and
  // memberships of a case have to join into exactly one row.
  struct Case {
    const char* name;
    Json accounts;
    Json memberships;
    std::vector<Sent> sent;
    std::vector<std::string> not_sent;
  };
  const Json guest = account("g1", "gina", Json::array({"guest"}));
  const Json no_roles = account("g2", "nils", Json::array());
  const Json unoffered = account("g3", "vera", Json::array({"member", "tierarzt"}));
  const std::vector<Case> cases = {
      {"guest",
       Json::array({guest}),
       Json::array(),
       {{"/v1/members/g1", stored_body(guest, account_keys, enabled)}},
       {}},
      {"no roles",
       Json::array({no_roles}),
       Json::array(),
       {{"/v1/members/g2", stored_body(no_roles, account_keys, enabled)}},
       {}},
      {"a role key without a box",
       Json::array({unoffered}),
       Json::array(),
       {{"/v1/members/g3", stored_body(unoffered, account_keys, enabled)}},
       {}},
      {"no display name",
       Json::array({unnamed}),
       Json::array({dora_record}),
       {{"/v1/members/g4",
         stored_body(unnamed, {"username", "email", "roles", "enabled"}, enabled)},
        {"/v1/membership-records/m9",
         {{"email", "dora@kavodrell.example"}, {"club_roles", {"member"}}}}},
       {}},
      {"empty record name and club roles",
       Json::array(),
       Json::array({nameless_record}),
       {{"/v1/membership-records/m8",
         stored_body(nameless_record, {"display_name", "email", "club_roles"})}},
       {}},
      {"a number with blanks",
       Json::array({tom}),
       Json::array({tom_record}),
       {{"/v1/members/g6", stored_body(tom, account_keys, enabled)},
        {"/v1/membership-records/m6",
         {{"display_name", "tom Muster"},
          {"email", "tom@kavodrell.example"},
          {"club_roles", {"press"}}}}},
       {"/v1/membership-records/m6/number"}},
  };
  sign_in_server({"members.read", "members.manage"}, {"board"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/v1/members",
               FakeResponse::json(200, {{"accounts", c.accounts}, {"memberships", c.memberships}}));
    auto page = open_page();
    ASSERT_EQ(page->cards().size(), 1u);
    server_.clear_requests();
    KDMemberCard* card = page->cards()[0];
    // Takes the click that opens the form and the request to expect, and returns that request's
    // body. The settle() afterwards lets the record's PATCH arrive too before the paths are
    // counted.
    const Json first =
        untouched_edit([card] { card->button(QStringLiteral("✏ Konto & Studio-Rollen"))->click(); },
                       "PATCH", c.sent[0].path);
    EXPECT_EQ(first, c.sent[0].body);
    ASSERT_TRUE(settle(page->tasks()));
    for (const Sent& each : c.sent) {
      const auto requests = server_.requests_to("PATCH", each.path);
      // Exactly one request per path, so a save that sends the same part twice fails here even if
      // both bodies are right.
      ASSERT_EQ(requests.size(), 1u) << each.path;
      EXPECT_EQ(requests[0].json(), each.body) << each.path;
    }
    for (const std::string& path : c.not_sent) {
      EXPECT_TRUE(server_.requests_to("PATCH", path).empty()) << path;
    }
  }
}

// A changed choice sends the ticked keys and keeps those the form has no box for; a guest who gets
// a role is no guest any more, and a choice of nothing is member. Ticking a box and unticking it
// again changes nothing.
TEST_F(MemberViewTest, AChangedRoleChoiceKeepsTheKeysWithoutABox) {
  sign_in_server({"members.read"}, {"board"});
  const auto rows = MemberController::join(
                        {{"accounts",
                          {{{"id", "g1"}, {"username", "gina"}, {"roles", {"guest"}}},
                           {{"id", "g3"}, {"username", "vera"}, {"roles", {"member", "tierarzt"}}},
                           {{"id", "g5"}, {"username", "paula"}, {"roles", {"press"}}}}}})
                        .rows;
  // Labels begin with an emoji, so the box is found by the end of its text. A missing label is
  // recorded as a failure and the first box returned, which leaves the caller with a valid
  // pointer.
  const auto box = [](const MemberEditor& editor, const QString& label) {
    for (QCheckBox* each : editor.role_boxes()) {
      if (each->text().endsWith(label)) return each;
    }
    ADD_FAILURE() << label.toStdString();
    return editor.role_boxes().front();
  };
  struct Case {
    const char* name;
    std::size_t row;
    std::vector<std::pair<QString, bool>> clicks;
    Json roles;
  };
  // Vera has member and tierarzt. Ticking Vorstand gives board and member in box order, then the
  // kept tierarzt. Unticking Mitglied leaves tierarzt alone, which is not an empty choice, so
  // member is not put back. Paula's unticked Presse does leave nothing and becomes member. Gina's
  // last case ends as it began and stays guest, so the end state is compared with the start, not
  // whether a box was touched.
  const std::vector<Case> cases = {
      {"a guest gets a role", 0, {{"Presse", true}}, Json::array({"press"})},
      {"a box unticked", 1, {{"Mitglied", false}}, Json::array({"tierarzt"})},
      {"a box ticked", 1, {{"Vorstand", true}}, Json::array({"board", "member", "tierarzt"})},
      {"nothing ticked", 2, {{"Presse", false}}, Json::array({"member"})},
      {"ticked and unticked", 0, {{"Presse", true}, {"Presse", false}}, Json::array({"guest"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemberEditor editor(rows[c.row]);
    for (const auto& [label, ticked] : c.clicks) box(editor, label)->setChecked(ticked);
    EXPECT_EQ(editor.get_data()["roles"], c.roles);
  }
}

// Without its role list a local form would show no role boxes, and its Save would take every
// role of the member away: it does not open, and says why as the roles page does.
TEST_F(MemberViewTest, ALocalFormWithoutItsRoleListDoesNotOpen) {
  sign_in_local();
  const std::int64_t lena = add_member("lena", "Lena Lokal");
  // Gives Lena a role that could be lost, so the count at the end can tell that it is still
  // stored.
  core::roles::MemberRoleService::replace_roles(lena, {role_id("Presse")});
  auto page = open_page();
  ASSERT_EQ(page->cards().size(), 1u);
  // Broken after the page has loaded, so the card is there and only the forms meet the error.
  break_table("roles");
  // A form that opened would be saved as it is.
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  page->edit_member(page->cards()[0]->member());
  page->new_member();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(dialogs_.empty());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(
      boxes_[0].startsWith("Mitglied bearbeiten: Die Rollen konnten nicht geladen werden:\n\n"))
      << boxes_[0].toStdString();
  EXPECT_TRUE(
      boxes_[1].startsWith("Mitglied anlegen: Die Rollen konnten nicht geladen werden:\n\n"))
      << boxes_[1].toStdString();
  // The role assignment is still there, and the single member shows that the refused new form
  // created nobody.
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM member_roles WHERE member_id = ?", {lena}), 1);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM members"), 1);
}

// While a member's save is on its way, and until the reload after it shows, the card's row is
// older than what is stored: its actions are off, and neither the editor nor the status choice
// opens on it (its Save would undo the first one). Other cards stay usable.
TEST_F(MemberViewTest, AMembersFormsStayClosedUntilTheReloadAfterItsSaveShows) {
  auto page = open_server_page();
  std::vector<QString> names_shown;
  // Keeps the name the editor opens with before changing it. The size of names_shown is therefore
  // the number of editors opened, and its texts show how fresh their rows were.
  on_dialog_ = [&](QDialog& dialog) {
    auto* editor = dynamic_cast<MemberEditor*>(&dialog);
    if (editor == nullptr) return int(QDialog::Accepted);
    names_shown.push_back(editor->display_name_edit()->text());
    editor->display_name_edit()->setText("Anna A. Albers");
    return int(QDialog::Accepted);
  };
  Json renamed = answer_with_pending();
  renamed["accounts"][1]["display_name"] = "Anna A. Albers";
  const QString edit_text = QStringLiteral("✏ Konto & Studio-Rollen");
  KDMemberCard* anna = card_of(*page, "Anna Albers");
  // Both requests are held back before the click, which makes the two waiting phases, save and
  // reload, last as long as the checks need.
  server_.hold("PATCH", "/v1/members/a1");
  server_.hold("GET", "/v1/members");
  anna->button(edit_text)->click();
  ASSERT_TRUE(server_.wait_for_held(1));

  // Checks the buttons and also calls the page's methods directly, since a disabled button cannot
  // be clicked and would hide a method that still opens its form. The item answer is set so that a
  // status prompt that did open would go on instead of stopping unnoticed.
  const auto nothing_opens = [&](const char* when) {
    for (QPushButton* button : anna->buttons()) EXPECT_FALSE(button->isEnabled()) << when;
    EXPECT_TRUE(card_of(*page, "ben")->button(edit_text)->isEnabled()) << when;
    page->edit_member(anna->member());
    item_answers_ = {1};
    page->change_membership(anna->member());
    EXPECT_EQ(names_shown.size(), 1u) << when;
    EXPECT_TRUE(item_requests_.empty()) << when;
  };
  nothing_opens("while the save is on its way");

  // The renamed answer has to be in place before the save is released, because the reload follows
  // from the save's answer.
  server_.on("GET", "/v1/members", FakeResponse::json(200, renamed));
  // Index 0 is the PATCH, the first request held. It still counts in held_count() after its
  // release, so a count of 2 means that the reload has arrived as well.
  server_.release(0);
  // The answer is handled on this thread, and the reload sent from there.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  nothing_opens("while the reload after it is on its way");

  server_.release_all();
  ASSERT_TRUE(settle(page->tasks()));
  // The card is looked up again under its new name; the pointer from before the reload is not used
  // any more. The second editor then has to open with the stored name, not the old one.
  KDMemberCard* stored = card_of(*page, "Anna A. Albers");
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->button(edit_text)->isEnabled());
  stored->button(edit_text)->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(names_shown, (std::vector<QString>{"Anna Albers", "Anna A. Albers"}));
}

// Clara has a record but no account, so there is no account to DELETE as there is for Anna. Her
// deletion becomes a status change on the record m2.
TEST_F(MemberViewTest, DeletingAMembershipRowEndsTheMembership) {
  auto page = open_server_page();
  confirm_all();
  page->delete_member(card_of(*page, "Clara Vereinslos")->member());
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(sent(server_),
            (std::vector<std::string>{"POST /v1/membership-records/m2/status", "GET /v1/members"}));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Mitglied löschen"});
}

TEST_F(MemberViewTest, ANewMemberInAServerSessionBecomesARecord) {
  auto page = open_server_page();
  bool local_form = false;
  on_dialog_ = [&](QDialog& dialog) {
    // Casting to a reference throws if another dialog comes up, so this handler also insists that
    // creating a member opens nothing but the editor.
    auto& editor = dynamic_cast<MemberEditor&>(dialog);
    // Read while the editor is open and checked after the action. The local form is used even in a
    // server session: no number field, and the password field not hidden.
    local_form = !editor.server_form() && editor.membership_number_edit() == nullptr &&
                 !editor.password_edit()->isHidden();
    editor.username_edit()->setText("nina");
    editor.display_name_edit()->setText("Nina Neu");
    editor.email_edit()->setText("nina@example");
    return int(QDialog::Accepted);
  };
  page->show();
  page->new_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(local_form);
  EXPECT_EQ(sent(server_),
            (std::vector<std::string>{"POST /v1/membership-records", "GET /v1/members"}));
  // The typed username does not appear in the record. The name and address are sent along with two
  // empty lists.
  EXPECT_EQ(server_.requests()[0].json(), Json({{"display_name", "Nina Neu"},
                                                {"email", "nina@example"},
                                                {"skills", Json::array()},
                                                {"preferred_areas", Json::array()}}));

  // A failed creation says so.
  server_.clear_requests();
  // The same handler fills the form again, but creation is refused. One warning and no reload are
  // expected, as with the other failing actions.
  server_.on("POST", "/v1/membership-records",
             FakeResponse::json(422, {{"detail", "E-Mail fehlt"}}));
  page->new_member();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(
      boxes_[0].startsWith("Mitglied anlegen: Das Mitglied konnte nicht angelegt werden:\n\n"));
  EXPECT_TRUE(boxes_[0].contains("E-Mail fehlt"));
  EXPECT_TRUE(server_.requests_to("GET", "/v1/members").empty());
}

TEST_F(MemberViewTest, LocalMembersAreCreatedEditedAndDeletedHere) {
  sign_in_local();
  add_member("lena", "Lena Lokal");
  auto page = open_page();
  ASSERT_EQ(page->cards().size(), 1u);
  EXPECT_TRUE(page->tasks().idle());

  on_dialog_ = [this](QDialog& dialog) {
    auto* editor = dynamic_cast<MemberEditor*>(&dialog);
    if (editor == nullptr) return int(QDialog::Accepted);
    editor->display_name_edit()->setText("Lena Lindner");
    editor->password_edit()->setText("wird nicht benutzt");
    // Ticks Presse and unticks every other box, so the card can show exactly one role afterwards
    // whatever was set before.
    for (QCheckBox* box : editor->role_boxes()) box->setChecked(box->text().endsWith("Presse"));
    return int(QDialog::Accepted);
  };
  page->edit_member(page->cards()[0]->member());
  // Nothing is waited for: a local edit is stored and the list read again before edit_member()
  // returns.
  ASSERT_EQ(page->cards().size(), 1u);
  EXPECT_EQ(page->cards()[0]->member()["display_name"], "Lena Lindner");
  EXPECT_EQ(texts_of(page->cards()[0]->role_row()), QStringList{"📣 Presse"});

  // The history of a local card is always empty.
  page->show_history(page->cards()[0]->member());
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Mitgliedshistorie: Für diese Vereinsmitgliedschaft liegt noch keine "
                        "Historie vor."});

  page->delete_member(page->cards()[0]->member());
  EXPECT_TRUE(page->cards().empty());
  EXPECT_EQ(page->stat("total")->value_label()->text(), "0");
  EXPECT_TRUE(server_.requests().empty());

  // A database error shows the action's warning.
  break_table("member_roles");
  page->new_member();
  // The password's hash is made on the page's tasks.
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(
      boxes_[1].startsWith("Mitglied anlegen: Das Mitglied konnte nicht angelegt werden:\n\n"));
}

TEST_F(MemberViewTest, ANewLocalMemberNeedsAPassword) {
  sign_in_local();
  auto page = open_page();
  std::vector<bool> accepted;
  on_dialog_ = [&](QDialog& dialog) {
    auto& editor = dynamic_cast<MemberEditor&>(dialog);
    editor.username_edit()->setText("mara");
    editor.display_name_edit()->setText("Mara Lokal");
    // Clicking Save runs the form's own check, which a handler that merely returns Accepted would
    // skip. Without a password the result is not Accepted and the box appears; with one, the
    // second click goes through.
    editor.save_button()->click();
    accepted.push_back(editor.result() == QDialog::Accepted);
    // The dialog stays open with what was typed.
    EXPECT_EQ(editor.username_edit()->text(), "mara");
    editor.password_edit()->setText("Herbst2026!");
    editor.save_button()->click();
    accepted.push_back(editor.result() == QDialog::Accepted);
    // Hands back what the form itself decided, so the page creates the member only because the
    // second click was accepted.
    return editor.result();
  };
  page->new_member();
  EXPECT_TRUE(page->cards().empty()) << "the hash is made off the GUI thread";
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(accepted, (std::vector<bool>{false, true}));
  EXPECT_EQ(boxes_, std::vector<QString>{"Neues Mitglied: Bitte ein Passwort vergeben."});
  ASSERT_EQ(page->cards().size(), 1u);
  EXPECT_EQ(page->cards()[0]->member()["username"], "mara");
}

TEST_F(MemberViewTest, AServerHistoryListsNewestFirst) {
  auto page = open_server_page();
  // The server lists the oldest entry first, and the box has to turn that round. Seconds are cut
  // off: 18:05:12 becomes 18:05. An entry without an actor is shown as "System", and one without a
  // detail gets no line for it.
  server_.on(
      "GET", "/v1/membership-records/m3/history",
      FakeResponse::json(200, {{"history",
                                {{{"at", "2024-01-05T09:30:00+00:00"}, {"action", "Aufgenommen"}},
                                 {{"at", "2026-03-01T18:05:12+00:00"},
                                  {"actor", "Max Muster"},
                                  {"action", "Nummer geändert"},
                                  {"detail", "KD-2026-0042"}}}}}));
  page->show_history(card_of(*page, "Anna Albers")->member());
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Historie · Anna Albers: 2026-03-01 18:05 · Max Muster\nNummer "
                        "geändert\nKD-2026-0042\n\n2024-01-05 09:30 · System\nAufgenommen"});
}

TEST_F(MemberViewTest, EditorForms) {
  sign_in_server({"members.read"}, {"board"});
  const auto rows = MemberController::join(answer_with_pending()).rows;
  // Collects the labels of the ticked boxes in the order the form shows them.
  const auto ticked = [](const MemberEditor& editor) {
    QStringList keys;
    for (const QCheckBox* box : editor.role_boxes()) {
      if (box->isChecked()) keys.append(box->text());
    }
    return keys;
  };

  // Studio roles decide the ticks; without them the account's roles do.
  const MemberEditor anna(rows[1]);
  EXPECT_TRUE(anna.server_form());
  EXPECT_EQ(anna.windowTitle(), "Mitglied bearbeiten");
  EXPECT_TRUE(anna.password_edit()->isHidden());
  // The server form has 7 boxes and the local form below has 8, whose second box is Gast. The two
  // lists have different sources, so an index into one does not fit the other.
  EXPECT_EQ(anna.role_boxes().size(), 7);
  EXPECT_EQ(anna.role_boxes()[0]->text(), "🐋 Administrator");
  EXPECT_EQ(ticked(anna), QStringList{"💰 Kassenwart"});
  EXPECT_EQ(anna.membership_number_edit()->text(), "KD-2026-0042");
  EXPECT_EQ(anna.membership_number_edit()->placeholderText(), "z. B. KD-2026-0042");

  const MemberEditor clara(rows[4]);
  EXPECT_EQ(clara.username_edit()->text(), "Kein Studio-Konto verknüpft");
  EXPECT_EQ(ticked(clara), QStringList{"📣 Presse"});
  // A number of nothing but blanks becomes empty. The hidden password field is left out of the
  // data even when it holds text, so a server edit cannot pass on a password by accident.
  clara.membership_number_edit()->setText("   ");
  clara.password_edit()->setText("nicht gezeigt");
  const Json data = clara.get_data();
  EXPECT_EQ(data["membership_number"], "");
  EXPECT_EQ(data["password"], "");
  EXPECT_EQ(data["roles"], Json::array({"press"}));

  // A new member, also in a server session: the local form with the local roles, none ticked.
  const MemberEditor fresh;
  EXPECT_FALSE(fresh.server_form());
  EXPECT_EQ(fresh.windowTitle(), "Neues Mitglied");
  EXPECT_EQ(fresh.membership_number_edit(), nullptr);
  EXPECT_EQ(fresh.role_boxes().size(), 8);
  EXPECT_EQ(fresh.role_boxes()[0]->text(), "🐋 Administrator");
  EXPECT_TRUE(ticked(fresh).isEmpty());
  fresh.role_boxes()[1]->setChecked(true);
  // The local form returns role ids from the database, while the server forms above return keys
  // such as "press". Code that takes get_data() has to know which form it came from.
  EXPECT_EQ(fresh.get_data()["roles"], Json::array({role_id("Gast")}));
  // In a server session the password is not asked for.
  QDialog* dialog = const_cast<MemberEditor*>(&fresh);
  // accept() is virtual, so a call through QDialog still reaches the editor's own check. In a
  // local session the same form refuses an empty password; here it is accepted without a box.
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(boxes_.empty());
}

// The page may go inside any of its forms and confirmations (the window closed meanwhile): the
// dialog goes with it, nothing of the page is touched afterwards and nothing is sent.
TEST_F(MemberViewTest, APageClosedInsideItsFormsAndConfirmationsLeavesNothingBehind) {
  // One way into a dialog: an action on the page and whether it asks for a status and a note
  // first. The page is passed by reference and is gone by the time act returns.
  struct Site {
    const char* name;
    std::function<void(MemberView&, const MemberRow&)> act;
    bool membership_prompts = false;  // the status and the note chosen before the confirmation
  };
  const std::vector<Site> sites = {
      {"new", [](MemberView& page, const MemberRow&) { page.new_member(); }},
      {"edit", [](MemberView& page, const MemberRow& row) { page.edit_member(row); }},
      {"approve", [](MemberView& page, const MemberRow& row) { page.approve_member(row); }},
      {"reject", [](MemberView& page, const MemberRow& row) { page.reject_member(row); }},
      {"status", [](MemberView& page, const MemberRow& row) { page.change_membership(row); }, true},
      {"delete", [](MemberView& page, const MemberRow& row) { page.delete_member(row); }},
  };
  std::unique_ptr<MemberView> page;
  int asked = 0;
  // Destroys the page while its own method is still waiting for the dialog, then answers Accepted.
  // That is the harder answer: a method that went on without noticing would touch the dead page or
  // send its request.
  on_dialog_ = [&](QDialog&) {
    ++asked;
    page.reset();
    return int(QDialog::Accepted);
  };
  for (const Site& site : sites) {
    SCOPED_TRACE(site.name);
    page = open_server_page();
    asked = 0;
    if (site.membership_prompts) {
      item_answers_ = {1};
      text_answers_ = {QString()};
    }
    // Copied, because the card that owns the row goes with the page while the action still holds a
    // reference to the row.
    const MemberRow row = card_of(*page, "Anna Albers")->member();
    site.act(*page, row);
    // There is no page left whose tasks could be waited for, so a few rounds of the event loop
    // give late callbacks a chance to run before the checks.
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page, nullptr);
    EXPECT_TRUE(server_.requests().empty());
  }
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

}  // namespace
}  // namespace kd::studio::test
