/*
 * Builds the document centre's page, turns clicks into calls of its service and shows what the
 * service's signals bring back. A load runs from refresh() to show_documents(), which rebuilds the
 * folder box and the table and selects a row; the selection then fills the detail pane and sets
 * the action buttons. A change takes its record from changeable(), goes to the service and calls
 * sent(); the saved or deleted signal then starts the next load. The service's changing() and
 * awaiting_reload_ together lock a record from the sending of a change until the new list is
 * shown.
 */
#include "studio/views/documents/documents_dashboard.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/remote/roles.hpp"
#include "core/session/session_manager.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/common/flow_layout.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/documents/document_drop_zone.hpp"
#include "studio/views/documents/document_metadata_dialog.hpp"
#include "studio/views/documents/document_service.hpp"

namespace kd::studio::views::documents {

namespace {

using common::id_text;
using common::json_member;
using common::list_member;
using common::qtext;
using common::text_or;
using kit::Json;

const QString kTitle = QStringLiteral("Dokumentencenter");

QString id_of(const Json& record) { return qtext(id_text(json_member(record, "id"))); }

// The labels of a list of role keys, joined by ", "; a key without a label shows as it is.
QString role_labels(const Json& roles) {
  const auto& labels = core::remote::ROLE_LABELS();
  QStringList parts;
  // A value that is not a list gives an empty text, so the detail lines and the table cell stay
  // blank after their label.
  if (!roles.is_array()) return {};
  for (const Json& role : roles) {
    const std::string key = common::cell_text(role).toStdString();
    const auto found = labels.find(key);
    parts << qtext(found == labels.end() ? key : found->second);
  }
  return parts.join(QStringLiteral(", "));
}

const Json& latest(const Json& record) { return json_member(record, "latest_version"); }

// Falls back in two steps: the record's own title, then the file name of its latest version, then
// the word "Dokument".
QString shown_title(const Json& record) {
  return text_or(record, "title", text_or(latest(record), "filename", QStringLiteral("Dokument")));
}

// A record without a version number counts as its first version and shows "v1".
QString version_cell(const Json& record) {
  const Json& version = json_member(latest(record), "version");
  return QStringLiteral("v") +
         (version.is_null() ? QStringLiteral("1") : common::cell_text(version));
}

// The review status, "approved" when the record has none.
std::string review_status(const Json& record) {
  // Because a missing status reads as "approved", such a record offers neither the submit button
  // (draft or rejected) nor the two review buttons (review).
  const std::string status = text_or(json_member(record, "review"), "status").toStdString();
  return status.empty() ? "approved" : status;
}

// The session's role keys: each role's key, else its name, in lower case.
std::vector<std::string> session_roles() {
  std::vector<std::string> keys;
  for (const core::RoleObject& role : core::SessionManager::current_roles()) {
    const QString key = text_or(role, "key", text_or(role, "name"));
    // holds() compares exactly, so a key such as "Admin" has to become "admin" here before
    // may_edit() and may_review() look for it.
    keys.push_back(key.toLower().toStdString());
  }
  return keys;
}

bool holds(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Whether any text of the list equals `value` (ids compared as text).
bool lists(const Json& list, const std::string& value) {
  // Anything but an array contains nothing, so a record without edit_roles can be edited by admins
  // only, and one without favorite_for is nobody's favourite.
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&value](const Json& entry) { return id_text(entry) == value; });
}

// An admin passes without a look at the record; anyone else needs at least one of their role keys
// in its edit_roles.
bool may_edit(const Json& record, const std::vector<std::string>& keys) {
  if (holds(keys, "admin")) return true;
  const Json& editors = json_member(record, "edit_roles");
  return std::any_of(keys.begin(), keys.end(),
                     [&editors](const std::string& key) { return lists(editors, key); });
}

// Looks at the roles alone; whether the record is waiting for a review is decided in
// enable_actions().
bool may_review(const std::vector<std::string>& keys) {
  return holds(keys, "admin") || holds(keys, "board") || holds(keys, "secretary");
}

// The session member's id as text; empty without a member.
std::string member_id() {
  const std::optional<core::SessionMember> member = core::SessionManager::current_member();
  return member ? id_text(json_member(*member, "id")) : std::string();
}

// The entries of a template list that are objects, and their labels "name · category".
struct Choices {
  // The two lists run in step: the label at a position belongs to the template at the same
  // position, and pick_template() relies on that.
  std::vector<Json> templates;
  QStringList labels;
};

Choices template_choices(const Json& answer) {
  Choices choices;
  for (const Json& entry : list_member(answer, "templates")) {
    // Skipped before either list grows, so positions stay equal: of an object, a number and an
    // object, the two objects get positions 0 and 1 in both lists.
    if (!entry.is_object()) continue;
    choices.templates.push_back(entry);
    choices.labels << text_or(entry, "name") + QStringLiteral(" · ") + text_or(entry, "category");
  }
  return choices;
}

// The template the user picks by index (the seam answers with the chosen entry's position, so two
// templates with one label are told apart), or nothing.
struct TemplatePrompt {
  QString title;
  QString label;
  QString none_title;
  QString none;
};

std::optional<Json> pick_template(QWidget* parent, const Json& answer,
                                  const TemplatePrompt& prompt) {
  // Not const, so that the chosen template can be moved out of it at the end.
  Choices choices = template_choices(answer);
  // An empty choice is told to the user instead of opening a list with nothing in it.
  if (choices.templates.empty()) {
    dialogs::MessageBoxes::information(parent, prompt.none_title, prompt.none);
    return std::nullopt;
  }
  const std::optional<int> chosen =
      dialogs::Prompts::get_item(parent, prompt.title, prompt.label, choices.labels, 0);
  // No answer means the choice was cancelled; a position outside the list is treated the same way,
  // so the index below is always valid.
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(choices.templates.size())) {
    return std::nullopt;
  }
  return std::move(choices.templates[static_cast<std::size_t>(*chosen)]);
}

QPushButton* button(const QString& text, QWidget* parent) {
  auto* created = new QPushButton(text, parent);
  // In a dialog Qt makes push buttons auto-default, and the Enter key would then press one of
  // them.
  created->setAutoDefault(false);
  return created;
}

}  // namespace

// Built once on the first call and shared by the two file choosers, the one for a new version and
// the one for uploads.
const QString& DocumentsDashboard::DOCUMENT_FILTER() {
  static const QString filter = QStringLiteral(
      "Dokumente (*.pdf *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.odt *.ods *.txt *.md *.rtf *.csv "
      "*.png *.jpg *.jpeg *.webp)");
  return filter;
}

DocumentsDashboard::DocumentsDashboard(QWidget* parent)
    : StudioPage(parent), service_(std::make_unique<DocumentStudioService>()) {
  // Must come before the connections, since status_ is a receiver below and exists only once the
  // page is built.
  build();
  DocumentStudioService* service = service_.get();
  connect(service, &DocumentStudioService::documentsLoaded, this,
          &DocumentsDashboard::show_documents);
  connect(service, &DocumentStudioService::templatesLoaded, this,
          &DocumentsDashboard::choose_template);
  connect(service, &DocumentStudioService::pdfTemplatesLoaded, this,
          &DocumentsDashboard::choose_pdf_template);
  const auto reload = [this] {
    // Set before the load starts: the change has been answered, but the table still holds the old
    // record. Until show_documents() clears the flag, may_change() refuses each record, so no
    // action works from outdated data.
    awaiting_reload_ = true;
    refresh();
  };
  connect(service, &DocumentStudioService::documentSaved, this, reload);
  connect(service, &DocumentStudioService::documentDeleted, this, reload);
  connect(service, &DocumentStudioService::documentDownloaded, this,
          &DocumentsDashboard::open_downloaded);
  // The started text stands in the status line until show_documents() writes the number of
  // documents over it.
  connect(service, &DocumentStudioService::operationStarted, status_, &QLabel::setText);
  connect(service, &DocumentStudioService::operationSucceeded, this,
          [](const QString& text) { services::NotificationService::success(text); });
  connect(service, &DocumentStudioService::operationFailed, this, &DocumentsDashboard::failed);
}

// Defined here, where the service's type is complete, because the unique_ptr needs that to delete
// it.
DocumentsDashboard::~DocumentsDashboard() = default;

void DocumentsDashboard::build() {
  setObjectName(QStringLiteral("documentsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(14);

  title_ = common::plain_label(QStringLiteral("📁 KavoDrell Dokumentencenter"), this);
  restyle();
  layout->addWidget(title_);
  status_ = common::plain_label(
      QStringLiteral("Rollenbasierte Dokumente · Versionen · Suche · Vorschau"), this);
  layout->addWidget(status_);

  // Two rows: the filters, then the buttons (one row is too narrow for both beside the sidebar).
  auto* filters = new QHBoxLayout();
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(
      QStringLiteral("Titel, Kategorie, Dateiname oder Schlagwort suchen …"));
  search_->setClearButtonEnabled(true);
  filters->addWidget(search_, 1);
  folder_box_ = new QComboBox(this);
  // Added without data, unlike the folder entries: its currentData() is invalid, which refresh()
  // takes as no folder filter.
  folder_box_->addItem(QStringLiteral("Alle Ordner"));
  folder_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filters->addWidget(folder_box_);
  favorites_ = new QCheckBox(QStringLiteral("⭐ Nur Favoriten"), this);
  archived_ = new QCheckBox(QStringLiteral("Archiv anzeigen"), this);
  for (QCheckBox* check : {favorites_, archived_}) {
    check->setObjectName(QStringLiteral("PropertyCheckbox"));
    filters->addWidget(check);
  }
  layout->addLayout(filters);
  auto* tools = new QHBoxLayout();
  // The loop leaves sync_ pointing at the button made last, so the synchronise entry must stay at
  // the end. refresh() disables that button, and show_documents() and failed() enable it again.
  const std::vector<std::pair<QString, void (DocumentsDashboard::*)()>> tool_buttons = {
      {QStringLiteral("📁 Neuer Ordner"), &DocumentsDashboard::create_folder},
      {QStringLiteral("📄 Aus Vorlage"), &DocumentsDashboard::create_from_template},
      {QStringLiteral("📕 Vereins-PDF"), &DocumentsDashboard::create_pdf},
      {QStringLiteral("⬆ Dokument hochladen"), &DocumentsDashboard::upload_documents},
      {QStringLiteral("🔄 Synchronisieren"), &DocumentsDashboard::refresh}};
  for (const auto& [text, action] : tool_buttons) {
    QPushButton* created = button(text, this);
    connect(created, &QPushButton::clicked, this, action);
    tools->addWidget(created);
    sync_ = created;  // the last one
  }
  tools->addStretch();
  layout->addLayout(tools);

  drop_zone_ = new DocumentDropZone(this);
  connect(drop_zone_, &DocumentDropZone::filesDropped, this, &DocumentsDashboard::upload_files);
  layout->addWidget(drop_zone_);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  table_ = new common::RecordTable(
      {{QStringLiteral("Titel"), shown_title},
       {QStringLiteral("Kategorie"),
        [](const Json& record) {
          return text_or(record, "category", QStringLiteral("Allgemein"));
        }},
       {QStringLiteral("Version"), version_cell},
       {QStringLiteral("Aktualisiert"),
        [](const Json& record) {
          return common::date_time_text(json_member(record, "updated_at"));
        }},
       {QStringLiteral("Sichtbar"),
        [](const Json& record) { return role_labels(json_member(record, "read_roles")); }}},
      splitter_);
  // The detail pane and the actions work on one record, the one current() returns.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &DocumentsDashboard::show_selected);
  splitter_->addWidget(table_);

  // The detail pane scrolls where the window is too low for its lines and buttons (the smallest
  // window, beside a table that shows all its columns).
  auto* detail_scroll = new QScrollArea(splitter_);
  detail_scroll->setFrameShape(QFrame::NoFrame);
  // Lets the pane follow the width of the scroll area, so that the labels wrap and the buttons
  // flow into rows instead of running out of sight.
  detail_scroll->setWidgetResizable(true);
  detail_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* detail = new QWidget(detail_scroll);
  auto* detail_layout = new QVBoxLayout(detail);
  detail_layout->setContentsMargins(12, 0, 0, 0);
  detail_layout->setSpacing(10);
  detail_title_ = common::plain_label(QStringLiteral("Kein Dokument ausgewählt"), detail);
  detail_title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
  detail_title_->setWordWrap(true);
  detail_text_ = common::plain_label(QString(), detail);
  version_text_ = common::plain_label(QString(), detail);
  for (QLabel* label : {detail_text_, version_text_}) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  detail_layout->addWidget(detail_title_);
  detail_layout->addWidget(detail_text_);
  detail_layout->addWidget(version_text_);

  // The order is a contract with enable_actions(): the button at a position here is switched by
  // the value at the same position there. Adding or moving an entry means changing both, and the
  // array sizes with them. The doubled "&&" shows as one "&", which Qt would otherwise read as the
  // mark of a shortcut key.
  const std::array<std::pair<QString, std::function<void()>>, 9> action_buttons = {{
      {QStringLiteral("👁 Vorschau öffnen"), [this] { open_preview(); }},
      {QStringLiteral("➕ Neue Version"), [this] { add_version(); }},
      {QStringLiteral("✏ Details && Rechte"), [this] { edit_details(); }},
      {QStringLiteral("☆ Favorit"), [this] { toggle_favorite(); }},
      {QStringLiteral("🗄 Archivieren"), [this] { toggle_archive(); }},
      {QStringLiteral("📨 Zur Freigabe"), [this] { submit_review(); }},
      {QStringLiteral("✅ Freigeben"), [this] { review(true); }},
      {QStringLiteral("↩ Überarbeiten"), [this] { review(false); }},
      {QStringLiteral("🗑 Löschen"), [this] { delete_document(); }},
  }};
  // In their order, going on in further rows as the pane's width allows: one row of nine would
  // not fit beside the table, and a fixed grid would keep the pane too wide for the table.
  auto* row = new common::FlowLayout();
  row->setSpacing(8);
  for (std::size_t index = 0; index < action_buttons.size(); ++index) {
    QPushButton* created = button(action_buttons[index].first, detail);
    // Off until a record is selected; from then on enable_actions() decides.
    created->setEnabled(false);
    connect(created, &QPushButton::clicked, this, action_buttons[index].second);
    row->addWidget(created);
    actions_[index] = created;
  }
  detail_layout->addLayout(row);
  detail_layout->addStretch();
  detail_scroll->setWidget(detail);
  splitter_->addWidget(detail_scroll);
  splitter_->setSizes({900, 520});
  layout->addWidget(splitter_, 1);

  search_timer_ = new QTimer(this);
  // Starting a running timer begins its interval anew, so a run of quick keystrokes leads to a
  // single load after the last of them.
  search_timer_->setSingleShot(true);
  search_timer_->setInterval(SEARCH_DELAY_MS);
  connect(search_timer_, &QTimer::timeout, this, &DocumentsDashboard::refresh);
  // The empty qOverload picks start() without arguments, so the interval set above applies.
  connect(search_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
  connect(favorites_, &QCheckBox::toggled, this, &DocumentsDashboard::refresh);
  connect(archived_, &QCheckBox::toggled, this, &DocumentsDashboard::refresh);
  // Connected after the first entry was added: adding it to the empty box already changes the
  // current index and would have started a load while the page was being built.
  connect(folder_box_, &QComboBox::currentIndexChanged, this, &DocumentsDashboard::refresh);
}

void DocumentsDashboard::restyle() {
  const QString sheet =
      QStringLiteral("font-size: 26px; font-weight: 800; color: %1;")
          .arg(light_theme() ? QStringLiteral("#127ea6") : QStringLiteral("#4FC3F7"));
  // Setting a style sheet makes Qt style the label again, so it is done only when the theme's
  // colour really changed.
  if (title_->styleSheet() != sheet) title_->setStyleSheet(sheet);
}

void DocumentsDashboard::changeEvent(QEvent* event) {
  StudioPage::changeEvent(event);
  // The test of title_ covers a style change that arrives before build() has made the label.
  if (event->type() == QEvent::StyleChange && title_) restyle();
}

void DocumentsDashboard::apply_filter(const main_window::NavigationContext& context) {
  // Kept until the next list arrives, where show_documents() selects this document once and
  // forgets it. A context without a document_id empties it, so an earlier navigation's wish does
  // not linger.
  pending_id_ = qtext(id_text(json_member(json_member(context, "filters"), "document_id")));
  // A changed text starts the search timer through textChanged; the refresh() that follows stops
  // it, so this order gives exactly one load.
  search_->setText(text_or(context, "query"));
  refresh();
}

void DocumentsDashboard::refresh() {
  // This load asks with the search text as it stands: a pause of typing still counting down
  // (a navigation sets the text too) would only load again, and undo the navigation's selection.
  search_timer_->stop();
  sync_->setEnabled(false);
  // An invalid value stands for all folders and sends no folder at all, while a folder entry is
  // sent with its id, even if that id is empty.
  const QVariant folder = folder_box_->currentData();
  service_->load(
      search_->text().trimmed().toStdString(),
      folder.isValid() ? std::optional<std::string>(folder.toString().toStdString()) : std::nullopt,
      favorites_->isChecked(), archived_->isChecked());
}

void DocumentsDashboard::shutdown() {
  // Stopped first, so that a search pause still counting down asks for no load after the service
  // has closed.
  search_timer_->stop();
  service_->shutdown();
}

// A record without a status shows "Freigegeben", as review_status() counts it as approved; a
// status not listed here shows "Unbekannt".
QString DocumentsDashboard::review_label(const Json& record) {
  const std::string status = review_status(record);
  if (status == "draft") return QStringLiteral("Entwurf");
  if (status == "review") return QStringLiteral("Prüfung offen");
  if (status == "approved") return QStringLiteral("Freigegeben");
  if (status == "rejected") return QStringLiteral("Überarbeitung erforderlich");
  return QStringLiteral("Unbekannt");
}

void DocumentsDashboard::show_documents(const Json& answer) {
  sync_->setEnabled(true);
  // Cleared before a row is selected, because show_selected() sets the buttons through
  // may_change(), which would otherwise still refuse the fresh record.
  awaiting_reload_ = false;
  rebuild_folders(list_member(answer, "folders"));
  // Only records the actions can name.
  std::vector<Json> documents;
  for (const Json& document : list_member(answer, "documents")) {
    if (document.is_object() && !id_of(document).isEmpty()) documents.push_back(document);
  }
  table_->set_records(std::move(documents));
  const int count = table_->record_count();
  status_->setText(QString::number(count) + QStringLiteral(" Dokumente sichtbar"));
  // With no row to select, the pane is emptied by hand; otherwise it would go on showing the last
  // document.
  if (count == 0) {
    enable_actions(std::nullopt);
    detail_title_->setText(QStringLiteral("Keine Dokumente gefunden"));
    detail_text_->clear();
    version_text_->clear();
    return;
  }
  // The first row is selected unless a navigation asked for a document that is in the list. Its
  // position in records() is used as the table row, so the two must keep the same order.
  int row = 0;
  if (!pending_id_.isEmpty()) {
    const auto& records = table_->records();
    const auto found = std::find_if(records.begin(), records.end(), [this](const Json& record) {
      return id_of(record) == pending_id_;
    });
    if (found != records.end()) row = static_cast<int>(found - records.begin());
    // Forgotten even when the document was not found, so that a later load does not jump to it
    // unexpectedly.
    pending_id_.clear();
  }
  table_->selectRow(row);
  // Called directly as well, because selecting a row that is already selected sends no signal, and
  // the pane would keep the old record's text.
  show_selected();
}

// Keeps the folders twice: in the box for filtering, and in folders_ for the metadata dialogs of
// editing and uploading.
void DocumentsDashboard::rebuild_folders(const Json& folders) {
  folders_ = Json::array();
  // Rebuilt without a reload of its own.
  const QSignalBlocker blocker(folder_box_);
  // Read before clear(), which would lose the choice.
  const QVariant chosen = folder_box_->currentData();
  folder_box_->clear();
  folder_box_->addItem(QStringLiteral("Alle Ordner"));
  for (const Json& folder : folders) {
    if (!folder.is_object()) continue;
    folders_.push_back(folder);
    const QString id = qtext(id_text(json_member(folder, "id")));
    folder_box_->addItem(text_or(folder, "name", QStringLiteral("Ordner")), id);
    // The test for index 0 lets the first match win if an id comes twice. With folders a and b and
    // b chosen, b is the third entry, so count() - 1 selects index 2. A folder that is gone leaves
    // the box on "Alle Ordner".
    if (chosen.isValid() && chosen.toString() == id && folder_box_->currentIndex() == 0) {
      folder_box_->setCurrentIndex(folder_box_->count() - 1);
    }
  }
}

std::optional<Json> DocumentsDashboard::current() const { return table_->selected_record(); }

// The flag locks all records while a reload is due; the service's count locks only the document
// whose change is still unanswered.
bool DocumentsDashboard::may_change(const Json& record) const {
  return !awaiting_reload_ && !service_->changing(id_text(json_member(record, "id")));
}

// The change actions take their record here and keep this copy while a dialog is open, so they act
// on the document that was selected at the click, even if the table changes meanwhile.
std::optional<Json> DocumentsDashboard::changeable() const {
  std::optional<Json> record = current();
  if (record && !may_change(*record)) return std::nullopt;
  return record;
}

// Called right after the service took a change: it now counts the document as changing, so setting
// the buttons again leaves only the preview enabled.
void DocumentsDashboard::sent() { enable_actions(current()); }

void DocumentsDashboard::show_selected() {
  const std::optional<Json> record = current();
  enable_actions(record);
  // Without a selection only the buttons go off; the texts stay as they were.
  if (!record) return;
  detail_title_->setText(text_or(*record, "title", QStringLiteral("Dokument")));
  QStringList tags;
  for (const Json& tag : list_member(*record, "tags")) {
    // Tags that are not strings are left out.
    if (tag.is_string()) tags << qtext(tag.get_ref<const std::string&>());
  }
  const QStringList lines = {
      QStringLiteral("Datei: ") + text_or(latest(*record), "filename", QStringLiteral("-")),
      QStringLiteral("Kategorie: ") + text_or(*record, "category", QStringLiteral("Allgemein")),
      QStringLiteral("Schlagwörter: ") +
          (tags.isEmpty() ? QStringLiteral("-") : tags.join(QStringLiteral(", "))),
      QStringLiteral("Leserollen: ") + role_labels(json_member(*record, "read_roles")),
      QStringLiteral("Bearbeiterrollen: ") + role_labels(json_member(*record, "edit_roles")),
      QStringLiteral("Zuletzt geändert von: ") +
          text_or(*record, "updated_by", QStringLiteral("-")),
      QStringLiteral("Freigabe: ") + review_label(*record)};
  detail_text_->setText(lines.join(QLatin1Char('\n')));
  QStringList versions = {QStringLiteral("Versionen:")};
  const Json& entries = list_member(*record, "versions");
  // Walked backwards, so the version listed last stands at the top.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    versions << QStringLiteral("• v") + common::cell_text(json_member(*entry, "version")) +
                    QStringLiteral(" · ") + common::cell_text(json_member(*entry, "filename")) +
                    QStringLiteral(" · ") + common::cell_text(json_member(*entry, "created_by")) +
                    QStringLiteral(" · ") +
                    common::date_time_text(json_member(*entry, "created_at"));
  }
  version_text_->setText(versions.join(QLatin1Char('\n')));
}

void DocumentsDashboard::enable_actions(const std::optional<Json>& record) {
  // Without a record all nine stay false.
  std::array<bool, 9> on{};
  if (record) {
    const std::vector<std::string> keys = session_roles();
    bool edit = may_edit(*record, keys);
    const bool reviewer = may_review(keys);
    const std::string status = review_status(*record);
    // While it changes, only its preview.
    const bool now = may_change(*record);
    // From here on "edit" also means that the record is not locked, which covers each edit button
    // at once.
    edit = edit && now;
    // In the order of the buttons in build(). For an unlocked draft, an editor without a reviewer
    // role gets all but the two review buttons; for a locked record only the first value is true.
    // The favourite needs no edit right, since it belongs to the member and not to the document.
    on = {true,
          edit,
          edit,
          now,
          edit,
          edit && (status == "draft" || status == "rejected"),
          now && reviewer && status == "review",
          now && reviewer && status == "review",
          edit};
  }
  for (std::size_t index = 0; index < actions_.size(); ++index)
    actions_[index]->setEnabled(on[index]);
}

void DocumentsDashboard::open_preview() {
  // Uses current() and not changeable(), because looking at a document is allowed while it
  // changes. The file is opened later, in open_downloaded(), once the download has reported.
  if (const std::optional<Json> record = current()) service_->download(*record);
}

void DocumentsDashboard::add_version() {
  const std::optional<Json> record = changeable();
  if (!record) return;
  const QString file = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Neue Dokumentversion auswählen"), DOCUMENT_FILTER());
  // Empty when the chooser was cancelled.
  if (file.isEmpty()) return;
  service_->add_version(id_text(json_member(*record, "id")),
                        std::filesystem::path(file.toStdString()));
  sent();
}

void DocumentsDashboard::edit_details() {
  const std::optional<Json> record = changeable();
  if (!record) return;
  // The form goes with the page when the page goes while it is open, and answers nothing then.
  const std::optional<Json> metadata =
      common::ask_form<DocumentMetadataDialog>(*record, this, folders_);
  if (!metadata) return;
  service_->update(id_text(json_member(*record, "id")), *metadata);
  sent();
}

void DocumentsDashboard::toggle_favorite() {
  const std::optional<Json> record = changeable();
  if (!record) return;
  const std::string member = member_id();
  // The opposite of this state is sent, so one button both sets and removes the mark. Without a
  // member id the document counts as not marked.
  const bool favorite = !member.empty() && lists(json_member(*record, "favorite_for"), member);
  service_->favorite(id_text(json_member(*record, "id")), !favorite);
  sent();
}

void DocumentsDashboard::toggle_archive() {
  const std::optional<Json> record = changeable();
  if (!record) return;
  // Only a true value counts as archived; a missing or different one sends true, and an archived
  // document sends false and so comes back.
  const Json& archived = json_member(*record, "archived");
  service_->update(id_text(json_member(*record, "id")),
                   Json{{"archived", !(archived.is_boolean() && archived.get<bool>())}});
  sent();
}

void DocumentsDashboard::submit_review() {
  if (const std::optional<Json> record = changeable()) {
    service_->submit_review(id_text(json_member(*record, "id")));
    sent();
  }
}

void DocumentsDashboard::review(bool approved) {
  const std::optional<Json> record = changeable();
  if (!record) return;
  const std::optional<QString> note = dialogs::Prompts::get_text(
      this, QStringLiteral("Dokumentenfreigabe"), QStringLiteral("Prüfnotiz (optional):"));
  // Only cancelling stops the review; an empty note is a valid answer and is sent as it is.
  if (!note) return;
  service_->review(id_text(json_member(*record, "id")), approved, note->toStdString());
  sent();
}

void DocumentsDashboard::delete_document() {
  const std::optional<Json> record = changeable();
  if (!record) return;
  const QString question = QStringLiteral("Soll „") +
                           text_or(*record, "title", QStringLiteral("Dokument")) +
                           QStringLiteral(
                               "“ mit allen Versionen in den wiederherstellbaren "
                               "Server-Papierkorb verschoben werden?");
  if (dialogs::Prompts::question(this, QStringLiteral("Dokument löschen"), question)) {
    service_->delete_document(id_text(json_member(*record, "id")));
    sent();
  }
}

void DocumentsDashboard::create_folder() {
  const std::optional<QString> name = dialogs::Prompts::get_text(
      this, QStringLiteral("Dokumentenordner"), QStringLiteral("Name des neuen Ordners:"));
  // A name of blanks only is treated like a cancelled prompt. The folder is created without a
  // parent, as no parent id is passed.
  if (!name || name->trimmed().isEmpty()) return;
  service_->create_folder(name->trimmed().toStdString());
}

// Only the first half of the action: the list is fetched here, and its answer goes on in
// choose_template(). The PDF button works the same way with choose_pdf_template().
void DocumentsDashboard::create_from_template() { service_->load_templates(); }

void DocumentsDashboard::create_pdf() { service_->load_pdf_templates(); }

void DocumentsDashboard::choose_template(const Json& answer) {
  const QString title = QStringLiteral("Dokumentvorlage");
  const std::optional<Json> chosen = pick_template(
      this, answer,
      {title, QStringLiteral("Vorlage auswählen:"), QStringLiteral("Dokumentvorlagen"),
       QStringLiteral("Es stehen keine Dokumentvorlagen zur Verfügung.")});
  if (!chosen) return;
  // The template's own name is offered as the title, so the user may simply accept it.
  const std::optional<QString> name = dialogs::Prompts::get_text(
      this, title, QStringLiteral("Dokumenttitel:"), text_or(*chosen, "name"));
  if (!name || name->trimmed().isEmpty()) return;
  service_->create_from_template(id_text(json_member(*chosen, "id")),
                                 Json{{"title", name->trimmed().toStdString()}});
}

void DocumentsDashboard::choose_pdf_template(const Json& answer) {
  const QString title = QStringLiteral("Vereins-PDF");
  const std::optional<Json> chosen =
      pick_template(this, answer,
                    {title, QStringLiteral("PDF-Vorlage auswählen:"), title,
                     QStringLiteral("Es stehen keine PDF-Vorlagen zur Verfügung.")});
  if (!chosen) return;
  // An object from the start, so a template without required fields sends an empty object and not
  // null. Fields "name" and "datum" give one prompt each, in that order, and a values object with
  // these two keys; an empty answer is sent as an empty text.
  Json values = Json::object();
  for (const Json& field : list_member(*chosen, "required_fields")) {
    const std::string name =
        field.is_string() ? field.get<std::string>() : common::cell_text(field).toStdString();
    const std::optional<QString> value =
        dialogs::Prompts::get_multiline_text(this, title, qtext(name) + QStringLiteral(":"));
    // One cancelled field ends the whole action.
    if (!value) return;
    values[name] = value->trimmed().toStdString();
  }
  service_->create_from_pdf_template(id_text(json_member(*chosen, "id")),
                                     Json{{"values", std::move(values)}});
}

void DocumentsDashboard::upload_documents() {
  const QStringList files = dialogs::FileDialogs::get_open_file_names(
      this, QStringLiteral("Dokumente auswählen"), DOCUMENT_FILTER());
  // Nothing chosen, or the page went while its chooser was open.
  if (files.isEmpty()) return;
  upload_files(files);
}

void DocumentsDashboard::upload_files(const QStringList& paths) {
  // Becomes null when the page is destroyed, which can happen while a dialog below is open; after
  // that no member may be touched.
  const QPointer<DocumentsDashboard> alive(this);
  for (const QString& path : paths) {
    const QFileInfo file(path);
    // Folders and files gone meanwhile are passed over.
    if (!file.isFile()) continue;
    const QString name = file.fileName();
    // The suggested title is the name without its last suffix: "bericht.v2.pdf" has its last dot
    // at 10 and gives "bericht.v2". A name without a dot (-1) or with only a leading one (0), such
    // as ".notiz", stays whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    dialogs::OwnedDialog<DocumentMetadataDialog> dialog(
        Json{{"title", (dot > 0 ? name.left(dot) : name).toStdString()}}, this, folders_);
    const std::optional<Json> metadata = dialog->ask();
    // Closed inside a file's dialog: the files after it are not asked for.
    if (!alive) return;
    // A cancelled dialog leaves out this file alone, and the loop goes on with the next one.
    if (metadata) service_->upload(std::filesystem::path(path.toStdString()), *metadata);
  }
}

void DocumentsDashboard::open_downloaded(const Json& result) {
  const QString path = text_or(result, "path");
  // The file is checked again at the moment of opening, since it may have gone since the download;
  // then nothing is opened.
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    // fromLocalFile() keeps characters such as "#" in a file name as part of the path, where a
    // plain URL text would end the path there.
    dialogs::SystemBrowser::open_url(QUrl::fromLocalFile(path));
  }
}

void DocumentsDashboard::failed(const QString& error) {
  // Failures of all operations end here, a failed load among them, and its show_documents() will
  // not come to enable the button again.
  sync_->setEnabled(true);
  // A failed change starts no reload, so the buttons that sent() switched off are worked out anew
  // here.
  enable_actions(current());
  services::NotificationService::error(error);
  dialogs::MessageBoxes::warning(this, kTitle, error);
}

}  // namespace kd::studio::views::documents
