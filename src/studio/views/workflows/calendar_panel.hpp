#pragma once

// "Kalender & Fristen": the association calendar one day at a time. Entries the server takes
// over from other areas (meetings, actions, publications, finance deadlines, tasks) are shown
// and edited at their source; manual entries are made, edited and deleted here. The calendar
// goes to and comes from ICS files as the server writes and reads them. The badge is the number
// of the selected day's entries.

#include <QDate>
#include <QString>
#include <QTime>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::workflows::calendar {

// Entry kinds, in the order of the form's choice.
const Choices& KINDS();
// Recurrence frequencies, in the order of the form's choice.
const Choices& FREQUENCIES();

// A local time of the computer's zone on `day`, in ISO 8601 with the offset in force then
// (2026-08-15T18:00:00+02:00).
QString local_time(const QDate& day, const QTime& time);
// The query of a day: from 00:00:00 to 23:59:59.999999, each with its own offset.
std::pair<QString, QString> day_range(const QDate& day);
// The hours and minutes of a start text as sent (characters 12 to 16), empty when shorter.
QString time_cell(const kit::Json& entry);
// An ICS file's text as the server reads it: UTF-8 without a byte-order mark, lines ending in LF.
// A file that is no UTF-8 text raises a kit::ValueError; the thread's cancellation is checked as
// it goes.
std::string ics_text(std::string_view bytes);

class CalendarEventDialog final : public TimedForm {
  Q_OBJECT
 public:
  // A new entry when `existing` is false (its times come from `entry`).
  CalendarEventDialog(const kit::Json& entry, bool existing, QWidget* parent = nullptr);

  kit::Json payload() const override;

 protected:
  bool validate() override;

 private:
  QLineEdit* title_;
  QComboBox* kind_;
  QLineEdit* starts_;
  QLineEdit* ends_;
  QLineEdit* location_;
  QPlainTextEdit* description_;
};

class CalendarPanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  // The largest ICS file an import reads (20 MiB).
  static constexpr std::size_t MAX_IMPORT_BYTES = 20u << 20;

  explicit CalendarPanel(QWidget* parent = nullptr);

  // Loads the selected day.
  void refresh() override;

  void create_entry();
  void edit_entry();
  void delete_entry();
  void import_ics();
  void export_ics();
  void show_today();

  QDate selected_day() const;
  const std::vector<kit::Json>& entries() const { return entries_; }
  QCalendarWidget* month() const { return month_; }
  QLabel* summary_label() const { return summary_; }
  common::RecordTable* table() const { return table_; }
  QPushButton* button(const QString& text) const;
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  void show_loaded(const QDate& day, const kit::Json& answer);

  std::vector<kit::Json> entries_;
  QCalendarWidget* month_ = nullptr;
  QLabel* summary_ = nullptr;
  common::RecordTable* table_ = nullptr;
  std::vector<QPushButton*> buttons_;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows::calendar
