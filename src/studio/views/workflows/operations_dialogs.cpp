#include "studio/views/workflows/operations_dialogs.hpp"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimeZone>

#include <algorithm>

#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::workflows::operations {

namespace {

using kit::Json;

constexpr long long kMaxBudget = 10'000'000;
const QString kLocalFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// The zone of the payload's `timezone`: the form shows and writes the wall time of Berlin, so an
// untouched time goes back unchanged on a computer in any zone.
QTimeZone berlin() {
  static const QTimeZone zone("Europe/Berlin");
  return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// A wall time as the form holds it: in UTC, which has no gaps or repeated hours of its own.
QDateTime wall_time(const QDateTime& moment) {
  const QDateTime there = moment.toTimeZone(berlin());
  return QDateTime(there.date(), there.time(), Qt::UTC);
}

// A stored ISO 8601 time as Berlin's wall time; invalid when it cannot be read.
QDateTime read_time(const QString& text) {
  // A time without an offset is Berlin's wall time already. It is read without any zone: read in
  // this computer's zone, a wall time in its spring-forward gap would not exist.
  static const QRegularExpression kWallTime(
      QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d{1,6})?)?)$"));
  if (const QRegularExpressionMatch wall = kWallTime.match(text); wall.hasMatch()) {
    const QDate date = QDate::fromString(wall.captured(1), Qt::ISODate);
    const QTime time = QTime::fromString(wall.captured(2), Qt::ISODateWithMs);
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time, Qt::UTC);
  }
  const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime) return QDateTime();
  return wall_time(moment);
}

// One choice of records: each shown by `label` (or `fallback`), its id as text as value.
void fill_records(QComboBox* box, const std::vector<Json>& records, const char* label,
                  const QString& fallback) {
  for (const Json& record : records) {
    const QString shown = value_text(record, label);
    box->addItem(shown.isEmpty() ? fallback : shown, value_text(record, "id"));
  }
}

// A typed time as the payload carries it: Berlin's wall time without an offset.
Json typed_time(const common::DateTimeEdit* field) {
  return field->date_time().toString(kLocalFormat).toStdString();
}

QString lines_of(const Json& value) { return text_list(value).join(QLatin1Char('\n')); }

// A stored list a list field keeps while it is left alone (entries that hold commas, numbers); a
// stored text is read by the list rule.
Json stored_list(const Json& record, const char* key) {
  const Json& value = common::json_member(record, key);
  return value.is_array() ? value : Json();
}

// A stored value as it is, the empty text when it is missing: the event's times go to its shifts
// unchanged.
Json stored_or_empty(const Json& record, const char* key) {
  const Json& value = common::json_member(record, key);
  return value.is_null() ? Json("") : value;
}

}  // namespace

const Choices& STATUS_LABELS() {
  static const Choices table = {
      {QStringLiteral("draft"), QStringLiteral("Entwurf")},
      {QStringLiteral("planned"), QStringLiteral("Geplant")},
      {QStringLiteral("open"), QStringLiteral("Helfer gesucht")},
      {QStringLiteral("in_progress"), QStringLiteral("Läuft")},
      {QStringLiteral("completed"), QStringLiteral("Abgeschlossen")},
      {QStringLiteral("cancelled"), QStringLiteral("Abgesagt")},
  };
  return table;
}

const Choices& TYPE_LABELS() {
  static const Choices table = {
      {QStringLiteral("event"), QStringLiteral("Veranstaltung")},
      {QStringLiteral("shift"), QStringLiteral("Einsatz")},
      {QStringLiteral("training"), QStringLiteral("Schulung")},
      {QStringLiteral("campaign"), QStringLiteral("Aktion")},
  };
  return table;
}

QStringList text_list(const Json& value) {
  if (value.is_string()) return common::split_list(common::cell_text(value), true);
  QStringList entries;
  if (!value.is_array()) return entries;
  for (const Json& entry : value) {
    const QString text = common::cell_text(entry).trimmed();
    if (!text.isEmpty()) entries.append(text);
  }
  return entries;
}

Json parse_availability(const QString& text) {
  Json availability = Json::object();
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString key = line.left(colon).trimmed();
    if (key.isEmpty()) continue;
    availability[key.toStdString()] = line.mid(colon + 1).trimmed().toStdString();
  }
  return availability;
}

QString availability_text(const Json& availability, const QString& separator) {
  QStringList entries;
  if (availability.is_object()) {
    for (const auto& [key, value] : availability.items()) {
      entries.append(QString::fromStdString(key) + QStringLiteral(": ") + common::cell_text(value));
    }
  }
  return entries.join(separator);
}

EventDialog::EventDialog(const Json& event, QWidget* parent)
    : FormDialog(event.is_object() ? QStringLiteral("Veranstaltung bearbeiten")
                                   : QStringLiteral("Neue Veranstaltung"),
                 parent) {
  resize(620, 600);
  title_ = add_line(QStringLiteral("Titel*"), value_text(event, "title"));
  type_ = add_choice(QStringLiteral("Art"), {});
  fill_choice(type_, TYPE_LABELS(), value_text(event, "type"), QStringLiteral("event"));
  status_ = add_choice(QStringLiteral("Status"), {});
  fill_choice(status_, STATUS_LABELS(), value_text(event, "status"), QStringLiteral("draft"));

  const QDateTime now = wall_time(QDateTime::currentDateTime());
  const QDateTime starts = read_time(value_text(event, "starts_at"));
  starts_ = add_date_time(QStringLiteral("Beginn*"), starts.isValid() ? starts : now.addDays(1));
  const QDateTime ends = read_time(value_text(event, "ends_at"));
  ends_ =
      add_date_time(QStringLiteral("Ende"), ends.isValid() ? ends : now.addDays(1).addSecs(7200));
  // An edited event keeps its times while the user leaves them alone: one the form cannot show
  // (none, or not readable) as stored, a readable one as Berlin's wall time to the second, which
  // the field shows only to the minute.
  if (event.is_object()) {
    keep_stored(starts_, starts.isValid() ? Json(starts.toString(kLocalFormat).toStdString())
                                          : stored_or_empty(event, "starts_at"));
    keep_stored(ends_, ends.isValid() ? Json(ends.toString(kLocalFormat).toStdString())
                                      : stored_or_empty(event, "ends_at"));
  }

  location_ = add_line(QStringLiteral("Ort"), value_text(event, "location"));
  description_ = add_text(QStringLiteral("Beschreibung"), value_text(event, "description"));
  materials_ = add_text(QStringLiteral("Material (eine Zeile je Eintrag)"),
                        lines_of(common::json_member(event, "materials")));
  keep_stored(materials_, stored_list(event, "materials"));
  tasks_ = add_text(QStringLiteral("Aufgaben (eine Zeile je Eintrag)"),
                    lines_of(common::json_member(event, "tasks")));
  keep_stored(tasks_, stored_list(event, "tasks"));
  budget_ =
      add_number(QStringLiteral("Kostenrahmen"), 0, static_cast<int>(kMaxBudget),
                 static_cast<int>(std::clamp(count_of(event, "budget_cents"), 0LL, kMaxBudget)));
  budget_->setSuffix(QStringLiteral(" Cent"));
  // A budget beyond the field's range goes back as stored while the field is left alone.
  keep_stored(budget_, common::json_member(event, "budget_cents"));
  follow_up_ = add_text(QStringLiteral("Nachbereitung"), value_text(event, "follow_up"));
  internal_note_ = add_text(QStringLiteral("Interne Notiz"), value_text(event, "internal_note"));
}

Json EventDialog::payload() const {
  return Json{
      {"title", trimmed_text(title_)},
      {"type", choice_key(type_).toStdString()},
      {"status", choice_key(status_).toStdString()},
      {"starts_at", stored_or(starts_, typed_time(starts_))},
      {"ends_at", stored_or(ends_, typed_time(ends_))},
      {"timezone", "Europe/Berlin"},
      {"location", trimmed_text(location_)},
      {"description", trimmed_text(description_)},
      {"materials", stored_or(materials_, typed_list(materials_->toPlainText()))},
      {"tasks", stored_or(tasks_, typed_list(tasks_->toPlainText()))},
      {"budget_cents", stored_or(budget_, budget_->value())},
      {"follow_up", trimmed_text(follow_up_)},
      {"internal_note", trimmed_text(internal_note_)},
  };
}

ShiftDialog::ShiftDialog(const Json& event, bool training, QWidget* parent)
    : FormDialog(
          training ? QStringLiteral("Schulung definieren") : QStringLiteral("Schicht anlegen"),
          parent),
      training_(training),
      starts_at_(stored_or_empty(event, "starts_at")),
      ends_at_(stored_or_empty(event, "ends_at")) {
  title_ = add_line(QStringLiteral("Bezeichnung*"));
  capacity_ = add_number(QStringLiteral("Plätze"), 1, 500, 1);
  skills_ = add_line(QStringLiteral("Benötigte Fähigkeiten"));
  trainings_ = add_line(QStringLiteral("Pflichtschulungen"));
  instructions_ = add_text(QStringLiteral("Hinweise"));
}

Json ShiftDialog::payload() const {
  if (training_) {
    return Json{{"title", trimmed_text(title_)},
                {"description", trimmed_text(instructions_)},
                {"required_for", typed_list(skills_->text())}};
  }
  return Json{
      {"title", trimmed_text(title_)},
      {"capacity", capacity_->value()},
      {"required_skills", typed_list(skills_->text())},
      {"required_trainings", typed_list(trainings_->text())},
      {"instructions", trimmed_text(instructions_)},
      {"starts_at", starts_at_},
      {"ends_at", ends_at_},
  };
}

AssignmentDialog::AssignmentDialog(const std::vector<Json>& shifts,
                                   const std::vector<Json>& members, QWidget* parent)
    : FormDialog(QStringLiteral("Helfer einteilen"), parent) {
  shift_ = add_choice(QStringLiteral("Schicht"), {});
  fill_records(shift_, shifts, "title", QStringLiteral("Schicht"));
  member_ = add_choice(QStringLiteral("Mitglied"), {});
  fill_records(member_, members, "display_name", QStringLiteral("Mitglied"));
}

Json AssignmentDialog::payload() const {
  return Json{{"user_id", choice_key(member_).toStdString()},
              {"display_name", member_->currentText().toStdString()}};
}

std::string AssignmentDialog::shift_id() const { return choice_key(shift_).toStdString(); }

ProfileDialog::ProfileDialog(const std::vector<Json>& members, const Json& profile, QWidget* parent)
    : FormDialog(QStringLiteral("Ehrenamtsprofil"), parent) {
  member_ = add_choice(QStringLiteral("Mitglied"), {});
  fill_records(member_, members, "display_name", QStringLiteral("Mitglied"));
  // A profile stays with its member; one the list lacks is offered as stored, so an untouched
  // save never writes the profile onto another member.
  const QString stored = value_text(profile, "user_id");
  const QString name = value_text(profile, "display_name");
  int listed = stored.isEmpty() ? -1 : member_->findData(stored);
  if (listed < 0 && !stored.isEmpty()) {
    member_->addItem(name.isEmpty() ? QStringLiteral("Mitglied") : name, stored);
    listed = member_->count() - 1;
  }
  if (listed >= 0) {
    // A listed member without a name shows, and keeps, the profile's rather than the placeholder.
    const auto index = static_cast<std::size_t>(listed);
    if (index < members.size() && value_text(members[index], "display_name").isEmpty() &&
        !name.isEmpty()) {
      member_->setItemText(listed, name);
    }
    member_->setCurrentIndex(listed);
    member_->setEnabled(false);
  }
  skills_ =
      add_text(QStringLiteral("Fähigkeiten"), lines_of(common::json_member(profile, "skills")));
  keep_stored(skills_, stored_list(profile, "skills"));
  areas_ = add_text(QStringLiteral("Bevorzugte Bereiche"),
                    lines_of(common::json_member(profile, "preferred_areas")));
  keep_stored(areas_, stored_list(profile, "preferred_areas"));
  trainings_ = add_text(QStringLiteral("Absolvierte Schulungen"),
                        lines_of(common::json_member(profile, "trainings")));
  keep_stored(trainings_, stored_list(profile, "trainings"));
  const Json& availability = common::json_member(profile, "availability");
  availability_ = add_text(QStringLiteral("Verfügbarkeit"),
                           availability_text(availability, QStringLiteral("\n")));
  // Keys that hold a colon and values that are no texts go back as stored.
  if (availability.is_object()) keep_stored(availability_, availability);
  private_note_ = add_text(QStringLiteral("Vertrauliche Notiz (Vorstand/Admin)"),
                           value_text(profile, "private_note"));
  if (const Json& active = common::json_member(profile, "active"); active.is_boolean()) {
    active_ = active;
  }
}

Json ProfileDialog::payload() const {
  return Json{
      {"display_name", member_->currentText().toStdString()},
      {"skills", stored_or(skills_, typed_list(skills_->toPlainText()))},
      {"preferred_areas", stored_or(areas_, typed_list(areas_->toPlainText()))},
      {"trainings", stored_or(trainings_, typed_list(trainings_->toPlainText()))},
      {"availability", stored_or(availability_, parse_availability(availability_->toPlainText()))},
      {"private_note", trimmed_text(private_note_)},
      {"active", active_},
  };
}

std::string ProfileDialog::member_id() const { return choice_key(member_).toStdString(); }

}  // namespace kd::studio::views::workflows::operations
