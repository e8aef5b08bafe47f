#pragma once

// The chat page's message view and the texts it and the page draw from chat records. The view is
// a read-only rich-text document that follows no link itself: a click on one of its own links
// ("reply:", "react:", "pin:", "attachment:", "jump:") is handed to the page as an action and a
// value, and any other link does nothing. Every text of a record is escaped before it goes into
// the document.

#include <QRectF>
#include <QString>
#include <QTextBrowser>

#include <string_view>
#include <vector>

#include "kit/json.hpp"

class QPaintEvent;
class QResizeEvent;
class QTimer;
class QUrl;

namespace kd::studio::views::chat {

// The actions of the view's links.
inline constexpr std::string_view kReplyLink = "reply";
inline constexpr std::string_view kReactLink = "react";
inline constexpr std::string_view kPinLink = "pin";
inline constexpr std::string_view kAttachmentLink = "attachment";
inline constexpr std::string_view kJumpLink = "jump";

// A record's member as text: a text as it is, a number in its digits, else empty.
QString member_text(const kit::Json& record, const char* key);

// "05.03. 14:07" for "2026-03-05T14:07:00Z": the clock time written in the stamp, never converted;
// empty when the stamp cannot be read.
QString message_time(const kit::Json& stamp);

// The first `count` characters (code points) of `text`.
QString first_characters(const QString& text, int count);

// What a conversation is called: a group's name (else "Gruppe"); for a direct chat the other
// member's display name, else user name, else "Direktnachricht".
QString conversation_name(const kit::Json& conversation, const QString& own_id);

// The detail line under the chat's title: "Gruppe · " or "Privatchat · " and the members.
QString conversation_detail(const kit::Json& conversation);

struct MessageDocument {
  // The messages to draw, in order.
  const std::vector<kit::Json>* messages = nullptr;
  // Where reply quotes are looked up (the open conversation's loaded messages).
  const std::vector<kit::Json>* quoted = nullptr;
  // The signed-in member's id: their own messages stand on the right.
  QString own_id;
  // Search hits carry the link to their conversation.
  bool search_results = false;
  // What each bubble keeps free on the side it does not stand on, in pixels, so it takes at most
  // the rest of the width (rich text knows no relative margins).
  int side_margin = 0;
};

// The whole document of the view, in one pass over the messages.
QString message_document(const MessageDocument& input);

class ChatMessageView final : public QTextBrowser {
  Q_OBJECT
 public:
  explicit ChatMessageView(QWidget* parent = nullptr);

  // Replaces the document and scrolls to its end; the same messages again change nothing, so a
  // poll that brings nothing new neither costs a new layout nor moves what the member reads.
  // The bubbles take at most 70 % of the width (input.side_margin is the view's to set).
  void show_messages(const MessageDocument& input);

  // A click on a link: the page's action for the view's own links, nothing for any other.
  void activate(const QUrl& link);

  // Whether a new width waits to be drawn.
  bool relayout_pending() const;

  // The bubbles the view paints under the text, in document coordinates, in message order: a
  // rounded box of radius BUBBLE_RADIUS, own messages (on the right) in #163c58, others in
  // #14263a, each with a 1 px border in #28516e.
  static constexpr double BUBBLE_RADIUS = 12.0;
  struct Bubble {
    QRectF box;
    bool own = false;
  };
  // Measured once a layout: kept until the document's layout changes.
  const std::vector<Bubble>& bubbles() const;

 Q_SIGNALS:
  void link_activated(const QString& action, const QString& value);

 protected:
  // A new width draws the bubbles to it (once the resizing has come to rest). A view that showed
  // the newest message still shows it afterwards.
  void resizeEvent(QResizeEvent* event) override;
  // The bubbles first, then the document's text over them.
  void paintEvent(QPaintEvent* event) override;

 private:
  int side_margin() const;
  void render();

  // What is shown (copies: the page replaces its own on every answer).
  std::vector<kit::Json> messages_;
  std::vector<kit::Json> quoted_;
  QString own_id_;
  bool search_results_ = false;
  bool drawn_ = false;
  int drawn_margin_ = 0;
  // Whether the view shows the end of its messages (and keeps it in sight when its size changes):
  // until the member scrolls back.
  bool at_end_ = true;
  QTimer* relayout_ = nullptr;
  // The bubbles of the current layout, measured on the first paint after it changed.
  mutable std::vector<Bubble> bubbles_;
  mutable bool bubbles_measured_ = false;
};

}  // namespace kd::studio::views::chat
