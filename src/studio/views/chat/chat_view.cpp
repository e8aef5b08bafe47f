#include "studio/views/chat/chat_view.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::chat {

namespace {

using common::json_member;
using common::list_member;
using common::rich_escape;
using common::text_or;
using kit::Json;

constexpr int kQuoteCharacters = 120;

bool is_set(const Json& record, const char* key) {
  const Json& value = json_member(record, key);
  if (value.is_null()) return false;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_boolean()) return value.get<bool>();
  return true;
}

QString person_name(const Json& member) {
  QString name = text_or(member, "display_name");
  return name.isEmpty() ? text_or(member, "username") : name;
}

// A link of the view: the action, a colon and the value, percent-encoded so that no value can
// end the address or the attribute it stands in.
QString link(std::string_view action, const QString& value) {
  return QString::fromLatin1(action.data(), static_cast<qsizetype>(action.size())) +
         QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString anchor(std::string_view action, const QString& value, const QString& text,
               const char* colour) {
  return QStringLiteral("<a href=\"") + link(action, value) +
         QStringLiteral("\"><span style=\"color:") + QLatin1String(colour) +
         QStringLiteral(";\">") + text + QStringLiteral("</span></a>");
}

void append_message(QString& html, const Json& message, const MessageDocument& input,
                    const std::unordered_map<QString, const Json*>& quotes) {
  const QString id = member_text(message, "id");
  const bool own = !input.own_id.isEmpty() && member_text(message, "sender_id") == input.own_id;
  // The bubble on its side, shrunk to its text and kept off the other side. Rich text draws no
  // rounded corners, so the table only places the bubble; the view paints it (its side tells
  // its colour).
  html += QStringLiteral("<table align=\"") +
          (own ? QStringLiteral("right") : QStringLiteral("left")) +
          QStringLiteral(
              "\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" style=\"margin-top:8px; "
              "margin-bottom:8px; ") +
          (own ? QStringLiteral("margin-left:") : QStringLiteral("margin-right:")) +
          QString::number(input.side_margin) +
          QStringLiteral("px;\"><tr><td style=\"padding:9px 12px;\">");

  // One block a line: a bubble is as wide as its widest line (lines broken inside one block
  // would count as one long line), at most the width left to it.
  const auto line = [&html](const QString& content) {
    html += QStringLiteral("<div>") + content + QStringLiteral("</div>");
  };
  line(QStringLiteral("<b>") +
       rich_escape(text_or(message, "sender_name", QStringLiteral("Mitglied"))) +
       QStringLiteral("</b>"));
  const QString reply_to = member_text(message, "reply_to_id");
  if (!reply_to.isEmpty()) {
    const auto quoted = quotes.find(reply_to);
    const QString quote =
        quoted == quotes.end()
            ? QStringLiteral("Nachricht")
            : first_characters(text_or(*quoted->second, "text"), kQuoteCharacters);
    line(QStringLiteral("<span style=\"color:#7d9ab1;\">Antwort auf: ") + rich_escape(quote) +
         QStringLiteral("</span>"));
  }
  if (is_set(message, "deleted_at")) {
    line(QStringLiteral("<i>Nachricht gelöscht</i>"));
  } else {
    QString text = rich_escape(text_or(message, "text"));
    text.replace(QLatin1Char('\n'), QStringLiteral("</div><div>"));
    line(text);
  }
  for (const Json& attachment : list_member(message, "attachments")) {
    line(anchor(
        kAttachmentLink, member_text(attachment, "id"),
        QStringLiteral("📎 ") + rich_escape(text_or(attachment, "name", QStringLiteral("Anhang"))),
        "#65d6ff"));
  }
  QStringList reactions;
  const Json& chosen = json_member(message, "reactions");
  if (chosen.is_object()) {
    for (const auto& [emoji, members] : chosen.items()) {
      const std::size_t count = members.is_array() ? members.size() : 0;
      reactions.append(rich_escape(emoji) + QLatin1Char(' ') + QString::number(count));
    }
  }
  QString reaction_line = reactions.join(QLatin1Char(' '));
  if (is_set(message, "pinned_at")) {
    reaction_line += QStringLiteral(" <b><span style=\"color:#ffc857;\">📌 Angeheftet</span></b>");
  }
  if (!reaction_line.isEmpty()) line(reaction_line);

  html += QStringLiteral("<div><span style=\"color:#7d9ab1; font-size:small;\">") +
          rich_escape(message_time(json_member(message, "created_at"))) + QStringLiteral(" · ") +
          anchor(kReplyLink, id, QStringLiteral("Antworten"), "#8bdcff") + QStringLiteral(" · ") +
          anchor(kReactLink, id, QStringLiteral("Reagieren"), "#8bdcff") + QStringLiteral(" · ") +
          anchor(kPinLink, id, QStringLiteral("Anheften"), "#8bdcff");
  if (input.search_results) {
    html += QStringLiteral(" · ") + anchor(kJumpLink, member_text(message, "conversation_id"),
                                           QStringLiteral("Chat öffnen"), "#8bdcff");
  }
  html += QStringLiteral("</span></div></td></tr></table>");
}

}  // namespace

QString member_text(const Json& record, const char* key) {
  const Json& value = json_member(record, key);
  return value.is_string() || value.is_number() ? common::cell_text(value) : QString();
}

QString message_time(const Json& stamp) {
  return common::stamp_text(stamp, QStringLiteral("dd.MM. HH:mm"));
}

QString first_characters(const QString& text, int count) {
  qsizetype end = 0;
  for (int taken = 0; taken < count && end < text.size(); ++taken) {
    end += text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
  }
  return text.left(end);
}

QString conversation_name(const Json& conversation, const QString& own_id) {
  if (text_or(conversation, "type") == QLatin1String("group")) {
    return text_or(conversation, "name", QStringLiteral("Gruppe"));
  }
  for (const Json& member : list_member(conversation, "members")) {
    if (member_text(member, "id") == own_id) continue;
    const QString name = person_name(member);
    return name.isEmpty() ? QStringLiteral("Direktnachricht") : name;
  }
  return QStringLiteral("Direktnachricht");
}

QString conversation_detail(const Json& conversation) {
  QStringList names;
  for (const Json& member : list_member(conversation, "members")) {
    const QString name = person_name(member);
    if (!name.isEmpty()) names.append(name);
  }
  return (text_or(conversation, "type") == QLatin1String("group")
              ? QStringLiteral("Gruppe · ")
              : QStringLiteral("Privatchat · ")) +
         names.join(QStringLiteral(", "));
}

QString message_document(const MessageDocument& input) {
  // The quotes by message id, so a reply finds its message at once.
  std::unordered_map<QString, const Json*> quotes;
  if (input.quoted != nullptr) {
    quotes.reserve(input.quoted->size());
    for (const Json& message : *input.quoted) {
      const QString id = member_text(message, "id");
      if (!id.isEmpty()) quotes.emplace(id, &message);
    }
  }
  // The background is the view's own (#081626): a background of the document would be drawn over
  // the painted bubbles.
  QString html = QStringLiteral("<html><body style=\"color:#dceafa; font-family:'Segoe UI';\">");
  if (input.messages != nullptr) {
    html.reserve(static_cast<qsizetype>(input.messages->size()) * 1400);
    for (const Json& message : *input.messages) append_message(html, message, input, quotes);
  }
  html += QStringLiteral("</body></html>");
  return html;
}

ChatMessageView::ChatMessageView(QWidget* parent) : QTextBrowser(parent) {
  setObjectName(QStringLiteral("chatMessages"));
  setReadOnly(true);
  // The page acts on the links; the view itself never follows one.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // The document's own colours reach the view's edges on either theme.
  setStyleSheet(
      QStringLiteral("QTextBrowser#chatMessages { background-color: #081626; color: #dceafa; }"));
  // A scroll bar that comes and goes would lay every new document out twice.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  relayout_ = new QTimer(this);
  relayout_->setSingleShot(true);
  relayout_->setInterval(150);
  connect(relayout_, &QTimer::timeout, this, [this] {
    QScrollBar* bar = verticalScrollBar();
    const bool at_end = at_end_;
    const int value = bar->value();
    render();
    bar->setValue(at_end ? bar->maximum() : value);
    at_end_ = at_end;
  });
  // Where the member reads: a range that grows under the bar moves nothing and tells nothing.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { at_end_ = value == verticalScrollBar()->maximum(); });
  connect(this, &QTextBrowser::anchorClicked, this, &ChatMessageView::activate);
  // Any change of the layout (a new document, a new width, a part laid out later) moves the
  // bubbles.
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  connect(layout, &QAbstractTextDocumentLayout::update, this,
          [this] { bubbles_measured_ = false; });
  connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { bubbles_measured_ = false; });
}

bool ChatMessageView::relayout_pending() const { return relayout_->isActive(); }

int ChatMessageView::side_margin() const { return viewport()->width() * 3 / 10; }

void ChatMessageView::show_messages(const MessageDocument& input) {
  static const std::vector<Json> none;
  const std::vector<Json>& messages = input.messages ? *input.messages : none;
  const std::vector<Json>& quoted = input.quoted ? *input.quoted : none;
  if (drawn_ && own_id_ == input.own_id && search_results_ == input.search_results &&
      messages_ == messages && quoted_ == quoted) {
    return;
  }
  messages_ = messages;
  quoted_ = quoted;
  own_id_ = input.own_id;
  search_results_ = input.search_results;
  drawn_ = true;
  render();
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

void ChatMessageView::render() {
  MessageDocument document;
  document.messages = &messages_;
  document.quoted = &quoted_;
  document.own_id = own_id_;
  document.search_results = search_results_;
  document.side_margin = side_margin();
  drawn_margin_ = document.side_margin;
  bubbles_measured_ = false;
  setHtml(message_document(document));
}

const std::vector<ChatMessageView::Bubble>& ChatMessageView::bubbles() const {
  if (bubbles_measured_) return bubbles_;
  // Marked first: a part laid out while measuring marks the bubbles for measuring again.
  bubbles_measured_ = true;
  std::vector<Bubble>& found = bubbles_;
  found.clear();
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (table == nullptr || table->rows() == 0 || table->columns() == 0) continue;
    // The bubble is the one cell: its lines and the padding around them.
    const QTextTableCell cell = table->cellAt(0, 0);
    QRectF lines;
    const QTextBlock last = cell.lastCursorPosition().block();
    for (QTextBlock block = cell.firstCursorPosition().block(); block.isValid();
         block = block.next()) {
      lines |= layout->blockBoundingRect(block);
      if (block == last) break;
    }
    const QTextTableCellFormat padding = cell.format().toTableCellFormat();
    found.push_back({lines.adjusted(-padding.leftPadding(), -padding.topPadding(),
                                    padding.rightPadding(), padding.bottomPadding()),
                     (table->format().alignment() & Qt::AlignRight) != 0});
  }
  return found;
}

void ChatMessageView::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRectF exposed =
        QRectF(event->rect())
            .translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.setPen(QPen(QColor(0x28, 0x51, 0x6e), 1.0));
    // The bubbles stand one below the other: from the first that reaches into the exposed area
    // to the last that starts above its end.
    const std::vector<Bubble>& all = bubbles();
    auto bubble_at = std::partition_point(all.begin(), all.end(), [&](const Bubble& bubble) {
      return bubble.box.bottom() < exposed.top();
    });
    for (; bubble_at != all.end() && bubble_at->box.top() <= exposed.bottom(); ++bubble_at) {
      const Bubble& bubble = *bubble_at;
      if (!bubble.box.intersects(exposed)) continue;
      painter.setBrush(bubble.own ? QColor(0x16, 0x3c, 0x58) : QColor(0x14, 0x26, 0x3a));
      // Half a pixel in, so the 1 px border lies on whole pixels.
      painter.drawRoundedRect(bubble.box.adjusted(0.5, 0.5, -0.5, -0.5), BUBBLE_RADIUS,
                              BUBBLE_RADIUS);
    }
  }
  // The text, links and selection over the bubbles.
  QTextBrowser::paintEvent(event);
}

void ChatMessageView::resizeEvent(QResizeEvent* event) {
  const bool at_end = at_end_;
  QTextBrowser::resizeEvent(event);
  if (at_end) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  if (drawn_ && side_margin() != drawn_margin_) relayout_->start();
}

void ChatMessageView::activate(const QUrl& target) {
  const QString text = QString::fromUtf8(target.toEncoded());
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon <= 0) return;
  const QString action = text.left(colon);
  for (const std::string_view known :
       {kReplyLink, kReactLink, kPinLink, kAttachmentLink, kJumpLink}) {
    if (action == QLatin1String(known.data(), static_cast<qsizetype>(known.size()))) {
      Q_EMIT link_activated(action, QUrl::fromPercentEncoding(text.mid(colon + 1).toUtf8()));
      return;
    }
  }
}

}  // namespace kd::studio::views::chat
