#pragma once

// The home page (key "dashboard"): the association's figures from one dashboard workspace
// request as six metric cards, the twelve-month finance chart, the next tasks, the social-media
// plan, three summary panels and a chat preview, with a quick-access row of favourite and recent
// pages and saved views. It refreshes every 60 s on the page's pool, keeps the last confirmed
// answer as the member's "dashboard" snapshot, and shows the role fallback when there is no server
// session, or no server and no snapshot.

#include <QString>

#include <map>
#include <optional>
#include <string>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace kd::studio::views::dashboard {

class OverviewChart;

class Dashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr int kRefreshIntervalMs = 60000;

  explicit Dashboard(QWidget* parent = nullptr);
  ~Dashboard() override;

  // Loads the dashboard workspace on the page's pool (once at a time); outside a server session,
  // or for the guest, shows the fallback at once and sends nothing.
  void refresh() override;
  bool has_refresh() const override { return true; }
  // Refreshes and restarts the 60 s interval.
  void on_open() override;

  // The outcome of a refresh: on success the workspace answer, else {error, cache}.
  void _loaded(bool success, const kit::Json& payload);
  // The role fallback: {base: dashboard_for(the session's role keys)}.
  kit::Json _fallback() const;
  void _apply_preferences();
  void _render_quick_actions();
  void _open_saved_view(const kit::Json& view);
  void _open_global_search(const QString& query);
  void _customize();

  // A euro amount rounded once to whole euros, halves to the even neighbour ("1.235 €"); null,
  // empty and unreadable values give 0 €.
  static QString _money(const kit::Json& value);
  // An ISO 8601 date-time as local "dd.MM.yyyy HH:mm", else "unbekannt".
  static QString _format_time(const kit::Json& value);

  bool refreshing() const { return flow_.busy(common::PageFlow::LOAD_KEY()); }
  const kit::Json& last_payload() const { return last_payload_; }
  const kit::Json& preferences() const { return preferences_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

  // The parts tests and the main window reach.
  QLineEdit* search = nullptr;
  QLabel* sync_label() const { return sync_label_; }
  QLabel* user_label() const { return user_label_; }
  QLabel* greeting_label() const { return greeting_; }
  QPushButton* sync_button() const { return sync_button_; }
  QPushButton* customize_button() const { return customize_button_; }
  QPushButton* bell_button() const { return bell_; }
  QTimer* refresh_timer() const { return timer_; }
  OverviewChart* chart() const { return chart_; }
  QLabel* legend() const { return legend_; }
  QWidget* quick_access() const { return quick_row_; }
  QWidget* tasks_column() const { return tasks_column_; }
  QWidget* plan_row() const { return plan_row_; }
  QWidget* chat_row() const { return chat_row_; }
  QLabel* community_text() const { return community_text_; }
  QLabel* finance_text() const { return finance_text_; }
  QLabel* media_text() const { return media_text_; }
  // The frame of a widget key, or nullptr.
  QFrame* widget_frame(const QString& key) const;
  QPushButton* metric_value(const QString& key) const;
  QLabel* metric_detail(const QString& key) const;
  QGridLayout* metric_grid() const { return metric_grid_; }
  QGridLayout* main_grid() const { return main_grid_; }
  QGridLayout* lower_grid() const { return lower_grid_; }

 private:
  struct Metric {
    QPushButton* value = nullptr;
    QLabel* detail = nullptr;
  };

  void build();
  QFrame* metric_card(const QString& key);
  QFrame* panel(const QString& key, QWidget* body);
  void set_sync_state(const QString& text, const char* colour);
  void render(const kit::Json& payload);
  void render_tasks(const kit::Json& payload);
  void render_plans(const kit::Json& payload);
  void render_chats(const kit::Json& payload);

  QWidget* content_ = nullptr;
  kit::Json last_payload_ = kit::Json::object();
  kit::Json preferences_ = kit::Json::object();
  // The answer of this session's last customisation, until a workspace answer brings it: a kept
  // snapshot shown meanwhile does not put older preferences back.
  std::optional<kit::Json> saved_preferences_;
  std::map<QString, QFrame*> frames_;
  std::map<QString, Metric> metrics_;
  QLabel* sync_label_ = nullptr;
  QLabel* user_label_ = nullptr;
  QLabel* greeting_ = nullptr;
  QPushButton* sync_button_ = nullptr;
  QPushButton* customize_button_ = nullptr;
  QPushButton* bell_ = nullptr;
  QTimer* timer_ = nullptr;
  OverviewChart* chart_ = nullptr;
  QLabel* legend_ = nullptr;
  QWidget* quick_row_ = nullptr;
  QHBoxLayout* quick_layout_ = nullptr;
  QWidget* tasks_column_ = nullptr;
  QWidget* plan_row_ = nullptr;
  QWidget* chat_row_ = nullptr;
  QLabel* community_text_ = nullptr;
  QLabel* finance_text_ = nullptr;
  QLabel* media_text_ = nullptr;
  QGridLayout* metric_grid_ = nullptr;
  QGridLayout* main_grid_ = nullptr;
  QGridLayout* lower_grid_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::dashboard
