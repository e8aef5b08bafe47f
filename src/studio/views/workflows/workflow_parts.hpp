#pragma once

// What the workflow centre's panels share: the panel interface the page talks to, the choice
// tables of keys and labels, forms that open again with what was typed after a failed save, and
// files written from the server's bytes.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/page_flow.hpp"

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::workflows {

// A tab of the workflow centre: it loads on refresh() (never while it is built) and tells the
// page its part of the badge after each successful load.
class WorkflowPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  virtual void refresh() = 0;

 Q_SIGNALS:
  void badge_changed(int count);
};

// The flow of a workflow panel: two threads, so a load and a change may be on their way at once.
common::FlowOptions panel_flow();

// A key the server knows and the label the studio shows for it.
struct Choice {
  QString key;
  QString label;
};
using Choices = std::vector<Choice>;

// The label of `key`, or the key as sent when the table lacks it.
QString label_of(const Choices& table, const QString& key);

// Recurrence frequencies and escalation roles, as the to-do and the calendar dialogs offer them
// (the keys of the roles are role keys of the studio's role model).
const Choices& RECURRENCES();
const Choices& ESCALATION_ROLES();

// Fills `box` with the table's labels, their keys as values, and selects `stored`. A stored key
// that the table lacks is offered as an extra entry after the table's and selected, so a field
// the user leaves alone saves it unchanged; an empty one selects `fallback`.
void fill_choice(QComboBox* box, const Choices& table, const QString& stored,
                 const QString& fallback);
// The value of the selected entry (empty when there is none).
QString choice_key(const QComboBox* box);

// The text of a record's member: a text as it is, a number in its digits, nothing when missing.
QString value_text(const kit::Json& record, const char* key);
// A count of an answer's object (common::whole_number): 0 when it is missing or no count.
long long count_of(const kit::Json& object, const char* key);
// The entries of a record's list member that are objects.
std::vector<kit::Json> objects_of(const kit::Json& record, const char* key);

// A stored whole number as a form shows it: `otherwise` when it is missing (or 0, with
// `zero_too`).
QString number_text(const kit::Json& value, long long otherwise, bool zero_too);
// The whole number a field holds; `empty` when it is blank, nothing when it is no whole number.
std::optional<long long> whole_number(const QString& text, long long empty);

// What a field holds, without the blanks around it.
std::string trimmed_text(const QLineEdit* field);
std::string trimmed_text(const QPlainTextEdit* field);
// The entries of a list typed into a field: split at commas and line breaks, each trimmed, empty
// ones dropped.
kit::Json typed_list(const QString& text);

// A panel's summary line, shown as a highlighted box.
QLabel* summary_box(const QString& text, QWidget* parent);
// A panel's header row: its lead (wrapped where the row is short), the summary and the refresh
// button at the right.
QLayout* panel_header(QWidget* owner, const QString& lead, QLabel* summary, QPushButton* refresh);
// A row of buttons, left-aligned, going on in a second row where the panel is narrow.
QLayout* button_row(std::initializer_list<QPushButton*> buttons);
// A tab of a table above its row of buttons.
QWidget* table_page(QWidget* parent, common::RecordTable* table,
                    std::initializer_list<QPushButton*> buttons);
// One more row of buttons under a table page's.
void add_button_row(QWidget* page, std::initializer_list<QPushButton*> buttons);
// A panel's button: `action` on a click, off while the flow's load or change runs.
QPushButton* flow_button(QWidget* owner, common::PageFlow& flow, const QString& text,
                         std::function<void()> action);
// A panel's button as flow_button() makes it, also kept in `buttons` to be found by its text.
QPushButton* listed_button(std::vector<QPushButton*>& buttons, QWidget* owner,
                           common::PageFlow& flow, const char* text, std::function<void()> action);
// The first of `buttons` that reads `text`, or nullptr.
QPushButton* find_button(const std::vector<QPushButton*>& buttons, const QString& text);

// Whether a workspace answer grants the server's `can_manage` (missing: no); when it does not,
// the box `title` says why.
bool managing(const kit::Json& workspace);
bool managing_or_say(QWidget* parent, const kit::Json& workspace, const QString& title,
                     const QString& why);

// The delete question of the workflow panels: „name“ wirklich löschen? False also when `parent`
// (the panel that deletes) went while it was asked: the caller then returns at once.
bool confirm_delete(QWidget* parent, const QString& title, const QString& name);

// The form of a to-do or a calendar entry: its recurrence, reminder and escalation rows.
class TimedForm : public common::FormDialog {
  Q_OBJECT
 public:
  using FormDialog::FormDialog;

 protected:
  // The row labels that differ between the forms.
  struct TimingLabels {
    QString interval;
    QString reminder;
    QString escalation;
  };
  // "Wiederholung", the interval (1 when missing or 0), "Wiederholen bis", the reminder (0 when
  // missing) and the escalation, prefilled from `record`. Interval and reminder left alone go
  // back as stored.
  void add_timing(const kit::Json& record, const TimingLabels& labels);
  // Interval and reminder hold whole numbers (blank counts) or are left alone; else the box
  // `title` says so.
  bool timing_is_whole(const QString& title);
  // The stored `recurrence` with its frequency, interval (1 when blank) and until as the form
  // holds them; the keys the form does not show stay.
  kit::Json recurrence() const;
  // 0 when blank.
  kit::Json reminder_minutes() const;
  std::string escalation_role() const;

 private:
  QComboBox* frequency_ = nullptr;
  QLineEdit* interval_ = nullptr;
  QLineEdit* until_ = nullptr;
  QLineEdit* reminder_ = nullptr;
  QComboBox* escalation_ = nullptr;
  kit::Json stored_recurrence_;
};

// The box of a panel's failed change, and of its failed action.
common::FailureBox change_failure(const QString& panel);
common::FailureBox action_failure(const QString& panel);
// A record's id as a request's path names it.
std::string record_id(const kit::Json& record);

// What a saved form's sending is handed: `again` opens the same form once more with what it
// holds (after a failed save), `close` lets the form go.
struct FormTurn {
  std::function<void()> again;
  std::function<void()> close;
};
using FormSend = std::function<void(const kit::Json& payload, const FormTurn& turn)>;

// A panel's form, made on the heap as a child of its panel (dialogs::OwnedDialog): when the panel
// goes while the form is open, the form goes with it and answers nothing. The turns of its save
// share it, so that it opens again after a failed save; it goes with the last of them.
template <class Form>
using PanelForm = std::shared_ptr<dialogs::OwnedDialog<Form>>;

template <class Form, class... Args>
PanelForm<Form> make_form(Args&&... args) {
  return std::make_shared<dialogs::OwnedDialog<Form>>(std::forward<Args>(args)...);
}

// Any panel's form, as run_form() takes it.
class SharedForm final {
 public:
  template <class Form>
  SharedForm(PanelForm<Form> form)  // NOLINT(google-explicit-constructor): any form is one
      : form_(&**form), owner_(std::move(form)) {}

  // Nothing once the form went (with its panel, or closed after its save).
  common::FormDialog* form() const { return form_.data(); }

 private:
  QPointer<common::FormDialog> form_;
  std::shared_ptr<void> owner_;
};

// Opens `form`; on Save hands its payload to `send`. A cancelled form goes; one whose panel went
// while it was open answers nothing, and nothing of the panel runs.
void run_form(SharedForm form, FormSend send);
// The same for a form on a loaded record: none before the first answer is shown, and none while a
// change is on its way (the form would show what its reload replaces); the form goes unopened.
void run_form(const common::PageFlow& flow, SharedForm form, FormSend send);

// A form's save as a change of the flow: on success the form goes (and the panel reloads), on
// failure the box shows and the form opens again with what was typed.
template <class Work>
void save_form(common::PageFlow& flow, Work work, const FormTurn& turn,
               common::FailureBox failure) {
  failure.after = turn.again;
  flow.change(
      std::move(work), [close = turn.close](const auto&...) { close(); }, std::move(failure));
}

// Writes the server's bytes unchanged to the chosen file, replacing it in one step (run on a
// worker). A failure names the file and why, in the users' words.
void save_download(const std::filesystem::path& file, std::string_view bytes);
std::filesystem::path chosen_file(const QString& path);

}  // namespace kd::studio::views::workflows
