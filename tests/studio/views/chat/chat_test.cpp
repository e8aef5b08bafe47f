#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/chat/chat_attachments.hpp"
#include "studio/views/chat/chat_view.hpp"
#include "studio/views/chat/group_chat_dialog.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::chat::ChatMessageView;
using views::chat::GroupChatDialog;
using namespace std::chrono_literals;

std::size_t count(const kd::test::FakeServer& server, const char* method, const std::string& path) {
  return server.requests_to(method, path).size();
}

// Building the page sends nothing, also in a server session: the first poll comes from the timer
// or the first opening. A local session sends nothing at all, and the chat stays empty.
TEST_F(ChatTest, NothingGoesOutBeforeThePollAndNothingInALocalSession) {
  script_board();
  sign_in_server({"chat.read"});
  {
    ChatDashboard page;
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(page.poll_timer()->interval(), 8000);
    EXPECT_TRUE(page.poll_timer()->isActive());
  }
  core::SessionManager::logout();

  sign_in_local({"chat.read"});
  ChatDashboard page(1h);
  page.on_open();
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  page.new_direct_chat();
  EXPECT_EQ(page.conversation_list()->count(), 0);
  EXPECT_EQ(page.chat_title()->text(), "Wähle einen Chat");
  EXPECT_EQ(boxes_, std::vector<QString>{"Studio Chat: Mitgliederliste wird noch geladen."});
  EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().path;
}

// A key in flight drops a second call of it, while the poll's other keys go out beside it.
TEST_F(ChatTest, ABusyKeyDropsTheCallWhileOtherKeysRunBesideIt) {
  script_board();
  FakeResponse slow = FakeResponse::json(200, chat_members());
  slow.delay = 600ms;
  server_.on("GET", "/v1/chat/members", slow);
  sign_in_server({"chat.read"});
  ChatDashboard page(1h);
  page.refresh();
  // The conversations arrive while the members are still on their way.
  ASSERT_TRUE(eventually([&] { return page.conversation_list()->count() == 2; }, 3s));
  EXPECT_TRUE(page.tasks().busy(ChatDashboard::kMembers));
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(count(server_, "GET", "/v1/chat/members"), 1u);
  EXPECT_EQ(count(server_, "GET", "/v1/chat/conversations"), 2u);
  EXPECT_EQ(page.members().size(), 3u);
  EXPECT_TRUE(boxes_.empty());
}

// The switch race: A is picked and its messages are slow, B is picked meanwhile. A's answer is
// dropped, B's messages follow, and title, view and the next message all stay with B.
TEST_F(ChatTest, TheChatLastPickedStaysOpenWhenAnOlderAnswerArrives) {
  script_board();
  script_messages(direct_chat(),
                  Json::array({message("m-1", "c-anna", 11, "Anna Berger", "Nachricht von A")}),
                  400ms);
  script_messages(group_chat(),
                  Json::array({message("m-2", "c-team", 12, "ben", "Nachricht von B")}));
  server_.on("POST", messages_path("c-team"), FakeResponse::json(200, {{"id", "m-3"}}));
  auto page = polled_page();
  server_.clear_requests();

  pick(*page, "c-anna");
  ASSERT_TRUE(page->tasks().busy(ChatDashboard::kMessages));
  pick(*page, "c-team");
  EXPECT_EQ(page->chat_title()->text(), "Tierheim-Team");
  ASSERT_TRUE(settle(page->tasks()));

  EXPECT_EQ(count(server_, "GET", messages_path("c-anna")), 1u);
  EXPECT_EQ(count(server_, "GET", messages_path("c-team")), 1u);
  EXPECT_EQ(page->current_conversation()["id"], "c-team");
  EXPECT_EQ(page->chat_title()->text(), "Tierheim-Team");
  EXPECT_EQ(page->detail_line()->text(), "Gruppe · Max Muster, Anna Berger, ben");
  const QString shown = page->message_view()->toPlainText();
  EXPECT_TRUE(shown.contains("Nachricht von B")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("Nachricht von A")) << shown.toStdString();

  page->editor()->setPlainText("  Bin unterwegs  ");
  page->send_message();
  ASSERT_TRUE(settle(page->tasks()));
  const auto sent = server_.requests_to("POST", messages_path("c-team"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["text"], "Bin unterwegs");
  EXPECT_TRUE(server_.requests_to("POST", messages_path("c-anna")).empty());
  EXPECT_TRUE(page->editor()->toPlainText().isEmpty());
  EXPECT_TRUE(boxes_.empty());
}

// New chats open at once, named in the title; the member is taken by position, so two of one
// name are never confused; the group dialog sends the trimmed name and the chosen ids.
TEST_F(ChatTest, NewChatsOpenUnderTheirOwnTitle) {
  script_board();
  server_.on(
      "GET", "/v1/chat/members",
      FakeResponse::json(200, {{"members", Json::array({{{"id", 21}, {"display_name", "Anna"}},
                                                        {{"id", 22}, {"display_name", "Anna"}},
                                                        {{"id", 23}, {"username", "carl"}}})}}));
  const Json direct = {
      {"id", "c-new"},
      {"type", "direct"},
      {"members", Json::array({{{"id", 7}}, {{"id", 22}, {"display_name", "Anna"}}})}};
  server_.on("POST", "/v1/chat/conversations/direct", FakeResponse::json(200, direct));
  script_messages(direct, Json::array());
  const Json group = {{"id", "c-grp"}, {"type", "group"}, {"name", "Fahrdienst"}};
  server_.on("POST", "/v1/chat/conversations/group", FakeResponse::json(200, group));
  script_messages(group, Json::array());
  auto page = polled_page();

  item_answers_.push_back(1);
  page->new_direct_chat();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(item_requests_.size(), 1u);
  EXPECT_EQ(item_requests_[0].items, QStringList({"Anna", "Anna", "carl"}));
  const auto created = server_.requests_to("POST", "/v1/chat/conversations/direct");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json()["target_id"], "22");
  EXPECT_EQ(page->current_conversation()["id"], "c-new");
  EXPECT_EQ(page->chat_title()->text(), "Anna");
  EXPECT_EQ(count(server_, "GET", messages_path("c-new")), 1u);

  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<GroupChatDialog&>(dialog);
    form.name_field()->setText("  Fahrdienst ");
    form.member_list()->item(0)->setSelected(true);
    form.member_list()->item(2)->setSelected(true);
    return int(QDialog::Accepted);
  };
  page->new_group_chat();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Gruppenchat erstellen"});
  const auto grouped = server_.requests_to("POST", "/v1/chat/conversations/group");
  ASSERT_EQ(grouped.size(), 1u);
  EXPECT_EQ(grouped[0].json(), (Json{{"name", "Fahrdienst"}, {"member_ids", {"21", "23"}}}));
  EXPECT_EQ(page->chat_title()->text(), "Fahrdienst");
  EXPECT_EQ(page->detail_line()->text(), "Gruppe · ");
  EXPECT_TRUE(boxes_.empty());
}

// A poll that replaces the member list while the chooser is open does not change whom the chosen
// entry names.
TEST_F(ChatTest, APollWhileChoosingAMemberKeepsTheChoice) {
  script_board();
  server_.on("POST", "/v1/chat/conversations/direct", FakeResponse::json(200, direct_chat()));
  auto page = polled_page();
  server_.on(
      "GET", "/v1/chat/members",
      FakeResponse::json(200, {{"members", Json::array({{{"id", 12}, {"username", "ben"}}})}}));
  dialogs::Prompts::set_item_handler([&](const dialogs::Prompts::ItemRequest&) {
    page->refresh();
    EXPECT_TRUE(settle(page->tasks()));
    EXPECT_EQ(page->members().size(), 1u);
    return std::optional<int>(1);
  });
  page->new_direct_chat();
  ASSERT_TRUE(settle(page->tasks()));
  const auto created = server_.requests_to("POST", "/v1/chat/conversations/direct");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json()["target_id"], "11");
  EXPECT_TRUE(boxes_.empty());
}

// Seven chosen files attach the first five; a file of exactly 15 MiB is attached, one a byte
// larger is skipped with the warning; the message carries name, type and content.
TEST_F(ChatTest, FilesAttachUpToFiveOfAtMostFifteenMegabytes) {
  kd::test::TempDir folder;
  QStringList seven;
  for (const char* name : {"a.txt", "b.PNG", "c.csv", "d.pdf", "e.bin", "f.txt", "g.txt"}) {
    const fs::path file = folder.path() / name;
    kit::atomic_write(file, std::string("Inhalt ") + name);
    seven.append(q(file));
  }
  script_board();
  server_.on("POST", messages_path("c-anna"), FakeResponse::json(200, {{"id", "m-9"}}));
  auto page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));

  open_files_answers_.push_back(seven);
  page->choose_files();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(page->attachment_line()->isVisibleTo(page.get()));
  EXPECT_EQ(page->attachment_line()->text(), "Anhänge: a.txt, b.PNG, c.csv, d.pdf, e.bin");
  page->send_message();
  ASSERT_TRUE(settle(page->tasks()));
  const auto sent = server_.requests_to("POST", messages_path("c-anna"));
  ASSERT_EQ(sent.size(), 1u);
  const Json attachments = sent[0].json()["attachments"];
  ASSERT_EQ(attachments.size(), 5u);
  EXPECT_EQ(attachments[1], (Json{{"name", "b.PNG"},
                                  {"mime_type", "image/png"},
                                  {"content_base64", kit::base64_encode("Inhalt b.PNG")}}));
  EXPECT_EQ(attachments[4]["mime_type"], "application/octet-stream");
  EXPECT_TRUE(page->pending_attachments().empty());
  EXPECT_FALSE(page->attachment_line()->isVisibleTo(page.get()));

  const fs::path exact = folder.path() / "genau.pdf";
  const fs::path larger = folder.path() / "zu-gross.pdf";
  kit::atomic_write(exact, std::string(views::chat::kMaxAttachmentBytes, 'x'));
  kit::atomic_write(larger, std::string(views::chat::kMaxAttachmentBytes + 1, 'x'));
  open_files_answers_.push_back({q(exact), q(larger)});
  page->choose_files();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(page->pending_attachments().size(), 1u);
  EXPECT_EQ(page->pending_attachments()[0]["name"], "genau.pdf");
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Chat-Anhang: zu-gross.pdf ist größer als 15 MB und wurde übersprungen."});

  // Cancelling the chooser keeps what was chosen.
  page->choose_files();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->pending_attachments().size(), 1u);
}

// Every record text is escaped: markup in a message is shown as its text, and only the view's
// own links act. A foreign link does nothing, and the view never follows a link.
TEST_F(ChatTest, MessageTextsAreTextAndOnlyTheViewsOwnLinksAct) {
  script_board();
  Json hostile = message("m-5", "c-anna", 11, "<b>Anna</b>",
                         "<img src=x> <a href=\"https://example.org\">klick</a>\nzweite Zeile");
  hostile["attachments"] = Json::array({{{"id", "a\"1"}, {"name", "<script>.pdf"}}});
  script_messages(direct_chat(), Json::array({hostile}));
  server_.on("POST", "/v1/chat/messages/m-5/pin", FakeResponse::json(200, {{"ok", true}}));
  auto page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));

  ChatMessageView* view = page->message_view();
  const QString shown = view->toPlainText();
  EXPECT_TRUE(shown.contains("<img src=x> <a href=\"https://example.org\">klick</a>"))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains("<b>Anna</b>"));
  EXPECT_TRUE(shown.contains("📎 <script>.pdf"));
  EXPECT_TRUE(shown.contains("\nzweite Zeile") || shown.contains(QChar(0x2028)));
  EXPECT_FALSE(view->toHtml().contains("<img"));
  EXPECT_FALSE(view->toHtml().contains("example.org\""));
  EXPECT_TRUE(view->toHtml().contains("attachment:a%221"));

  server_.clear_requests();
  const QString before = view->toHtml();
  for (const char* foreign : {"https://example.org/", "file:///etc/passwd", "javascript:alert(1)",
                              "delete:m-5", "#top"}) {
    view->activate(QUrl(QString::fromLatin1(foreign)));
    Q_EMIT view->anchorClicked(QUrl(QString::fromLatin1(foreign)));
  }
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().path;
  EXPECT_TRUE(opened_urls_.empty());
  EXPECT_EQ(view->toHtml(), before);
  EXPECT_TRUE(view->source().isEmpty());

  // The pin link of the message, as the view hands it over.
  Q_EMIT view->anchorClicked(QUrl("pin:m-5"));
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(count(server_, "POST", "/v1/chat/messages/m-5/pin"), 1u);
  EXPECT_TRUE(boxes_.empty());
}

// The bubbles are drawn with rounded corners: the corner of the box their border spans shows the
// view's ground, the middle of each side the border, the inside the bubble's colour (own
// messages on the right in their own colour).
TEST(ChatMessageViewTest, BubblesHaveRoundedCorners) {
  ChatMessageView view;
  view.resize(640, 360);
  view.show();
  QCoreApplication::processEvents();
  const std::vector<Json> messages = {
      message("m1", "c-anna", 11, "Anna Berger", "Kannst du Samstag die Kitten füttern?"),
      message("m2", "c-anna", 7, "Max Muster", "Ja, ab 9 Uhr bin ich da.")};
  views::chat::MessageDocument document;
  document.messages = &messages;
  document.own_id = QStringLiteral("7");
  view.show_messages(document);
  QCoreApplication::processEvents();
  const QImage drawn = view.viewport()->grab().toImage();
  const QColor border(0x28, 0x51, 0x6e);
  const QColor ground(0x08, 0x16, 0x26);
  struct Side {
    int from;
    int to;
    QColor fill;
  };
  for (const Side& side : {Side{0, drawn.width() / 2, QColor(0x14, 0x26, 0x3a)},
                           Side{drawn.width() / 2, drawn.width(), QColor(0x16, 0x3c, 0x58)}}) {
    SCOPED_TRACE(side.from);
    // The box the bubble's border spans on this side.
    QRect box;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = side.from; x < side.to; ++x) {
        if (drawn.pixelColor(x, y) == border) box |= QRect(x, y, 1, 1);
      }
    }
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(drawn.pixelColor(box.topLeft()), ground);
    EXPECT_EQ(drawn.pixelColor(box.bottomRight()), ground);
    EXPECT_EQ(drawn.pixelColor(box.left(), box.center().y()), border);
    EXPECT_EQ(drawn.pixelColor(box.center().x(), box.top()), border);
    EXPECT_EQ(drawn.pixelColor(box.left() + 4, box.top() + 14), side.fill);
  }
}

// The painted bubbles follow the document: a new message and a new width move them, so none is
// drawn where an earlier layout had it.
TEST(ChatMessageViewTest, BubblesFollowEveryNewLayout) {
  ChatMessageView view;
  view.resize(640, 360);
  view.show();
  QCoreApplication::processEvents();
  std::vector<Json> messages = {
      message("m1", "c-anna", 11, "Anna Berger", "Kannst du Samstag die Kitten füttern?")};
  views::chat::MessageDocument document;
  document.messages = &messages;
  document.own_id = QStringLiteral("7");
  view.show_messages(document);
  static_cast<void>(view.viewport()->grab());
  ASSERT_EQ(view.bubbles().size(), 1u);
  const QRectF first = view.bubbles().front().box;

  messages.push_back(message("m2", "c-anna", 7, "Max Muster", "Ja, ab 9 Uhr bin ich da."));
  view.show_messages(document);
  static_cast<void>(view.viewport()->grab());
  ASSERT_EQ(view.bubbles().size(), 2u);
  EXPECT_TRUE(view.bubbles().back().own);
  EXPECT_GT(view.bubbles().back().box.top(), first.bottom());

  // A narrower view breaks the text anew: the bubble is measured again.
  const double wide = view.bubbles().front().box.width();
  view.resize(260, 360);
  ASSERT_TRUE(eventually([&] { return !view.relayout_pending(); }));
  static_cast<void>(view.viewport()->grab());
  EXPECT_LT(view.bubbles().front().box.width(), wide);
}

// Answers, reactions, deleted messages and pins as the view draws them, and the answer a message
// is sent with.
TEST_F(ChatTest, AnswersReactionsAndPins) {
  script_board();
  Json first = message("m-1", "c-anna", 11, "Anna Berger", "Wer holt das Futter ab?");
  Json answer = message("m-2", "c-anna", 7, "Max Muster", "Ich, gegen 15 Uhr.");
  answer["reply_to_id"] = "m-1";
  answer["reactions"] = {{"👍", {"11", "12"}}, {"🎉", {"7"}}};
  answer["pinned_at"] = "2026-03-05T15:00:00Z";
  Json gone = message("m-3", "c-anna", 11, "Anna Berger", "vertippt");
  gone["deleted_at"] = "2026-03-05T15:01:00Z";
  gone["reply_to_id"] = "m-0";
  script_messages(direct_chat(), Json::array({first, answer, gone}));
  server_.on("POST", messages_path("c-anna"), FakeResponse::json(200, {{"id", "m-4"}}));
  server_.on("POST", "/v1/chat/messages/m-1/reaction", FakeResponse::json(200, {{"ok", true}}));
  auto page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));

  const QString shown = page->message_view()->toPlainText();
  EXPECT_TRUE(shown.contains("Antwort auf: Wer holt das Futter ab?"));
  EXPECT_TRUE(shown.contains("👍 2 🎉 1 📌 Angeheftet"));
  EXPECT_TRUE(shown.contains("Nachricht gelöscht"));
  EXPECT_FALSE(shown.contains("vertippt"));
  EXPECT_TRUE(shown.contains("Antwort auf: Nachricht"));
  EXPECT_TRUE(shown.contains("05.03. 14:07 · Antworten · Reagieren · Anheften"));
  EXPECT_FALSE(shown.contains("Chat öffnen"));

  page->_on_link("reply", "m-1");
  EXPECT_TRUE(page->reply_line()->isVisibleTo(page.get()));
  EXPECT_EQ(page->reply_line()->text(), "Antwort auf Anna Berger: Wer holt das Futter ab?");
  page->cancel_reply();
  EXPECT_FALSE(page->reply_line()->isVisibleTo(page.get()));
  page->_on_link("reply", "m-1");

  item_answers_.push_back(4);
  page->_on_link("react", "m-1");
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(item_requests_.size(), 1u);
  EXPECT_EQ(item_requests_[0].title, "Reaktion");
  EXPECT_EQ(item_requests_[0].items, ChatDashboard::REACTIONS());
  const auto reacted = server_.requests_to("POST", "/v1/chat/messages/m-1/reaction");
  ASSERT_EQ(reacted.size(), 1u);
  EXPECT_EQ(reacted[0].json()["emoji"], "🎉");

  page->editor()->setPlainText("Danke!");
  page->send_message();
  ASSERT_TRUE(settle(page->tasks()));
  const auto sent = server_.requests_to("POST", messages_path("c-anna"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["reply_to_id"], "m-1");
  EXPECT_TRUE(page->reply_to().is_null());
  EXPECT_FALSE(page->reply_line()->isVisibleTo(page.get()));
  EXPECT_TRUE(boxes_.empty());
}

// The search needs two characters; its hits show with the link to their chat, which opens it.
TEST_F(ChatTest, SearchShowsHitsThatOpenTheirChat) {
  script_board();
  Json hit = message("m-2", "c-team", 12, "ben", "Futterspende ist da.");
  server_.on("GET", "/v1/chat/search", FakeResponse::json(200, {{"messages", {hit}}}));
  auto page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));
  server_.clear_requests();

  page->search->setText(" F ");
  page->search_messages();
  EXPECT_EQ(boxes_, std::vector<QString>{"Nachrichten suchen: Bitte mindestens zwei Zeichen "
                                         "eingeben."});
  EXPECT_TRUE(server_.requests().empty());

  page->search->setText("Futter");
  // The same field filters the list while the user types.
  EXPECT_EQ(page->conversation_list()->count(), 0);
  page->search_messages();
  ASSERT_TRUE(settle(page->tasks()));
  const auto searched = server_.requests_to("GET", "/v1/chat/search");
  ASSERT_EQ(searched.size(), 1u);
  EXPECT_EQ(searched[0].param("q"), "Futter");
  EXPECT_EQ(searched[0].param("conversation_id"), "c-anna");
  EXPECT_EQ(page->detail_line()->text(), "1 Suchtreffer");
  EXPECT_TRUE(page->message_view()->toPlainText().contains("Anheften · Chat öffnen"));

  page->_on_link("jump", "c-team");
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->current_conversation()["id"], "c-team");
  EXPECT_EQ(page->chat_title()->text(), "Tierheim-Team");
  EXPECT_FALSE(page->message_view()->toPlainText().contains("Chat öffnen"));
  page->_on_link("jump", "c-unknown");
  EXPECT_EQ(page->current_conversation()["id"], "c-team");
}

// A search answer belongs to the chat it was asked for: one that arrives after another chat was
// opened never shows its hits (another member's conversation) under that chat's title.
TEST_F(ChatTest, ALateSearchAnswerShowsOnlyUnderTheChatItWasAskedFor) {
  script_board();
  const Json hit = message("m-9", "c-anna", 11, "Anna Berger", "Futter nur für dich");
  server_.on("GET", "/v1/chat/search", FakeResponse::json(200, {{"messages", {hit}}}));
  auto page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));

  server_.hold("GET", "/v1/chat/search");
  page->search->setText("Futter");
  page->search_messages();
  ASSERT_TRUE(server_.wait_for_held(1));
  page->search->clear();
  pick(*page, "c-team");
  ASSERT_TRUE(eventually([&] {
    return !page->tasks().busy(ChatDashboard::kMessages) &&
           page->message_view()->toPlainText().contains("Hallo!");
  }));
  server_.release_all();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->chat_title()->text(), "Tierheim-Team");
  EXPECT_FALSE(page->message_view()->toPlainText().contains("Futter nur für dich"));
  EXPECT_NE(page->detail_line()->text(), "1 Suchtreffer");

  // Asked for the chat that is still open, the hits show.
  page->search->setText("Futter");
  page->search_messages();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->detail_line()->text(), "1 Suchtreffer");
  EXPECT_TRUE(page->message_view()->toPlainText().contains("Futter nur für dich"));
}

// The badge is the sum of the chats' unread counts; an open chat with unread messages is marked
// read, and the list that follows brings the new count.
TEST_F(ChatTest, TheBadgeCountsUnreadMessagesUntilTheOpenChatIsRead) {
  Json unread_direct = direct_chat(2);
  Json unread_group = group_chat(3);
  Json no_count = group_chat();
  no_count["id"] = "c-quiet";
  no_count.erase("unread");
  script_board(Json::array({unread_direct, unread_group, no_count}));
  sign_in_server({"chat.read"});
  ChatDashboard page(1h);
  std::vector<long long> badges;
  QObject::connect(&page, &ChatDashboard::unread_changed,
                   [&badges](long long count) { badges.push_back(count); });
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(badges, std::vector<long long>{5});
  QListWidget* list = page.conversation_list();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "● Anna Berger\nKannst du Samstag die Kitten füttern?");
  EXPECT_EQ(list->item(0)->toolTip(), "2 ungelesene Nachrichten");
  EXPECT_EQ(list->item(2)->text(), "Tierheim-Team\nNoch keine Nachrichten");
  EXPECT_EQ(list->item(2)->toolTip(), "Tierheim-Team");

  server_.on("POST", "/v1/chat/conversations/c-anna/read", FakeResponse::json(200, {{"ok", true}}));
  server_.on("GET", "/v1/chat/conversations",
             FakeResponse::json(200, {{"conversations", {direct_chat(0), unread_group}}}));
  pick(page, "c-anna");
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(count(server_, "POST", "/v1/chat/conversations/c-anna/read"), 1u);
  EXPECT_EQ(badges, (std::vector<long long>{5, 3}));
  EXPECT_EQ(list->currentItem()->text(), "Anna Berger\nKannst du Samstag die Kitten füttern?");
}

// A member list the server refuses is told once, not with every poll, until it loads again.
TEST_F(ChatTest, ThreeFailingMemberPollsGiveOneBox) {
  script_board();
  server_.on("GET", "/v1/chat/members",
             FakeResponse::json(403, {{"detail", "Keine Berechtigung für den Chat."}}));
  sign_in_server({"chat.read"});
  ChatDashboard page(1h);
  for (int poll = 0; poll < 3; ++poll) {
    page.refresh();
    ASSERT_TRUE(settle(page.tasks()));
  }
  EXPECT_EQ(count(server_, "GET", "/v1/chat/members"), 3u);
  EXPECT_EQ(boxes_, std::vector<QString>{"Studio Chat: Keine Berechtigung für den Chat."});

  server_.on("GET", "/v1/chat/members", FakeResponse::json(200, chat_members()));
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  server_.on("GET", "/v1/chat/members",
             FakeResponse::json(403, {{"detail", "Keine Berechtigung für den Chat."}}));
  page.refresh();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(boxes_.size(), 2u);
}

// The newest messages stay in sight when the view gets smaller; a view scrolled back stays where
// the member left it.
TEST_F(ChatTest, TheNewestMessagesStayInSightWhenTheViewShrinks) {
  Json messages = Json::array();
  for (int index = 0; index < 10; ++index) {
    const std::string number = std::to_string(index);
    messages.push_back(
        message("m-" + number, "c-team", 11, "Anna Berger", "Nachricht Nummer " + number));
  }
  script_board();
  script_messages(group_chat(), messages);
  auto page = polled_page();
  pick(*page, "c-team");
  ASSERT_TRUE(settle(page->tasks()));
  QScrollBar* bar = page->message_view()->verticalScrollBar();
  page->resize(1440, 1900);
  page->show();
  ASSERT_TRUE(eventually([&] { return !page->message_view()->relayout_pending(); }));
  ASSERT_EQ(bar->maximum(), 0);
  page->resize(1200, 500);
  ASSERT_TRUE(eventually([&] {
    return !page->message_view()->relayout_pending() && bar->maximum() > 0 &&
           bar->value() == bar->maximum();
  }));

  bar->setValue(0);
  page->resize(1100, 450);
  ASSERT_TRUE(eventually([&] { return !page->message_view()->relayout_pending(); }));
  EXPECT_EQ(bar->value(), 0);
  EXPECT_GT(bar->maximum(), 0);
}

// The window builds the page with itself; its badge reaches the sidebar before it is opened, and
// a navigation's query lands in the page's search field.
TEST_F(ChatTest, TheWindowShowsTheBadgeAndFillsTheSearch) {
  script_board(Json::array({direct_chat(4)}));
  sign_in_server({"*"}, {"admin"});
  views::main_window::MainWindow window(views::page_factories());
  auto* page = dynamic_cast<ChatDashboard*>(window.built_page("chat"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(server_.requests().empty());
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(window.sidebar()->button("chat")->badge(), 4);
  window.navigate_with_context("chat", Json{{"query", "Anna"}});
  EXPECT_EQ(page->search->text(), "Anna");
  EXPECT_EQ(page->conversation_list()->count(), 1);
}

// A message that went out takes only what it carried: files chosen, an answer picked or a draft
// typed in another chat while it was on its way stay for the next message.
TEST_F(ChatTest, ASentMessageClearsOnlyWhatItCarried) {
  kd::test::TempDir folder;
  const auto file = [&](const char* name) {
    kit::atomic_write(folder.path() / name, std::string("Inhalt ") + name);
    return q(folder.path() / name);
  };
  const QString sent_file = file("gesendet.txt");
  const QString later_file = file("danach.txt");
  struct Case {
    const char* name;
    std::function<void(ChatDashboard&)> meanwhile;
    QString editor;
    QStringList attachments;
    bool reply;
  };
  const std::vector<Case> cases = {
      {"nothing meanwhile", [](ChatDashboard&) {}, "", {}, false},
      {"files chosen meanwhile",
       [&](ChatDashboard& page) {
         open_files_answers_.push_back({later_file});
         page.choose_files();
         ASSERT_TRUE(eventually([&] {
           return page.pending_attachments().size() == 1 &&
                  page.pending_attachments()[0]["name"] == "danach.txt";
         }));
       },
       "",
       {"danach.txt"},
       false},
      {"an answer picked meanwhile",
       [](ChatDashboard& page) { page._on_link("reply", "m-c-anna"); },
       "",
       {},
       true},
      {"a draft in another chat",
       [](ChatDashboard& page) {
         pick(page, "c-team");
         page.editor()->setPlainText("Entwurf fürs Team");
       },
       "Entwurf fürs Team",
       {},
       false},
  };
  script_board();
  server_.on("POST", messages_path("c-anna"), FakeResponse::json(200, {{"id", "m-9"}}));
  server_.hold("POST", messages_path("c-anna"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = polled_page();
    pick(*page, "c-anna");
    ASSERT_TRUE(settle(page->tasks()));
    open_files_answers_.push_back({sent_file});
    page->choose_files();
    ASSERT_TRUE(settle(page->tasks()));
    page->editor()->setPlainText("Hallo Anna");
    const std::size_t held = server_.held_count();
    page->send_message();
    ASSERT_TRUE(server_.wait_for_held(held + 1));
    c.meanwhile(*page);
    server_.release(held);
    ASSERT_TRUE(settle(page->tasks()));

    const Json body = server_.held(held).json();
    EXPECT_EQ(body["text"], "Hallo Anna");
    ASSERT_EQ(body["attachments"].size(), 1u);
    EXPECT_EQ(body["attachments"][0]["name"], "gesendet.txt");
    EXPECT_EQ(page->editor()->toPlainText(), c.editor);
    QStringList pending;
    for (const Json& attachment : page->pending_attachments()) {
      pending.append(QString::fromStdString(attachment["name"].get<std::string>()));
    }
    EXPECT_EQ(pending, c.attachments);
    EXPECT_EQ(page->attachment_line()->isVisibleTo(page.get()), !c.attachments.isEmpty());
    EXPECT_EQ(page->reply_to().is_object(), c.reply);
    EXPECT_TRUE(boxes_.empty());
  }
}

// Changes go out one after another: a page closed inside the box of a failed one sends nothing
// that waited behind it; closed inside its choosers and its group dialog it sends nothing either.
TEST_F(ChatTest, APageClosedInsideItsBoxesAndDialogsSendsNothingMore) {
  script_board();
  server_.on("POST", messages_path("c-anna"),
             FakeResponse::json(403, {{"detail", "Der Chat ist gesperrt."}}));
  server_.on("POST", "/v1/chat/messages/m-c-anna/pin", FakeResponse::json(200, {{"ok", true}}));
  std::unique_ptr<ChatDashboard> page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));
  int boxes = 0;
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        page.reset();
      });
  page->editor()->setPlainText("Hallo");
  page->send_message();
  page->_on_link("pin", "m-c-anna");
  ASSERT_TRUE(eventually([&] { return page == nullptr; }));
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/chat/messages/m-c-anna/pin").empty());
  record_boxes(boxes_);

  server_.clear_requests();
  page = polled_page();
  dialogs::Prompts::set_item_handler([&](const dialogs::Prompts::ItemRequest&) {
    page.reset();
    return std::optional<int>(0);
  });
  page->_on_link("react", "m-c-anna");
  EXPECT_EQ(page, nullptr);
  page = polled_page();
  page->new_direct_chat();
  EXPECT_EQ(page, nullptr);
  page = polled_page();
  on_dialog_ = [&](QDialog&) {
    page.reset();
    // What exec() answers for a dialog that went while it was open.
    return int(QDialog::Rejected);
  };
  page->new_group_chat();
  EXPECT_EQ(page, nullptr);
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  for (const auto& request : server_.requests()) EXPECT_EQ(request.method, "GET") << request.path;
}

}  // namespace
}  // namespace kd::studio::test
