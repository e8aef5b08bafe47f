/*
 * Passes a panel's loads, calls and changes on to its PageFlow and supplies the JSON readers and
 * widget builders that the casework panels share. refresh() hands the work from load_work() to the
 * flow and gives the answer to show_loaded(); the constructor registers refresh() as the flow's
 * reload, which is how a successful change redraws the panel. Prompts and forms run on the GUI
 * thread first, and what they return is captured by the work that follows. The readers turn a
 * missing or wrongly typed member into null, empty text, an empty list or 0, so a panel can draw a
 * partial answer without checks of its own.
 */
#include "studio/views/campaigns/campaign_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/session/session_manager.hpp"
#include "kit/errors.hpp"
#include "kit/json_numbers.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

// A load and the change queue side by side, with the panel's one client.
common::FlowOptions panel_flow() {
  common::FlowOptions options;
  options.threads = 2;
  options.shared_client = true;
  return options;
}

}  // namespace

CampaignPanel::CampaignPanel(QString load_title, QWidget* parent)
    : QWidget(parent), flow_(this, std::move(load_title), panel_flow()) {
  // refresh() reaches the pure virtual load_work(), so it is registered here and not called: the
  // derived panel does not exist yet while this constructor runs.
  flow_.set_reload([this] { refresh(); });
}

// The derived panel's own members are already destroyed here, while the child widgets still exist;
// they go later, with the QWidget base. The flow therefore has to stop before anything else is
// torn down.
CampaignPanel::~CampaignPanel() { flow_.shutdown(); }

void CampaignPanel::refresh() {
  // load_work() itself runs here, on the caller's thread; the work it returns is what goes to the
  // worker. A panel may read its members in load_work(), but not inside the returned function.
  flow_.load(load_work(), [this](const kit::Json& answer) { show_loaded(answer); });
}

void CampaignPanel::call(const QString& title, PanelWork work, Done done) {
  flow_.call(std::move(work), std::move(done), common::FailureBox{title, {}});
}

void CampaignPanel::change(const QString& title, PanelWork work, Done after) {
  flow_.change(
      std::move(work),
      [after = std::move(after)](const kit::Json& answer) {
        // `after` is empty by default, and calling an empty std::function throws
        // std::bad_function_call.
        if (after) after(answer);
      },
      common::FailureBox{title, {}});
}

void CampaignPanel::add_button(QPushButton* button, std::function<bool()> gate) {
  flow_.add_button(button, std::move(gate));
}

bool CampaignPanel::allowed(std::string_view capability) {
  return core::SessionManager::allows(capability);
}

void CampaignPanel::warn(const QString& title, const QString& text) {
  flow_.warn(text, common::FailureBox{title, {}});
}

// Asks the same form object on each round, so AskAgain shows it with the input still in place.
// Just kit::ValueError is turned into a warning; another exception leaves the method.
std::optional<kit::Json> CampaignPanel::ask_form(common::FormDialog& form, const QString& title,
                                                 Refused refused) {
  form.set_refusal_title(title);
  // A QPointer clears itself when its object is deleted, so the test after warn() works without
  // touching `this`.
  const QPointer<CampaignPanel> alive(this);
  for (;;) {
    try {
      return form.ask();
    } catch (const kit::ValueError& error) {
      warn(title, QString::fromUtf8(error.what()));
      // The panel, and the form with it, may have gone with the box.
      if (!alive || refused == Refused::End) return std::nullopt;
    }
  }
}

std::optional<QString> CampaignPanel::choose_key(const QString& title, const QString& label,
                                                 const QStringList& keys, const QString& current) {
  // `current` is a loaded record's: never offered while a change's reload is still to come.
  if (!flow_.may_open()) return std::nullopt;
  // indexOf() gives -1 for a key that is not offered, and max() lifts that to 0. Among the
  // urgencies "hoch" preselects row 1, an unknown word row 0.
  const int preselected = std::max<int>(0, keys.indexOf(current));
  const std::optional<int> chosen =
      dialogs::Prompts::get_item(this, title, label, keys, preselected);
  if (!chosen || *chosen < 0 || *chosen >= keys.size()) return std::nullopt;
  return keys[*chosen];
}

// Row n stands for records[n], which holds only if the list was filled from the same vector in the
// same order. Without a current row Qt reports -1, and the result is empty.
std::optional<kit::Json> CampaignPanel::current_record(const QListWidget* list,
                                                       const std::vector<kit::Json>& records) {
  const int row = list->currentRow();
  if (row < 0 || row >= static_cast<int>(records.size())) return std::nullopt;
  return records[static_cast<std::size_t>(row)];
}

const QStringList& URGENCIES() {
  static const QStringList urgencies = {QStringLiteral("normal"), QStringLiteral("hoch"),
                                        QStringLiteral("akut")};
  return urgencies;
}

// Escaping has to come first: done second, it would also escape the inserted line-break tags and
// show them as text.
QString rich_lines(const QString& text) {
  return common::rich_escape(text).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString rich_lines(const kit::Json& record, std::string_view key) {
  return rich_lines(field_text(record, key));
}

// Returns a reference into `object`, or to one shared null value. The object has to outlive the
// result, so copy the member when the object is a temporary or ends sooner.
const kit::Json& member(const kit::Json& object, std::string_view key) {
  static const kit::Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

bool is_true(const kit::Json& value) { return value.is_boolean() && value.get<bool>(); }

// A missing id and an empty one both read as empty text, so both give nothing.
std::optional<std::string> record_id(const kit::Json& record) {
  const QString id = field_text(record, "id");
  if (id.isEmpty()) return std::nullopt;
  return id.toStdString();
}

QString field_text(const kit::Json& record, std::string_view key) {
  if (!record.is_object()) return {};
  const auto found = record.find(key);
  return found == record.end() ? QString() : common::cell_text(*found);
}

// A missing value keeps its place: name "Luna" without a species gives "Luna · ".
QString list_line(const kit::Json& record, std::initializer_list<std::string_view> keys) {
  QStringList parts;
  for (const std::string_view key : keys) parts.append(field_text(record, key));
  return parts.join(QStringLiteral(" · "));
}

// Entries that are no objects are skipped, so positions can differ from those in the server's
// list. Draw list lines from the returned vector, not from the raw array, or rows and records
// drift apart.
std::vector<kit::Json> records_of(const kit::Json& object, std::string_view key) {
  std::vector<kit::Json> records;
  if (!object.is_object()) return records;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return records;
  for (const kit::Json& entry : *found) {
    if (entry.is_object()) records.push_back(entry);
  }
  return records;
}

long long count_of(const kit::Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end()) return 0;
  // One past what a count can be (1e29) counts as none: the cast would be undefined.
  return kit::whole_number(*found, -kit::MAX_EXACT_JSON_INTEGER, kit::MAX_EXACT_JSON_INTEGER)
      .value_or(0);
}

// Starts as an explicit array, so that empty input is sent as an empty list and not as null.
kit::Json text_list(const QString& text, bool line_breaks) {
  kit::Json entries = kit::Json::array();
  for (const QString& entry : common::split_list(text, line_breaks))
    entries.push_back(entry.toStdString());
  return entries;
}

QLineEdit* with_hint(QLineEdit* field, const QString& hint) {
  field->setPlaceholderText(hint);
  return field;
}

QListWidget* record_list(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setMinimumWidth(240);
  return list;
}

// The row has no parent yet. The buttons get theirs once the caller adds the row to a widget's
// layout.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  for (QPushButton* button : buttons) row->addWidget(button);
  row->addStretch();
  return row;
}

QHBoxLayout* header_row(QLabel* label, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  row->addWidget(label);
  row->addStretch();
  for (QPushButton* button : buttons) row->addWidget(button);
  return row;
}

// `side` takes over the detail view and, through the layout, the buttons, so the caller may pass
// widgets made without a parent.
QWidget* detail_above_buttons(QTextBrowser* detail, std::initializer_list<QPushButton*> buttons,
                              QWidget* parent) {
  auto* side = new QWidget(parent);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  detail->setParent(side);
  column->addWidget(detail, 1);
  column->addLayout(button_row(buttons));
  return side;
}

QTextBrowser* detail_view(QWidget* parent) {
  auto* view = new QTextBrowser(parent);
  // Escaped server texts hold no links, and none is to be followed from here.
  view->setOpenLinks(false);
  view->setOpenExternalLinks(false);
  return view;
}

QSplitter* list_beside_detail(QListWidget* list, QWidget* detail, QWidget* parent) {
  auto* splitter = new QSplitter(Qt::Horizontal, parent);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(list);
  splitter->addWidget(detail);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  // The splitter scales these to its real width, so they act as shares of 34 to 66 and not as
  // pixels.
  splitter->setSizes({340, 660});
  return splitter;
}

// clear() deletes the items, so item pointers from before are invalid afterwards. With no current
// row left, current_record() gives nothing until a line is picked again.
void set_lines(QListWidget* list, const QStringList& lines) {
  list->clear();
  list->addItems(lines);
  list->setCurrentRow(-1);
  list->clearSelection();
}

}  // namespace kd::studio::views::campaigns
