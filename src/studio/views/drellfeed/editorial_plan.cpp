#include "studio/views/drellfeed/editorial_plan.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "link/endpoint.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/drellfeed/drellfeed_values.hpp"
#include "studio/views/drellfeed/social_hub_service.hpp"

namespace kd::studio::views::drellfeed {

using common::json_member;
using common::list_member;
using kit::Json;

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QStringList kPlatforms = {QStringLiteral("instagram"), QStringLiteral("facebook"),
                                QStringLiteral("tiktok")};
const QStringList kStatuses = {QStringLiteral("idea"), QStringLiteral("draft"),
                               QStringLiteral("review"), QStringLiteral("approved"),
                               QStringLiteral("published")};

enum Column { kDate = 0, kPlatform = 1, kTopic = 2, kAssignee = 3, kStatus = 4 };

QString text_of(const Json& record, const char* key) { return json_text(json_member(record, key)); }

// A drop-down of the keys, set to the stored value; a value that is none of them gets an entry of
// its own, so that it shows and goes back as stored. No value chooses the first key.
QComboBox* choice(const QStringList& keys, const Json& stored, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems(keys);
  if (!stored.is_null()) {
    const QString value = json_text(stored);
    int index = static_cast<int>(keys.indexOf(value));
    if (index < 0) {
      box->addItem(value);
      index = box->count() - 1;
    }
    box->setCurrentIndex(index);
  }
  return box;
}

QString shown_cell(const QTableWidget& table, int row, int column) {
  const QTableWidgetItem* item = table.item(row, column);
  return item == nullptr ? QString() : item->text();
}

QString combo_text(const QTableWidget& table, int row, int column) {
  const auto* box = qobject_cast<const QComboBox*>(table.cellWidget(row, column));
  return box == nullptr ? QString() : box->currentText();
}

std::string to_std(const QString& text) { return text.toStdString(); }

// The stored value of `key` while its field is untouched, else what was typed.
Json stored_or(const Json& stored, const char* key, bool untouched, Json typed) {
  const Json& value = json_member(stored, key);
  return untouched && !value.is_null() ? value : std::move(typed);
}

// A cell is untouched while it shows its stored value's text.
Json cell_value(const Json& stored, const char* key, const QString& shown, Json typed) {
  return stored_or(stored, key, shown == json_text(json_member(stored, key)), std::move(typed));
}

// The stored record's keys that `record` lacks, after its own.
void add_unshown(Json& record, const Json& stored,
                 std::initializer_list<const char*> dropped = {}) {
  if (!stored.is_object()) return;
  for (const auto& [key, value] : stored.items()) {
    const bool drop =
        std::any_of(dropped.begin(), dropped.end(), [&](const char* name) { return key == name; });
    if (!drop && !record.contains(key)) record[key] = value;
  }
}

// The start as sent; while it is no date, what was typed (which a save refuses).
std::string start_text(const common::DateEdit& field) {
  return field.problem().isEmpty() ? field.iso_text() : to_std(field.text());
}

}  // namespace

EditorialPlanWidget::EditorialPlanWidget(SocialHubStudioService* service, QWidget* parent)
    : QWidget(parent),
      service_(service),
      changes_([this](const Json& plan, std::uint64_t request) {
        if (service_ != nullptr) service_->save_plan(plan, request);
      }),
      key_(changes_.new_key()) {
  auto* layout = new QHBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(splitter);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("Vier-Wochen-Pläne"), left);
  heading->setObjectName(QStringLiteral("Title"));
  left_layout->addWidget(heading);
  list_ = new QListWidget(left);
  list_->setMinimumWidth(220);
  left_layout->addWidget(list_, 1);
  new_ = new QPushButton(QStringLiteral("＋ Neuer Vier-Wochen-Plan"), left);
  remove_ = new QPushButton(QStringLiteral("🗑 Plan entfernen"), left);
  left_layout->addWidget(new_);
  left_layout->addWidget(remove_);

  auto* right = new QWidget(splitter);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout();
  title_ = new QLineEdit(right);
  start_ = new common::DateEdit(QDate::currentDate(), right);
  goals_ = new QPlainTextEdit(right);
  goals_->setMaximumHeight(80);
  form->addRow(QStringLiteral("Titel"), title_);
  form->addRow(QStringLiteral("Start"), start_);
  form->addRow(QStringLiteral("Ziele"), goals_);
  right_layout->addLayout(form);
  slots_ = new QTableWidget(0, 5, right);
  slots_->setHorizontalHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Plattform"),
                                     QStringLiteral("Thema"), QStringLiteral("Verantwortlich"),
                                     QStringLiteral("Status")});
  slots_->verticalHeader()->setVisible(false);
  // The topic takes the spare width, so every column shows without scrolling sideways also in a
  // narrow window.
  QHeaderView* header = slots_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(kTopic, QHeaderView::Stretch);
  slots_->setColumnWidth(kDate, 105);
  // The drop-downs show their longest key in full, with the theme's padding and arrow.
  const auto fitting = [this](const QStringList& keys, int at_least) {
    QComboBox probe(slots_);
    probe.addItems(keys);
    probe.ensurePolished();
    return std::max(at_least, probe.sizeHint().width() + 6);
  };
  slots_->setColumnWidth(kPlatform, fitting(kPlatforms, 125));
  slots_->setColumnWidth(kAssignee, 135);
  slots_->setColumnWidth(kStatus, fitting(kStatuses, 115));
  right_layout->addWidget(slots_, 1);
  auto* save_row = new QHBoxLayout();
  save_row->addStretch(1);
  save_ = new QPushButton(QStringLiteral("💾 Redaktionsplan speichern"), right);
  save_row->addWidget(save_);
  right_layout->addLayout(save_row);
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter);

  connect(list_, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* item) { select(item); });
  connect(new_, &QPushButton::clicked, this, &EditorialPlanWidget::new_plan);
  connect(remove_, &QPushButton::clicked, this, &EditorialPlanWidget::delete_plan);
  connect(save_, &QPushButton::clicked, this, &EditorialPlanWidget::save);
  if (service_ != nullptr) {
    connect(service_, &SocialHubStudioService::plansLoaded, this, &EditorialPlanWidget::load_plans);
    connect(service_, &SocialHubStudioService::planSaved, this, &EditorialPlanWidget::saved);
    connect(service_, &SocialHubStudioService::planDeleted, this, &EditorialPlanWidget::deleted);
    connect(service_, &SocialHubStudioService::planFailed, this,
            [this](const QString&, quint64 request) { failed(request); });
  }
  changes_.set_on_change([this] { sync_remove(); });
  mark_clean(collect());
}

void EditorialPlanWidget::sync_remove() { remove_->setEnabled(!changes_.saving(key_)); }

Json EditorialPlanWidget::default_slots(const QDate& start) {
  Json slots = Json::array();
  for (int index = 0; index < SLOT_COUNT; ++index) {
    slots.push_back({{"date", to_std(start.addDays(2 * index).toString(kDateFormat))},
                     {"platform", "instagram"},
                     {"topic", ""},
                     {"assignee", ""},
                     {"status", "idea"}});
  }
  return slots;
}

void EditorialPlanWidget::refresh() {
  if (service_ != nullptr) service_->load_plans(changes_.load_sent());
}

void EditorialPlanWidget::load_plans(const Json& answer, quint64 request) {
  // Sent before a change was answered: the reload after that change brings what is stored now.
  if (changes_.stale(request)) return;
  const QString remembered = current_id_;
  plans_.clear();
  const QSignalBlocker quiet(list_);
  list_->clear();
  QListWidgetItem* current = nullptr;
  for (const Json& plan : list_member(answer, "plans")) {
    const QString id = common::qtext(link::endpoint::id_text(plan));
    plans_[to_std(id)] = plan;
    auto* item = new QListWidgetItem(text_of(plan, "title") + QStringLiteral(" · ") +
                                     text_of(plan, "start_date") + QStringLiteral(" bis ") +
                                     text_of(plan, "end_date"));
    item->setData(Qt::UserRole, id);
    list_->addItem(item);
    if (!remembered.isEmpty() && id == remembered) current = item;
  }
  // Only the plan in the editor is selected again; the editor keeps what it shows otherwise, and
  // also keeps what was typed since it was loaded or saved.
  if (current != nullptr) {
    list_->setCurrentItem(current);
    if (!changed()) select(current);
  }
  changes_.load_shown(request);
}

void EditorialPlanWidget::select(QListWidgetItem* item) {
  if (item == nullptr) return;
  const QString id = item->data(Qt::UserRole).toString();
  key_ = id;
  current_id_ = id;
  const auto found = plans_.find(to_std(current_id_));
  // While a save of the plan is on its way, what was sent: the list still holds the plan before.
  const Json plan = changes_.opened(id, found == plans_.end() ? Json::object() : found->second);
  title_->setText(text_of(plan, "title"));
  const QDate stored = QDate::fromString(text_of(plan, "start_date"), kDateFormat);
  const QDate start = stored.isValid() ? stored : QDate::currentDate();
  start_->set_date(start);
  goals_->setPlainText(text_of(plan, "goals"));
  keep_loaded(plan);
  const Json& slots = list_member(plan, "slots");
  fill_slots(slots.empty() ? default_slots(start) : slots);
  mark_clean(collect());
  sync_remove();
}

void EditorialPlanWidget::fill_slots(const Json& slots) {
  slots_->setRowCount(0);
  slots_->setRowCount(static_cast<int>(slots.size()));
  loaded_slots_.assign(slots.begin(), slots.end());
  int row = 0;
  for (const Json& slot : slots) {
    slots_->setItem(row, kDate, new QTableWidgetItem(text_of(slot, "date")));
    slots_->setCellWidget(row, kPlatform,
                          choice(kPlatforms, json_member(slot, "platform"), slots_));
    slots_->setItem(row, kTopic, new QTableWidgetItem(text_of(slot, "topic")));
    slots_->setItem(row, kAssignee, new QTableWidgetItem(text_of(slot, "assignee")));
    slots_->setCellWidget(row, kStatus, choice(kStatuses, json_member(slot, "status"), slots_));
    ++row;
  }
}

void EditorialPlanWidget::keep_loaded(const Json& plan) {
  loaded_ = plan;
  loaded_title_ = title_->text();
  loaded_start_ = start_text(*start_);
  loaded_goals_ = goals_->toPlainText();
}

void EditorialPlanWidget::new_plan() {
  key_ = changes_.new_key();
  current_id_.clear();
  {
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
  }
  title_->setText(QStringLiteral("KavoDrell Redaktionsplan"));
  start_->set_date(QDate::currentDate());
  goals_->clear();
  keep_loaded(Json::object());
  fill_slots(default_slots(QDate::currentDate()));
  mark_clean(collect());
  sync_remove();
}

Json EditorialPlanWidget::collect() const {
  const Json none;
  Json slots = Json::array();
  for (int row = 0; row < slots_->rowCount(); ++row) {
    const Json& stored =
        static_cast<std::size_t>(row) < loaded_slots_.size() ? loaded_slots_[row] : none;
    const auto text = [&](const char* key, int column) {
      const QString shown = shown_cell(*slots_, row, column);
      return cell_value(stored, key, shown, to_std(shown.trimmed()));
    };
    const auto chosen = [&](const char* key, int column) {
      const QString shown = combo_text(*slots_, row, column);
      return cell_value(stored, key, shown, to_std(shown));
    };
    Json slot = {{"date", text("date", kDate)},
                 {"platform", chosen("platform", kPlatform)},
                 {"topic", text("topic", kTopic)},
                 {"assignee", text("assignee", kAssignee)},
                 {"status", chosen("status", kStatus)}};
    add_unshown(slot, stored);
    slots.push_back(std::move(slot));
  }
  // The save reads the title as text and refuses an empty one: only a stored text with more than
  // blanks goes back as stored.
  const QString title = title_->text();
  const Json& stored_title = json_member(loaded_, "title");
  const bool title_kept =
      title == loaded_title_ && stored_title.is_string() &&
      !common::qtext(stored_title.get_ref<const std::string&>()).trimmed().isEmpty();
  const std::string start = start_text(*start_);
  const QString goals = goals_->toPlainText();
  Json plan = {
      {"id", to_std(current_id_)},
      {"title", stored_or(loaded_, "title", title_kept, to_std(title.trimmed()))},
      {"start_date", stored_or(loaded_, "start_date", start == loaded_start_, start)},
      {"goals", stored_or(loaded_, "goals", goals == loaded_goals_, to_std(goals.trimmed()))},
      {"slots", std::move(slots)}};
  // The end follows from the start on the server, which gives it in the list only.
  add_unshown(plan, loaded_, {"end_date"});
  return plan;
}

void EditorialPlanWidget::save() {
  const Json plan = collect();
  if (plan["title"].get_ref<const std::string&>().empty()) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("Redaktionsplan"),
                                   QStringLiteral("Bitte einen Titel eintragen."));
    return;
  }
  if (const QString problem = start_->problem(); !problem.isEmpty()) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("Redaktionsplan"), problem,
                                   [start = start_] { start->setFocus(); });
    return;
  }
  // A second save of a new plan waits for the first one's id.
  mark_clean(plan);
  changes_.save(key_, plan);
}

void EditorialPlanWidget::delete_plan() {
  if (current_id_.isEmpty() || service_ == nullptr) return;
  service_->delete_plan(current_id_, changes_.change(current_id_, true));
}

void EditorialPlanWidget::saved(const Json& answer, quint64 request) {
  const QString id = common::qtext(link::endpoint::id_text(answer));
  // The answer is for the plan it was sent for: a new plan takes the id the server gave it only
  // when the editor still holds it, so the reload selects it and a further save replaces it.
  if (const auto key = changes_.saved(request, id); key && *key == key_ && current_id_.isEmpty()) {
    current_id_ = changes_.id_of(key_);
  }
  sync_remove();
  refresh();
}

void EditorialPlanWidget::failed(quint64 request) {
  // Only the save's own failure ends it; what the editor holds then counts as not saved.
  if (const auto key = changes_.failed(request); key && *key == key_) clean_ = nullptr;
}

bool EditorialPlanWidget::changed() const {
  Json plan = collect();
  plan.erase("id");
  return plan != clean_;
}

void EditorialPlanWidget::mark_clean(const Json& plan) {
  clean_ = plan;
  clean_.erase("id");
}

void EditorialPlanWidget::deleted(const QString& plan_id, quint64 request) {
  changes_.changed(request);
  // The removed plan leaves the editor, which returns to a new plan.
  if (plan_id == current_id_) new_plan();
  refresh();
}

}  // namespace kd::studio::views::drellfeed
