/*
 * Builds the shared widgets, choice tables, value conversions and form handling that workflow
 * panels are put together from. Record values pass through the text helpers into form fields, and
 * TimedForm turns the fields back into JSON while keeping stored parts that the user left alone.
 * run_form() opens a dialog, hands its payload to a sender and gives that sender the means to
 * reopen or drop the same dialog. The layout helpers return rows without an owner, so a caller has
 * to add them to a layout.
 */
#include "studio/views/workflows/workflow_parts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kit/fs.hpp"
#include "kit/json_numbers.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/flow_layout.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::workflows {

common::FlowOptions panel_flow() {
  common::FlowOptions options;
  options.threads = 2;
  return options;
}

QString label_of(const Choices& table, const QString& key) {
  for (const Choice& choice : table) {
    if (choice.key == key) return choice.label;
  }
  return key;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The empty key comes first because fill_choice() falls back to entry 0, which makes
// "no recurrence" the default.
const Choices& RECURRENCES() {
  static const Choices table = {{QString(), QStringLiteral("Keine Wiederholung")},
                                {QStringLiteral("daily"), QStringLiteral("Täglich")},
                                {QStringLiteral("weekly"), QStringLiteral("Wöchentlich")},
                                {QStringLiteral("monthly"), QStringLiteral("Monatlich")},
                                {QStringLiteral("yearly"), QStringLiteral("Jährlich")}};
  return table;
}

const Choices& ESCALATION_ROLES() {
  static const Choices table = {{QString(), QStringLiteral("Keine Eskalation")},
                                {QStringLiteral("board"), QStringLiteral("Vorstand")},
                                {QStringLiteral("treasurer"), QStringLiteral("Kassenwart")},
                                {QStringLiteral("moderator"), QStringLiteral("Moderation")},
                                {QStringLiteral("press"), QStringLiteral("Presse")},
                                {QStringLiteral("secretary"), QStringLiteral("Schriftführung")}};
  return table;
}

// Clearing first lets a box be filled again without doubled entries. With RECURRENCES() and a
// stored key "hourly", the search fails, the key is appended as entry 5 after the table's 0 to 4,
// and that entry is selected. A fallback that the table lacks is not appended; entry 0 is selected
// instead.
void fill_choice(QComboBox* box, const Choices& table, const QString& stored,
                 const QString& fallback) {
  box->clear();
  for (const Choice& choice : table) box->addItem(choice.label, choice.key);
  const QString wanted = stored.isEmpty() ? fallback : stored;
  int index = box->findData(wanted);
  if (index < 0 && !stored.isEmpty()) {
    box->addItem(stored, stored);
    index = box->count() - 1;
  }
  box->setCurrentIndex(index < 0 ? 0 : index);
}

QString choice_key(const QComboBox* box) { return box->currentData().toString(); }

QString value_text(const kit::Json& record, const char* key) {
  return common::cell_text(common::json_member(record, key));
}

long long count_of(const kit::Json& object, const char* key) {
  return common::whole_number(common::json_member(object, key));
}

// The order is kept, but skipped entries close up, so an index into the result need not match the
// index in the answer's list.
std::vector<kit::Json> objects_of(const kit::Json& record, const char* key) {
  std::vector<kit::Json> entries;
  for (const kit::Json& entry : common::list_member(record, key)) {
    if (entry.is_object()) entries.push_back(entry);
  }
  return entries;
}

// For example, a missing value with `otherwise` 1 gives "1", and 2.0 gives "2", while 2.5 passes
// through to cell_text() unrounded.
QString number_text(const kit::Json& value, long long otherwise, bool zero_too) {
  if (value.is_null() || (zero_too && value == kit::Json(0))) return QString::number(otherwise);
  // A whole number stored as a float (2.0) shows as the whole number it is, so that an untouched
  // form can be saved; any other value shows as it is and the form's check names it.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Infinity equals its own truncation, so the comparison alone would let it through; the finite
    // check stops it. Whole floats beyond the exact integer range also fall through to
    // cell_text().
    if (std::isfinite(number) && std::trunc(number) == number) {
      if (const auto whole =
              kit::whole_number(value, -kit::MAX_EXACT_JSON_INTEGER, kit::MAX_EXACT_JSON_INTEGER)) {
        return QString::number(*whole);
      }
    }
  }
  return common::cell_text(value);
}

// With `empty` 1, a blank text gives 1 and " 12 " gives 12, while "1.5", "abc" or a number too
// large for long long gives nothing.
std::optional<long long> whole_number(const QString& text, long long empty) {
  const QString value = text.trimmed();
  if (value.isEmpty()) return empty;
  bool whole = false;
  const long long number = value.toLongLong(&whole);
  if (!whole) return std::nullopt;
  return number;
}

std::string trimmed_text(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

std::string trimmed_text(const QPlainTextEdit* field) {
  return field->toPlainText().trimmed().toStdString();
}

kit::Json typed_list(const QString& text) {
  // Starting from an explicit array makes a field without entries yield an empty list and not
  // null.
  kit::Json entries = kit::Json::array();
  for (const QString& entry : common::split_list(text, true))
    entries.push_back(entry.toStdString());
  return entries;
}

QLabel* summary_box(const QString& text, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setObjectName(QStringLiteral("WorkflowSummary"));
  label->setWordWrap(true);
  // Translucent accent colours read on the dark and the light themes alike.
  label->setStyleSheet(QStringLiteral(
      "QLabel#WorkflowSummary { background: rgba(37, 201, 244, 0.12); border: 1px solid "
      "rgba(37, 201, 244, 0.45); border-radius: 8px; padding: 8px 12px; font-weight: 600; }"));
  return label;
}

// The stretch on the lead pushes the summary and the button to the right. Setting the object name
// replaces the one given by summary_box(), whose style is bound to that name, so a label from
// there would lose its box here.
QLayout* panel_header(QWidget* owner, const QString& lead, QLabel* summary, QPushButton* refresh) {
  auto* row = new QHBoxLayout();
  QLabel* text = common::plain_label(lead, owner);
  text->setWordWrap(true);
  row->addWidget(text, 1);
  summary->setObjectName(QStringLiteral("KDSectionTitle"));
  row->addWidget(summary);
  row->addWidget(refresh);
  return row;
}

QLayout* button_row(std::initializer_list<QPushButton*> buttons) {
  auto* row = new common::FlowLayout();
  for (QPushButton* button : buttons) row->addWidget(button);
  return row;
}

// Table and buttons become children of the page, so they show, hide and go with it. Clicks made by
// flow_button() keep working, since they are tied to its owner and not to the button's parent.
QWidget* table_page(QWidget* parent, common::RecordTable* table,
                    std::initializer_list<QPushButton*> buttons) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 10, 0, 0);
  table->setParent(page);
  column->addWidget(table, 1);
  for (QPushButton* button : buttons) button->setParent(page);
  column->addLayout(button_row(buttons));
  return page;
}

// The page must have a QVBoxLayout as its layout, as table_page() gives it; the cast result is
// used unchecked.
void add_button_row(QWidget* page, std::initializer_list<QPushButton*> buttons) {
  for (QPushButton* button : buttons) button->setParent(page);
  qobject_cast<QVBoxLayout*>(page->layout())->addLayout(button_row(buttons));
}

QPushButton* flow_button(QWidget* owner, common::PageFlow& flow, const QString& text,
                         std::function<void()> action) {
  auto* button = new QPushButton(text, owner);
  QObject::connect(button, &QPushButton::clicked, owner, std::move(action));
  flow.add_button(button);
  return button;
}

// The list holds plain pointers and owns nothing; the buttons belong to their parent widget. The
// text is read as UTF-8, so umlauts survive and find_button() can match them.
QPushButton* listed_button(std::vector<QPushButton*>& buttons, QWidget* owner,
                           common::PageFlow& flow, const char* text, std::function<void()> action) {
  buttons.push_back(flow_button(owner, flow, QString::fromUtf8(text), std::move(action)));
  return buttons.back();
}

QPushButton* find_button(const std::vector<QPushButton*>& buttons, const QString& text) {
  for (QPushButton* button : buttons) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Only a JSON true grants it; a missing member or a text such as "true" does not.
bool managing(const kit::Json& workspace) {
  return common::json_member(workspace, "can_manage") == kit::Json(true);
}

bool managing_or_say(QWidget* parent, const kit::Json& workspace, const QString& title,
                     const QString& why) {
  if (managing(workspace)) return true;
  dialogs::MessageBoxes::information(parent, title, why);
  return false;
}

bool confirm_delete(QWidget* parent, const QString& title, const QString& name) {
  return dialogs::Prompts::question(parent, title,
                                    QStringLiteral("„%1“ wirklich löschen?").arg(name));
}

void run_form(SharedForm form, FormSend send) {
  common::FormDialog* dialog = form.form();
  if (dialog == nullptr) return;
  // Nothing when cancelled (the form goes with the last `form`), or when the panel, and the form
  // with it, went while it was open.
  const std::optional<kit::Json> payload = dialog->ask();
  if (!payload) return;
  // Both closures hold a copy of the shared form, which keeps the dialog and its typed values
  // alive while the save is on its way. After a failure `again` runs the same dialog with the same
  // sender, as often as saving fails.
  const FormTurn turn{[form, send] { run_form(form, send); },
                      [form] {
                        // The panel may have taken the form with it by now, so the pointer is
                        // looked up again and not captured. Deletion waits for the event loop.
                        if (common::FormDialog* done = form.form()) done->deleteLater();
                      }};
  send(*payload, turn);
}

// Only the first opening is checked. Reopening after a failed save uses the other overload, so the
// flow's state cannot discard what was typed.
void run_form(const common::PageFlow& flow, SharedForm form, FormSend send) {
  if (!flow.may_open()) return;
  run_form(std::move(form), std::move(send));
}

// Creates the fields that the other methods read, so it must run before any of them; until then
// their pointers are null.
void TimedForm::add_timing(const kit::Json& record, const TimingLabels& labels) {
  const kit::Json& stored = common::json_member(record, "recurrence");
  // Kept whole so that recurrence() can send back keys without a row. Anything but an object is
  // not kept, and recurrence() then starts from an empty one.
  if (stored.is_object()) stored_recurrence_ = stored;
  frequency_ = add_choice(QStringLiteral("Wiederholung"), {});
  fill_choice(frequency_, RECURRENCES(), value_text(stored, "frequency"), QString());
  const kit::Json& interval = common::json_member(stored, "interval");
  interval_ = add_line(labels.interval, number_text(interval, 1, true));
  // An interval of 0 shows, and goes back, as 1.
  if (interval != kit::Json(0)) keep_stored(interval_, interval);
  until_ = add_line(QStringLiteral("Wiederholen bis"), value_text(stored, "until"));
  until_->setPlaceholderText(QStringLiteral("JJJJ-MM-TT"));
  const kit::Json& reminder = common::json_member(record, "reminder_minutes");
  reminder_ = add_line(labels.reminder, number_text(reminder, 0, false));
  keep_stored(reminder_, reminder);
  escalation_ = add_choice(labels.escalation, {});
  fill_choice(escalation_, ESCALATION_ROLES(), value_text(record, "escalation_role"), QString());
}

// Call it before reading the values: recurrence() and reminder_minutes() would quietly turn an
// unreadable text into 1 or 0. An untouched field passes even if its stored value is no whole
// number, such as 2.5.
bool TimedForm::timing_is_whole(const QString& title) {
  if ((untouched(interval_) || whole_number(interval_->text(), 1)) &&
      (untouched(reminder_) || whole_number(reminder_->text(), 0))) {
    return true;
  }
  dialogs::MessageBoxes::information(
      this, title, QStringLiteral("Intervall und Erinnerung müssen ganze Zahlen sein."));
  return false;
}

// Starts from a copy of the stored object and overwrites three keys. Choosing no recurrence still
// yields an object, with an empty `frequency`. `until` is sent as typed, without a date check.
kit::Json TimedForm::recurrence() const {
  kit::Json recurrence = stored_recurrence_.is_object() ? stored_recurrence_ : kit::Json::object();
  recurrence["frequency"] = choice_key(frequency_).toStdString();
  recurrence["interval"] = stored_or(interval_, whole_number(interval_->text(), 1).value_or(1));
  recurrence["until"] = trimmed_text(until_);
  return recurrence;
}

kit::Json TimedForm::reminder_minutes() const {
  return stored_or(reminder_, whole_number(reminder_->text(), 0).value_or(0));
}

std::string TimedForm::escalation_role() const { return choice_key(escalation_).toStdString(); }

common::FailureBox change_failure(const QString& panel) {
  return {panel, QStringLiteral("Die Änderung konnte nicht gespeichert werden:")};
}

common::FailureBox action_failure(const QString& panel) {
  return {panel, QStringLiteral("Die Aktion konnte nicht ausgeführt werden:")};
}

std::string record_id(const kit::Json& record) {
  return common::id_text(common::json_member(record, "id"));
}

// Only filesystem errors are reworded, with the file's name in place of its full path; other
// exceptions pass through unchanged.
void save_download(const std::filesystem::path& file, std::string_view bytes) {
  try {
    kit::atomic_write(file, bytes);
  } catch (const std::filesystem::filesystem_error& error) {
    throw std::runtime_error(
        "Die Datei „" + file.filename().string() +
        "“ konnte nicht gespeichert werden: " + common::file_error_reason(error.code()) + ".");
  }
}

std::filesystem::path chosen_file(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

}  // namespace kd::studio::views::workflows
