#pragma once

// The "4-Wochen-Plan" tab of the social hub: the four-week editorial plans the server keeps, and
// one of them (or a new one with a slot every second day) in the editor. Everything goes through
// the page's social hub service; the page's first opening asks it for the plans.

#include <QDate>
#include <QString>
#include <QWidget>

#include <map>
#include <string>

#include "kit/json.hpp"

class QDateEdit;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kd::studio::views::drellfeed {

class SocialHubStudioService;

class EditorialPlanWidget final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int SLOT_COUNT = 14;

  explicit EditorialPlanWidget(SocialHubStudioService* service, QWidget* parent = nullptr);

  // The 14 slots of a new plan: every second day from the start, on instagram, as ideas.
  static kit::Json default_slots(const QDate& start);

  // Refills the list from a plans answer; only the plan in the editor is selected again.
  void load_plans(const kit::Json& answer);
  void new_plan();
  kit::Json collect() const;
  void save();
  // At once, without a question; nothing for a plan that was never saved.
  void delete_plan();

  const QString& current_id() const { return current_id_; }
  QListWidget* plan_list() const { return list_; }
  QLineEdit* title_field() const { return title_; }
  QDateEdit* start_field() const { return start_; }
  QPlainTextEdit* goals_field() const { return goals_; }
  QTableWidget* slot_table() const { return slots_; }
  QPushButton* new_button() const { return new_; }
  QPushButton* remove_button() const { return remove_; }
  QPushButton* save_button() const { return save_; }

 private:
  void select(QListWidgetItem* item);
  void fill_slots(const kit::Json& slots);
  void saved(const kit::Json& answer);
  void deleted(const QString& plan_id);

  SocialHubStudioService* service_;
  std::map<std::string, kit::Json> plans_;
  QString current_id_;
  QListWidget* list_;
  QLineEdit* title_;
  QDateEdit* start_;
  QPlainTextEdit* goals_;
  QTableWidget* slots_;
  QPushButton* new_;
  QPushButton* remove_;
  QPushButton* save_;
};

}  // namespace kd::studio::views::drellfeed
