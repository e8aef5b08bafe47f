/*
 * Builds the guild tree from a snapshot and keeps a live view for the selected channel.
 * set_snapshot() and refresh() lead to rebuild(); a change of selection leads to
 * selection_changed(), which publishes the record, sets current_channel_ and requests live data.
 * The answer arrives later through a service signal in live_loaded(), which compares its ids with
 * the current state before show_live() renders it. current_channel_ is what the user selected and
 * where send() writes, while shown_channel_ is what the view last rendered; the two differ while
 * an answer is pending.
 */
#include "studio/views/discord/channel_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <map>
#include <string>

#include "core/discord/discord_selection.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/theme/icon_manager.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/discord_values.hpp"

namespace kd::studio::views::discord {

using common::json_member;
using common::list_member;
using kit::Json;

namespace {

QTreeWidgetItem* group_item(const QString& label, const QString& icon) {
  auto* item = new QTreeWidgetItem(QStringList{label});
  item->setIcon(0, theme::IconManager::icon(icon));
  return item;
}

// A record with its kind, on the item's first column.
QTreeWidgetItem* record_item(const QString& label, const QIcon& icon, const Json& record,
                             const char* kind) {
  auto* item = new QTreeWidgetItem(QStringList{label});
  item->setIcon(0, icon);
  // The item holds its own copy of the record, so it does not depend on the snapshot staying
  // alive. "kind" overwrites a member of that name in the record, and selection_changed() uses it
  // to tell channels from roles. A record that is not an object becomes one that holds just its
  // kind.
  Json payload = record.is_object() ? record : Json::object();
  payload["kind"] = kind;
  item->setData(0, Qt::UserRole, QVariant::fromValue(payload));
  return item;
}

// The fallbacks nest: the display name, else the account name, else "?".
QString author_of(const Json& message) {
  const Json& author = json_member(message, "author");
  return member_text(author, "display_name", member_text(author, "name", QStringLiteral("?")));
}

}  // namespace

ChannelPanel::ChannelPanel(DiscordControlCenterService* service, QWidget* parent)
    : QFrame(parent), service_(service) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(card_title(*this, QStringLiteral("Discord Explorer")));
  summary_ = common::plain_label(QStringLiteral("VPS-Verbindung wird geladen ..."), this);
  summary_->setWordWrap(true);
  layout->addWidget(summary_);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  tree_ = new QTreeWidget(splitter);
  tree_->setHeaderHidden(true);
  auto* live_box = new QWidget(splitter);
  // The card's surface shows through, also behind the live title.
  splitter->setObjectName(QStringLiteral("ExplorerSplit"));
  live_box->setObjectName(QStringLiteral("LiveBox"));
  splitter->setStyleSheet(
      QStringLiteral("QSplitter#ExplorerSplit, QWidget#LiveBox { background: transparent; }"));
  auto* live_layout = new QVBoxLayout(live_box);
  live_layout->setContentsMargins(0, 0, 0, 0);
  live_title_ = common::plain_label(QStringLiteral("Live-Kanalansicht"), live_box);
  live_title_->setObjectName(QStringLiteral("Title"));
  live_layout->addWidget(live_title_);
  live_ = new QTextBrowser(live_box);
  live_->setReadOnly(true);
  // A link never navigates the view; only web addresses go to the system browser.
  live_->setOpenLinks(false);
  live_->setOpenExternalLinks(false);
  live_->setPlaceholderText(QStringLiteral("Text- oder Voice-Kanal auswählen."));
  live_layout->addWidget(live_, 1);
  auto* row = new QHBoxLayout();
  reply_ = new QLineEdit(live_box);
  reply_->setPlaceholderText(QStringLiteral("Direkt an Discord senden …"));
  send_ = new QPushButton(QStringLiteral("Senden"), live_box);
  row->addWidget(reply_, 1);
  row->addWidget(send_);
  live_layout->addLayout(row);
  splitter->addWidget(tree_);
  splitter->addWidget(live_box);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &ChannelPanel::selection_changed);
  connect(send_, &QPushButton::clicked, this, &ChannelPanel::send);
  connect(reply_, &QLineEdit::returnPressed, this, &ChannelPanel::send);
  connect(live_, &QTextBrowser::anchorClicked, this, &ChannelPanel::open_link);
  if (service_ != nullptr) {
    connect(service_, &DiscordControlCenterService::channelLiveLoaded, this,
            &ChannelPanel::live_loaded);
    // The signal's arguments are ignored: the reload is for the channel selected now, which need
    // not be the one the message went to.
    connect(service_, &DiscordControlCenterService::channelMessageSent, this,
            [this] { load_live(); });
  }
}

// The order of the rules decides, and most name rules come before the type. A voice channel named
// "Support Talk" gets "support_agent" rather than "headset", and "ticket-support" gets
// "confirmation_number" because "ticket" is tested first. The name is lowered once, so the
// keywords here must be lower case.
QString ChannelPanel::channel_icon_name(const Json& channel) {
  const QString name = member_text(channel, "name").toLower();
  if (name.contains(QLatin1String("news"))) return QStringLiteral("campaign");
  if (name.contains(QLatin1String("regel"))) return QStringLiteral("gavel");
  if (name.contains(QLatin1String("ticket"))) return QStringLiteral("confirmation_number");
  if (type_has(channel, {"forum"}) || name.contains(QLatin1String("forum"))) {
    return QStringLiteral("forum");
  }
  if (name.contains(QLatin1String("support"))) return QStringLiteral("support_agent");
  if (type_has(channel, {"voice", "stage"})) return QStringLiteral("headset");
  return QStringLiteral("chat");
}

QIcon ChannelPanel::channel_icon(const Json& channel) {
  return theme::IconManager::icon(channel_icon_name(channel));
}

void ChannelPanel::set_snapshot(const Json& snapshot) {
  snapshot_ = snapshot.is_object() ? snapshot : Json::object();
  rebuild();
}

void ChannelPanel::refresh() { rebuild(); }

void ChannelPanel::clear(const QString& message) {
  snapshot_ = Json::object();
  empty_tree();
  summary_->setText(message);
  // empty_tree() reports a change only if something was selected, so the shared selection is reset
  // here in either case.
  core::DiscordSelection::instance().set(QVariant());
}

void ChannelPanel::empty_tree() {
  // The selection has to be read before the items go. Signals are blocked during clear(), so
  // selection_changed() does not run while the tree is being emptied; it is called once
  // afterwards, finds no selected item and resets the shared selection and current_channel_.
  const bool selected = !tree_->selectedItems().isEmpty();
  {
    const QSignalBlocker quiet(tree_);
    tree_->clear();
  }
  if (selected) selection_changed();
}

void ChannelPanel::rebuild() {
  const Json& guild = json_member(snapshot_, "guild");
  if (!guild.is_object() || guild.empty()) {
    clear();
    return;
  }
  empty_tree();
  const Json& channels = list_member(snapshot_, "channels");
  const Json& roles = list_member(snapshot_, "roles");
  const QString dot = QStringLiteral(" · ");
  // The channel count is the length of the whole list, categories included: two categories and
  // five other channels read "7 Kanaele".
  summary_->setText(member_text(guild, "name", QStringLiteral("-")) + dot +
                    member_text(guild, "member_count", QStringLiteral("0")) +
                    QStringLiteral(" Mitglieder") + dot + QString::number(channels.size()) +
                    QStringLiteral(" Kanaele") + dot + QString::number(roles.size()) +
                    QStringLiteral(" Rollen"));

  auto* channel_root = group_item(QStringLiteral("💬 Kanaele"), QStringLiteral("chat"));
  auto* role_root = group_item(QStringLiteral("🛡 Rollen"), QStringLiteral("shield"));
  tree_->addTopLevelItem(channel_root);
  tree_->addTopLevelItem(role_root);

  // Categories first, found again by their id.
  std::map<std::uint64_t, QTreeWidgetItem*> categories;
  // Categories get a pass of their own, so a channel listed before its category still finds the
  // parent item.
  for (const Json& channel : channels) {
    if (!type_has(channel, {"category"})) continue;
    QTreeWidgetItem* item =
        record_item(QStringLiteral("📂 ") + member_text(channel, "name", QStringLiteral("-")),
                    theme::IconManager::icon(QStringLiteral("folder")), channel, "channel");
    channel_root->addChild(item);
    // emplace() keeps the first entry for an id. A second category with the same id still gets its
    // own item, but channels go under the first.
    categories.emplace(discord_id(channel, "id"), item);
  }
  // Both groups start outside the tree and join it after the categories, if they turn out to have
  // children.
  auto* uncategorised =
      group_item(QStringLiteral("📂 Ohne Kategorie"), QStringLiteral("folder_off"));
  auto* voice = group_item(QStringLiteral("🔊 Sprachkanaele"), QStringLiteral("headset"));
  for (const Json& channel : channels) {
    if (type_has(channel, {"category"})) continue;
    const QString name = member_text(channel, "name", QStringLiteral("-"));
    // Voice and stage channels go into the shared voice group even when they have a category_id;
    // other channels are sorted by category.
    if (type_has(channel, {"voice", "stage"})) {
      voice->addChild(record_item(name, channel_icon(channel), channel, "channel"));
      continue;
    }
    QTreeWidgetItem* parent = uncategorised;
    // A channel whose category is not in the list stays uncategorised: with categories 5 and 9, a
    // category_id of 7 ends up under "Ohne Kategorie".
    if (!json_member(channel, "category_id").is_null()) {
      const auto found = categories.find(discord_id(channel, "category_id"));
      if (found != categories.end()) parent = found->second;
    }
    parent->addChild(
        record_item(QStringLiteral("# ") + name, channel_icon(channel), channel, "channel"));
  }
  // addChild() hands ownership to the tree. An empty group has no owner yet, so it is deleted here
  // or it would leak.
  for (QTreeWidgetItem* group : {uncategorised, voice}) {
    if (group->childCount() > 0) {
      channel_root->addChild(group);
    } else {
      delete group;
    }
  }
  for (const Json& role : roles) {
    role_root->addChild(record_item(member_text(role, "name", QStringLiteral("-")),
                                    theme::IconManager::icon(QStringLiteral("shield")), role,
                                    "role"));
  }
  tree_->expandAll();
}

void ChannelPanel::selection_changed() {
  // Group items carry no payload: they select nothing.
  Json object;
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (!selected.isEmpty()) object = selected.front()->data(0, Qt::UserRole).value<Json>();
  const bool record = object.is_object();
  core::DiscordSelection::instance().set(record ? QVariant::fromValue(object) : QVariant());
  // With a role, a group or nothing selected there is no current channel, and load_live() and
  // send() return early.
  current_channel_.reset();
  if (record && member_text(object, "kind") == QLatin1String("channel")) {
    // The published QVariant holds its own copy, so the object can be moved from here. The id is
    // compared with shown_channel_, not with the previous selection: if channel 7 is on view and
    // the user selects a role and then 7 again, the text stays until the new answer arrives,
    // whereas selecting 8 empties the view at once.
    current_channel_ = std::move(object);
    // Another channel's messages would stand above a line that writes into this one.
    if (discord_id(*current_channel_, "id") != shown_channel_) {
      shown_channel_ = 0;
      live_title_->setText(QStringLiteral("Live-Kanalansicht"));
      live_->clear();
    }
  }
  load_live();
}

void ChannelPanel::live_loaded(const Json& live, quint64 guild_id, quint64 channel_id) {
  // Only the current channel's view: a late answer for one selected before is dropped.
  if (!current_channel_ || discord_id(*current_channel_, "id") != channel_id ||
      discord_id(json_member(snapshot_, "guild"), "id") != guild_id) {
    return;
  }
  // Set only once an answer is accepted, so it names the channel whose content the view really
  // holds.
  shown_channel_ = channel_id;
  show_live(live);
}

// Only sends the request; the result comes back through channelLiveLoaded. Both ids are read from
// the current state at the time of the call, the same state live_loaded() checks the answer
// against.
void ChannelPanel::load_live() {
  if (!current_channel_ || service_ == nullptr) return;
  service_->load_channel_live(discord_id(json_member(snapshot_, "guild"), "id"),
                              discord_id(*current_channel_, "id"));
}

// The layout follows the channel type in the answer, not the selected record: a member list for
// voice and stage, messages otherwise. The result is parsed as HTML, so names, times and contents
// are escaped before they are joined with markup.
void ChannelPanel::show_live(const Json& live) {
  const Json& channel = json_member(live, "channel");
  live_title_->setText(QStringLiteral("Live: ") +
                       member_text(channel, "name", QStringLiteral("-")));
  QString html;
  if (type_has(channel, {"voice", "stage"})) {
    html = QStringLiteral("<h3>Aktuell im Sprachkanal</h3>");
    const Json& members = list_member(channel, "members");
    for (const Json& member : members) {
      const QString name =
          member_text(member, "display_name", member_text(member, "name", QStringLiteral("?")));
      html += QStringLiteral("<p>🎙 <b>") + html_escape(name) + QStringLiteral("</b>");
      if (kit::truthy(json_member(member, "bot"))) html += QStringLiteral(" · Bot");
      html += QStringLiteral("</p>");
    }
    if (members.empty()) html += QStringLiteral("<i>Der Sprachkanal ist leer.</i>");
    // The line is disabled along with the button because Enter in it also triggers send(). The
    // other branch enables both again, so the state changes with each rendered answer and not with
    // the selection itself.
    reply_->setEnabled(false);
    send_->setEnabled(false);
  } else {
    const Json& messages = list_member(live, "messages");
    for (const Json& message : messages) {
      // The content is escaped first and its line breaks are replaced afterwards; the other way
      // round, the inserted tags would be escaped too and appear as text. "a\nb" becomes "a<br>b".
      html += QStringLiteral("<p><b>") + html_escape(author_of(message)) +
              QStringLiteral("</b> <small>") + html_escape(member_text(message, "created_at")) +
              QStringLiteral("</small><br>") +
              html_escape(member_text(message, "content"))
                  .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
      for (const Json& attachment : list_member(message, "attachments")) {
        // Double quotes: the rich-text parser reads named entities in an attribute, numeric
        // ones not, so a quote in the address stays a quote and cannot end the attribute.
        html += QStringLiteral("<br>📎 <a href=\"") +
                member_text(attachment, "url").toHtmlEscaped() + QStringLiteral("\">") +
                html_escape(member_text(attachment, "filename", QStringLiteral("Anhang"))) +
                QStringLiteral("</a>");
      }
      html += QStringLiteral("</p>");
    }
    if (messages.empty()) html = QStringLiteral("<i>Noch keine Nachrichten sichtbar.</i>");
    reply_->setEnabled(true);
    send_->setEnabled(true);
  }
  // Links in the theme's accent, which reads on the dark and on the light surfaces.
  live_title_->ensurePolished();
  // A document's default style sheet affects only HTML set after it, so this must precede
  // setHtml(). The title is polished first so that its palette already carries the style sheet's
  // colour; name() gives it as "#rrggbb", which fits the rule directly.
  live_->document()->setDefaultStyleSheet(
      QStringLiteral("a { color: %1; }")
          .arg(live_title_->palette().color(QPalette::WindowText).name()));
  live_->setHtml(html);
}

// Reached from the button and from Enter. Text of nothing but spaces is not sent and stays in the
// field. The sent message is not added to the view here: it appears through the reload that
// channelMessageSent triggers.
void ChannelPanel::send() {
  if (!current_channel_ || service_ == nullptr) return;
  const QString text = reply_->text().trimmed();
  if (text.isEmpty()) return;
  reply_->clear();
  service_->send_channel_message(discord_id(json_member(snapshot_, "guild"), "id"),
                                 discord_id(*current_channel_, "id"), text);
}

// With link opening switched off in the view, a click arrives only as anchorClicked and ends here.
// Any other scheme, such as "file", and a relative address, whose scheme is empty, does nothing.
void ChannelPanel::open_link(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    dialogs::SystemBrowser::open_url(url);
  }
}

}  // namespace kd::studio::views::discord
