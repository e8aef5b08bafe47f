#pragma once

// The notifications page (key "notifications"): the signed-in member's server notices (chat
// messages, approvals, Discord tickets, posts, tasks, finance hints, system notices), filtered by
// category, marked read, hidden, and opened on the page they belong to; the unread count feeds
// the sidebar badge. Every server call runs on the page's flow with its one client. The list is
// loaded every 30 s while the session is a server session, whichever page is shown; building the
// page sends nothing. A load asked for while one runs is dropped, but the load after a change
// always goes (a poll on its way may not know the change yet). Marking read and hiding go out in
// the order made, one after another, and each ends with a load. The chosen notice stays chosen
// across loads, by its id.

#include <QString>

#include <chrono>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace kd::studio::views::notifications {

class NotificationsDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kPollInterval{30000};

  // Category key to label, in the filter's order; the empty key is every category.
  static const std::vector<std::pair<QString, QString>>& CATEGORY_LABELS();

  // Lays the page out and arms the poll timer; nothing is asked of the server yet.
  explicit NotificationsDashboard(std::chrono::milliseconds poll_interval = kPollInterval,
                                  QWidget* parent = nullptr);
  ~NotificationsDashboard() override;

  // Loads.
  void on_open() override;
  bool has_refresh() const override { return true; }
  // Loads the list of the chosen category; nothing outside a server session.
  void refresh() override;

  // Marks the notice read when it is unread and opens the page it belongs to.
  void open_notice(QListWidgetItem* item);
  void open_current();
  void mark_all_read();
  void dismiss_current();

  // The three lines of a notice's entry.
  static QString entry_text(const kit::Json& notice);
  // "05.03.2026 · 14:07" as written in the stamp, never converted; empty when unreadable.
  static QString created_text(const kit::Json& stamp);

  common::PageTasks& tasks() { return flow_.tasks(); }
  const std::vector<kit::Json>& notices() const { return notices_; }
  QListWidget* notice_list() const { return list_; }
  QComboBox* category_box() const { return category_; }
  QPushButton* mark_all_button() const { return mark_all_; }
  QPushButton* refresh_button() const { return refresh_; }
  QPushButton* open_button() const { return open_; }
  QPushButton* dismiss_button() const { return dismiss_; }
  QTimer* poll_timer() const { return timer_; }

 private:
  void build();
  // Loads the list of the chosen category, overtaking a load on its way.
  void load();
  void loaded(const kit::Json& answer);
  void draw();
  // The notice of an entry, or nothing.
  const kit::Json* notice_of(const QListWidgetItem* item) const;

  std::vector<kit::Json> notices_;
  QTimer* timer_ = nullptr;
  QComboBox* category_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* mark_all_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* dismiss_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::notifications
