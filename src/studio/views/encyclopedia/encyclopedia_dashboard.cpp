#include "studio/views/encyclopedia/encyclopedia_dashboard.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/encyclopedia/animal_data.hpp"
#include "records/encyclopedia/animal_loader.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/encyclopedia/animal_editor.hpp"
#include "studio/views/encyclopedia/encyclopedia_service.hpp"
#include "studio/views/encyclopedia/new_species_dialog.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"

namespace kd::studio::views::encyclopedia {

using dialogs::MessageBoxes;
using kit::Json;
using services::NotificationService;

namespace {

const QString kTitle = QStringLiteral("Tier-Enzyklopädie");
const QString kNewSpecies = QStringLiteral("Neue Tierart");
constexpr int kIdRole = Qt::UserRole;
// The folded row text the search matches against, made once per row.
constexpr int kSearchRole = Qt::UserRole + 1;

constexpr auto member = common::json_member;

// A member as text: texts as they are, numbers as written, null and absent empty.
QString text_at(const Json& object, const char* key) {
  return common::cell_text(member(object, key));
}

QString or_default(const QString& text, const QString& fallback) {
  return text.isEmpty() ? fallback : text;
}

std::string folded(const QString& text) { return kit::casefold(text.toStdString()); }

// The names the list shows and sorts by.
QString german_name(const Json& record) {
  return text_at(member(member(record, "animal"), "names"), "german");
}

QString row_title(const Json& record) {
  const Json& names = member(member(record, "animal"), "names");
  QString title = text_at(names, "german");
  if (title.isEmpty()) title = text_at(names, "common");
  if (title.isEmpty()) title = text_at(record, "id");
  return title;
}

QString row_text(const Json& record) {
  return row_title(record) + QStringLiteral("  ·  ") +
         or_default(text_at(record, "workflow_status"), QStringLiteral("draft")) +
         QStringLiteral(" · r") + QString::number(record_revision(record));
}

// The entries of a list of texts (empty when it is none).
QStringList texts_of(const Json& list) {
  QStringList texts;
  if (!list.is_array()) return texts;
  for (const Json& entry : list) texts.append(common::cell_text(entry));
  return texts;
}

// The parts of a save payload (or a record) that hold the species' content.
Json content_of(const Json& payload) {
  Json content = Json::object();
  for (const char* key : {"animal", "title_image", "gallery"}) content[key] = member(payload, key);
  return content;
}

// A save of the content for the species at that revision.
Json save_of(const std::string& id, std::int64_t revision, const Json& content) {
  Json payload = Json::object();
  payload["id"] = id;
  payload["base_revision"] = revision;
  for (const auto& [key, value] : content.items()) payload[key] = value;
  return payload;
}

// The record with the content put in.
Json record_with(Json record, const Json& content) {
  for (const auto& [key, value] : content.items()) record[key] = value;
  return record;
}

QString bullets(const QStringList& lines) {
  QStringList out;
  for (const QString& line : lines) out.append(QStringLiteral("• ") + line);
  return out.join(QLatin1Char('\n'));
}

}  // namespace

EncyclopediaDashboard::EncyclopediaDashboard(QWidget* parent) : StudioPage(parent) {
  service_ = std::make_unique<EncyclopediaStudioService>();
  media_timer_ = new QTimer(this);
  media_timer_->setSingleShot(true);
  media_timer_->setInterval(MEDIA_SAVE_DELAY_MS);
  connect(media_timer_, &QTimer::timeout, this, &EncyclopediaDashboard::on_media_save_due);
  build();
  connect_service();
  apply_permissions();
}

EncyclopediaDashboard::~EncyclopediaDashboard() = default;

void EncyclopediaDashboard::build() {
  auto* row = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  auto* title = new QLabel(QStringLiteral("📖 Gemeinsame Tier-Enzyklopädie"), this);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  // The theme gives the colour, so the title stays readable on a light theme.
  title->setObjectName(QStringLiteral("PageTitleBlue"));
  title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
  connection_ = common::plain_label(QStringLiteral("Noch nicht mit dem VPS synchronisiert"), this);
  connection_->setAlignment(Qt::AlignCenter);
  connection_->setWordWrap(true);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Tierart suchen ..."));
  list_ = new QListWidget(this);
  left->addWidget(title);
  left->addWidget(connection_);
  left->addWidget(search_);
  left->addWidget(list_, 1);

  const auto button = [this](const char* text) {
    return new QPushButton(QString::fromUtf8(text), this);
  };
  new_ = button("➕ Neue Tierart");
  history_ = button("🕘 Verlauf");
  compare_ = button("⇄ Vergleichen");
  restore_ = button("↶ Wiederherstellen");
  delete_ = button("🗑 Tier löschen");
  migration_ = button("📋 Migration");
  sync_ = button("🔄 Synchronisieren");
  // Seven buttons in reading order, two a row: the list stays narrow enough for the editor.
  auto* buttons = new QGridLayout();
  int at = 0;
  for (QPushButton* b : {new_, history_, compare_, restore_, delete_, migration_, sync_}) {
    buttons->addWidget(b, at / 2, at % 2);
    ++at;
  }
  left->addLayout(buttons);

  editor_ = new AnimalEditor(this);
  row->addLayout(left, 1);
  row->addWidget(editor_, 2);

  connect(list_, &QListWidget::currentRowChanged, this, &EncyclopediaDashboard::show_current);
  connect(search_, &QLineEdit::textChanged, this, [this] { apply_search(); });
  connect(new_, &QPushButton::clicked, this, &EncyclopediaDashboard::create_species);
  connect(history_, &QPushButton::clicked, this, [this] { show_history(HistoryMode::History); });
  connect(compare_, &QPushButton::clicked, this, [this] { show_history(HistoryMode::Compare); });
  connect(restore_, &QPushButton::clicked, this, [this] { show_history(HistoryMode::Restore); });
  connect(delete_, &QPushButton::clicked, this, &EncyclopediaDashboard::delete_species);
  connect(migration_, &QPushButton::clicked, this, [this] { service_->load_migration_report(); });
  connect(sync_, &QPushButton::clicked, this, &EncyclopediaDashboard::refresh);
}

void EncyclopediaDashboard::connect_service() {
  EncyclopediaStudioService* service = service_.get();
  connect(editor_, &AnimalEditor::saveRequested, this, &EncyclopediaDashboard::send_save);
  connect(editor_, &AnimalEditor::actionRequested, this, &EncyclopediaDashboard::on_action);
  // Images are asked for the species the editor shows; the answers name it.
  connect(editor_, &AnimalEditor::mediaUploadRequested, this,
          [this](const QString& path, const Json& metadata, const QString& slot) {
            service_->upload_media(path, metadata, slot, editor_->animal_id());
          });
  connect(editor_, &AnimalEditor::mediaPreviewRequested, this,
          [this](const Json& media, const QString& slot) {
            service_->download_preview(media, slot, editor_->animal_id());
          });

  using S = EncyclopediaStudioService;
  connect(service, &S::workspaceLoaded, this, &EncyclopediaDashboard::on_workspace);
  connect(service, &S::recordSaved, this, &EncyclopediaDashboard::on_record);
  connect(service, &S::recordActioned, this, &EncyclopediaDashboard::on_record);
  connect(service, &S::recordDeleted, this, &EncyclopediaDashboard::on_deleted);
  connect(service, &S::historyLoaded, this, &EncyclopediaDashboard::on_history);
  connect(service, &S::qualityLoaded, this, &EncyclopediaDashboard::on_quality);
  connect(service, &S::reviewCompleted, this, &EncyclopediaDashboard::on_review);
  connect(service, &S::compareLoaded, this, &EncyclopediaDashboard::on_compare);
  connect(service, &S::migrationReportLoaded, this, &EncyclopediaDashboard::on_migration_report);
  connect(service, &S::mediaUploaded, this, &EncyclopediaDashboard::on_uploaded);
  connect(service, &S::previewDownloaded, this, &EncyclopediaDashboard::on_preview);
  connect(service, &S::operationStarted, this,
          [](const QString& text) { NotificationService::warning(text); });
  connect(service, &S::operationSucceeded, this,
          [](const QString& text) { NotificationService::success(text); });
  // Each failure names what it was for: one operation's failure ends only that operation.
  connect(service, &S::requestFailed, this, &EncyclopediaDashboard::on_failure);
  changes_.set_on_change([this] { apply_changing(); });
}

void EncyclopediaDashboard::on_open() { refresh(); }

void EncyclopediaDashboard::apply_filter(const main_window::NavigationContext& context) {
  const QString query = text_at(context, "query");
  if (!query.isEmpty()) search_->setText(query);
  const QString id = text_at(member(context, "filters"), "animal_id");
  if (id.isEmpty()) return;
  for (int row = 0; row < list_->count(); ++row) {
    if (list_->item(row)->data(kIdRole).toString() == id) {
      list_->setCurrentRow(row);
      return;
    }
  }
}

void EncyclopediaDashboard::refresh() {
  sync_->setEnabled(false);
  load_request_ = ++next_request_;
  load_stamp_ = changes_.load_sent();
  service_->load_workspace(load_request_);
}

void EncyclopediaDashboard::shutdown() {
  if (closing_) return;
  closing_ = true;
  // From now on the page shows nothing, not even the due save's started text. The service closes
  // once the saves on their way have gone out: closing it at once would drop a save that waits
  // for a free thread.
  QObject::disconnect(service_.get(), nullptr, this, nullptr);
  leave_editor();
  media_timer_->stop();
  QObject::disconnect(editor_, nullptr, this, nullptr);
  for (const auto& [id, saving] : saving_) closing_saves_.insert(saving.request);
  using S = EncyclopediaStudioService;
  const auto answered = [this](const Json& record, quint64 request) {
    if (closing_saves_.erase(request) == 0) return;
    const std::string id = text_at(record, "id").toStdString();
    auto flight = saving_.extract(id);
    const auto left = left_.find(id);
    if (flight && flight.mapped().request == request && flight.mapped().again &&
        left != left_.end()) {
      send_save(save_of(id, record_revision(record),
                        keep_changes(content_of(record), left->second.base, left->second.content)));
    }
    finish_closing();
  };
  connect(service_.get(), &S::recordSaved, this, answered);
  // Only a save's own failure ends the wait for it.
  connect(service_.get(), &S::requestFailed, this,
          [this](const QString&, const QString&, quint64 request, const QString&) {
            if (closing_saves_.erase(request) != 0) finish_closing();
          });
  finish_closing();
}

void EncyclopediaDashboard::finish_closing() {
  if (closing_saves_.empty()) service_->shutdown();
}

bool EncyclopediaDashboard::_capability_enabled(const Json& capabilities,
                                                std::string_view feature) {
  const Json* candidates = nullptr;
  if (capabilities.is_object()) {
    const auto flag = capabilities.find(std::string(feature));
    if (flag != capabilities.end() && *flag == true) return true;
    const auto all = capabilities.find("all");
    if (all != capabilities.end()) candidates = &*all;
  } else if (capabilities.is_array()) {
    candidates = &capabilities;
  }
  if (!candidates || !candidates->is_array()) return false;
  std::string dotted(feature);
  std::replace(dotted.begin(), dotted.end(), '_', '.');
  for (const Json& candidate : *candidates) {
    const std::string text = common::cell_text(candidate).toStdString();
    if (text == "*" || text == dotted) return true;
  }
  return false;
}

void EncyclopediaDashboard::apply_permissions() {
  const Json& capabilities = member(session_, "capabilities");
  const bool edit = _capability_enabled(capabilities, "encyclopedia_edit");
  const bool publish = _capability_enabled(capabilities, "encyclopedia_publish");
  const bool remove = _capability_enabled(capabilities, "encyclopedia_delete");
  for (QPushButton* button : {new_, history_, compare_}) button->setEnabled(edit && !offline_);
  delete_->setEnabled(remove && !offline_ && list_->currentRow() >= 0);
  migration_->setEnabled(publish && !offline_);
  editor_->set_permissions(edit, publish, offline_);
  apply_changing();

  const QString reason =
      offline_ ? QStringLiteral("Der VPS ist offline; Änderungen sind vorübergehend gesperrt.")
      : !edit  ? QStringLiteral("Deinem Konto fehlt das Recht, die Enzyklopädie zu bearbeiten.")
               : QString();
  new_->setToolTip(reason);
  editor_->media_page()->set_disabled_reason(reason);
}

void EncyclopediaDashboard::apply_changing() {
  const bool edit =
      _capability_enabled(member(session_, "capabilities"), "encyclopedia_edit") && !offline_;
  // A restore goes out with the revision the page holds, the workflow actions with the editor's:
  // not while a change of that species is on its way.
  const QString current = current_id();
  restore_->setEnabled(edit && (current.isEmpty() || !changes_.changing(current)));
  const QString shown = editor_->animal_id();
  editor_->set_changing(!shown.isEmpty() && changes_.changing(shown));
}

QString EncyclopediaDashboard::current_id() const {
  const QListWidgetItem* item = list_->currentItem();
  return item ? item->data(kIdRole).toString() : QString();
}

void EncyclopediaDashboard::load_species(const std::optional<QString>& keep, bool reload) {
  const QString kept = keep ? *keep : current_id();
  // Sorted once by folded German name, then id.
  std::vector<std::tuple<std::string, std::string, const Json*>> order;
  order.reserve(records_.size());
  for (const auto& [id, record] : records_)
    order.emplace_back(folded(german_name(record)), id, &record);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });

  const QSignalBlocker quiet(list_);
  list_->clear();
  int kept_row = -1;
  for (const auto& [name, id, record] : order) {
    const QString text = row_text(*record);
    auto* item = new QListWidgetItem(text, list_);
    const QString animal_id = QString::fromStdString(id);
    item->setData(kIdRole, animal_id);
    item->setData(kSearchRole, QString::fromStdString(folded(text)));
    if (!kept.isEmpty() && animal_id == kept) kept_row = list_->count() - 1;
  }
  if (kept_row >= 0) {
    list_->setCurrentRow(kept_row);
    if (reload || editor_->animal_id() != kept) show_current(kept_row);
  }
  apply_search();
}

void EncyclopediaDashboard::apply_search() {
  const QString needle = QString::fromStdString(folded(search_->text().trimmed()));
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    item->setHidden(!needle.isEmpty() && !item->data(kSearchRole).toString().contains(needle));
  }
}

void EncyclopediaDashboard::show_current(int row) {
  if (row < 0) return;
  const auto it = records_.find(list_->item(row)->data(kIdRole).toString().toStdString());
  if (it != records_.end()) show_in_editor(it->second);
  apply_permissions();
}

void EncyclopediaDashboard::show_in_editor(const Json& record) {
  leave_editor();
  try {
    editor_->load_record(record);
  } catch (const std::exception& error) {
    editor_->clear_record();
    clean_ = nullptr;
    MessageBoxes::warning(this, kTitle, QString::fromUtf8(error.what()));
    return;
  }
  clean_ = editor_content();
  // Back to a species the editor left while its save was on its way.
  auto left = left_.extract(text_at(record, "id").toStdString());
  if (!left) return;
  const auto& [content, base] = left.mapped();
  // Still on its way: what was sent and typed, measured against what was sent; else (the save
  // failed) the edits on top of the stored record, to be saved again.
  const bool on_its_way = saving_.contains(left.key());
  try {
    editor_->load_record(
        record_with(record, on_its_way ? content : keep_changes(clean_, base, content)));
    if (on_its_way) clean_ = base;
  } catch (const std::exception&) {
    // The record as the server has it stays.
  }
}

void EncyclopediaDashboard::leave_editor() {
  const QString shown = editor_->animal_id();
  if (shown.isEmpty()) return;
  if (media_timer_->isActive() && media_save_for_ == shown.toStdString()) {
    media_timer_->stop();
    on_media_save_due();
  }
  if (saving_.contains(shown.toStdString()))
    left_[shown.toStdString()] = Left{editor_content(), clean_};
}

Json EncyclopediaDashboard::editor_content() const {
  const Json payload = editor_->save_payload();
  return payload.is_null() ? Json() : content_of(payload);
}

void EncyclopediaDashboard::send_save(const Json& payload) {
  const std::string id = text_at(payload, "id").toStdString();
  // Sent now, it would carry the revision the answer on its way replaces.
  if (const auto it = saving_.find(id); it != saving_.end()) {
    it->second.again = true;
    return;
  }
  const quint64 request = begin_change(QString::fromStdString(id));
  saving_[id] = Saving{request, false};
  if (closing_) closing_saves_.insert(request);
  if (editor_->animal_id().toStdString() == id) clean_ = editor_content();
  service_->save_record(payload, request);
}

quint64 EncyclopediaDashboard::begin_change(const QString& animal_id) {
  const quint64 request = ++next_request_;
  sent_[request] = Sent{animal_id.toStdString(), changes_.begin(animal_id)};
  return request;
}

std::optional<std::string> EncyclopediaDashboard::end_change(quint64 request, bool applied) {
  auto sent = sent_.extract(request);
  if (!sent) return std::nullopt;
  // The answer is the stored record itself: no reload has to follow.
  changes_.end(sent.mapped().ticket, applied, false);
  return sent.mapped().animal_id;
}

void EncyclopediaDashboard::note_request(const QString& animal_id) {
  if (editor_->animal_id() == animal_id) clean_ = editor_content();
}

Json EncyclopediaDashboard::keep_changes(const Json& answer, const Json& base, const Json& edited) {
  if (edited == base) return answer;
  if (!answer.is_object() || !base.is_object() || !edited.is_object()) return edited;
  Json kept = answer;
  for (const auto& [key, value] : edited.items()) {
    const auto before = base.find(key);
    if (before == base.end()) {
      kept[key] = value;
      continue;
    }
    const auto theirs = answer.find(key);
    if (theirs != answer.end()) {
      kept[key] = keep_changes(*theirs, *before, value);
    } else if (value != *before) {
      kept[key] = value;
    }
  }
  for (const auto& [key, value] : base.items()) {
    if (!edited.contains(key)) kept.erase(key);
  }
  return kept;
}

void EncyclopediaDashboard::on_workspace(const Json& payload, quint64 request) {
  // An older load, overtaken by a newer one.
  if (request != load_request_) return;
  // Sent before a change was answered, it would show what was stored before: once more.
  if (changes_.stale(load_stamp_)) {
    refresh();
    return;
  }
  changes_.load_shown(load_stamp_);
  sync_->setEnabled(true);
  offline_ = kit::truthy(member(payload, "offline"));
  degraded_ = kit::truthy(member(payload, "degraded"));
  const Json& session = member(payload, "session");
  session_ = session.is_object() ? session : Json::object();
  // A new species whose creation is on its way is not listed yet; it stays, so it is neither lost
  // nor created a second time.
  std::map<std::string, Json> kept;
  for (auto& [id, record] : records_) {
    if (record_revision(record) == 0 && saving_.contains(id)) kept.emplace(id, std::move(record));
  }
  records_ = std::move(kept);
  for (const Json& entry : member(payload, "animals")) {
    const QString id = text_at(entry, "id");
    if (entry.is_object() && !id.isEmpty()) records_[id.toStdString()] = entry;
  }
  load_species();
  apply_permissions();

  const QString who =
      or_default(text_at(session_, "username"), QStringLiteral("Benutzer")) + QStringLiteral(" (") +
      or_default(text_at(session_, "role"), QStringLiteral("viewer")) + QStringLiteral(")");
  QString notice;
  if (offline_) {
    connection_->setText(QStringLiteral("⚠ Offline-Cache – Änderungen sind gesperrt"));
    notice = QStringLiteral(
        "VPS nicht erreichbar: Der letzte synchronisierte Stand ist ausschließlich lesbar.");
  } else if (degraded_) {
    connection_->setText(QStringLiteral("🟡 VPS-Sitzung aktiv • Datenliste aus Cache • ") +
                         who);
    notice = QStringLiteral(
        "Die VPS-Sitzung ist aktiv. Die Tierliste stammt wegen eines kurzen Timeouts aus dem "
        "Cache; Speichern bleibt möglich.");
  } else {
    connection_->setText(QStringLiteral("● VPS synchronisiert • ") + who);
  }
  // After the load's own success text, which comes next and would cover the warning at once.
  if (!notice.isEmpty()) {
    QMetaObject::invokeMethod(
        this, [notice] { NotificationService::warning(notice); }, Qt::QueuedConnection);
  }
}

void EncyclopediaDashboard::on_record(const Json& record, quint64 request) {
  // The species the change was asked for; answers name it too.
  const std::optional<std::string> asked = end_change(request, true);
  if (!asked || !record.is_object()) return;
  const std::string key = *asked;
  const QString id = QString::fromStdString(key);
  std::optional<Saving> flight;
  if (const auto found = saving_.find(key);
      found != saving_.end() && found->second.request == request) {
    flight = found->second;
    saving_.erase(found);
  }
  if (flight && pending_new_ == key) pending_new_.reset();
  records_[key] = record;
  const bool shown = editor_->animal_id() == id;
  const Json edited = shown ? editor_content() : Json();
  const Json base = clean_;
  // The list follows the answer; the editor stays with the species it shows.
  load_species(std::nullopt, false);
  if (shown) {
    try {
      editor_->apply_record(record);
      clean_ = editor_content();
      // What arrived since the request was sent stays, on top of the stored record.
      if (edited != base) {
        editor_->apply_record(record_with(record, keep_changes(clean_, base, edited)));
        if (flight && flight->again) editor_->save();
      }
    } catch (const std::exception& error) {
      MessageBoxes::warning(this, kTitle, QString::fromUtf8(error.what()));
    }
  } else if (flight) {
    const auto left = left_.find(key);
    if (flight->again && left != left_.end()) {
      // The editor moved on before the answer: the content it left goes with the new revision,
      // and is what the editor shows when it comes back.
      const Json content =
          keep_changes(content_of(record), left->second.base, left->second.content);
      left->second = Left{content, content};
      send_save(save_of(key, record_revision(record), content));
    } else if (left != left_.end()) {
      // What was sent is stored now.
      left_.erase(left);
    }
  }
  apply_permissions();
}

void EncyclopediaDashboard::on_deleted(const Json& payload, quint64 request) {
  const std::optional<std::string> asked = end_change(request, true);
  const QString id = asked ? QString::fromStdString(*asked) : text_at(payload, "id");
  const std::string key = id.toStdString();
  records_.erase(key);
  saving_.erase(key);
  left_.erase(key);
  // Answers of other changes of the species still on their way bring back nothing.
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (it->second.animal_id == key) {
      changes_.end(it->second.ticket, false, false);
      it = sent_.erase(it);
    } else {
      ++it;
    }
  }
  const bool shown = editor_->animal_id() == id;
  // A species that is gone is not saved any more.
  if (shown && media_save_for_ == id.toStdString()) media_timer_->stop();
  load_species(std::nullopt, false);
  if (shown) {
    editor_->clear_record();
    clean_ = nullptr;
  }
  apply_permissions();
}

void EncyclopediaDashboard::on_action(const QString& animal_id, const QString& action,
                                      qint64 revision, const QString& reason) {
  if (action == QLatin1String("submit")) {
    note_request(animal_id);
    service_->action(animal_id, action, revision, reason, begin_change(animal_id));
  } else if (action == QLatin1String("publish")) {
    pending_publication_ = PendingReview{animal_id.toStdString(), revision, {}};
    service_->load_quality(animal_id, revision);
  } else if (action == QLatin1String("reject")) {
    // The action raises the revision, and the server records a decision only for the current
    // one: the action goes out once the review's answer is here.
    const quint64 request = ++next_request_;
    pending_rejections_.push_back({animal_id.toStdString(), revision, reason, request});
    service_->review_record(animal_id, revision, QStringLiteral("rejected"), reason, request);
  }
}

void EncyclopediaDashboard::on_quality(const Json& payload) {
  // The check of another species or revision than the one waiting to be published.
  if (!pending_publication_ ||
      pending_publication_->animal_id != text_at(payload, "animal_id").toStdString() ||
      pending_publication_->revision != record_revision(payload)) {
    return;
  }
  // Its box and its question name no species: under another one they would be read as that
  // one's. Leaving the species ends its publication.
  if (editor_->animal_id().toStdString() != pending_publication_->animal_id) {
    pending_publication_.reset();
    return;
  }
  const QStringList blockers = texts_of(member(payload, "blockers"));
  const QStringList warnings = texts_of(member(payload, "warnings"));
  if (!blockers.isEmpty()) {
    pending_publication_.reset();
    MessageBoxes::warning(
        this, QStringLiteral("Fachprüfung nicht bestanden"),
        QStringLiteral("Die Revision darf noch nicht veröffentlicht werden:\n\n") +
            bullets(blockers));
    return;
  }
  QString question = QStringLiteral("Alle redaktionellen Pflichtprüfungen sind erfüllt.");
  if (!warnings.isEmpty()) question += QStringLiteral("\n\nHinweise:\n") + bullets(warnings);
  question += QStringLiteral("\n\nDiese Revision fachlich freigeben und zentral veröffentlichen?");
  const PendingReview pending = *pending_publication_;
  const QPointer<EncyclopediaDashboard> alive(this);
  const bool approve =
      dialogs::Prompts::question(this, QStringLiteral("Fachliche Freigabe"), question);
  // Closed while the question was open: nothing of the page is left to touch.
  if (!alive) return;
  // A publish asked for while the question was open replaced this one.
  if (!pending_publication_ || pending_publication_->animal_id != pending.animal_id ||
      pending_publication_->revision != pending.revision) {
    return;
  }
  if (!approve) {
    pending_publication_.reset();
    return;
  }
  service_->review_record(QString::fromStdString(pending.animal_id), pending.revision,
                          QStringLiteral("approved"),
                          QStringLiteral("Fachprüfung im Studio bestanden"), ++next_request_);
}

void EncyclopediaDashboard::on_review(const Json& payload, quint64 request) {
  const std::string id = text_at(payload, "animal_id").toStdString();
  const std::int64_t revision = record_revision(payload);
  const QString decision = text_at(payload, "decision");
  const auto names = [&](const PendingReview& pending) {
    return pending.animal_id == id && pending.revision == revision;
  };
  if (decision == QLatin1String("rejected")) {
    // The rejection this review was asked for releases its action.
    const auto it =
        std::find_if(pending_rejections_.begin(), pending_rejections_.end(),
                     [&](const PendingReview& pending) { return pending.request == request; });
    if (it != pending_rejections_.end()) {
      const PendingReview pending = *it;
      pending_rejections_.erase(it);
      const QString animal = QString::fromStdString(pending.animal_id);
      note_request(animal);
      service_->action(animal, QStringLiteral("reject"), pending.revision, pending.reason,
                       begin_change(animal));
      return;
    }
  }
  if (!pending_publication_ || !names(*pending_publication_)) return;
  const PendingReview pending = *pending_publication_;
  pending_publication_.reset();
  if (decision == QLatin1String("approved")) {
    const QString animal = QString::fromStdString(pending.animal_id);
    note_request(animal);
    service_->publish_reviewed(animal, pending.revision, begin_change(animal));
  }
}

void EncyclopediaDashboard::show_history(HistoryMode mode) {
  const QString id = current_id();
  if (id.isEmpty()) return;
  history_mode_ = mode;
  history_asked_ = Asked{++next_request_, id, mode};
  service_->load_history(id, history_asked_->request);
}

void EncyclopediaDashboard::on_history(const Json& payload, quint64 request) {
  // Only the newest history asked for, and only while its species is still chosen: the boxes
  // and choices name no species and would be read as the one shown.
  if (!history_asked_ || history_asked_->request != request) return;
  const Asked asked = *std::exchange(history_asked_, std::nullopt);
  const QString id = asked.animal_id;
  if (current_id() != id) return;
  const Json& history = member(payload, "history");
  QStringList revisions;
  QStringList lines;
  if (history.is_array()) {
    for (const Json& entry : history) {
      const QString revision = text_at(entry, "revision");
      const Json& change = member(entry, "change");
      revisions.append(revision);
      lines.append(QStringLiteral("r") + revision + QStringLiteral(" • ") +
                   or_default(text_at(change, "action"), QStringLiteral("Änderung")) +
                   QStringLiteral(" • ") +
                   or_default(text_at(change, "actor"), QStringLiteral("?")) +
                   QStringLiteral(" • ") + text_at(change, "timestamp"));
    }
  }

  if (asked.mode == HistoryMode::Compare && revisions.size() >= 2) {
    const std::optional<int> before =
        dialogs::Prompts::get_item(this, QStringLiteral("Revisionen vergleichen"),
                                   QStringLiteral("Ausgangsrevision"), revisions, 0);
    if (!before) return;
    const std::optional<int> after = dialogs::Prompts::get_item(
        this, QStringLiteral("Revisionen vergleichen"), QStringLiteral("Zielrevision"), revisions,
        static_cast<int>(revisions.size()) - 1);
    if (!after) return;
    compare_asked_ = Asked{++next_request_, id, HistoryMode::Compare};
    service_->compare_revisions(id, revisions[*before].toLongLong(), revisions[*after].toLongLong(),
                                compare_asked_->request);
    return;
  }
  if (asked.mode == HistoryMode::Restore && !revisions.isEmpty()) {
    const std::optional<int> chosen =
        dialogs::Prompts::get_item(this, QStringLiteral("Revision wiederherstellen"),
                                   QStringLiteral("Revision"), revisions, 0);
    if (!chosen) return;
    const QString revision = revisions[*chosen];
    if (!dialogs::Prompts::question(
            this, QStringLiteral("Revision wiederherstellen"),
            QStringLiteral("Revision %1 wird als neuer Entwurf angelegt. Fortfahren?")
                .arg(revision))) {
      return;
    }
    // The species may have changed or gone while the choices were open.
    if (current_id() != id || changes_.changing(id)) return;
    const auto it = records_.find(id.toStdString());
    note_request(id);
    service_->restore_revision(id, revision.toLongLong(),
                               it == records_.end() ? 0 : record_revision(it->second),
                               begin_change(id));
    return;
  }
  MessageBoxes::information(this, QStringLiteral("Änderungsverlauf"),
                            lines.isEmpty() ? QStringLiteral("Noch keine Revisionen vorhanden.")
                                            : lines.join(QLatin1Char('\n')));
}

void EncyclopediaDashboard::on_compare(const Json& payload, quint64 request) {
  if (!compare_asked_ || compare_asked_->request != request) return;
  const Asked asked = *std::exchange(compare_asked_, std::nullopt);
  if (current_id() != asked.animal_id) return;
  QStringList lines;
  const Json& changes = member(payload, "changes");
  if (changes.is_array()) {
    for (const Json& change : changes)
      lines.append(text_at(change, "field") + QStringLiteral(": geändert"));
  }
  MessageBoxes::information(
      this,
      QStringLiteral("Vergleich r") + text_at(payload, "from_revision") + QStringLiteral(" → r") +
          text_at(payload, "to_revision"),
      lines.isEmpty()
          ? QStringLiteral("Zwischen diesen Revisionen gibt es keine fachlichen Änderungen.")
          : bullets(lines));
}

void EncyclopediaDashboard::on_migration_report(const Json& payload) {
  const Json& summary = member(payload, "summary");
  const auto count = [&summary](const char* key) { return or_default(text_at(summary, key), "0"); };
  QString text = QStringLiteral("Verarbeitete Quellen: ") + count("processed") +
                 QStringLiteral("\nImportierte Tierprofile: ") + count("imports") +
                 QStringLiteral("\nImportierte Bilder: ") + count("media_imports") +
                 QStringLiteral("\nKonflikte: ") + count("conflicts") +
                 QStringLiteral("\nFehler: ") + count("failed");
  const Json& conflicts = member(payload, "conflicts");
  if (conflicts.is_array() && !conflicts.empty()) {
    QStringList lines;
    for (const Json& conflict : conflicts) {
      if (lines.size() == 20) break;
      lines.append(text_at(conflict, "animal_id") + QStringLiteral(" (") +
                   text_at(conflict, "source_kind") + QStringLiteral(")"));
    }
    text += QStringLiteral("\n\nZur manuellen Prüfung erhalten:\n") + bullets(lines);
  }
  MessageBoxes::information(this, QStringLiteral("Migrationsbericht"), text);
}

void EncyclopediaDashboard::create_species() {
  if (offline_) {
    MessageBoxes::warning(
        this, kNewSpecies,
        QStringLiteral(
            "Die VPS-Sitzung ist derzeit nicht erreichbar. Bitte zuerst synchronisieren."));
    return;
  }
  // The dialog goes with the page when the page goes while it is open.
  const QPointer<EncyclopediaDashboard> alive(this);
  dialogs::OwnedDialog<NewSpeciesDialog> dialog(this);
  const std::optional<Json> answer = dialog->ask();
  if (!alive || !answer) return;
  const std::string german(kit::strip((*answer)["german_name"].get<std::string>()));
  const std::string scientific(kit::strip((*answer)["scientific_name"].get<std::string>()));
  const std::string id(kit::strip((*answer)["folder_name"].get<std::string>()));
  if (german.empty()) {
    MessageBoxes::warning(this, kNewSpecies,
                          QStringLiteral("Bitte einen deutschen Namen eingeben."));
    return;
  }
  if (scientific.empty()) {
    MessageBoxes::warning(this, kNewSpecies,
                          QStringLiteral("Bitte den wissenschaftlichen Namen eingeben."));
    return;
  }
  if (id.empty() || records_.contains(id)) {
    MessageBoxes::warning(this, kNewSpecies,
                          QStringLiteral("Diese Tier-ID ist ungültig oder bereits vorhanden."));
    return;
  }
  records::encyclopedia::AnimalData animal(id);
  animal.names.german = german;
  animal.names.scientific = scientific;
  Json draft = Json::object();
  draft["id"] = id;
  draft["revision"] = 0;
  draft["workflow_status"] = "draft";
  draft["animal"] = records::encyclopedia::AnimalLoader::to_dict(animal);
  draft["title_image"] = nullptr;
  draft["gallery"] = Json::array();

  pending_new_ = id;
  records_[id] = draft;
  load_species(QString::fromStdString(id));
  apply_permissions();
  draft["base_revision"] = 0;
  send_save(draft);
  new_->setEnabled(false);
}

void EncyclopediaDashboard::delete_species() {
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const QString id = item->data(kIdRole).toString();
  const auto it = records_.find(id.toStdString());
  const QString title = it == records_.end() ? id : row_title(it->second);
  if (!dialogs::Prompts::question(
          this, QStringLiteral("Tierprofil löschen"),
          QStringLiteral("Soll „%1“ wirklich gelöscht werden?\n\nDer Datensatz und sein "
                         "Revisionsverlauf werden in den wiederherstellbaren Server-Papierkorb "
                         "verschoben. Verknüpfte Mediendateien bleiben erhalten.")
              .arg(title))) {
    return;
  }
  const quint64 request = begin_change(id);
  delete_->setEnabled(false);
  service_->delete_record(id, request);
}

void EncyclopediaDashboard::on_uploaded(const Json& payload) {
  // An answer for a species no longer shown would land in the wrong record.
  const QString id = text_at(payload, "animal_id");
  if (id.isEmpty() || id != editor_->animal_id()) return;
  // A replacement whose image left the gallery meanwhile changes nothing, and saves nothing.
  if (!editor_->apply_uploaded_media(payload)) return;
  media_save_for_ = id.toStdString();
  media_timer_->start();
}

void EncyclopediaDashboard::on_preview(const Json& payload) {
  const QString id = text_at(payload, "animal_id");
  if (id.isEmpty() || id != editor_->animal_id()) return;
  editor_->apply_media_preview(payload);
}

void EncyclopediaDashboard::on_media_save_due() {
  const std::string id = std::exchange(media_save_for_, {});
  if (offline_ || !editor_->record() || editor_->animal_id().toStdString() != id) return;
  editor_->save();
}

void EncyclopediaDashboard::on_failure(const QString& operation, const QString& animal_id,
                                       quint64 request, const QString& error) {
  // The species a change was asked for; for other operations the one the service names.
  const std::optional<std::string> asked = end_change(request, false);
  const std::string id = asked ? *asked : animal_id.toStdString();
  // The sync button is off while a load runs: only the newest load's failure ends that.
  if (operation == QLatin1String("workspace") && request == load_request_) sync_->setEnabled(true);
  QString text = error;
  // Only a save's own failure ends it, and the save that waited behind it.
  const auto flight = saving_.find(id);
  if (operation == QLatin1String("save") && flight != saving_.end() &&
      flight->second.request == request) {
    const bool waited = flight->second.again;
    saving_.erase(flight);
    if (pending_new_ == id) {
      pending_new_.reset();
      left_.erase(id);
      const auto it = records_.find(id);
      if (it != records_.end() && record_revision(it->second) == 0) {
        records_.erase(it);
        load_species();
        if (editor_->animal_id().toStdString() == id) {
          editor_->clear_record();
          clean_ = nullptr;
        }
      }
    } else if (waited) {
      // What the editor holds (or kept of the species it left) stays, to be saved again.
      const auto it = records_.find(id);
      text +=
          QStringLiteral("\n\nDie weiteren Änderungen an „%1“ wurden deshalb nicht gespeichert.")
              .arg(it == records_.end() ? QString::fromStdString(id) : row_title(it->second));
    }
  }
  if (operation == QLatin1String("review")) {
    // A refused rejection sends no action.
    std::erase_if(pending_rejections_,
                  [request](const PendingReview& pending) { return pending.request == request; });
  }
  apply_permissions();
  NotificationService::error(error);
  MessageBoxes::warning(this, kTitle, text);
}

}  // namespace kd::studio::views::encyclopedia
