/*
 * Runs the chat page from cached JSON. A timer polls members, conversations and the open chat's
 * messages through flow_, the answers replace the cached lists, and the draw functions rebuild the
 * widgets from them. What the user changes goes out through flow_.change, after which the reload
 * set in the constructor polls again. current_conversation_ decides which chat is open, and its id
 * is compared again when an answer arrives, because the user may have moved on by then. Work
 * lambdas take copies of what they need, while completion lambdas capture the page, so the
 * destructor shuts flow_ down before the members go.
 */
#include "studio/views/chat/chat_dashboard.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <utility>

#include "core/session/session_manager.hpp"
#include "kit/cancel.hpp"
#include "kit/text.hpp"
#include "link/remote_client.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/chat/chat_attachments.hpp"
#include "studio/views/chat/chat_view.hpp"
#include "studio/views/chat/group_chat_dialog.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::chat {

namespace {

using common::json_member;
using common::list_member;
using common::TaskMode;
using common::text_or;
using kit::Json;

// Counted after one_line has turned line breaks into spaces, so the cut falls on the text as the
// list shows it.
constexpr int kPreviewCharacters = 48;
// Longer than the list preview, because reply_line_ wraps and has the width of the open chat.
constexpr int kReplyCharacters = 180;

const QString& page_title() {
  static const QString title = QStringLiteral("Studio Chat");
  return title;
}

const QString& attachment_title() {
  static const QString title = QStringLiteral("Chat-Anhang");
  return title;
}

// Fills the options in a function because flow_ is constructed in the initialiser list, where no
// statement could set the flag.
common::FlowOptions chat_flow() {
  common::FlowOptions options;
  options.shared_client = true;
  return options;
}

// Copies the elements out, so the result stays valid after the answer it came from is gone.
std::vector<Json> list_of(const Json& answer, const char* key) {
  const Json& found = list_member(answer, key);
  return {found.begin(), found.end()};
}

// Filter text and chat names both go through this before they are compared, so typing "anna" finds
// "Anna".
QString folded(const QString& text) { return common::qtext(kit::casefold(text.toStdString())); }

// The list entry uses a line break to part the name from the preview, so breaks inside a message
// must go. Each character is replaced by one space, so "\r\n" becomes two and the length stays the
// same.
QString one_line(QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// The parent owns the button; callers keep the pointer without deleting it.
QPushButton* button(const QString& text, QWidget* parent) {
  auto* made = new QPushButton(text, parent);
  made->setCursor(Qt::PointingHandCursor);
  return made;
}

}  // namespace

// The chooser answers with a position in this list, and the string found there is sent as it
// stands. Order and content therefore matter to _on_link.
const QStringList& ChatDashboard::REACTIONS() {
  static const QStringList choices = {QStringLiteral("👍"), QStringLiteral("❤️"),
                                      QStringLiteral("🐋"), QStringLiteral("✅"),
                                      QStringLiteral("🎉"), QStringLiteral("👀")};
  return choices;
}

// pending_attachments_ starts as an empty list and not as a null pointer, since draw_composer and
// send_message dereference it unchecked. Code that replaces it must keep to that.
ChatDashboard::ChatDashboard(std::chrono::milliseconds poll_interval, QWidget* parent)
    : StudioPage(parent),
      pending_attachments_(std::make_shared<const std::vector<Json>>()),
      flow_(this, page_title(), chat_flow()) {
  // Comes after flow_ is constructed, because build() registers buttons with it, and before the
  // timer, whose polls draw into the widgets made here.
  build();
  // What the user changed shows with the next poll, at once.
  flow_.set_reload([this] { refresh(); });
  timer_ = new QTimer(this);
  timer_->setInterval(poll_interval);
  connect(timer_, &QTimer::timeout, this, &ChatDashboard::refresh);
  // The first tick comes one full interval from now; on_open covers the time before it with a poll
  // of its own.
  timer_->start();
}

// Completion lambdas write to members and widgets through the captured page, so the flow has to
// end while these still exist.
ChatDashboard::~ChatDashboard() { flow_.shutdown(); }

// Creates the widgets once; later calls only refill them. Order of adding is order on the screen,
// so the reply and attachment lines sit between the messages and the editor.
void ChatDashboard::build() {
  setObjectName(QStringLiteral("chatPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);

  // 1. The header.
  auto* header = new QHBoxLayout();
  // The titles take the row's free width, so the subtitle wraps only where it must.
  header->addLayout(
      common::title_block(
          QStringLiteral("Interner Studio Chat"),
          QStringLiteral("Geschützte Direkt- und Gruppenchats für das KavoDrell-Team"), 27, this),
      1);
  QPushButton* direct = button(QStringLiteral("Neue Nachricht"), this);
  connect(direct, &QPushButton::clicked, this, &ChatDashboard::new_direct_chat);
  header->addWidget(direct);
  QPushButton* group = button(QStringLiteral("Neue Gruppe"), this);
  connect(group, &QPushButton::clicked, this, &ChatDashboard::new_group_chat);
  header->addWidget(group);
  column->addLayout(header);
  // Buttons handed to the flow are held while a change is on its way, so a second click does not
  // create the chat twice.
  flow_.add_button(direct);
  flow_.add_button(group);

  // 2. The conversations and the open chat side by side.
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(splitter);
  auto* left_column = new QVBoxLayout(left);
  left_column->setContentsMargins(0, 0, 0, 0);
  search = new QLineEdit(left);
  search->setObjectName(QStringLiteral("search"));
  search->setPlaceholderText(QStringLiteral("Chats filtern oder Nachrichten suchen …"));
  // Typing filters the conversations already loaded, without a request. The same text goes to the
  // server when the button below is clicked.
  connect(search, &QLineEdit::textChanged, this, [this] { draw_conversations(); });
  left_column->addWidget(search);
  QPushButton* find = button(QStringLiteral("In Nachrichten suchen"), left);
  connect(find, &QPushButton::clicked, this, &ChatDashboard::search_messages);
  left_column->addWidget(find);
  list_ = new QListWidget(left);
  list_->setWordWrap(true);
  // Room between the entries, so each name stands with its own preview.
  list_->setSpacing(4);
  // Fires for mouse and keyboard alike, but also when code clears the list or sets the current
  // item, which is why draw_conversations blocks the list's signals. The lambda leaves out the
  // signal's second argument, the previous item.
  connect(list_, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* item) { pick_conversation(item); });
  left_column->addWidget(list_, 1);

  auto* right = new QWidget(splitter);
  auto* right_column = new QVBoxLayout(right);
  right_column->setContentsMargins(0, 0, 0, 0);
  title_ = common::plain_label(QStringLiteral("Wähle einen Chat"), right);
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
  right_column->addWidget(title_);
  detail_ = common::plain_label(QString(), right);
  detail_->setStyleSheet(QStringLiteral("color: #829aae;"));
  right_column->addWidget(detail_);
  view_ = new ChatMessageView(right);
  connect(view_, &ChatMessageView::link_activated, this, &ChatDashboard::_on_link);
  right_column->addWidget(view_, 1);
  reply_line_ = common::plain_label(QString(), right);
  reply_line_->setWordWrap(true);
  reply_line_->setStyleSheet(
      QStringLiteral("background: #10283b; border: 1px solid #28516e; border-radius: 8px; "
                     "color: #9edcff; padding: 6px 10px;"));
  // Stays hidden until draw_composer finds a message being answered.
  reply_line_->hide();
  right_column->addWidget(reply_line_);
  attachment_line_ = common::plain_label(QString(), right);
  attachment_line_->setWordWrap(true);
  attachment_line_->hide();
  right_column->addWidget(attachment_line_);
  auto* composer = new QHBoxLayout();
  editor_ = new QPlainTextEdit(right);
  editor_->setPlaceholderText(QStringLiteral("Nachricht schreiben …"));
  editor_->setMaximumHeight(90);
  composer->addWidget(editor_, 1);
  QPushButton* file = button(QStringLiteral("Datei"), right);
  connect(file, &QPushButton::clicked, this, &ChatDashboard::choose_files);
  QPushButton* cancel = button(QStringLiteral("Antwort abbrechen"), right);
  connect(cancel, &QPushButton::clicked, this, &ChatDashboard::cancel_reply);
  send_button_ = button(QStringLiteral("Senden"), right);
  send_button_->setProperty("primary", true);
  connect(send_button_, &QPushButton::clicked, this, &ChatDashboard::send_message);
  for (QPushButton* each : {file, cancel, send_button_}) {
    each->setMinimumHeight(46);
    composer->addWidget(each);
  }
  right_column->addLayout(composer);
  // "Datei" stays usable while a message is on its way: the files chosen then are for the next.
  flow_.add_button(send_button_);

  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setSizes({360, 1000});
  column->addWidget(splitter, 1);
}

// --- the poll
// -------------------------------------------------------------------------------------

template <class Work, class Done, class Failed>
void ChatDashboard::poll_call(const QString& key, Work work, Done done, Failed failed) {
  // Splits failures in two: without a client, `done` gets nullopt, so a poll made while there is
  // no connection passes quietly; an error of the request itself goes to `failed`. SingleFlight
  // means a poll whose predecessor with the same key is still running starts no second one.
  flow_.keyed(
      key, TaskMode::SingleFlight,
      [clients = flow_.clients(), work = std::move(work)]() mutable -> std::optional<Json> {
        std::shared_ptr<link::RemoteControlClient> client;
        try {
          // Fetched inside the work, not before it, so that a failure to get the client is caught
          // here as well.
          client = clients->get();
        } catch (const kit::Cancelled&) {
          // Without this branch the catch-all below would turn a cancelled call into an ordinary
          // answer without a client.
          throw;
        } catch (...) {
          return std::nullopt;
        }
        // Outside the try block, so that what the request throws reaches `failed` and is not taken
        // for a missing client.
        return work(*client);
      },
      std::move(done), std::move(failed));
}

void ChatDashboard::warn(const QString& title, const QString& text) const {
  flow_.warn(text, common::FailureBox{title, {}});
}

// Polls at once instead of waiting for the next tick. Starting a running timer begins its interval
// anew, so the following poll comes a full interval after this one.
void ChatDashboard::on_open() {
  refresh();
  timer_->start();
}

// Does nothing unless the session's source is remote. The three loads use separate keys, so a slow
// answer to one does not hold back the others.
void ChatDashboard::refresh() {
  if (core::SessionManager::source() != "remote") return;
  poll_call(
      kMembers, [](link::RemoteControlClient& client) { return client.chat_members(); },
      [this](const std::optional<Json>& answer) {
        // Without a client the last known members stay, and so does the mark that a refusal was
        // already told.
        if (!answer) return;
        // A success arms the warning again, so a refusal after it is told once more.
        members_warned_ = false;
        members_ = list_of(*answer, "members");
      },
      [this](const QString& error) {
        // The member list comes with every poll: a refusal is told once, not every eight seconds.
        if (std::exchange(members_warned_, true)) return;
        flow_.warn(error);
      });
  load_conversations();
  load_messages();
}

void ChatDashboard::load_conversations() {
  poll_call(
      kConversations, [](link::RemoteControlClient& client) { return client.chat_conversations(); },
      [this](const std::optional<Json>& answer) {
        if (answer) conversations_loaded(*answer);
      },
      // The next poll tries again.
      [](const QString&) {});
}

// One message request runs at a time. messages_for_ holds the chat it asks for, messages_wanted_
// that another was picked meanwhile. Example: A is loading and B is picked, so the flag is set;
// when A's answer arrives it is dropped, as B is open, and B is loaded. A repeated poll for A
// itself sets no flag, since its answer is already coming.
void ChatDashboard::load_messages() {
  const QString id = open_id();
  if (id.isEmpty()) return;
  if (flow_.busy(kMessages)) {
    // Another chat's messages are on their way: this one's follow when they have arrived.
    if (messages_for_ != id) messages_wanted_ = true;
    return;
  }
  // Set before the call starts, because messages_loaded reads it to learn which chat the answer
  // belongs to.
  messages_for_ = id;
  poll_call(
      kMessages,
      [conversation = id.toStdString()](link::RemoteControlClient& client) {
        return client.chat_messages(conversation);
      },
      // A poll without a client still lets a pick that waited load its own.
      [this](const std::optional<Json>& answer) {
        messages_loaded(answer.has_value(), answer.value_or(Json()));
      },
      [this](const QString&) { messages_loaded(false, Json()); });
}

// Success, failure and a missing client all end here, so a waiting pick gets its turn in each
// case. The exchange empties messages_for_ before the load at the end can set it again.
void ChatDashboard::messages_loaded(bool success, const Json& answer) {
  const QString asked = std::exchange(messages_for_, QString());
  // Only the open chat's messages are shown; an answer for one left meanwhile is dropped.
  if (success && !asked.isEmpty() && asked == open_id()) {
    // The answer's own conversation is taken over only when its id matches the chat asked for;
    // otherwise the copy already held stays, and with it the open id.
    const Json& conversation = json_member(answer, "conversation");
    if (conversation.is_object() && member_text(conversation, "id") == asked) {
      current_conversation_ = conversation;
    }
    // Messages that arrive end a search being shown: the hits are dropped, and show_header puts
    // the chat's detail back where the number of hits stood.
    current_messages_ = list_of(answer, "messages");
    search_hits_.clear();
    showing_search_ = false;
    show_header();
    draw_messages();
    if (common::whole_number(json_member(current_conversation_, "unread")) > 0) {
      // Part of the poll, not a change of the user's: it holds no button, and a mark on its way
      // is not sent twice. Its answer brings the new counts.
      flow_.keyed(
          kRead, TaskMode::SingleFlight,
          [conversation = asked.toStdString()](link::RemoteControlClient& client) {
            return client.mark_chat_read(conversation);
          },
          [this](const Json&) { load_conversations(); },
          [this](const QString& error) { flow_.warn(error); });
    }
  }
  if (messages_wanted_) {
    // Cleared before the call, because load_messages may set it again.
    messages_wanted_ = false;
    load_messages();
  }
}

// Refreshes the open chat's copy from the new list, so its unread count is current. If the list no
// longer holds that chat, the old copy stays and the chat remains open.
void ChatDashboard::conversations_loaded(const Json& answer) {
  const QString open = open_id();
  conversations_ = list_of(answer, "conversations");
  long long unread = 0;
  for (const Json& conversation : conversations_) {
    unread += common::whole_number(json_member(conversation, "unread"));
    if (!open.isEmpty() && member_text(conversation, "id") == open) {
      current_conversation_ = conversation;
    }
  }
  // List entries store positions in conversations_, so they must be rebuilt as soon as that vector
  // is replaced, before an old position can be picked.
  draw_conversations();
  Q_EMIT unread_changed(unread);
}

// --- the open conversation
// ------------------------------------------------------------------------

QString ChatDashboard::open_id() const { return member_text(current_conversation_, "id"); }

// Empty when no member is signed in.
QString ChatDashboard::own_id() const {
  const std::optional<core::SessionMember> member = core::SessionManager::current_member();
  return member ? member_text(*member, "id") : QString();
}

// Opening the chat that is already open just renews its data and header, keeping messages and
// reply. The draft and the chosen files survive a change of chat too. Nothing is loaded here:
// pick_conversation and the jump link call load_messages themselves, and a newly created chat is
// filled by the poll that follows a change.
void ChatDashboard::open_conversation(const Json& conversation) {
  // Only a chat that can be sent to can be the open one.
  if (member_text(conversation, "id").isEmpty()) return;
  const bool other = member_text(conversation, "id") != open_id();
  current_conversation_ = conversation;
  if (other) {
    // Nothing of the chat left shows under the new one's title, and no answer to one of its
    // messages goes to the new one.
    current_messages_.clear();
    search_hits_.clear();
    showing_search_ = false;
    reply_to_ = Json();
    draw_messages();
    draw_composer();
  }
  show_header();
}

void ChatDashboard::show_header() {
  // Until a chat is open, the prompt set in build() stays in the title.
  if (!current_conversation_.is_object()) return;
  title_->setText(conversation_name(current_conversation_, own_id()));
  detail_->setText(conversation_detail(current_conversation_));
}

void ChatDashboard::pick_conversation(QListWidgetItem* item) {
  // The list reports a null item when nothing is current any more; the open chat then stays open.
  if (item == nullptr) return;
  // The stored position in conversations_, not the row: with the first chat filtered out, row 0
  // carries 1.
  const int index = item->data(Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(conversations_.size())) return;
  open_conversation(conversations_[static_cast<std::size_t>(index)]);
  load_messages();
}

// Rebuilds the list from conversations_ and the filter text, so it must run after either changes.
void ChatDashboard::draw_conversations() {
  const QString filter = folded(search->text().trimmed());
  const QString own = own_id();
  const QString open = open_id();
  // Clearing the list and setting the current item would otherwise emit currentItemChanged, and
  // each redraw would call pick_conversation and load messages as if the user had clicked.
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (std::size_t index = 0; index < conversations_.size(); ++index) {
    const Json& conversation = conversations_[index];
    const QString name = conversation_name(conversation, own);
    if (!filter.isEmpty() && !folded(name).contains(filter)) continue;
    const long long unread = common::whole_number(json_member(conversation, "unread"));
    const QString preview = text_or(json_member(conversation, "last_message"), "text",
                                    QStringLiteral("Noch keine Nachrichten"));
    // Passing list_ as parent appends the item and gives the list ownership of it.
    auto* item = new QListWidgetItem((unread > 0 ? QStringLiteral("● ") : QString()) + name +
                                         QLatin1Char('\n') +
                                         first_characters(one_line(preview), kPreviewCharacters),
                                     list_);
    item->setData(Qt::UserRole, static_cast<int>(index));
    item->setToolTip(
        unread > 0 ? QString::number(unread) + QStringLiteral(" ungelesene Nachrichten") : name);
    // Restores the highlight lost by clearing. When the filter hides the open chat, no entry is
    // marked, yet the chat stays open on the right.
    if (!open.isEmpty() && member_text(conversation, "id") == open) list_->setCurrentItem(item);
  }
}

// Chooses between search hits and the chat by showing_search_, so callers set that flag first. The
// document points at the page's vectors instead of copying them.
void ChatDashboard::draw_messages() {
  const bool searching = showing_search_;
  MessageDocument document;
  document.messages = searching ? &search_hits_ : &current_messages_;
  // Stays the open chat's messages even while hits are shown, so quotes are looked up in the chat
  // and not among the hits.
  document.quoted = &current_messages_;
  document.own_id = own_id();
  document.search_results = searching;
  view_->show_messages(document);
}

// Shows reply_to_ and pending_attachments_, and must be called after either changes. An object in
// reply_to_ means a reply is being written, a null Json that none is.
void ChatDashboard::draw_composer() {
  if (reply_to_.is_object()) {
    reply_line_->setText(QStringLiteral("Antwort auf ") +
                         text_or(reply_to_, "sender_name", QStringLiteral("Mitglied")) +
                         QStringLiteral(": ") +
                         first_characters(text_or(reply_to_, "text"), kReplyCharacters));
    reply_line_->show();
  } else {
    reply_line_->clear();
    reply_line_->hide();
  }
  QStringList names;
  for (const Json& attachment : *pending_attachments_) {
    names.append(text_or(attachment, "name", QStringLiteral("Anhang")));
  }
  attachment_line_->setText(QStringLiteral("Anhänge: ") + names.join(QStringLiteral(", ")));
  attachment_line_->setVisible(!names.isEmpty());
}

// --- links of the message view
// --------------------------------------------------------------------

void ChatDashboard::_on_link(const QString& action, const QString& value) {
  // An owned copy, because the lambdas below run after the arguments of this call are gone.
  const std::string id = value.toStdString();
  if (action == QLatin1String(kReplyLink.data())) {
    // Cleared before looking, so a link to a message outside current_messages_, such as an older
    // search hit, leaves no reply instead of the previous one.
    reply_to_ = Json();
    for (const Json& message : current_messages_) {
      if (member_text(message, "id") == value) {
        reply_to_ = message;
        break;
      }
    }
    draw_composer();
    editor_->setFocus();
  } else if (action == QLatin1String(kReactLink.data())) {
    const QPointer<ChatDashboard> alive(this);
    const std::optional<int> chosen = dialogs::Prompts::get_item(
        this, QStringLiteral("Reaktion"), QStringLiteral("Emoji"), REACTIONS(), 0);
    // The page may have gone while the chooser was open.
    if (!alive || !chosen || *chosen < 0 || *chosen >= REACTIONS().size()) return;
    flow_.change(
        [id, emoji = REACTIONS().at(*chosen).toStdString()](link::RemoteControlClient& client) {
          return client.react_chat_message(id, emoji);
        });
  } else if (action == QLatin1String(kPinLink.data())) {
    // The server toggles: the same link unpins a pinned message.
    flow_.change([id](link::RemoteControlClient& client) { return client.pin_chat_message(id); });
  } else if (action == QLatin1String(kAttachmentLink.data())) {
    // Each attachment under its own key: a second one clicked meanwhile opens too.
    flow_.fetch(
        QStringLiteral("attachment:") + value,
        [id](link::RemoteControlClient& client) {
          const Json answer = client.download_chat_attachment(id);
          // A reference into `answer`, which therefore has to live until the decoding is done. The
          // type is checked because get_ref throws for anything but a string.
          const Json& content = json_member(answer, "content_base64");
          const std::optional<std::string> bytes = decode_lenient_base64(
              content.is_string() ? std::string_view(content.get_ref<const std::string&>())
                                  : std::string_view());
          // The outcome travels as an object with one of three keys, "damaged", "not_saved" or
          // "path", which attachment_saved tests in this order. A new outcome needs a branch
          // there.
          if (!bytes) return Json{{"damaged", true}};
          const QString name =
              text_or(json_member(answer, "attachment"), "name", QStringLiteral("Anhang"));
          // Caught here so that a failed save gets its own message, apart from a failed download,
          // which leaves the lambda as an exception.
          try {
            const std::filesystem::path saved = save_attachment(name, *bytes);
            return Json{{"path", saved.string()}};
          } catch (...) {
            return Json{{"not_saved", common::failure_text().toStdString()}};
          }
        },
        [this](const Json& outcome) { attachment_saved(outcome); });
  } else if (action == QLatin1String(kJumpLink.data())) {
    // The link carries a conversation's id; one that is not in the loaded list does nothing.
    for (const Json& conversation : conversations_) {
      if (member_text(conversation, "id") != value) continue;
      open_conversation(conversation);
      load_messages();
      return;
    }
  }
}

void ChatDashboard::attachment_saved(const Json& outcome) {
  const QString& title = attachment_title();
  // The key's presence is what counts, since it is written for damaged content alone.
  if (json_member(outcome, "damaged").is_boolean()) {
    return warn(title, QStringLiteral("Der Anhang ist beschädigt."));
  }
  const QString not_saved = text_or(outcome, "not_saved");
  if (!not_saved.isEmpty()) {
    return warn(title,
                QStringLiteral("Der Anhang konnte nicht gespeichert werden:\n\n") + not_saved);
  }
  const QString path = text_or(outcome, "path");
  // Only the kinds of file the chooser offers are handed to the desktop; a program, say, is
  // written and never started.
  if (!path.isEmpty() && opens_with_system(path)) {
    dialogs::SystemBrowser::open_url(QUrl::fromLocalFile(path));
  }
}

// --- the composer
// ---------------------------------------------------------------------------------

void ChatDashboard::cancel_reply() {
  // Drops just the reply; the draft and the chosen files stay.
  reply_to_ = Json();
  draw_composer();
}

// Takes a snapshot of text, reply and files, and passes it to both the request and sent(), which
// compares it with what the composer holds by then.
void ChatDashboard::send_message() {
  const QString text = editor_->toPlainText().trimmed();
  const QString conversation = open_id();
  // Files alone are enough to send, and so is text alone.
  if (conversation.isEmpty() || (text.isEmpty() && pending_attachments_->empty())) return;
  // Empty when no reply is being written, which passes the request an empty reply id.
  const QString reply = member_text(reply_to_, "id");
  // Shares the list instead of copying the encoded files. A new choice replaces the pointer and
  // leaves the list untouched, so the running request keeps its own.
  const std::shared_ptr<const std::vector<Json>> attachments = pending_attachments_;
  flow_.change(
      [conversation = conversation.toStdString(), text = text.toStdString(),
       reply = reply.toStdString(), attachments](link::RemoteControlClient& client) {
        return client.send_chat_message(conversation, text, reply, *attachments);
      },
      [this, text, reply, attachments](const Json&) { sent(text, reply, attachments); });
}

void ChatDashboard::sent(const QString& text, const QString& reply,
                         const std::shared_ptr<const std::vector<Json>>& attachments) {
  // A draft typed meanwhile, here or in another chat, is the user's next message.
  if (editor_->toPlainText().trimmed() == text) editor_->clear();
  if (member_text(reply_to_, "id") == reply) reply_to_ = Json();
  // A new choice of files replaced the list that went out: it stays for the next message.
  if (pending_attachments_ == attachments) {
    pending_attachments_ = std::make_shared<const std::vector<Json>>();
  }
  draw_composer();
}

void ChatDashboard::choose_files() {
  const QStringList files = dialogs::FileDialogs::get_open_file_names(
      this, QStringLiteral("Chat-Anhänge auswählen"), ATTACHMENT_FILTER());
  // Closing the chooser without a choice keeps the files picked before.
  if (files.isEmpty()) return;
  // The newest choice wins: one made while an earlier one is still being read replaces it.
  flow_.keyed(
      kFiles, TaskMode::NewestOnly, [files] { return read_attachments(files); },
      [this](const ChosenFiles& chosen) {
        const QPointer<ChatDashboard> alive(this);
        for (const QString& warning : chosen.warnings) {
          warn(attachment_title(), warning);
          // The page may have gone with a box.
          if (!alive) return;
        }
        // Replaces the earlier choice even when all files were left out with a warning; the list
        // is then empty. The fresh pointer is what tells sent() that this is a new choice.
        pending_attachments_ = std::make_shared<const std::vector<Json>>(chosen.attachments);
        draw_composer();
      },
      [this](const QString& error) { warn(attachment_title(), error); });
}

// --- new chats and the search
// ---------------------------------------------------------------------

void ChatDashboard::new_direct_chat() {
  // Empty until a poll has brought the members.
  if (members_.empty()) {
    dialogs::MessageBoxes::information(this, page_title(),
                                       QStringLiteral("Mitgliederliste wird noch geladen."));
    return;
  }
  // What was offered: a poll may replace the members while the chooser is open.
  const std::vector<Json> offered = members_;
  QStringList labels;
  for (const Json& member : offered) labels.append(member_label(member));
  const QPointer<ChatDashboard> alive(this);
  // By position: two members of one name are never confused.
  const std::optional<int> chosen = dialogs::Prompts::get_item(
      this, QStringLiteral("Neue Nachricht"), QStringLiteral("Mitglied"), labels, 0);
  // The position is checked against the copy that supplied the labels, as members_ may have
  // another length by now.
  if (!alive || !chosen || *chosen < 0 || *chosen >= static_cast<int>(offered.size())) return;
  flow_.change(
      [target = member_text(offered[static_cast<std::size_t>(*chosen)], "id").toStdString()](
          link::RemoteControlClient& client) { return client.create_direct_chat(target); },
      [this](const Json& created) { open_conversation(created); });
}

void ChatDashboard::new_group_chat() {
  // Goes with the page when the page goes while it is open; then it answers nothing.
  const std::optional<Json> body = common::ask_form<GroupChatDialog>(members_, this);
  if (!body) return;
  std::vector<std::string> ids;
  // Copied into plain strings, so the request depends on nothing in the form's answer.
  for (const Json& id : list_member(*body, "member_ids")) ids.push_back(id.get<std::string>());
  flow_.change(
      [name = json_member(*body, "name").get<std::string>(), ids = std::move(ids)](
          link::RemoteControlClient& client) { return client.create_group_chat(name, ids); },
      [this](const Json& created) { open_conversation(created); });
}

void ChatDashboard::search_messages() {
  const QString query = search->text().trimmed();
  // Counts code points, not UTF-16 units: a single "👍" is two units but one character, so it is
  // refused.
  if (query.toUcs4().size() < 2) {
    dialogs::MessageBoxes::information(this, QStringLiteral("Nachrichten suchen"),
                                       QStringLiteral("Bitte mindestens zwei Zeichen eingeben."));
    return;
  }
  // Remembered to be compared when the hits arrive. It may be empty, as a search does not need an
  // open chat.
  const QString asked = open_id();
  flow_.fetch(
      QStringLiteral("search"),
      [query = query.toStdString(), conversation = asked.toStdString()](
          link::RemoteControlClient& client) { return client.chat_search(query, conversation); },
      [this, asked](const Json& answer) {
        // Hits of the chat left meanwhile (another member's conversation, say) never show under
        // the one open now.
        if (asked == open_id()) search_loaded(answer);
      });
}

void ChatDashboard::search_loaded(const Json& answer) {
  search_hits_ = list_of(answer, "messages");
  // Must be set before draw_messages, which picks the hits over the chat by this flag.
  showing_search_ = true;
  draw_messages();
  // Takes the place of the chat's detail until show_header next runs.
  detail_->setText(QString::number(search_hits_.size()) + QStringLiteral(" Suchtreffer"));
}

}  // namespace kd::studio::views::chat
