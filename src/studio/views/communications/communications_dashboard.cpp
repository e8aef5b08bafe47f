/*
 * Builds a page that creates campaign runs from a form and shows the runs, connections, events and
 * retries of a loaded workspace. The base class receives the loader, and _show spreads a workspace
 * over the two package boxes, the four tables and the note. The buttons gather their input from
 * the form or the selected run and hand a request to change(). Each package box shares its row
 * order with a kept list of records, and this pairing is what turns a chosen row back into an id.
 */
#include "studio/views/communications/communications_dashboard.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "kit/json_numbers.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::communications {

namespace {

using common::Cell;
using common::cell_text;
using common::column;
using common::json_member;
using common::list_member;
using common::RecordTable;
using kit::Json;

constexpr Cell kCell = Cell::EmptyWhenFalse;
constexpr long long kDefaultCacheSeconds = 600;

// The destinations of a run as one cell: "social, orvane".
common::Column destinations_column() {
  return common::Column{QStringLiteral("Ziele"), [](const Json& run) {
                          const Json& destinations = json_member(run, "destinations");
                          // A value that is no array is shown as a single cell instead of being
                          // dropped.
                          if (!destinations.is_array()) return cell_text(destinations, kCell);
                          QStringList parts;
                          for (const Json& each : destinations) parts.append(cell_text(each));
                          return parts.join(QStringLiteral(", "));
                        }};
}

// social_cache_seconds in whole minutes, rounded down; 600 s when absent, zero, no number or past
// what a whole number holds.
long long cache_minutes(const Json& seconds) {
  // Stays 0 for a value that is no number, which the test below then treats like an absent one.
  double value = 0;
  if (seconds.is_number_integer()) {
    value = static_cast<double>(seconds.get<long long>());
  } else if (seconds.is_number()) {
    value = seconds.get<double>();
  }
  // Examples: 600 gives 10, 90 gives 1 (1.5 rounded down), and 30 gives 0, since only a value of
  // exactly zero seconds takes the default here.
  if (value == 0 || !std::isfinite(value)) value = kDefaultCacheSeconds;
  const std::optional<std::int64_t> minutes = kit::whole_number(
      Json(std::floor(value / 60.0)), -kit::MAX_EXACT_JSON_INTEGER, kit::MAX_EXACT_JSON_INTEGER);
  // Without a whole number in range the answer is 600 / 60 = 10 minutes, the same as for an absent
  // value.
  return minutes ? *minutes : kDefaultCacheSeconds / 60;
}

QCheckBox* check_box(const QString& text, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  // The themes draw this one's indicator on every surface.
  box->setObjectName(QStringLiteral("PropertyCheckbox"));
  box->setChecked(checked);
  return box;
}

// Lines the widgets up from the left; the stretch at the end takes the spare width, so a lone
// button keeps its natural size. The layout has no parent yet: the caller must add it to a form or
// another layout, which then owns it.
QHBoxLayout* row_of(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout();
  for (QWidget* widget : widgets) row->addWidget(widget);
  row->addStretch();
  return row;
}

}  // namespace

CommunicationsDashboard::CommunicationsDashboard(QWidget* parent)
    : LoadAndChangePage(
          QStringLiteral("Connected Communications"), "runs",
          [](link::RemoteControlClient& client) { return client.communications_workspace(); },
          parent) {
  build();
}

// Creates the widgets the other methods use without null checks, so it has to run before any of
// them. The widgets get a Qt parent here and are deleted with it; the fields only point to them.
void CommunicationsDashboard::build() {
  setObjectName(QStringLiteral("communicationsPage"));
  auto* column_layout = new QVBoxLayout(this);
  column_layout->setContentsMargins(24, 20, 24, 20);
  column_layout->setSpacing(12);
  column_layout->addWidget(heading(
      QStringLiteral(
          "Connected Communications · Freigaben, Veröffentlichungen, Monitoring und Wiederanlauf"),
      this));

  // The creation form.
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("Card"));
  auto* form = new QFormLayout(card);
  form->setContentsMargins(16, 12, 16, 12);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title_ = new QLineEdit(card);
  title_->setPlaceholderText(QStringLiteral("Kampagnenlauf"));
  form->addRow(QStringLiteral("Titel"), title_);
  editorial_ = new QComboBox(card);
  form->addRow(QStringLiteral("Redaktionspaket"), editorial_);
  media_ = new QComboBox(card);
  form->addRow(QStringLiteral("Media-Factory-Paket"), media_);
  // The preset ticks decide what an untouched form sends: destinations "social" and "orvane", and
  // "instagram" as the only platform.
  social_ = check_box(QStringLiteral("Social Hub"), true, card);
  orvane_ = check_box(QStringLiteral("KavoDrell Orvane"), true, card);
  form->addRow(QStringLiteral("Ziele"), row_of({social_, orvane_}));
  instagram_ = check_box(QStringLiteral("Instagram"), true, card);
  facebook_ = check_box(QStringLiteral("Facebook"), false, card);
  tiktok_ = check_box(QStringLiteral("TikTok"), false, card);
  form->addRow(QStringLiteral("Social-Plattformen"), row_of({instagram_, facebook_, tiktok_}));
  social_text_ = new QPlainTextEdit(card);
  social_text_->setPlaceholderText(QStringLiteral("Freigegebener Social-Media-Text"));
  social_text_->setMaximumHeight(90);
  form->addRow(QStringLiteral("Social-Text"), social_text_);
  orvane_title_ = new QLineEdit(card);
  orvane_title_->setPlaceholderText(QStringLiteral("Titel für Website/Orvane"));
  form->addRow(QStringLiteral("Orvane-Titel"), orvane_title_);
  create_ = new QPushButton(QStringLiteral("Kontrollierten Kampagnenlauf anlegen"), card);
  create_->setObjectName(QStringLiteral("PrimaryButton"));
  connect(create_, &QPushButton::clicked, this, &CommunicationsDashboard::_create_run);
  // The empty label puts the button in the field column, in line with the inputs above it.
  form->addRow(QString(), row_of({create_}));
  column_layout->addWidget(card);

  // The run actions.
  refresh_ = new QPushButton(QStringLiteral("↻ Status aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &CommunicationsDashboard::refresh);
  execute_ = new QPushButton(QStringLiteral("Ausgewählten Lauf ausführen"), this);
  connect(execute_, &QPushButton::clicked, this, &CommunicationsDashboard::_execute_run);
  retry_ = new QPushButton(QStringLiteral("Fehler erneut versuchen"), this);
  connect(retry_, &QPushButton::clicked, this, &CommunicationsDashboard::_retry_run);
  column_layout->addLayout(row_of({refresh_, execute_, retry_}));

  // The four tables.
  tabs_ = new QTabWidget(this);
  // The second argument of each column is the member read from a record, so these keys must match
  // the workspace's records; the headings are free to change.
  runs_table_ =
      new RecordTable({column(QStringLiteral("Kampagne"), "title", kCell),
                       column(QStringLiteral("Status"), "status", kCell), destinations_column(),
                       column(QStringLiteral("Redaktion"), "editorial_package_id", kCell),
                       column(QStringLiteral("Media Factory"), "media_campaign_id", kCell),
                       column(QStringLiteral("ID"), "id", kCell)},
                      tabs_);
  tabs_->addTab(runs_table_, QStringLiteral("Kampagnenläufe"));
  connectors_table_ =
      new RecordTable({column(QStringLiteral("Verbindung"), "name", kCell),
                       column(QStringLiteral("Status"), "status", kCell),
                       column(QStringLiteral("Zuletzt geprüft"), "checked_at", kCell),
                       column(QStringLiteral("Detail"), "detail", kCell)},
                      tabs_);
  tabs_->addTab(connectors_table_, QStringLiteral("Integrationen"));
  events_table_ = new RecordTable(
      {column(QStringLiteral("Zeit"), "at", kCell), column(QStringLiteral("Art"), "kind", kCell),
       column(QStringLiteral("Lauf"), "run_id", kCell),
       column(QStringLiteral("Akteur"), "actor", kCell),
       column(QStringLiteral("Detail"), "detail", kCell)},
      tabs_);
  tabs_->addTab(events_table_, QStringLiteral("End-to-End-Protokoll"));
  queue_table_ = new RecordTable({column(QStringLiteral("Lauf"), "run_id", kCell),
                                  column(QStringLiteral("Ziel"), "destination", kCell),
                                  column(QStringLiteral("Versuche"), "attempts", kCell),
                                  column(QStringLiteral("Letzter Fehler"), "last_error", kCell)},
                                 tabs_);
  tabs_->addTab(queue_table_, QStringLiteral("Wiederholungswarteschlange"));
  // Reloads leave the columns as the user sized them.
  for (RecordTable* table : {runs_table_, connectors_table_, events_table_, queue_table_}) {
    table->keep_column_widths();
  }
  // The stretch factor gives the tables the height left over by the form, the buttons and the
  // note.
  column_layout->addWidget(tabs_, 1);

  // Empty until _show fills in the minutes.
  note_ = common::plain_label(QString(), this);
  note_->setWordWrap(true);
  column_layout->addWidget(note_);
}

// Maps a platform key to its box. _run_payload uses the answer without a null check, so each key
// in its loop needs a branch here.
QCheckBox* CommunicationsDashboard::platform(const char* key) const {
  const QLatin1String name(key);
  if (name == QLatin1String("instagram")) return instagram_;
  if (name == QLatin1String("facebook")) return facebook_;
  if (name == QLatin1String("tiktok")) return tiktok_;
  return nullptr;
}

// Cuts by code points, not by QString's UTF-16 units, so a character made of two units is never
// split. With count 2, the text "a", an emoji of two units, "b" ends at 1 and then at 3, keeping
// the "a" and the whole emoji. A lone surrogate counts as one, and a shorter text comes back
// whole.
QString CommunicationsDashboard::first_code_points(const QString& text, int count) {
  qsizetype end = 0;
  for (int taken = 0; taken < count && end < text.size(); ++taken) {
    const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                      text.at(end + 1).isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

// Reads the id through the row number, so `kept` must be the list the box was last filled from. An
// empty box has index -1 and gives null.
Json CommunicationsDashboard::selected_id(const QComboBox* box, const std::vector<Json>& kept) {
  const int index = box->currentIndex();
  if (index < 0 || index >= static_cast<int>(kept.size())) return nullptr;
  return json_member(kept[static_cast<std::size_t>(index)], "id");
}

// Reads the whole form into one request. Both payloads are filled whatever the destination boxes
// say; only "destinations" tells which of them were ticked.
Json CommunicationsDashboard::_run_payload() const {
  const std::string title = title_->text().trimmed().toStdString();
  const QString text = social_text_->toPlainText().trimmed();
  const std::string social_text = text.toStdString();
  const Json editorial = selected_id(editorial_, editorial_packages_);
  const Json media = selected_id(media_, media_campaigns_);

  Json destinations = Json::array();
  if (social_->isChecked()) destinations.push_back("social");
  if (orvane_->isChecked()) destinations.push_back("orvane");
  Json platforms = Json::array();
  Json texts = Json::object();
  // The order of this list, not that of the clicks, is the order of the platforms sent. Each
  // ticked one gets the same text: with Instagram and TikTok ticked, "platforms" holds these two
  // keys and "texts" has one entry for each.
  for (const char* key : {"instagram", "facebook", "tiktok"}) {
    if (!platform(key)->isChecked()) continue;
    platforms.push_back(key);
    texts[key] = social_text;
  }
  std::string orvane_title = orvane_title_->text().trimmed().toStdString();
  // Trimming comes first, so a title of blanks alone also falls back to the run's title.
  if (orvane_title.empty()) orvane_title = title;

  // The chosen ids go out twice: the editorial one at the top and in the social payload, the media
  // one at the top and as the Orvane source. The summary is the start of the same text that is
  // sent whole as the body.
  return Json{{"title", title},
              {"editorial_package_id", editorial},
              {"media_campaign_id", media},
              {"destinations", std::move(destinations)},
              {"social_payload",
               {{"title", title},
                {"platforms", std::move(platforms)},
                {"texts", std::move(texts)},
                {"editorial_package_id", editorial}}},
              {"orvane_payload",
               {{"kind", "content"},
                {"source_id", media},
                {"title", orvane_title},
                {"summary", first_code_points(text, kSummaryLength).toStdString()},
                {"body", social_text}}}};
}

void CommunicationsDashboard::_create_run() {
  // The payload is built at the click and kept in the request, so the work reads no widget and
  // later edits to the form don't change what is sent.
  change([payload = _run_payload()](link::RemoteControlClient& c) {
    return c.create_communications_run(payload);
  });
}

void CommunicationsDashboard::_execute_run() {
  const std::optional<kit::Json> run = runs_table_->selected_record();
  // Without a selected run the click does nothing.
  if (!run) return;
  // Only the id is captured, by value, so a reload that replaces the table's records can't affect
  // the request.
  change([id = common::id_text(json_member(*run, "id"))](link::RemoteControlClient& c) {
    return c.execute_communications_run(id);
  });
}

void CommunicationsDashboard::_retry_run() {
  const std::optional<kit::Json> run = runs_table_->selected_record();
  if (!run) return;
  // Works like _execute_run but asks for a retry. The run's status isn't looked at here, so the
  // request goes out for whichever row is selected.
  change([id = common::id_text(json_member(*run, "id"))](link::RemoteControlClient& c) {
    return c.retry_communications_run(id);
  });
}

// Replaces the box's entries and the kept records together and carries the selection over by id,
// as the row of a package may change between loads. If "b" was chosen and the new list is c, a, b,
// row 2 is selected; if it is c, a, row 0 is.
void CommunicationsDashboard::refill(QComboBox* box, std::vector<Json>& kept,
                                     const Json& packages) {
  // Has to come before `kept` and the box change, because the current row only has a meaning in
  // the old list.
  const Json chosen = selected_id(box, kept);
  kept.assign(packages.begin(), packages.end());
  box->clear();
  int index = -1;
  for (std::size_t at = 0; at < kept.size(); ++at) {
    const Json& package = kept[at];
    QString label = cell_text(json_member(package, "title"));
    if (label.isEmpty()) label = cell_text(json_member(package, "id"));
    // Every package gets an entry, even one whose label stays empty; skipping one would shift the
    // later rows against `kept`.
    box->addItem(label);
    // The first match wins where an id occurs twice. The null test keeps an empty earlier choice
    // from matching a package whose id is null.
    if (index < 0 && !chosen.is_null() && json_member(package, "id") == chosen) {
      index = static_cast<int>(at);
    }
  }
  // The package chosen before where it is still offered, else the first.
  if (!kept.empty()) box->setCurrentIndex(index < 0 ? 0 : index);
}

// Spreads one loaded workspace over the page. The boxes go through refill because their selection
// feeds the next run's payload; the tables take their records directly.
void CommunicationsDashboard::_show(const Json& workspace) {
  refill(editorial_, editorial_packages_, list_member(workspace, "editorial_packages"));
  refill(media_, media_campaigns_, list_member(workspace, "media_campaigns"));
  runs_table_->set_records(list_member(workspace, "runs"));
  connectors_table_->set_records(list_member(workspace, "connectors"));
  events_table_->set_records(list_member(workspace, "events"));
  queue_table_->set_records(list_member(workspace, "retry_queue"));
  note_->setText(QStringLiteral("Social-Kennzahlen werden alle %1 Minuten aktualisiert; Ausfälle "
                                "bleiben in der Warteschlange nachvollziehbar.")
                     .arg(cache_minutes(json_member(workspace, "social_cache_seconds"))));
}

}  // namespace kd::studio::views::communications
