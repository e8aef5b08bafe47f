#pragma once

// What the casework panels share: each keeps its records on the server and loads them itself,
// on the toolkit's load-and-change flow (PageFlow) with the panel's one client. A panel builds its
// widgets and registers its buttons; its first load comes with the casework page's first opening.
// The panel's buttons are off while a load or a change runs, and an answer reaches only a panel
// that still exists. A failure shows a warning titled after the panel or the action with the
// error's text unchanged; a successful action reloads the panel.
//
//   class FosterPanel final : public CampaignPanel {
//    public:
//     FosterPanel() : CampaignPanel(QStringLiteral("Pflegestellen & Vermittlung")) {
//       ...  // widgets
//       add_button(create_, [] { return allowed("foster.manage"); });
//     }
//    private:
//     PanelWork load_work() const override {
//       return [](link::RemoteControlClient& c) { return c.foster_adoption_workspace(); };
//     }
//     void show_loaded(const kit::Json& workspace) override { ... }
//     void create() {
//       const kit::Json payload = dialog.payload();  // read on the GUI thread
//       change(QStringLiteral("Vermittlung"), [payload](link::RemoteControlClient& client) {
//         return client.create_foster_placement(payload);
//       });
//     }
//   };

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/page_flow.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTextBrowser;

namespace kd::studio::views::common {
class FormDialog;
}

namespace kd::studio::views::campaigns {

// What a call runs on a worker with the panel's client: a function of the client, or of the
// client's owner for a service built over it (the rescue sync). It never touches the panel or a
// widget, only what it captured by value.
class PanelWork final {
 public:
  using Owner = std::shared_ptr<link::RemoteControlClient>;

  template <class Work>
  requires(!std::is_same_v<std::remove_cvref_t<Work>, PanelWork>)
      PanelWork(Work work);  // NOLINT(google-explicit-constructor): every lambda of a panel is one

  kit::Json operator()(const Owner& client) const { return run_(client); }

 private:
  std::function<kit::Json(const Owner&)> run_;
};

template <class Work>
requires(!std::is_same_v<std::remove_cvref_t<Work>, PanelWork>) PanelWork::PanelWork(Work work) {
  if constexpr (std::is_invocable_v<Work&, link::RemoteControlClient&>) {
    run_ = [work = std::move(work)](const Owner& client) mutable { return work(*client); };
  } else {
    static_assert(std::is_invocable_v<Work&, const Owner&>,
                  "a panel's work takes the client or the client's owner");
    run_ = std::move(work);
  }
}

class CampaignPanel : public QWidget {
  Q_OBJECT
 public:
  using Done = std::function<void(const kit::Json& answer)>;

  ~CampaignPanel() override;

  // Loads the panel's records and redraws; on success the buttons follow their gates, on failure
  // the warning titled load_title() shows and the panel stays as it was.
  void refresh();

  const QString& load_title() const { return flow_.title(); }
  // Whether a load or a call runs or waits.
  bool busy() const { return flow_.busy(); }
  common::PageFlow& flow() { return flow_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

 protected:
  explicit CampaignPanel(QString load_title, QWidget* parent = nullptr);

  // The load's work, and what shows its answer on the GUI thread.
  virtual PanelWork load_work() const = 0;
  virtual void show_loaded(const kit::Json& answer) = 0;

  // Runs the work after the calls and changes already waiting; its answer goes to `done` on the GUI
  // thread, a failure to the warning `title`.
  void call(const QString& title, PanelWork work, Done done);
  // An action's call: on success `after` (when given), then the reload.
  void change(const QString& title, PanelWork work, Done after = {});

  // A button of the panel: disabled while a call runs, else enabled as its gate said at the end
  // of the last successful load (enabled until the first one; no gate: always).
  void add_button(QPushButton* button, std::function<bool()> gate = {});
  // The record of a list's current row among `records`, as a copy (a reload replaces the list).
  static std::optional<kit::Json> current_record(const QListWidget* list,
                                                 const std::vector<kit::Json>& records);

  // The session's capability test: "*" or the key.
  static bool allowed(std::string_view capability);
  void warn(const QString& title, const QString& text);

  // What a form whose input it cannot send (its payload() throws kit::ValueError) leads to: the
  // warning `title` with the reason, then the form again with the input, or the end of the action.
  enum class Refused { AskAgain, End };
  // The form's payload when saved, nothing when cancelled or refused.
  std::optional<kit::Json> ask_form(common::FormDialog& form, const QString& title,
                                    Refused refused);
  // A choice prompt over `keys`, `current` preselected (the first key when it is none of them);
  // the chosen key, or nothing when cancelled.
  std::optional<QString> choose_key(const QString& title, const QString& label,
                                    const QStringList& keys, const QString& current);

 private:
  // Last: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

// The urgency values a new case or mission offers, "normal" first (sent as these words).
const QStringList& URGENCIES();

// A server text for rich text: escaped, its line breaks kept.
QString rich_lines(const QString& text);
QString rich_lines(const kit::Json& record, std::string_view key);

// A member of an object, null when missing (or when `object` is no object).
const kit::Json& member(const kit::Json& object, std::string_view key);
// Whether the value is the boolean true.
bool is_true(const kit::Json& value);
// The record's `id` as text for a request, or nothing when it has none (a request for an empty
// id would reach another address).
std::optional<std::string> record_id(const kit::Json& record);

// The value of a record's member as sent (numbers as written, nothing for a missing one).
QString field_text(const kit::Json& record, std::string_view key);
// One line of a panel's list: the values of `keys` joined by " · ".
QString list_line(const kit::Json& record, std::initializer_list<std::string_view> keys);
// The records of a member that is a list (objects only), else none.
std::vector<kit::Json> records_of(const kit::Json& object, std::string_view key);
// A whole number of the answer (0 when missing or no number).
long long count_of(const kit::Json& object, std::string_view key);

// The entries of a typed list (split at commas, and at line breaks with `line_breaks`) as a list
// of texts.
kit::Json text_list(const QString& text, bool line_breaks = false);
// The line editor with a placeholder.
QLineEdit* with_hint(QLineEdit* field, const QString& hint);

// The panels' single-column list beside a read-only rich-text detail that takes the spare width;
// the list starts narrower than the detail.
QSplitter* list_beside_detail(QListWidget* list, QWidget* detail, QWidget* parent);
QListWidget* record_list(QWidget* parent);
// A row of buttons from the left, space after them.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons);
// A panel's header: its label, space, then its buttons.
QHBoxLayout* header_row(QLabel* label, std::initializer_list<QPushButton*> buttons);
// A detail view above a row of buttons (the right side beside a list).
QWidget* detail_above_buttons(QTextBrowser* detail, std::initializer_list<QPushButton*> buttons,
                              QWidget* parent);
QTextBrowser* detail_view(QWidget* parent);
// Replaces the list's lines; the rebuilt list has no current row and no selection.
void set_lines(QListWidget* list, const QStringList& lines);

}  // namespace kd::studio::views::campaigns
