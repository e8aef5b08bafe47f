/*
 * Builds the form for a new or an existing to-do and turns its fields back into the JSON that is
 * sent to the server. Whether the given to-do is an object decides the mode once, in existing_,
 * and the constructor and payload() both follow it. Lists are edited as plain text: the checklist
 * as one line per entry, the dependencies as ids between commas. Fields registered with
 * keep_stored() remember the server's value, which validate() and payload() consult through
 * untouched() and stored_or(). validate() only checks and reports; payload() does the conversion.
 */
#include "studio/views/workflows/todo_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/workflows/due_date.hpp"
#include "studio/views/workflows/workflow_dashboard.hpp"

namespace kd::studio::views::workflows::todos {

namespace {

using kit::Json;

const QString kBoxTitle = QStringLiteral("To-do");

}  // namespace

const Choices& PRIORITY_LABELS() {
  static const Choices table = {
      {QStringLiteral("low"), QStringLiteral("Niedrig")},
      {QStringLiteral("normal"), QStringLiteral("Normal")},
      {QStringLiteral("high"), QStringLiteral("Hoch")},
      {QStringLiteral("urgent"), QStringLiteral("Dringend")},
  };
  return table;
}

// The namespace must be named here: a bare STATUS_LABELS() would find this very function and call
// itself without end.
const Choices& STATUS_LABELS() { return workflows::STATUS_LABELS(); }

// Turns each line into an object with title and done. "[X] Raum buchen" gives the title "Raum
// buchen" with done true, "[ ] Kaffee" gives "Kaffee" with done false, and "Kaffee" alone gives
// the same as the latter. The order of the lines is kept.
Json parse_checklist(const QString& text) {
  Json checklist = Json::array();
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const bool done = line.startsWith(QLatin1String("[x]"), Qt::CaseInsensitive);
    // The marker is cut by position, three characters, and the trim then removes the space after
    // it. The length check leaves a line such as "[a" as it is.
    const QString title =
        line.startsWith(QLatin1Char('[')) && line.size() >= 3 ? line.mid(3).trimmed() : line;
    checklist.push_back({{"title", title.toStdString()}, {"done", done}});
  }
  return checklist;
}

TodoDialog::TodoDialog(const std::vector<Json>& areas, const Json& todo, QWidget* parent)
    : TimedForm(
          todo.is_object() ? QStringLiteral("Aufgabe bearbeiten") : QStringLiteral("Neue Aufgabe"),
          parent),
      existing_(todo.is_object()) {
  setMinimumSize(620, 760);
  title_ = add_line(QStringLiteral("Titel"), value_text(todo, "title"));
  description_ = add_text(QStringLiteral("Beschreibung"), value_text(todo, "description"));
  description_->setMaximumHeight(130);

  area_ = add_choice(QStringLiteral("Bereich"), {});
  for (const Json& area : areas) {
    const QString id = value_text(area, "id");
    const QString label = value_text(area, "label");
    // The id travels as the item's data and is what payload() sends; the label is only shown, with
    // the id in its place when it is empty.
    area_->addItem(label.isEmpty() ? id : label, id);
  }
  const QString stored_area = value_text(todo, "area");
  int area = area_->findData(stored_area);
  // An area the last load lacks shows as the to-do names it.
  if (area < 0 && !stored_area.isEmpty()) {
    const QString label = value_text(todo, "area_label");
    area_->addItem(label.isEmpty() ? stored_area : label, stored_area);
    area = area_->count() - 1;
  }
  // With no match the index stays untouched, so a new to-do starts on the first area, which Qt
  // selects when an item is added to an empty box.
  if (area >= 0) area_->setCurrentIndex(area);
  // The area of a to-do is chosen once, when it is made.
  area_->setEnabled(!existing_);

  priority_ = add_choice(QStringLiteral("Priorität"), {});
  fill_choice(priority_, PRIORITY_LABELS(), value_text(todo, "priority"), QStringLiteral("normal"));
  due_ = add_line(QStringLiteral("Fällig am"), value_text(todo, "due_date"));
  due_->setPlaceholderText(QStringLiteral("JJJJ-MM-TT (optional)"));
  // A stored date in another form is the server's; only a typed one is checked.
  keep_stored(due_, common::json_member(todo, "due_date"));
  route_ = add_line(QStringLiteral("Studio-Ziel"), value_text(todo, "route"));
  route_->setPlaceholderText(QStringLiteral("Optional: dashboard, finance, members, discord …"));
  // An update carries no route, so an edited to-do shows its route without offering a change.
  route_->setReadOnly(existing_);

  QStringList lines;
  for (const Json& entry : objects_of(todo, "checklist")) {
    const bool done = common::json_member(entry, "done") == Json(true);
    // Writes the same markers that parse_checklist() reads, so text and entries convert both ways.
    // The two must be changed together.
    lines.append((done ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                 value_text(entry, "title"));
  }
  checklist_ = add_text(QStringLiteral("Checkliste"), lines.join(QLatin1Char('\n')));
  checklist_->setMaximumHeight(95);
  checklist_->setPlaceholderText(QStringLiteral("Ein Checklistenpunkt pro Zeile"));
  // The text holds only title and done of each entry. Keeping the stored list lets payload()
  // choose between it and the parsed lines.
  keep_stored(checklist_, common::json_member(todo, "checklist"));

  QStringList dependencies;
  for (const Json& id : common::list_member(todo, "dependencies")) {
    dependencies.append(common::cell_text(id));
  }
  dependencies_ =
      add_line(QStringLiteral("Abhängigkeiten"), dependencies.join(QStringLiteral(", ")));
  dependencies_->setPlaceholderText(QStringLiteral("Aufgaben-IDs, durch Komma getrennt"));
  keep_stored(dependencies_, common::json_member(todo, "dependencies"));

  add_timing(todo, {QStringLiteral("Wiederholungsintervall"),
                    QStringLiteral("Erinnerung (Minuten)"), QStringLiteral("Eskalation an")});
  // The box exists only for a new to-do. In an edit the pointer stays null, so each use must check
  // existing_ first.
  if (!existing_) assign_self_ = add_check(QStringLiteral("Mir direkt zuweisen"), false);
}

// Stops at the first problem, so the user sees one message at a time: title, then due date, then
// the timing fields.
bool TodoDialog::validate() {
  if (title_->text().trimmed().isEmpty()) {
    dialogs::MessageBoxes::information(
        this, kBoxTitle, QStringLiteral("Bitte einen Titel für die Aufgabe eintragen."));
    return false;
  }
  const QString due = due_->text().trimmed();
  // An empty date passes because it is optional, and an untouched one because the user didn't type
  // it.
  if (!due.isEmpty() && !untouched(due_) && !is_due_date(due)) {
    dialogs::MessageBoxes::information(
        this, kBoxTitle, QStringLiteral("Das Fälligkeitsdatum muss JJJJ-MM-TT entsprechen."));
    return false;
  }
  return timing_is_whole(kBoxTitle);
}

// Builds the JSON from the fields as they stand, without checking them again; validate() is where
// a missing title or a malformed date is caught. An empty due date is still sent, as an empty
// string.
Json TodoDialog::payload() const {
  const QString priority = choice_key(priority_);
  Json dependencies = Json::array();
  for (const QString& id : common::split_list(dependencies_->text())) {
    dependencies.push_back(id.toStdString());
  }
  Json payload{
      {"title", trimmed_text(title_)},
      {"description", description_->toPlainText().trimmed().toStdString()},
      {"priority", priority.isEmpty() ? std::string("normal") : priority.toStdString()},
      {"due_date", trimmed_text(due_)},
      {"checklist", stored_or(checklist_, parse_checklist(checklist_->toPlainText()))},
      {"dependencies", stored_or(dependencies_, dependencies)},
      {"recurrence", recurrence()},
      {"reminder_minutes", reminder_minutes()},
      {"escalation_role", escalation_role()},
  };
  // These three members belong to creation only. An update leaves them out, and reading
  // assign_self_ there would follow a null pointer.
  if (!existing_) {
    const QString area = choice_key(area_);
    // Covers a form without a chosen area, for instance when no area had been loaded yet.
    payload["area"] = area.isEmpty() ? std::string("general") : area.toStdString();
    payload["route"] = trimmed_text(route_);
    payload["assign_self"] = assign_self_->isChecked();
  }
  return payload;
}

}  // namespace kd::studio::views::workflows::todos
