#pragma once

// The "4-Wochen-Plan" tab of the social hub: the four-week editorial plans the server keeps, and
// one of them (or a new one with a slot every second day) in the editor. Everything goes through
// the page's social hub service; the page's first opening asks it for the plans.

#include <QDate>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/drellfeed/editor_changes.hpp"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kd::studio::views::common {
class DateEdit;
}  // namespace kd::studio::views::common

namespace kd::studio::views::drellfeed {

class SocialHubStudioService;

class EditorialPlanWidget final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int SLOT_COUNT = 14;

  explicit EditorialPlanWidget(SocialHubStudioService* service, QWidget* parent = nullptr);

  // The 14 slots of a new plan: every second day from the start, on instagram, as ideas.
  static kit::Json default_slots(const QDate& start);

  // Asks the service for the plans (the page's opening).
  void refresh();
  // Refills the list from a plans answer (`request` the number its load went out with); only the
  // plan in the editor is selected again, and reloaded unless it holds changes not yet sent. An
  // answer to a load sent before a save or removal was answered is not shown.
  void load_plans(const kit::Json& answer, quint64 request = 0);
  void new_plan();
  kit::Json collect() const;
  // Sends the plan in the editor. A new plan whose first save is still on its way is saved again
  // once that save's answer has given it its id.
  void save();
  // At once, without a question; nothing for a plan that was never saved.
  void delete_plan();

  const QString& current_id() const { return current_id_; }
  QListWidget* plan_list() const { return list_; }
  QLineEdit* title_field() const { return title_; }
  common::DateEdit* start_field() const { return start_; }
  QPlainTextEdit* goals_field() const { return goals_; }
  QTableWidget* slot_table() const { return slots_; }
  QPushButton* new_button() const { return new_; }
  QPushButton* remove_button() const { return remove_; }
  QPushButton* save_button() const { return save_; }

 private:
  void select(QListWidgetItem* item);
  // Keeps the plan the editor has just been filled with (an empty record for a new plan).
  void keep_loaded(const kit::Json& plan);
  // Shows the slots in the table; each row keeps its stored slot.
  void fill_slots(const kit::Json& slots);
  void saved(const kit::Json& answer, quint64 request);
  void deleted(const QString& plan_id, quint64 request);
  void failed(quint64 request);
  // The editor holds changes that were neither loaded nor sent.
  bool changed() const;
  void mark_clean(const kit::Json& plan);
  // The removal waits for a save of the plan on its way (the service runs calls side by side).
  void sync_remove();

  SocialHubStudioService* service_;
  std::map<std::string, kit::Json> plans_;
  // The editor's saves and removals, and which plans answers are shown.
  EditorChanges changes_;
  // The plan in the editor: its id, or the key of a new plan (the empty editor holds one too).
  QString key_;
  // Its stored id; empty while it has none.
  QString current_id_;
  // The editor's record as last loaded or sent, without its id.
  kit::Json clean_;
  QListWidget* list_;
  QLineEdit* title_;
  common::DateEdit* start_;
  QPlainTextEdit* goals_;
  QTableWidget* slots_;
  // The plan as loaded into the editor, what "Titel", "Start" and "Ziele" showed then, and each
  // table row's stored slot. A field or cell that still shows what it showed sends the stored value
  // as it is, and the keys the editor does not show go back with the plan and its slots.
  kit::Json loaded_ = kit::Json::object();
  QString loaded_title_;
  std::string loaded_start_;
  QString loaded_goals_;
  std::vector<kit::Json> loaded_slots_;
  QPushButton* new_;
  QPushButton* remove_;
  QPushButton* save_;
};

}  // namespace kd::studio::views::drellfeed
