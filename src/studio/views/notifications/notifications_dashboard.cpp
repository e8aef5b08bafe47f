/*
 * Polls the server for notices, lists them and reports the unread count through a signal. The
 * timer, the page's opening, the refresh button and the category box all go through refresh, which
 * starts a load unless one is running; loaded then stores the notices, emits the count and
 * redraws. Each list entry holds an index into notices_, so the list must be redrawn whenever
 * notices_ is replaced. Marking and dismissing run as changes on the same flow, whose reload
 * brings the new state.
 */
#include "studio/views/notifications/notifications_dashboard.hpp"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <string>

#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::notifications {

namespace {

using common::json_member;
using common::text_or;
using kit::Json;

const QString& page_title() {
  static const QString title = QStringLiteral("Benachrichtigungen");
  return title;
}

common::FlowOptions notification_flow() {
  common::FlowOptions options;
  options.shared_client = true;
  return options;
}

// Where an entry keeps its notice's id, which outlives the notices it was drawn from.
constexpr int kIdRole = Qt::UserRole + 1;

// Empty text stands for a notice without a usable id: open_notice then skips the marking,
// dismiss_current does nothing and draw does not select the entry again.
QString notice_id(const Json& notice) {
  return common::cell_text(json_member(notice, "id"), common::Cell::EmptyWhenFalse);
}

// Null and the empty string both mean unread; any other value, whatever its type, counts as read.
bool unread(const Json& notice) {
  const Json& read_at = json_member(notice, "read_at");
  return read_at.is_null() ||
         (read_at.is_string() && read_at.get_ref<const std::string&>().empty());
}

QString category_label(const QString& key) {
  for (const auto& [category, label] : NotificationsDashboard::CATEGORY_LABELS()) {
    // The entry with the empty key belongs to the filter box alone. Skipping it keeps a notice
    // with an empty category from being labelled "Alle Kategorien"; such a notice and one with an
    // unknown category get "System".
    if (!category.isEmpty() && category == key) return label;
  }
  return QStringLiteral("System");
}

QPushButton* button(const QString& text, QWidget* parent) {
  auto* made = new QPushButton(text, parent);
  made->setCursor(Qt::PointingHandCursor);
  return made;
}

}  // namespace

// Serves both the filter box, in this order, and the labels of the entries. The entry for all
// categories comes first because a filled combo box starts on its first item.
const std::vector<std::pair<QString, QString>>& NotificationsDashboard::CATEGORY_LABELS() {
  static const std::vector<std::pair<QString, QString>> labels = {
      {QString(), QStringLiteral("Alle Kategorien")},
      {QStringLiteral("chat"), QStringLiteral("Studio Chat")},
      {QStringLiteral("approval"), QStringLiteral("Freigaben")},
      {QStringLiteral("ticket"), QStringLiteral("Discord-Tickets")},
      {QStringLiteral("social"), QStringLiteral("Social Media")},
      {QStringLiteral("task"), QStringLiteral("Aufgaben")},
      {QStringLiteral("finance"), QStringLiteral("Finanzen")},
      {QStringLiteral("system"), QStringLiteral("System")},
  };
  return labels;
}

NotificationsDashboard::NotificationsDashboard(std::chrono::milliseconds poll_interval,
                                               QWidget* parent)
    : StudioPage(parent), flow_(this, page_title(), notification_flow()) {
  // Comes before the timer and the reload are set up, since load reads category_ and draw writes
  // to list_.
  build();
  // A load that fails says nothing: the list and the badge stay, the next tick tries again.
  flow_.set_offline([](const QString&) { return Json(); }, [](const QString&, const Json&) {});
  // Calls load directly: refresh gives up while a load is running and could drop the reload that a
  // change needs. The session check is repeated here because load itself has none.
  flow_.set_reload([this] {
    if (core::SessionManager::source() == "remote") load();
  });
  timer_ = new QTimer(this);
  timer_->setInterval(poll_interval);
  connect(timer_, &QTimer::timeout, this, &NotificationsDashboard::refresh);
  // Polling starts with construction, not with on_open, so the unread count is also reported while
  // the page has not been opened yet. The first tick comes after one full interval.
  timer_->start();
}

// The flow's callbacks capture this and use notices_ and list_, so it is shut down while those
// members still exist.
NotificationsDashboard::~NotificationsDashboard() { flow_.shutdown(); }

void NotificationsDashboard::build() {
  setObjectName(QStringLiteral("notificationsPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  // The titles take the row's free width, so the subtitle wraps only where it must.
  header->addLayout(
      common::title_block(
          page_title(),
          QStringLiteral("Chats, Freigaben, Tickets, Beiträge, Aufgaben und Finanzhinweise"), 28,
          this),
      1);
  category_ = new QComboBox(this);
  // The key travels as the item's data; load reads it back from there, so the visible label can
  // change without touching the request.
  for (const auto& [key, label] : CATEGORY_LABELS()) category_->addItem(label, key);
  header->addWidget(category_);
  mark_all_ = button(QStringLiteral("Alle als gelesen markieren"), this);
  connect(mark_all_, &QPushButton::clicked, this, &NotificationsDashboard::mark_all_read);
  header->addWidget(mark_all_);
  refresh_ = button(QStringLiteral("Aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &NotificationsDashboard::refresh);
  header->addWidget(refresh_);
  column->addLayout(header);
  // Filled first, then listened to: building loads nothing.
  connect(category_, &QComboBox::currentIndexChanged, this, &NotificationsDashboard::refresh);

  list_ = new QListWidget(this);
  list_->setWordWrap(true);
  list_->setSpacing(4);
  connect(list_, &QListWidget::itemDoubleClicked, this, &NotificationsDashboard::open_notice);
  column->addWidget(list_, 1);

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  open_ = button(QStringLiteral("Bereich öffnen"), this);
  connect(open_, &QPushButton::clicked, this, &NotificationsDashboard::open_current);
  actions->addWidget(open_);
  dismiss_ = button(QStringLiteral("Ausblenden"), this);
  connect(dismiss_, &QPushButton::clicked, this, &NotificationsDashboard::dismiss_current);
  actions->addWidget(dismiss_);
  column->addLayout(actions);
}

void NotificationsDashboard::on_open() { refresh(); }

void NotificationsDashboard::refresh() {
  // Without a server session there is nothing to ask, so ticks and clicks end here and the list
  // stays as it is.
  if (core::SessionManager::source() != "remote") return;
  // Ticks, "Aktualisieren" and the category box: one load at a time.
  if (flow_.busy(common::PageFlow::LOAD_KEY())) return;
  load();
}

// The category is read from the box now and captured as a plain string, so the request itself
// touches no widget. A choice made after this point has no effect on the running request.
void NotificationsDashboard::load() {
  flow_.load([category = category_->currentData().toString().toStdString()](
                 link::RemoteControlClient& client) { return client.notifications(category); },
             [this](const Json& answer) { loaded(answer); });
}

void NotificationsDashboard::loaded(const Json& answer) {
  const Json& items = common::list_member(answer, "items");
  // The notices are copied out of the answer, as the entries look them up long after it is gone.
  notices_.assign(items.begin(), items.end());
  // "unread_total" wins over "unread" when both are there: with 12 and 3 the signal carries 12.
  // The end iterator covers an answer that is no object, so nothing is dereferenced then.
  const auto total = answer.is_object() ? answer.find("unread_total") : answer.end();
  Q_EMIT unread_changed(common::whole_number(
      answer.is_object() && total != answer.end() ? *total : json_member(answer, "unread")));
  draw();
}

QString NotificationsDashboard::created_text(const Json& stamp) {
  return common::stamp_text(stamp, QStringLiteral("dd.MM.yyyy · HH:mm"));
}

// Builds three lines: an unread task notice gives "● " and its title, then its message, then
// "Aufgaben · " and its time. A missing title becomes "Hinweis"; a missing message leaves the
// second line empty.
QString NotificationsDashboard::entry_text(const Json& notice) {
  return (unread(notice) ? QStringLiteral("● ") : QString()) +
         text_or(notice, "title", QStringLiteral("Hinweis")) + QLatin1Char('\n') +
         text_or(notice, "message") + QLatin1Char('\n') +
         category_label(text_or(notice, "category", QStringLiteral("system"))) +
         QStringLiteral(" · ") + created_text(json_member(notice, "created_at"));
}

void NotificationsDashboard::draw() {
  // The list's notices are replaced by now: the chosen entry still names the one the user chose.
  const QString chosen =
      list_->currentItem() ? list_->currentItem()->data(kIdRole).toString() : QString();
  // Clearing deletes the items, which is why the chosen id was copied out beforehand.
  list_->clear();
  for (std::size_t index = 0; index < notices_.size(); ++index) {
    const Json& notice = notices_[index];
    // Passing the list as parent appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(entry_text(notice), list_);
    item->setData(Qt::UserRole, static_cast<int>(index));
    const QString id = notice_id(notice);
    item->setData(kIdRole, id);
    if (unread(notice)) {
      QFont font = item->font();
      font.setBold(true);
      item->setFont(font);
    }
    // The selection follows the id, not the position: if the chosen notice moves from row 0 to row
    // 2 because two new ones arrive, row 2 is selected. If it is gone, nothing is selected here.
    if (!chosen.isEmpty() && id == chosen) list_->setCurrentItem(item);
  }
}

// The result points into notices_ and holds only until the next loaded replaces them; callers copy
// what they need beyond that. Null means no item or an index outside the current notices.
const Json* NotificationsDashboard::notice_of(const QListWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  const int index = item->data(Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(notices_.size())) return nullptr;
  return &notices_[static_cast<std::size_t>(index)];
}

void NotificationsDashboard::open_notice(QListWidgetItem* item) {
  const Json* found = notice_of(item);
  if (found == nullptr) return;
  // A copy: the marking's reload replaces the notices.
  const Json notice = *found;
  const QString id = notice_id(notice);
  // A notice that is already read, or has no id, causes no server call but still leads to its
  // target.
  if (!id.isEmpty() && unread(notice)) {
    flow_.change(
        [ids = std::vector<std::string>{id.toStdString()}](link::RemoteControlClient& client) {
          return client.mark_notifications_read(ids);
        });
  }
  const QString target = text_or(notice, "target");
  // At once, without waiting for the marking; the window ignores a key that names no page.
  if (!target.isEmpty()) Q_EMIT navigation_requested(target);
}

// With no current entry this passes null, which notice_of turns into doing nothing.
void NotificationsDashboard::open_current() { open_notice(list_->currentItem()); }

void NotificationsDashboard::mark_all_read() {
  // The flag stands in for the list of ids, and the chosen category is not passed along.
  flow_.change([](link::RemoteControlClient& client) {
    return client.mark_notifications_read(std::nullopt, true);
  });
}

void NotificationsDashboard::dismiss_current() {
  const Json* notice = notice_of(list_->currentItem());
  if (notice == nullptr) return;
  const QString id = notice_id(*notice);
  if (id.isEmpty()) return;
  // Only the id goes into the closure, as a copy; the pointer into notices_ would not survive a
  // reload.
  flow_.change([id = id.toStdString()](link::RemoteControlClient& client) {
    return client.dismiss_notification(id);
  });
}

}  // namespace kd::studio::views::notifications
