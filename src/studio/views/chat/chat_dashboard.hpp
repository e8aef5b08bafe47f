#pragma once

// The studio chat (key "chat"): the member's direct and group chats on the left, the open chat's
// messages on the right with answers, reactions, pins and up to five attachments per message, a
// search over the messages and the unread total for the sidebar badge. The page polls every eight
// seconds while the session is a server session, whichever page is shown; building it sends
// nothing, so the first poll comes from the timer or the first opening.
//
// Everything runs on the page's flow with its one client. The poll's calls (members,
// conversations, the open chat's messages and its read mark) go under keys of their own, each
// single-flight: a key in flight drops the next call of it. What the user changes (new chats,
// messages, reactions, pins) goes out in the order made, one after another, and ends with a poll;
// searches and downloads are reads whose newest call is answered.
//
// The open conversation is always the one last picked, created or jumped to: its title and
// detail line name it, "Senden" goes to it, and a messages or search answer for another one is
// dropped (a pick made while other messages are on their way loads its own when that call has
// ended). A message that went out takes with it only what it carried: what was typed, answered or
// chosen while it was on its way stays in the composer.

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kd::studio::views::chat {

class ChatMessageView;

class ChatDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kPollInterval{8000};

  // The keys of the poll's calls.
  static inline const QString kMembers = QStringLiteral("members");
  static inline const QString kConversations = QStringLiteral("conversations");
  static inline const QString kMessages = QStringLiteral("messages");
  static inline const QString kRead = QStringLiteral("read");
  // Reading chosen files: local work that must not hold up the GUI thread.
  static inline const QString kFiles = QStringLiteral("files");

  // The reaction choices, in the chooser's order.
  static const QStringList& REACTIONS();

  // Lays the page out and arms the poll timer; nothing is asked of the server yet.
  explicit ChatDashboard(std::chrono::milliseconds poll_interval = kPollInterval,
                         QWidget* parent = nullptr);
  ~ChatDashboard() override;

  // Polls at once and starts the timer over.
  void on_open() override;
  bool has_refresh() const override { return true; }
  // The poll: members, conversations and the open chat's messages; nothing outside a server
  // session.
  void refresh() override;

  // The page's actions.
  void new_direct_chat();
  void new_group_chat();
  void send_message();
  void choose_files();
  void cancel_reply();
  void search_messages();
  // The user made another entry of the list current.
  void pick_conversation(QListWidgetItem* item);
  // A link of the message view.
  void _on_link(const QString& action, const QString& value);

  common::PageTasks& tasks() { return flow_.tasks(); }
  const kit::Json& current_conversation() const { return current_conversation_; }
  const std::vector<kit::Json>& current_messages() const { return current_messages_; }
  const std::vector<kit::Json>& conversations() const { return conversations_; }
  const std::vector<kit::Json>& members() const { return members_; }
  const kit::Json& reply_to() const { return reply_to_; }
  const std::vector<kit::Json>& pending_attachments() const { return *pending_attachments_; }

  // The field the main window fills from a navigation context; it filters the list.
  QLineEdit* search = nullptr;
  QListWidget* conversation_list() const { return list_; }
  ChatMessageView* message_view() const { return view_; }
  QLabel* chat_title() const { return title_; }
  QLabel* detail_line() const { return detail_; }
  QLabel* reply_line() const { return reply_line_; }
  QLabel* attachment_line() const { return attachment_line_; }
  QPlainTextEdit* editor() const { return editor_; }
  QPushButton* send_button() const { return send_button_; }
  QTimer* poll_timer() const { return timer_; }

 private:
  void build();
  // A call of the poll under its key, single-flight. `done` takes the answer, or nothing when the
  // page's client could not be built: a poll then shows nothing, the next one tries again.
  template <class Work, class Done, class Failed>
  void poll_call(const QString& key, Work work, Done done, Failed failed);
  void load_conversations();
  void load_messages();
  // Makes `conversation` the open one: title, detail line and, for another chat, an empty view
  // and no answer in the composer.
  void open_conversation(const kit::Json& conversation);
  QString open_id() const;
  QString own_id() const;
  void show_header();
  void draw_conversations();
  void draw_messages();
  void draw_composer();
  void conversations_loaded(const kit::Json& answer);
  // The outcome of the messages call under way (for the chat in messages_for_).
  void messages_loaded(bool success, const kit::Json& answer);
  void search_loaded(const kit::Json& answer);
  void attachment_saved(const kit::Json& outcome);
  // A message went out: what it carried leaves the composer, nothing else.
  void sent(const QString& text, const QString& reply,
            const std::shared_ptr<const std::vector<kit::Json>>& attachments);
  void warn(const QString& title, const QString& text) const;

  std::vector<kit::Json> members_;
  std::vector<kit::Json> conversations_;
  kit::Json current_conversation_;
  std::vector<kit::Json> current_messages_;
  // The hits of the last search, shown until the open chat's next messages arrive.
  std::vector<kit::Json> search_hits_;
  bool showing_search_ = false;
  kit::Json reply_to_;
  std::shared_ptr<const std::vector<kit::Json>> pending_attachments_;
  // The chat whose messages are on their way, and whether the open one wants its own after them.
  QString messages_for_;
  bool messages_wanted_ = false;
  // A refused member list is reported once until it loads again.
  bool members_warned_ = false;

  QTimer* timer_ = nullptr;
  QListWidget* list_ = nullptr;
  ChatMessageView* view_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
  QLabel* reply_line_ = nullptr;
  QLabel* attachment_line_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QPushButton* send_button_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::chat
