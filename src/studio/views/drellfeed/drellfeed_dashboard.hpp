#pragma once

// The DrellFeed social hub: the Instagram, Facebook and TikTok connections, the feed of published
// posts, the post editor with its approval workflow, the four-week plans, analytics with the
// inbox, and the editorial suite. Everything is the server's; the page holds the last answers.
// Nothing loads and no timer runs before the first opening.

#include <QDateTime>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "kit/json.hpp"
#include "studio/views/drellfeed/editor_changes.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace kd::studio::views::common {
class DateTimeEdit;
}  // namespace kd::studio::views::common

namespace kd::studio::views::drellfeed {

class EditorialPlanWidget;
class EditorialSuitePanel;
class SocialHubStudioService;
class SocialInsightsPanel;

class DrellFeedDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr int LIVE_REFRESH_MS = 300000;

  explicit DrellFeedDashboard(int live_refresh_ms = LIVE_REFRESH_MS, QWidget* parent = nullptr);

  void on_open() override;
  bool has_apply_filter() const override { return true; }
  void apply_filter(const main_window::NavigationContext& context) override;
  void shutdown() override;

  // The controls the permission rules switch, by the status given (else the current post's).
  void apply_rules(const std::optional<QString>& status = std::nullopt);
  // "Restlaufzeit": whole days of the seconds, rounded down, and " Tage"; "–" for nothing.
  static QString remaining_text(const kit::Json& seconds);
  // Local time as ISO-8601 with seconds, a fraction only when not zero, and the local offset.
  static QString scheduled_text(const QDateTime& local);

  // Loads the feed with the filter's platform; the button forces a refresh.
  void load_feed(bool refresh = false);
  void new_draft();
  void save_post();
  void post_action(const QString& action);

  SocialHubStudioService* service() const { return service_; }
  QTimer* live_refresh() const { return live_refresh_; }
  const kit::Json& flags() const { return flags_; }
  const std::optional<QString>& current_post_id() const { return current_post_id_; }
  QLabel* status_line() const { return status_; }
  QTabWidget* tabs() const { return tabs_; }
  QTableWidget* accounts_table() const { return accounts_; }
  QTableWidget* feed_table() const { return feed_; }
  QLineEdit* feed_filter() const { return filter_; }
  QListWidget* post_list() const { return posts_; }
  QLineEdit* title_field() const { return title_; }
  QCheckBox* platform_box(int index) const { return platform_boxes_.at(index); }
  QPlainTextEdit* platform_text(int index) const { return platform_texts_.at(index); }
  QLineEdit* media_field() const { return media_; }
  common::DateTimeEdit* scheduled_field() const { return scheduled_; }
  QLabel* post_status() const { return post_status_; }
  EditorialPlanWidget* plans() const { return plans_; }
  SocialInsightsPanel* insights() const { return insights_; }
  EditorialSuitePanel* suite() const { return suite_; }
  // By its caption.
  QPushButton* button(const QString& caption) const;

 private:
  QWidget* build_connections();
  QWidget* build_feed();
  QWidget* build_editor();
  void session_loaded(const kit::Json& session);
  void load_accounts();
  void accounts_loaded(const kit::Json& answer, quint64 request);
  void account_saved(const kit::Json& account, quint64 request);
  std::optional<QString> selected_platform() const;
  void edit_account();
  void feed_loaded(const kit::Json& answer, quint64 request);
  void load_posts();
  void posts_loaded(const kit::Json& answer, quint64 request);
  // Shows the post of the list entry the user (or a list refill) made current.
  void open_post(const QString& id);
  void load_post(const kit::Json& post);
  void post_saved(const kit::Json& post, quint64 request);
  void post_deleted(const QString& post_id, quint64 request);
  void delete_post();
  void choose_media();
  void media_uploaded(const kit::Json& answer, quint64 request);

  // Built before the widgets.
  SocialHubStudioService* service_;
  QTimer* live_refresh_;
  kit::Json flags_;
  std::map<std::string, kit::Json> accounts_by_platform_;
  std::map<std::string, kit::Json> posts_by_id_;
  // The post editor's saves, removals and workflow actions, and which posts answers are shown.
  EditorChanges post_changes_;
  // The post in the editor: its id, or the key of a new draft. Only the user changes it (a list
  // entry, "＋ Neuer Entwurf"); an answer never does.
  QString editing_;
  // Its stored id; none while the draft has none.
  std::optional<QString> current_post_id_;
  // The connections' changes (by platform key) and which accounts answers are shown.
  EditorChanges account_changes_;
  // The newest feed load: only its answer is shown.
  quint64 feed_request_ = 0;
  // Uploads on their way: request number to the editor's record they were chosen for; media of a
  // record the editor has left since, kept for when it shows that record again.
  quint64 last_upload_ = 0;
  std::map<quint64, QString> uploads_;
  std::map<QString, QString> uploaded_;
  QLabel* status_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* accounts_ = nullptr;
  QTableWidget* feed_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QListWidget* posts_ = nullptr;
  QLineEdit* title_ = nullptr;
  std::array<QCheckBox*, 3> platform_boxes_{};
  std::array<QPlainTextEdit*, 3> platform_texts_{};
  QLineEdit* media_ = nullptr;
  common::DateTimeEdit* scheduled_ = nullptr;
  QLabel* post_status_ = nullptr;
  EditorialPlanWidget* plans_ = nullptr;
  SocialInsightsPanel* insights_ = nullptr;
  EditorialSuitePanel* suite_ = nullptr;
};

}  // namespace kd::studio::views::drellfeed
