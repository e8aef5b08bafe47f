/*
 * Shows the club calendar one day at a time and lets the user create, edit, delete, import and
 * export events. Selecting another day in the month view runs refresh, which turns the day into a
 * start and end with UTC offsets, asks the control client for that span and passes the answer to
 * show_loaded for the summary, badge and table. The event dialog turns its fields into the JSON
 * that the create and update calls send. Requests go through flow_, and an answer for a day no
 * longer selected is dropped.
 */
#include "studio/views/workflows/calendar_panel.hpp"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "kit/cancel.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/text.hpp"
#include "link/remote_client.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::workflows::calendar {

namespace {

using kit::Json;
using link::RemoteControlClient;

const QString kTitle = QStringLiteral("Vereinskalender");

common::FlowOptions panel_flow() {
  common::FlowOptions options;
  // A day's load, one overtaken by it, and the change queue.
  options.threads = 3;
  return options;
}

// "+02:00": the offset from UTC as ISO 8601 writes it.
QString offset_text(int seconds) {
  // The sign is written separately, so hours and minutes are taken from the magnitude: -5400 gives
  // 5400, then 01 and 30, hence "-01:30". Seconds beyond a whole minute are dropped.
  const int magnitude = std::abs(seconds);
  return QStringLiteral("%1%2:%3")
      .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
      .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// The offset depends on the moment as well as the zone, so callers pass the exact time they are
// about to write and don't reuse one offset for a whole day.
int offset_at(const QDate& day, const QTime& time) {
  return QDateTime(day, time, QTimeZone::systemTimeZone()).offsetFromUtc();
}

}  // namespace

// The first of each pair is the key sent as "kind", the second the German label. The key "other"
// has to stay in the table: the dialog falls back to it when filling the choice and when building
// the payload.
const Choices& KINDS() {
  static const Choices table = {
      {QStringLiteral("meeting"), QStringLiteral("Sitzung")},
      {QStringLiteral("action"), QStringLiteral("Aktion")},
      {QStringLiteral("social"), QStringLiteral("Veröffentlichung")},
      {QStringLiteral("finance"), QStringLiteral("Finanzfrist")},
      {QStringLiteral("task"), QStringLiteral("Aufgabe")},
      {QStringLiteral("other"), QStringLiteral("Sonstiger Termin")},
  };
  return table;
}

const Choices& FREQUENCIES() { return RECURRENCES(); }

// For 18:00 on 15 August 2026 in a zone two hours ahead of UTC this gives
// "2026-08-15T18:00:00+02:00". time_cell relies on the same layout when it cuts out the hour and
// minute.
QString local_time(const QDate& day, const QTime& time) {
  return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
         time.toString(QStringLiteral("HH:mm:ss")) + offset_text(offset_at(day, time));
}

// Both ends lie within the day. With Berlin time on 29 March 2026, the start carries +01:00 and
// the end +02:00, so the span is 23 hours long.
std::pair<QString, QString> day_range(const QDate& day) {
  // The end has the offset in force at its own moment: on the days the clocks change, the two
  // differ.
  return {local_time(day, QTime(0, 0)), day.toString(QStringLiteral("yyyy-MM-dd")) +
                                            QStringLiteral("T23:59:59.999999") +
                                            offset_text(offset_at(day, QTime(23, 59, 59, 999)))};
}

QString time_cell(const Json& entry) {
  const QString start = value_text(entry, "starts_at");
  // Characters 11 to 15 hold the time: "2026-08-15T10:00:00+02:00" gives "10:00". The time is
  // shown as written, without conversion to the local zone. Text under 16 characters, such as a
  // bare date, leaves the cell empty.
  return start.size() < 16 ? QString() : start.mid(11, 5);
}

// Returns the file's text with every line end as a single "\n" and without a leading byte order
// mark. "A\r\nB\rC" becomes "A\nB\nC". Invalid UTF-8 throws before anything is copied.
std::string ics_text(std::string_view bytes) {
  if (!kit::is_valid_utf8(bytes)) throw kit::ValueError("Die Datei ist kein gültiger UTF-8-Text.");
  // This only moves the local view past the three mark bytes; the caller's buffer is unchanged.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // A page closed meanwhile does not wait for the rest.
    if (at % (1 << 20) == 0) kit::throw_if_cancelled();
    if (bytes[at] != '\r') {
      text.push_back(bytes[at]);
      continue;
    }
    text.push_back('\n');
    // The "\n" of a "\r\n" pair is skipped because its line end has just been written; otherwise
    // each such line would be followed by an empty one.
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
  }
  return text;
}

// The flag existing only picks the window title; the fields are filled from entry in both cases. A
// new event passes just its start and end, so the kind falls back to "other".
CalendarEventDialog::CalendarEventDialog(const Json& entry, bool existing, QWidget* parent)
    : TimedForm(existing ? QStringLiteral("Termin bearbeiten") : QStringLiteral("Neuer Termin"),
                parent) {
  setMinimumWidth(620);
  title_ = add_line(QStringLiteral("Titel"), value_text(entry, "title"));
  kind_ = add_choice(QStringLiteral("Art"), {});
  fill_choice(kind_, KINDS(), value_text(entry, "kind"), QStringLiteral("other"));
  starts_ = add_line(QStringLiteral("Beginn"), value_text(entry, "starts_at"));
  starts_->setPlaceholderText(QStringLiteral("2026-08-15T10:00:00+02:00"));
  ends_ = add_line(QStringLiteral("Ende"), value_text(entry, "ends_at"));
  ends_->setPlaceholderText(QStringLiteral("2026-08-15T12:00:00+02:00"));
  location_ = add_line(QStringLiteral("Ort"), value_text(entry, "location"));
  description_ = add_text(QStringLiteral("Beschreibung"), value_text(entry, "description"));
  description_->setMaximumHeight(100);
  add_timing(entry, {QStringLiteral("Intervall"), QStringLiteral("Erinnerung"),
                     QStringLiteral("Eskalation")});
  // The field is looked up by its label, so this text must match the second label given to
  // add_timing above.
  field<QLineEdit>(QStringLiteral("Erinnerung"))
      ->setPlaceholderText(QStringLiteral("Minuten vor Beginn"));
}

// Title and start are compared after trimming, so blanks alone count as empty. An end may be
// missing, because payload fills it in. The timing fields are checked last, once these two are
// present.
bool CalendarEventDialog::validate() {
  if (title_->text().trimmed().isEmpty() || starts_->text().trimmed().isEmpty()) {
    dialogs::MessageBoxes::information(this, kTitle,
                                       QStringLiteral("Titel und Beginn müssen ausgefüllt sein."));
    return false;
  }
  return timing_is_whole(kTitle);
}

Json CalendarEventDialog::payload() const {
  const QString kind = choice_key(kind_);
  const std::string starts = trimmed_text(starts_);
  const std::string ends = trimmed_text(ends_);
  return Json{
      {"title", trimmed_text(title_)},
      {"kind", kind.isEmpty() ? std::string("other") : kind.toStdString()},
      {"starts_at", starts},
      {"ends_at", ends.empty() ? starts : ends},
      {"timezone", "Europe/Berlin"},
      {"location", trimmed_text(location_)},
      {"description", description_->toPlainText().trimmed().toStdString()},
      {"reminder_minutes", reminder_minutes()},
      {"escalation_role", escalation_role()},
      {"recurrence", recurrence()},
  };
}

CalendarPanel::CalendarPanel(QWidget* parent)
    : WorkflowPanel(parent), flow_(this, kTitle, panel_flow()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  summary_ = summary_box(QStringLiteral("Vereinskalender wird geladen …"), this);
  column->addWidget(summary_);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setChildrenCollapsible(false);
  // The month keeps its own height at the top of its side; the table takes the rest.
  auto* month_side = new QWidget(splitter);
  auto* month_column = new QVBoxLayout(month_side);
  month_column->setContentsMargins(0, 0, 0, 0);
  month_ = new QCalendarWidget(month_side);
  month_->setGridVisible(true);
  // The studio speaks German whatever the computer's language: month and day names, weeks from
  // Monday.
  month_->setLocale(QLocale(QLocale::German, QLocale::Germany));
  month_->setFirstDayOfWeek(Qt::Monday);
  month_->setSelectedDate(QDate::currentDate());
  // Its own size hint leaves the themes' padded cells no room for the sixth week.
  month_->setMinimumHeight(320);
  month_column->addWidget(month_);
  month_column->addStretch(1);
  // Each column computes its cell from the record. An event without a label for its kind shows the
  // raw key, and an empty source reads "manual".
  table_ = new common::RecordTable({{QStringLiteral("Zeit"), &time_cell},
                                    {QStringLiteral("Art"),
                                     [](const Json& entry) {
                                       const QString label = value_text(entry, "kind_label");
                                       return label.isEmpty() ? value_text(entry, "kind") : label;
                                     }},
                                    common::column(QStringLiteral("Termin"), "title"),
                                    {QStringLiteral("Ort"),
                                     [](const Json& entry) {
                                       const QString location = value_text(entry, "location");
                                       return location.isEmpty() ? QStringLiteral("—") : location;
                                     }},
                                    {QStringLiteral("Quelle"),
                                     [](const Json& entry) {
                                       const QString source = value_text(entry, "source_type");
                                       return source.isEmpty() ? QStringLiteral("manual") : source;
                                     }}},
                                   splitter);
  // Columns count from zero, so 2 is "Termin", the title column.
  table_->set_stretch_column(2);
  splitter->addWidget(month_side);
  splitter->addWidget(table_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({340, 900});
  column->addWidget(splitter, 1);

  const auto make = [this](const char* text, std::function<void()> action) {
    // The button is also listed in buttons_, where button() finds it by its text. Changing a
    // caption therefore changes the key for that lookup.
    return listed_button(buttons_, this, flow_, text, std::move(action));
  };
  QPushButton* create = make("＋ Neuer Termin", [this] { create_entry(); });
  QPushButton* edit = make("Bearbeiten", [this] { edit_entry(); });
  QPushButton* remove = make("Löschen", [this] { delete_entry(); });
  QPushButton* import_file = make("ICS importieren", [this] { import_ics(); });
  QPushButton* export_file = make("ICS exportieren", [this] { export_ics(); });
  QPushButton* today = make("Heute", [this] { show_today(); });
  QPushButton* reload = make("↻ Aktualisieren", [this] { refresh(); });
  column->addLayout(button_row({create, edit, remove, import_file, export_file, today, reload}));

  // Connected after the first day is set: building the panel loads nothing.
  connect(month_, &QCalendarWidget::selectionChanged, this, [this] { refresh(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { edit_entry(); });
  // refresh reads the selection when it runs, so a reload after a change shows the day selected by
  // then, not the one selected when the change began.
  flow_.set_reload([this] { refresh(); });
}

QPushButton* CalendarPanel::button(const QString& text) const {
  return find_button(buttons_, text);
}

QDate CalendarPanel::selected_day() const { return month_->selectedDate(); }

// The day is captured with the request and travels to show_loaded, which compares it with the
// selection at the time the answer arrives. The span is converted to std::string here, so the job
// holds its own copies and touches no widget.
void CalendarPanel::refresh() {
  const QDate day = selected_day();
  const auto [start, end] = day_range(day);
  flow_.load([start = start.toStdString(), end = end.toStdString()](
                 RemoteControlClient& client) { return client.calendar(start, end); },
             [this, day](const Json& answer) { show_loaded(day, answer); },
             {kTitle, QStringLiteral("Der Kalender konnte nicht geladen werden:")});
}

void CalendarPanel::show_loaded(const QDate& day, const Json& answer) {
  // Only the day still selected is shown and counted.
  if (day != selected_day()) return;
  entries_ = objects_of(answer, "items");
  summary_->setText(QStringLiteral("%1 · %2 Termine · Sitzungen, Aktionen, Veröffentlichungen und "
                                   "Finanzfristen")
                        .arg(day.toString(QStringLiteral("dd.MM.yyyy")))
                        .arg(entries_.size()));
  Q_EMIT badge_changed(static_cast<int>(entries_.size()));
  table_->set_records(entries_);
  // Selecting the first row gives edit and delete a record to work on at once. On an empty day
  // nothing is selected, and both return without doing anything.
  if (table_->record_count() > 0) table_->selectRow(0);
}

void CalendarPanel::create_entry() {
  const QDate day = selected_day();
  // Suggests an hour in the evening of the selected day, 18:00 to 19:00, each with the offset in
  // force at its own time.
  const Json defaults{{"starts_at", local_time(day, QTime(18, 0)).toStdString()},
                      {"ends_at", local_time(day, QTime(19, 0)).toStdString()}};
  run_form(make_form<CalendarEventDialog>(defaults, false, this), [this](const Json& payload,
                                                                         const FormTurn& turn) {
    save_form(
        flow_,
        [payload](RemoteControlClient& client) { return client.create_calendar_event(payload); },
        turn, change_failure(kTitle));
  });
}

void CalendarPanel::edit_entry() {
  const std::optional<Json> entry = table_->selected_record();
  if (!entry) return;
  // Only an event whose source is exactly "manual" opens the form; another gets a message instead.
  // Double-clicking a row takes this same path.
  if (common::json_member(*entry, "source_type") != Json("manual")) {
    dialogs::MessageBoxes::information(
        this, QStringLiteral("Synchronisierter Termin"),
        QStringLiteral("Dieser Termin wird an seiner Quelle bearbeitet."));
    return;
  }
  run_form(flow_, make_form<CalendarEventDialog>(*entry, true, this),
           [this, id = record_id(*entry)](const Json& payload, const FormTurn& turn) {
             save_form(
                 flow_,
                 [id, payload](RemoteControlClient& client) {
                   return client.update_calendar_event(id, payload);
                 },
                 turn, change_failure(kTitle));
           });
}

void CalendarPanel::delete_entry() {
  const std::optional<Json> entry = table_->selected_record();
  if (!entry) return;
  if (!confirm_delete(this, QStringLiteral("Termin löschen"), value_text(*entry, "title"))) {
    return;
  }
  // The id is read after the confirmation but from the copy taken before it, so the event deleted
  // is the one whose title was shown.
  flow_.change([id = record_id(*entry)](
                   RemoteControlClient& client) { return client.delete_calendar_event(id); },
               nullptr, change_failure(kTitle));
}

void CalendarPanel::import_ics() {
  const QString path = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Kalender importieren"), QStringLiteral("Kalenderdateien (*.ics)"));
  if (path.isEmpty()) return;
  const QString title = QStringLiteral("ICS-Import");
  // Reading and converting the file happen inside the job, so a large file does not hold up the
  // window. An exception thrown there ends the job before the import call is made.
  flow_.change(
      [file = chosen_file(path)](RemoteControlClient& client) {
        std::optional<std::string> bytes;
        try {
          // An unreadable file arrives as an exception and is rethrown with the file name and the
          // reason. A file over the limit arrives as an empty optional and gets its own message
          // below.
          bytes = kit::read_file_up_to(file, MAX_IMPORT_BYTES);
        } catch (const std::filesystem::filesystem_error& error) {
          throw std::runtime_error(
              "Die Datei „" + file.filename().string() +
              "“ konnte nicht gelesen werden: " + common::file_error_reason(error.code()) + ".");
        }
        if (!bytes) {
          throw kit::ValueError("Die Datei „" + file.filename().string() +
                                "“ ist größer als 20 MiB und wird nicht importiert.");
        }
        return client.import_calendar_ics(ics_text(*bytes));
      },
      [this, title](const Json& answer) {
        dialogs::MessageBoxes::information(
            this, title,
            QStringLiteral("%1 Termine wurden importiert.").arg(count_of(answer, "imported")));
      },
      {title, {}});
}

void CalendarPanel::export_ics() {
  const QString path = dialogs::FileDialogs::get_save_file_name(
      this, QStringLiteral("Vereinskalender exportieren"),
      QStringLiteral("KavoDrell-Vereinskalender.ics"), QStringLiteral("Kalenderdateien (*.ics)"));
  if (path.isEmpty()) return;
  const QString title = QStringLiteral("ICS-Export");
  // An export leaves the events as they are, so it goes through call, whereas the import goes
  // through change. Fetching and saving are one job, and the message follows only when both have
  // succeeded.
  flow_.call(
      [file = chosen_file(path)](RemoteControlClient& client) {
        save_download(file, client.export_calendar_ics());
      },
      [this, title] {
        dialogs::MessageBoxes::information(
            this, title, QStringLiteral("Der Vereinskalender wurde gespeichert."));
      },
      {title, {}});
}

// Moving the selection triggers the load through selectionChanged. If today is already selected,
// the signal does not fire and nothing is loaded; the reload button covers that case.
void CalendarPanel::show_today() { month_->setSelectedDate(QDate::currentDate()); }

}  // namespace kd::studio::views::workflows::calendar
