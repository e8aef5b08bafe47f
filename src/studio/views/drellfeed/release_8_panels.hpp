#pragma once

// The social hub's last two tabs, which call the server themselves: "Analysen & Inbox" (the cached
// platform metrics, a forced refresh, the inbox of comments and messages) and "Redaktionssuite"
// (the four-week editorial packages and their approval steps).
//
// Their common base runs every call on a pool the widget owns: calls run side by side, each
// outcome reaches the widget only while it lives, whichever call ends last is shown, and the pool
// is drained when the widget goes.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/page_tasks.hpp"
#include "studio/views/common/record_changes.hpp"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kd::studio::views::drellfeed {

class RemoteWidget : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteWidget(QWidget* parent = nullptr);

  common::PageTasks& tasks() { return tasks_; }

 Q_SIGNALS:
  void loaded(const kd::kit::Json& result);
  void failed(const QString& error);

 protected:
  // Runs `operation` with a fresh client from the saved connection, side by side with any call
  // still running; `loaded` gets its result, `failed` its error's text.
  void run(std::function<kit::Json(link::RemoteControlClient&)> operation);

 private:
  std::uint64_t calls_ = 0;
  // Last: drained before the widget's parts go.
  common::PageTasks tasks_;
};

class SocialInsightsPanel final : public RemoteWidget {
  Q_OBJECT
 public:
  explicit SocialInsightsPanel(QWidget* parent = nullptr);

  // The cached metrics (no refresh).
  void on_open();
  void refresh_analytics();
  void load_inbox();

  QLabel* summary() const { return summary_; }
  QTableWidget* table() const { return table_; }
  QPushButton* inbox_button() const { return inbox_; }
  QPushButton* refresh_button() const { return refresh_; }

 private:
  void show_result(const kit::Json& result);

  QLabel* summary_;
  QPushButton* inbox_;
  QPushButton* refresh_;
  QTableWidget* table_;
};

class EditorialSuitePanel final : public RemoteWidget {
  Q_OBJECT
 public:
  explicit EditorialSuitePanel(QWidget* parent = nullptr);

  void on_open();
  // Asks for a title and creates a four-week package.
  void create_package();
  // submit, approve, reject (with a reason asked for) or retry on the selected package.
  void package_action(const QString& action);

  // The package of the table's current row, by its index into the kept list.
  std::optional<kit::Json> selected_package() const;
  const kit::Json& packages() const { return packages_; }
  QTableWidget* table() const { return table_; }

 private:
  void show_result(const kit::Json& result);

  kit::Json packages_ = kit::Json::array();
  // A suite answer of a load sent before a change was answered is not shown: the reload after
  // that change brings what is stored now.
  common::RecordChanges changes_;
  QTableWidget* table_;
};

}  // namespace kd::studio::views::drellfeed
