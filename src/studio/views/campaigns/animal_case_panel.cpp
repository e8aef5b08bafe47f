/*
 * Shows animal profiles and case files in two tabs, each a list beside a detail text, and sends
 * new records and changes to the server. A load runs the work from load_work(), and show_loaded()
 * stores its records and fills the lists from them. Row numbers link the two: a selection is
 * looked up by position in animals_ or cases_, then rendered by the matching detail method. The
 * actions copy what they need from the selection or a dialog and hand CampaignPanel a callable
 * that makes the request with the client.
 */
#include "studio/views/campaigns/animal_case_panel.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/campaigns/animal_dialogs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

const QString kDash = QStringLiteral("—");

// A line of bold label and escaped value.
QString row(const QString& label, const QString& value) {
  // Only the value is escaped; the label goes into the markup as it is, so it must be a fixed text
  // and not server data.
  return QStringLiteral("<b>%1</b> %2").arg(label, rich_lines(value));
}

QString or_dash(const QString& text) { return text.isEmpty() ? kDash : text; }

// A missing key, or a value that is not an array, counts as 0, so the detail text can show a
// number for incomplete records too.
std::size_t list_size(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_array() ? found->size() : 0;
}

// A page of buttons above a list beside its detail.
QWidget* list_page(QWidget* parent, std::initializer_list<QPushButton*> buttons, QListWidget* list,
                   QTextBrowser* detail) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 10, 0, 0);
  column->addLayout(button_row(buttons));
  column->addWidget(list_beside_detail(list, detail, page), 1);
  return page;
}

}  // namespace

const QStringList& AnimalCasePanel::CASE_STATUSES() {
  static const QStringList statuses = {QStringLiteral("new"),         QStringLiteral("triage"),
                                       QStringLiteral("in_progress"), QStringLiteral("waiting"),
                                       QStringLiteral("resolved"),    QStringLiteral("closed")};
  return statuses;
}

AnimalCasePanel::AnimalCasePanel(QWidget* parent)
    : CampaignPanel(QStringLiteral("Tier- und Fallakten"), parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  summary_ = common::plain_label(QStringLiteral("Tier- und Fallakten werden geladen …"), this);
  summary_->setObjectName(QStringLiteral("KDSectionTitle"));
  summary_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
  refresh_button_ = new QPushButton(QStringLiteral("↻ Aktualisieren"), this);
  column->addLayout(header_row(summary_, {refresh_button_}));

  // The action buttons start without a parent. They get one when list_page() puts their row into
  // the layout of its page.
  create_animal_button_ = new QPushButton(QStringLiteral("＋ Tierprofil anlegen"));
  medical_button_ = new QPushButton(QStringLiteral("⚕ Medizinischen Eintrag ergänzen"));
  create_case_button_ = new QPushButton(QStringLiteral("＋ Fallakte anlegen"));
  status_button_ = new QPushButton(QStringLiteral("Status ändern"));
  chronicle_button_ = new QPushButton(QStringLiteral("Chronologie ergänzen"));
  tabs_ = new QTabWidget(this);
  animal_list_ = record_list(tabs_);
  animal_view_ = detail_view(tabs_);
  case_list_ = record_list(tabs_);
  case_view_ = detail_view(tabs_);
  tabs_->addTab(
      list_page(tabs_, {create_animal_button_, medical_button_}, animal_list_, animal_view_),
      QStringLiteral("🐾 Tierprofile"));
  // The doubled ampersand shows as a single one in the tab title; one alone would be taken as the
  // mark for a keyboard shortcut.
  tabs_->addTab(list_page(tabs_, {create_case_button_, status_button_, chronicle_button_},
                          case_list_, case_view_),
                QStringLiteral("🆘 Fund- && Hilfsfälle"));
  column->addWidget(tabs_, 1);

  // The handler ignores the row in the signal and asks selected_animal() instead. When no row is
  // current there is no record, and the empty text clears the detail.
  connect(animal_list_, &QListWidget::currentRowChanged, this, [this] {
    const std::optional<Json> animal = selected_animal();
    animal_view_->setHtml(animal ? animal_detail(*animal) : QString());
  });
  connect(case_list_, &QListWidget::currentRowChanged, this, [this] {
    const std::optional<Json> record = selected_case();
    case_view_->setHtml(record ? case_detail(*record) : QString());
  });
  connect(refresh_button_, &QPushButton::clicked, this, &AnimalCasePanel::refresh);
  connect(create_animal_button_, &QPushButton::clicked, this, &AnimalCasePanel::create_animal);
  connect(medical_button_, &QPushButton::clicked, this, &AnimalCasePanel::add_medical_entry);
  connect(create_case_button_, &QPushButton::clicked, this, &AnimalCasePanel::create_case);
  connect(status_button_, &QPushButton::clicked, this, &AnimalCasePanel::change_case_status);
  connect(chronicle_button_, &QPushButton::clicked, this, &AnimalCasePanel::add_chronicle_entry);

  add_button(refresh_button_);
  // Each action button comes with a permission test: animals.medical for the medical entry,
  // animals.manage for the other four. The tests are passed as callables, not as results, so they
  // read the permission when they are run.
  add_button(create_animal_button_, [] { return allowed("animals.manage"); });
  add_button(medical_button_, [] { return allowed("animals.medical"); });
  add_button(create_case_button_, [] { return allowed("animals.manage"); });
  add_button(status_button_, [] { return allowed("animals.manage"); });
  add_button(chronicle_button_, [] { return allowed("animals.manage"); });
}

// Only describes the request. The callable captures nothing from the panel and works with the
// client it is given.
PanelWork AnimalCasePanel::load_work() const {
  return [](link::RemoteControlClient& client) { return client.animal_case_workspace(); };
}

void AnimalCasePanel::show_loaded(const Json& workspace) {
  // Both vectors are replaced before the lists are filled, because a change of the current row
  // while filling makes the handlers look up records in them.
  animals_ = records_of(workspace, "animals");
  cases_ = records_of(workspace, "cases");
  // Without a summary the counts are read from an empty object, so the header line is still built.
  const Json summary = workspace.value("summary", Json::object());
  summary_->setText(QStringLiteral("%1 Tiere · %2 offene Fälle")
                        .arg(count_of(summary, "animals_total"))
                        .arg(count_of(summary, "open_cases")));
  // One line per record, in the order of animals_: row 2 must be animals_[2]. Sorting or filtering
  // only the lines would make the actions work on the wrong record.
  QStringList animal_lines;
  for (const Json& animal : animals_)
    animal_lines.append(list_line(animal, {"name", "species", "status"}));
  set_lines(animal_list_, animal_lines);
  QStringList case_lines;
  for (const Json& record : cases_)
    case_lines.append(list_line(record, {"case_number", "title", "status"}));
  set_lines(case_list_, case_lines);
  // Drops the detail texts of the previous load, which may describe records that are no longer in
  // the lists.
  animal_view_->clear();
  case_view_->clear();
}

std::optional<Json> AnimalCasePanel::selected_animal() const {
  return current_record(animal_list_, animals_);
}

std::optional<Json> AnimalCasePanel::selected_case() const {
  return current_record(case_list_, cases_);
}

QString AnimalCasePanel::animal_detail(const Json& animal) {
  QString html = QStringLiteral("<h2>%1</h2>").arg(rich_lines(animal, "name"));
  // A single arg call fills all four places in one pass. A location such as "Stall %2" therefore
  // stays as typed, while chained calls would take its %2 for a place still to be filled.
  html += QStringLiteral("<p>%1<br>%2<br>%3<br>%4</p>")
              .arg(row(QStringLiteral("Tierart:"), field_text(animal, "species")),
                   row(QStringLiteral("Status:"), field_text(animal, "status")),
                   row(QStringLiteral("Chip/Kennung:"), or_dash(field_text(animal, "chip_number"))),
                   row(QStringLiteral("Ort:"), or_dash(field_text(animal, "location"))));
  html += QStringLiteral("<p>%1</p>").arg(rich_lines(animal, "description"));
  html += QStringLiteral("<p><b>Medien:</b> %1 · <b>Dokumente:</b> %2</p>")
              .arg(list_size(animal, "media_ids"))
              .arg(list_size(animal, "document_ids"));
  // The presence of the key decides, not the length of the list: an empty array shows 0 entries.
  // Without the key, the lock notice appears only if the redaction flag is the boolean true;
  // otherwise the detail says nothing about medical data.
  if (animal.contains("medical_records")) {
    html += QStringLiteral("<p><b>Medizinische Einträge:</b> %1</p>")
                .arg(list_size(animal, "medical_records"));
  } else if (animal.value("medical_data_redacted", Json(false)) == Json(true)) {
    html += QStringLiteral("<p>🔒 Medizinische Angaben sind rollenbedingt geschützt.</p>");
  }
  return html;
}

QString AnimalCasePanel::case_detail(const Json& record) {
  QString html =
      QStringLiteral("<h2>%1</h2>").arg(rich_lines(list_line(record, {"case_number", "title"})));
  // Only the place falls back to a dash when empty; type, status and urgency are shown as they
  // come.
  html += QStringLiteral("<p>%1 · %2 · %3<br>%4</p>")
              .arg(row(QStringLiteral("Art:"), field_text(record, "type")),
                   row(QStringLiteral("Status:"), field_text(record, "status")),
                   row(QStringLiteral("Dringlichkeit:"), field_text(record, "urgency")),
                   row(QStringLiteral("Ort:"), or_dash(field_text(record, "location"))));
  html += QStringLiteral("<p>%1</p>").arg(rich_lines(record, "description"));
  html += QStringLiteral("<h3>Chronologie</h3><ul>");
  const std::vector<Json> history = records_of(record, "history");
  // Walks the history backwards, so the last entry of the array is on top: entries A, B, C are
  // listed as C, B, A.
  for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
    // The join keeps empty parts, so an entry without an actor has two separators between its time
    // and its action.
    const QString head = QStringList{common::date_time_text(entry->value("at", Json())),
                                     field_text(*entry, "actor"), field_text(*entry, "action")}
                             .join(QStringLiteral(" · "));
    html += QStringLiteral("<li>%1<br>%2</li>").arg(rich_lines(head), rich_lines(*entry, "detail"));
  }
  html += QStringLiteral("</ul>");
  return html;
}

// Works in two requests: the first asks the server for similar profiles, and the second, started
// from the answer to the first, creates the profile. Cancelling the form or declining the question
// ends it before anything is created.
void AnimalCasePanel::create_animal() {
  const std::optional<Json> answer = common::ask_form<AnimalDialog>(this);
  if (!answer) return;
  // The lambdas below capture this value by copy, so both requests carry the same form data and
  // neither depends on a local variable of this method.
  const Json payload = *answer;
  const QString title = QStringLiteral("Tierprofil");
  call(
      title,
      [payload](link::RemoteControlClient& client) {
        return client.preview_animal_duplicates(payload);
      },
      [this, title, payload](const Json& preview) {
        // The captured payload is const inside the lambda, so the confirmation is added to a copy.
        Json confirmed = payload;
        const auto duplicates = preview.find("duplicates");
        // A preview without a duplicates array, or with an empty one, goes straight to creation
        // without a question.
        if (duplicates != preview.end() && duplicates->is_array() && !duplicates->empty()) {
          if (!dialogs::Prompts::question(
                  this, QStringLiteral("Mögliche Dublette"),
                  QStringLiteral("Es wurden ähnliche Tierprofile gefunden. Trotzdem anlegen?"))) {
            return;
          }
          // Set only after the user agreed to a flagged profile; otherwise the form data is sent
          // without this key.
          confirmed["duplicate_confirmed"] = true;
        }
        change(title, [confirmed](link::RemoteControlClient& client) {
          return client.create_animal_profile(confirmed);
        });
      });
}

void AnimalCasePanel::add_medical_entry() {
  const std::optional<Json> animal = selected_animal();
  if (!animal) return;
  // The id is taken before the prompt opens. The entry then goes to the animal that was selected
  // at the start, even if the list is reloaded or the row changes in the meantime.
  const std::string animal_id = field_text(*animal, "id").toStdString();
  const std::optional<QString> text = dialogs::Prompts::get_multiline_text(
      this, QStringLiteral("Medizinischer Eintrag"), QStringLiteral("Befund / Maßnahme:"));
  // Trimming serves only to reject blank input. An accepted text is sent as typed, with its outer
  // spaces and line breaks.
  if (!text || text->trimmed().isEmpty()) return;
  const Json entry{{"summary", text->toStdString()}};
  change(QStringLiteral("Medizinischer Eintrag"),
         [animal_id, entry](link::RemoteControlClient& client) {
           return client.add_animal_medical_record(animal_id, entry);
         });
}

void AnimalCasePanel::create_case() {
  // The dialog gets the loaded animals so that the new case can be linked to one of them. It keeps
  // its own copy, so a later reload of the panel does not shift its choices.
  const std::optional<Json> answer = common::ask_form<CaseDialog>(animals_, this);
  if (!answer) return;
  const Json payload = *answer;
  change(QStringLiteral("Fallakte"), [payload](link::RemoteControlClient& client) {
    return client.create_animal_case(payload);
  });
}

void AnimalCasePanel::change_case_status() {
  const std::optional<Json> record = selected_case();
  if (!record) return;
  const std::string case_id = field_text(*record, "id").toStdString();
  const std::optional<int> chosen = dialogs::Prompts::get_item(
      this, QStringLiteral("Fallstatus"), QStringLiteral("Neuer Status:"), CASE_STATUSES(), 0);
  // A cancelled prompt gives no value, and the range check guards the indexing below: with six
  // statuses 0 to 5 are accepted, so 2 sets in_progress, while -1 or 6 ends the action.
  if (!chosen || *chosen < 0 || *chosen >= CASE_STATUSES().size()) return;
  // The update carries the status alone; no other value of the selected record is sent back.
  const Json values{{"status", CASE_STATUSES()[*chosen].toStdString()}};
  change(QStringLiteral("Fallstatus"), [case_id, values](link::RemoteControlClient& client) {
    return client.update_animal_case(case_id, values);
  });
}

void AnimalCasePanel::add_chronicle_entry() {
  const std::optional<Json> record = selected_case();
  if (!record) return;
  const std::string case_id = field_text(*record, "id").toStdString();
  const std::optional<QString> text = dialogs::Prompts::get_multiline_text(
      this, QStringLiteral("Chronologie"), QStringLiteral("Eintrag:"));
  if (!text || text->trimmed().isEmpty()) return;
  // The text goes out under "detail", the key case_detail() reads for the body of a chronicle
  // entry. Time, actor and action are not sent from here.
  const Json event{{"detail", text->toStdString()}};
  change(QStringLiteral("Chronologie"), [case_id, event](link::RemoteControlClient& client) {
    return client.add_animal_case_event(case_id, event);
  });
}

}  // namespace kd::studio::views::campaigns
