/*
 * Moves one encyclopedia record between its JSON form and eight editor pages. Loading keeps both
 * the parsed animal and the whole record, then fills the pages; saving writes the pages back over
 * the kept animal and emits a payload with the kept record's revision. Workflow actions send only
 * id, verb, revision and reason, so edits that were not saved are not part of them. Each change of
 * record, rights or the changing flag ends in update_permissions, which derives the button states
 * and the status line from those members.
 */
#include "studio/views/encyclopedia/animal_editor.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <charconv>
#include <utility>

#include "kit/text.hpp"
#include "records/encyclopedia/animal_loader.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/encyclopedia/pages/form_pages.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"
#include "studio/widgets/properties/property_text.hpp"

namespace kd::studio::views::encyclopedia {

using kit::Json;
using records::encyclopedia::AnimalData;
using records::encyclopedia::AnimalLoader;

namespace {

// A missing key, a null and an empty text all give the fallback, so a record whose workflow_status
// is "" is shown as "draft".
QString text_of(const Json& record, const char* key, const QString& fallback) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return fallback;
  const QString text = common::cell_text(*it);
  return text.isEmpty() ? fallback : text;
}

}  // namespace

// Zero stands for "not stored yet" to the callers: it switches the workflow buttons off and stops
// request_action.
std::int64_t record_revision(const Json& record) {
  if (!record.is_object()) return 0;
  const auto it = record.find("revision");
  if (it == record.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // The fraction is cut off, so 3.7 counts as revision 3.
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  if (it->is_string()) {
    const std::string_view text = kit::strip(it->get_ref<const std::string&>());
    std::int64_t value = 0;
    // from_chars takes neither blanks nor a plus sign, hence the strip before it: " 12 " gives 12,
    // "+5" gives 0. An empty text or a number too large for 64 bits sets the error and also ends
    // at 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12a" parses as 12 but stops before the "a", so the
    // result is 0.
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  return 0;
}

AnimalEditor::AnimalEditor(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  title_ = new QLabel(QStringLiteral("No species selected."), this);
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  // The theme gives the colour, so the title stays readable on a light theme.
  title_->setObjectName(QStringLiteral("PageTitleBlue"));
  title_->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold;"));
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  status_->setAlignment(Qt::AlignCenter);
  column->addWidget(title_);
  column->addWidget(status_);

  auto* body = new QHBoxLayout();
  navigation_ = new QListWidget(this);
  stack_ = new QStackedWidget(this);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(stack_);
  // The page names are short: the pages get the width, so a narrow window cuts no card off.
  navigation_->setMinimumWidth(125);
  navigation_->setMaximumWidth(190);
  body->addWidget(navigation_, 1);
  body->addWidget(scroll, 4);
  column->addLayout(body, 1);

  general_ = new pages::GeneralPage(stack_);
  media_ = new pages::MediaPage(stack_);
  // Holds the forms only, so from the media page on its index is one behind the page index:
  // KavoDrell is forms_[5] but page 6.
  forms_ = {general_,
            new pages::HabitatPage(stack_),
            new pages::BehaviourPage(stack_),
            new pages::ReproductionPage(stack_),
            new pages::ConservationPage(stack_),
            new pages::KavoDrellPage(stack_),
            new pages::SourcesPage(stack_)};
  const std::array<std::pair<const char*, QWidget*>, PAGE_COUNT> entries = {{
      {"📄 General", forms_[0]},
      {"🌍 Habitat", forms_[1]},
      {"🧠 Behaviour", forms_[2]},
      {"👶 Reproduction", forms_[3]},
      {"🛡 Conservation", forms_[4]},
      {"🖼 Media", media_},
      {"💙 KavoDrell", forms_[5]},
      {"📚 Sources", forms_[6]},
  }};
  // Entry and page are added in the same step, which keeps navigation row n equal to stack index
  // n. The connection below passes the row on as the index and relies on this.
  for (const auto& [entry, page] : entries) {
    navigation_->addItem(QString::fromUtf8(entry));
    stack_->addWidget(page);
  }
  connect(navigation_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
  navigation_->setCurrentRow(0);

  // Two a row: in a narrow window four in one row would cut their texts off.
  auto* buttons = new QGridLayout();
  save_ = new QPushButton(QStringLiteral("💾 Entwurf speichern"), this);
  submit_ = new QPushButton(QStringLiteral("📨 Zur Freigabe"), this);
  publish_ = new QPushButton(QStringLiteral("✅ Veröffentlichen"), this);
  reject_ = new QPushButton(QStringLiteral("↩ Überarbeiten"), this);
  // Fills the grid row by row: save at (0,0), submit at (0,1), publish at (1,0), reject at (1,1).
  int at = 0;
  for (QPushButton* button : {save_, submit_, publish_, reject_}) {
    buttons->addWidget(button, at / 2, at % 2);
    ++at;
  }
  column->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, &AnimalEditor::save);
  connect(submit_, &QPushButton::clicked, this,
          [this] { request_action(QStringLiteral("submit")); });
  connect(publish_, &QPushButton::clicked, this,
          [this] { request_action(QStringLiteral("publish")); });
  connect(reject_, &QPushButton::clicked, this,
          [this] { request_action(QStringLiteral("reject")); });

  connect(general_->german_name(), &widgets::properties::PropertyTextField::valueChanged, this,
          &AnimalEditor::update_title);
  connect(media_, &pages::MediaPage::uploadRequested, this, &AnimalEditor::mediaUploadRequested);
  connect(media_, &pages::MediaPage::previewRequested, this, &AnimalEditor::mediaPreviewRequested);
  // Must come last, as it uses the buttons, the media page and the status label. With no record
  // and offline_ true at the start, all four buttons begin disabled.
  update_permissions();
}

// Null for the media page, which is no FormPage, and for an index outside the stack. load_animal
// and write_pages read null as "the media page", so another page that is not a form would need its
// own branch there.
pages::FormPage* AnimalEditor::form_page(int index) const {
  return qobject_cast<pages::FormPage*>(stack_->widget(index));
}

QString AnimalEditor::animal_id() const {
  return record_ ? text_of(*record_, "id", {}) : QString();
}

void AnimalEditor::load_record(const Json& record) {
  // Anything but an object is treated as an empty record; the loader then gets a null animal and
  // an empty id. The copy also keeps the data alive if the caller passes in the editor's own
  // record.
  const Json object = record.is_object() ? record : Json::object();
  const auto animal = object.find("animal");
  // Built first: a loader refusal leaves the editor as it was.
  AnimalData loaded = AnimalLoader::from_dict(animal == object.end() ? Json() : *animal,
                                              text_of(object, "id", {}).toStdString());
  load_animal(loaded, object);
}

void AnimalEditor::load_animal(const AnimalData& animal, const std::optional<Json>& record) {
  animal_ = animal;
  if (record) {
    record_ = *record;
  } else {
    // A draft starts at revision 0, so it can be saved, but submit, publish and reject stay off
    // until a record with another revision is loaded.
    record_ = Json{{"id", animal.id},
                   {"revision", 0},
                   {"workflow_status", "draft"},
                   {"animal", AnimalLoader::to_dict(animal)},
                   {"title_image", nullptr},
                   {"gallery", Json::array()}};
  }
  // The first name that is not empty wins: with no German name and the common name "Red fox" the
  // title is "Red fox", and with neither it is the id.
  const std::string& title = !animal.names.german.empty()   ? animal.names.german
                             : !animal.names.common.empty() ? animal.names.common
                                                            : animal.id;
  title_->setText(QString::fromStdString(title));
  for (int index = 0; index < PAGE_COUNT; ++index) {
    if (pages::FormPage* form = form_page(index)) {
      form->load(animal);
    } else {
      media_->load(animal, *record_);
    }
  }
  update_permissions();
}

// The pages are not emptied here. With animal_ gone, save() emits nothing and save_payload()
// returns null, so their old contents cannot go out under another record.
void AnimalEditor::clear_record() {
  animal_.reset();
  record_.reset();
  title_->setText(QStringLiteral("Keine Tierart ausgewählt."));
  update_permissions();
}

void AnimalEditor::update_title(const QString& text) {
  // strip returns a view into the temporary string, which lives only to the end of this statement,
  // so the copy has to be made within it.
  const QString title = QString::fromStdString(std::string(kit::strip(text.toStdString())));
  title_->setText(title.isEmpty() ? QStringLiteral("Unnamed Species") : title);
}

// Writes over an animal that already holds the loaded data, so whatever no page writes keeps its
// loaded value. It leaves animal_ alone, which lets save_payload pass a copy.
void AnimalEditor::write_pages(AnimalData& animal) const {
  for (int index = 0; index < PAGE_COUNT; ++index) {
    if (const pages::FormPage* form = form_page(index)) {
      form->save_to(animal);
    } else {
      media_->save_to(animal);
    }
  }
}

std::int64_t AnimalEditor::revision() const { return record_ ? record_revision(*record_) : 0; }

Json AnimalEditor::payload_of(const AnimalData& animal) const {
  // The images come from the media page and sit beside the animal in the payload, not inside it.
  // state() has to hold both keys, because reading a const Json with [] does not add a missing
  // one.
  const Json media = media_->state();
  Json payload = Json::object();
  payload["id"] = animal.id;
  payload["base_revision"] = revision();
  payload["animal"] = AnimalLoader::to_dict(animal);
  payload["title_image"] = media["title_image"];
  payload["gallery"] = media["gallery"];
  return payload;
}

Json AnimalEditor::save_payload() const {
  if (!animal_) return nullptr;
  // The copy keeps the call free of side effects: animal_ stays as it was last loaded or saved.
  AnimalData animal = *animal_;
  write_pages(animal);
  return payload_of(animal);
}

// Writes into animal_ itself, so the kept animal follows the pages whatever the server answers.
// record_ does not change: after loading revision 4, each save carries base_revision 4 until the
// page hands in a newer record.
void AnimalEditor::save() {
  if (!animal_) return;
  write_pages(*animal_);
  update_title(QString::fromStdString(animal_->names.german));
  Q_EMIT saveRequested(payload_of(*animal_));
}

void AnimalEditor::request_action(const QString& action) {
  if (!record_ || revision() == 0) return;
  // Taken before the prompt: an answer that arrives while it is open may replace the record.
  const QString id = animal_id();
  const std::int64_t base = revision();
  QString reason;
  if (action == QLatin1String("reject")) {
    const std::optional<QString> typed = dialogs::Prompts::get_text(
        this, QStringLiteral("Zur Überarbeitung"), QStringLiteral("Begründung:"));
    // No text from the prompt ends the request without a signal. For submit and publish the prompt
    // is skipped and the reason stays empty.
    if (!typed) return;
    reason = *typed;
  }
  Q_EMIT actionRequested(id, action, base, reason);
}

void AnimalEditor::set_permissions(bool can_edit, bool can_publish, bool offline) {
  can_edit_ = can_edit;
  can_publish_ = can_publish;
  offline_ = offline;
  update_permissions();
}

void AnimalEditor::set_changing(bool changing) {
  if (changing_ == changing) return;
  changing_ = changing;
  update_permissions();
}

bool AnimalEditor::apply_uploaded_media(const Json& payload) {
  // Without a "media" entry the page gets a null; a missing slot arrives as an empty text.
  return media_->apply_uploaded(text_of(payload, "slot", {}),
                                payload.contains("media") ? payload["media"] : Json());
}

void AnimalEditor::apply_media_preview(const Json& payload) {
  media_->apply_preview(text_of(payload, "slot", {}), text_of(payload, "path", {}),
                        text_of(payload, "media_id", {}));
}

// For an editor without publishing rights, online at revision 3, save and submit are on while
// publish and reject are off. Once changing_ is set, only save remains.
void AnimalEditor::update_permissions() {
  const bool loaded = record_.has_value();
  // Offline overrides both rights, so even an admin can only read then.
  const bool editable = loaded && can_edit_ && !offline_;
  const bool publishable = loaded && can_publish_ && !offline_;
  const bool stored = revision() != 0 && !changing_;
  save_->setEnabled(editable);
  submit_->setEnabled(editable && stored);
  publish_->setEnabled(publishable && stored);
  reject_->setEnabled(publishable && stored);
  media_->set_editable(editable);

  // The order matters: offline is tested first, and publishing before editing, so someone with
  // both rights is shown as "Admin".
  QString status = offline_       ? QStringLiteral("Offline-Cache • nur lesen")
                   : can_publish_ ? QStringLiteral("Admin • Bearbeiten und veröffentlichen")
                   : can_edit_    ? QStringLiteral("Redaktion • Bearbeiten")
                                  : QStringLiteral("Nur lesen");
  if (loaded) {
    // Appended only with a record, for example "Redaktion • Bearbeiten • Revision 3 • draft".
    status += QStringLiteral(" • Revision %1 • %2")
                  .arg(revision())
                  .arg(text_of(*record_, "workflow_status", QStringLiteral("draft")));
  }
  status_->setText(status);
}

}  // namespace kd::studio::views::encyclopedia
