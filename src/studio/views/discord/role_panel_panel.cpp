/*
 * Edits the role panels of a guild: the list picks a panel, the form and the button table hold it,
 * and loads, saves, removals, publications and uploads go to the service as numbered requests. A
 * note kept under each number tells the answer's handler which panel it concerns, so answers may
 * arrive after the user has moved on. Panels go by a key, which a new one has before it has an id;
 * current_ is the key of the one in the editor. A successful change asks for a reload, and loads
 * sent before its answer are not shown.
 */
#include "studio/views/discord/role_panel_panel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/discord/choice_lists.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/discord_values.hpp"
#include "studio/views/discord/panel_tools.hpp"

namespace kd::studio::views::discord {

using common::json_member;
using common::list_member;
using kit::Json;

namespace {

const QString kTitle = QStringLiteral("Rollenpanel");

// The caption is what the style box shows; the key is its item data and goes into the record.
struct Style {
  const char* caption;
  const char* key;
};
constexpr std::array<Style, 4> kStyles = {
    {{"Blau", "primary"}, {"Grau", "secondary"}, {"Gruen", "success"}, {"Rot", "danger"}}};

// The numbers follow the order of the header labels set in the constructor; add_button_row and
// collect_panel find the cells by them, so labels and enum have to change together.
enum Column { kLabel = 0, kEmoji = 1, kRole = 2, kStyle = 3, kActive = 4 };

// A flag of a record; absent counts as set.
bool flag_or_true(const Json& record, const char* key) {
  const Json& value = json_member(record, key);
  return value.is_null() || kit::truthy(value);
}

// The record of a panel nobody has saved yet: new_panel loads it, and record_of falls back to it
// for a key with neither a save on its way nor a stored record.
Json default_panel() {
  return {{"name", "Neues Rollenpanel"},
          {"description", ""},
          {"color", RolePanelPanel::DEFAULT_COLOR},
          {"footer", RolePanelPanel::DEFAULT_FOOTER},
          {"image", ""},
          {"thumbnail", ""},
          {"enabled", true},
          {"buttons", Json::array()}};
}

std::string to_std(const QString& text) { return text.toStdString(); }

}  // namespace

// Starts on a new panel, so the editor can be used before the first load is answered. current_
// gets its key from saves_, which therefore has to be constructed first; the order of declaration
// in the class decides that, not the order written here.
RolePanelPanel::RolePanelPanel(DiscordControlCenterService* service, QWidget* parent)
    : QFrame(parent),
      service_(service),
      saves_([this](const Json& record, std::uint64_t request) { send_save(record, request); }),
      current_(saves_.new_key()) {
  auto* layout = new QVBoxLayout(this);
  auto* title_row = new QHBoxLayout();
  title_row->addWidget(card_title(*this, QStringLiteral("Rollenpanels")));
  title_row->addStretch(1);
  auto* refresh = new QPushButton(QStringLiteral("↻ Aktualisieren"), this);
  auto* create = new QPushButton(QStringLiteral("＋ Neues Panel"), this);
  title_row->addWidget(refresh);
  title_row->addWidget(create);
  layout->addLayout(title_row);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  list_ = new QListWidget(splitter);
  list_->setMinimumWidth(220);
  // In a low window the editor scrolls instead of squeezing the button table to nothing.
  auto* scroll = new QScrollArea(splitter);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* editor = new QWidget(scroll);
  // The object names serve the style sheet below: they limit the transparent background to these
  // four widgets, so the fields inside keep their own.
  editor->setObjectName(QStringLiteral("RolePanelEditor"));
  scroll->setObjectName(QStringLiteral("RolePanelScroll"));
  scroll->viewport()->setObjectName(QStringLiteral("RolePanelViewport"));
  splitter->setObjectName(QStringLiteral("RolePanelSplit"));
  splitter->setStyleSheet(
      QStringLiteral("QSplitter#RolePanelSplit, QScrollArea#RolePanelScroll, "
                     "QWidget#RolePanelViewport, QWidget#RolePanelEditor { background: "
                     "transparent; }"));
  auto* editor_layout = new QVBoxLayout(editor);
  editor_layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout();
  name_ = new QLineEdit(editor);
  description_ = new QPlainTextEdit(editor);
  description_->setMinimumHeight(60);
  description_->setMaximumHeight(90);
  color_ = new ColorPickerButton(QStringLiteral("#5865F2"), editor);
  footer_ = new QLineEdit(QString::fromUtf8(DEFAULT_FOOTER), editor);
  image_ = new MediaRow(QStringLiteral("Noch kein großes Embed-Bild"), editor);
  thumbnail_ = new MediaRow(QStringLiteral("Noch keine Miniatur"), editor);
  enabled_ = new QCheckBox(QStringLiteral("Panel ist aktiv"), editor);
  enabled_->setChecked(true);
  form->addRow(QStringLiteral("Name"), name_);
  form->addRow(QStringLiteral("Beschreibung"), description_);
  form->addRow(QStringLiteral("Farbe"), color_);
  form->addRow(QStringLiteral("Footer"), footer_);
  form->addRow(QStringLiteral("Bild"), image_);
  form->addRow(QStringLiteral("Miniatur"), thumbnail_);
  form->addRow(QString(), enabled_);
  editor_layout->addLayout(form);

  auto* buttons_row = new QHBoxLayout();
  buttons_row->addWidget(new QLabel(QStringLiteral("Buttons und Rollen"), editor));
  buttons_row->addStretch(1);
  auto* add_row = new QPushButton(QStringLiteral("＋ Button"), editor);
  auto* remove_row = new QPushButton(QStringLiteral("− Button"), editor);
  buttons_row->addWidget(add_row);
  buttons_row->addWidget(remove_row);
  editor_layout->addLayout(buttons_row);
  table_ = new QTableWidget(0, 5, editor);
  table_->setHorizontalHeaderLabels({QStringLiteral("Beschriftung"), QStringLiteral("Emoji"),
                                     QStringLiteral("Rolle"), QStringLiteral("Stil"),
                                     QStringLiteral("Aktiv")});
  table_->verticalHeader()->setVisible(false);
  // The label and the role share what the short columns, as wide as their titles, leave: in the
  // narrow editor no title runs past the table's edge.
  QHeaderView* columns = table_->horizontalHeader();
  // The mode for all columns comes first; set after the two stretched ones it would overwrite
  // them.
  columns->setSectionResizeMode(QHeaderView::ResizeToContents);
  columns->setSectionResizeMode(kLabel, QHeaderView::Stretch);
  columns->setSectionResizeMode(kRole, QHeaderView::Stretch);
  table_->setMinimumHeight(150);
  editor_layout->addWidget(table_, 1);

  auto* target_row = new QHBoxLayout();
  target_row->addWidget(new QLabel(QStringLiteral("Zielkanal"), editor));
  targets_ = new QComboBox(editor);
  target_row->addWidget(targets_, 1);
  publish_ = new QPushButton(QStringLiteral("📤 In Discord veroeffentlichen"), editor);
  target_row->addWidget(publish_);
  editor_layout->addLayout(target_row);
  auto* action_row = new QHBoxLayout();
  remove_ = new QPushButton(QStringLiteral("🗑 Panel entfernen"), editor);
  save_ = new QPushButton(QStringLiteral("💾 Panel speichern"), editor);
  action_row->addWidget(remove_);
  action_row->addStretch(1);
  action_row->addWidget(save_);
  editor_layout->addLayout(action_row);
  scroll->setWidget(editor);
  splitter->addWidget(list_);
  splitter->addWidget(scroll);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);
  // Needs remove_ and publish_ to exist. The panel just begun has no id, so both start disabled.
  update_buttons();

  connect(create, &QPushButton::clicked, this, &RolePanelPanel::new_panel);
  // The lambda drops the click's checked flag, so the row is built from the default argument, as a
  // new button.
  connect(add_row, &QPushButton::clicked, this, [this] { add_button_row(); });
  connect(remove_row, &QPushButton::clicked, this, &RolePanelPanel::remove_button_row);
  connect(save_, &QPushButton::clicked, this, &RolePanelPanel::save_panel);
  connect(remove_, &QPushButton::clicked, this, &RolePanelPanel::delete_panel);
  connect(publish_, &QPushButton::clicked, this, &RolePanelPanel::publish_panel);
  connect(image_->choose_button(), &QPushButton::clicked, this,
          [this] { choose_media(QStringLiteral("role_image")); });
  connect(thumbnail_->choose_button(), &QPushButton::clicked, this,
          [this] { choose_media(QStringLiteral("role_thumbnail")); });
  connect(list_, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* item) { select_panel(item); });
  connect(refresh, &QPushButton::clicked, this, &RolePanelPanel::refresh);
  // Without a service the editor can still be filled and read; the methods that would send return
  // early.
  if (service_ != nullptr) {
    using S = DiscordControlCenterService;
    connect(service_, &S::panelsLoaded, this, &RolePanelPanel::panels_loaded);
    connect(service_, &S::panelSaved, this, &RolePanelPanel::panel_saved);
    connect(service_, &S::panelPublished, this, &RolePanelPanel::panel_published);
    connect(service_, &S::panelDeleted, this, &RolePanelPanel::panel_deleted);
    connect(service_, &S::requestFailed, this,
            [this](quint64 request) { request_failed(request); });
    connect(service_, &S::mediaUploaded, this, &RolePanelPanel::media_uploaded);
  }
}

// Nothing for a new panel until its creation has been answered; the key itself must not be sent as
// an id.
std::optional<QString> RolePanelPanel::current_panel_id() const {
  const QString id = saves_.id_of(current_);
  if (id.isEmpty()) return std::nullopt;
  return id;
}

// Anything but an object becomes an empty one, so later lookups of channels, roles and guild
// simply find nothing. The chosen target is read before the list is refilled and chosen again
// afterwards. A panel not among the stored ones is not reloaded and keeps what was typed.
void RolePanelPanel::set_snapshot(const Json& snapshot) {
  snapshot_ = snapshot.is_object() ? snapshot : Json::object();
  fill_choices(*targets_,
               text_channel_choices(list_member(snapshot_, "channels"), QStringLiteral("# ")),
               chosen_id(*targets_));
  // The stored panel comes back with the new guild's roles; its unsaved edits are dropped.
  if (const std::optional<QString> id = current_panel_id(); id && panels_.contains(to_std(*id))) {
    load_editor(record_of(current_));
  }
}

void RolePanelPanel::refresh() { request_panels(true); }

// Notes when the load was sent and whether its answer may refill the editor. The note is made
// before the service is called, so even an answer that came during the call would find it.
void RolePanelPanel::request_panels(bool refill) {
  if (service_ == nullptr) return;
  const quint64 request = common::request_number();
  loads_[request] = Load{changes_.load_sent(), refill};
  service_->load_panels(request);
}

void RolePanelPanel::panels_loaded(const Json& answer, quint64 request) {
  // A load nobody numbered (called on the service directly) is shown as it comes.
  if (request == 0) return load_panels(answer);
  const auto found = loads_.find(request);
  if (found == loads_.end()) return;
  // Copied before the erase, which destroys the entry that found points to.
  const Load load = found->second;
  loads_.erase(found);
  // Sent before a change's answer (the reload after it is on its way), or older than the list
  // shown: it would bring back what was stored before.
  if (changes_.stale(load.stamp) || load.stamp < shown_load_) return;
  // With two loads on their way and the second answered first, its higher stamp is kept here and
  // the first is dropped when it arrives.
  shown_load_ = load.stamp;
  changes_.load_shown(load.stamp);
  // A panel whose save is still on its way stays as the editor shows it.
  show_panels(answer, load.refill && !changes_.changing(current_));
}

// Shows an answer without judging its age and always refills the editor; shown_load_ stays as it
// was.
void RolePanelPanel::load_panels(const Json& answer) { show_panels(answer, true); }

// Rebuilds panels_ and the list from an answer. With refill the editor then loads the panel it had
// open, or else the first entry, or a new panel if the list is empty; without it only the list's
// marked entry changes.
void RolePanelPanel::show_panels(const Json& answer, bool refill) {
  const QString remembered = saves_.id_of(current_);
  panels_.clear();
  {
    // Silent, so that a change of the current item while the list empties cannot reach
    // select_panel and load the editor.
    const QSignalBlocker quiet(list_);
    list_->clear();
  }
  QListWidgetItem* current = nullptr;
  for (const Json& panel : list_member(answer, "panels")) {
    const QString id = member_text(panel, "id");
    panels_[to_std(id)] = panel;
    auto* item = new QListWidgetItem(member_text(panel, "name", QStringLiteral("Unbenannt")));
    item->setData(Qt::UserRole, id);
    list_->addItem(item);
    // A new panel has an empty id; without the first test a record lacking an id could be taken
    // for it.
    if (!remembered.isEmpty() && id == remembered) current = item;
  }
  if (!refill) {
    // The list follows the editor, which keeps its panel and its edits.
    const QSignalBlocker quiet(list_);
    // This is a null item if the editor holds a new panel or one the answer lacks; then no entry
    // is marked.
    list_->setCurrentItem(current);
    return;
  }
  if (current == nullptr && list_->count() > 0) current = list_->item(0);
  // The emptied list has no current entry, so making one current loads it into the editor.
  if (current != nullptr) {
    list_->setCurrentItem(current);
  } else {
    new_panel();
  }
}

// Runs when the list's current item changes. No item, or one whose id is not in panels_, leaves
// the editor alone.
void RolePanelPanel::select_panel(QListWidgetItem* item) {
  if (item == nullptr) return;
  const QString id = item->data(Qt::UserRole).toString();
  if (!panels_.contains(to_std(id))) return;
  // A new panel stored meanwhile keeps its key: a save of it waiting for its id still goes there.
  if (saves_.id_of(current_) != id) current_ = id;
  // Reads through record_of rather than panels_, so that coming back to a panel whose save is on
  // its way shows what was sent. show_uploads has to follow, since load_editor overwrites the
  // image fields.
  load_editor(record_of(current_));
  show_uploads();
}

// Finds what the editor should show for a key: the newest unanswered save, else the stored record,
// else the defaults.
Json RolePanelPanel::record_of(const QString& key) const {
  // The newest save of the panel on its way: what the editor showed when it was sent.
  for (auto sent = sent_.rbegin(); sent != sent_.rend(); ++sent) {
    // The walk runs from the highest request number down: if requests 7 and 9 both save this
    // panel, 9 is found first. Removals and publications are passed over, as they carry no record.
    if (sent->second.key == key && sent->second.change == Change::Save) {
      return sent->second.record;
    }
  }
  const auto found = panels_.find(to_std(saves_.id_of(key)));
  return found == panels_.end() ? default_panel() : Json(found->second);
}

// Clears the list's current item, because clicking an entry that is still current would be no
// change and would not open it again. The fresh key keeps late answers for the previous panel away
// from the new one.
void RolePanelPanel::new_panel() {
  {
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
  }
  current_ = saves_.new_key();
  load_editor(default_panel());
}

// Fills the widgets from a record and rebuilds the button rows; unsaved input is lost. It leaves
// current_ alone, so callers set that first: update_buttons at the end depends on it.
void RolePanelPanel::load_editor(const Json& panel) {
  name_->setText(member_text(panel, "name"));
  description_->setPlainText(member_text(panel, "description"));
  footer_->setText(member_text(panel, "footer"));
  image_->set_text(member_text(panel, "image"));
  thumbnail_->set_text(member_text(panel, "thumbnail"));
  // The stored number takes the way through text: 5793266 becomes "#5865F2", and a value that is
  // no number becomes 0 and so "#000000".
  color_->set_color(color_text(stored_color(json_member(panel, "color"))));
  enabled_->setChecked(flag_or_true(panel, "enabled"));
  table_->setRowCount(0);
  for (const Json& button : list_member(panel, "buttons")) add_button_row(button);
  // A panel without a published channel leaves the target box as it stands.
  if (const std::uint64_t channel = discord_id(panel, "published_channel"); channel != 0) {
    choose_id(*targets_, channel);
  }
  update_buttons();
}

// Removing and publishing name the panel by its id, so both stay off until it has one.
void RolePanelPanel::update_buttons() {
  const bool stored = current_panel_id().has_value();
  remove_->setEnabled(stored);
  publish_->setEnabled(stored);
}

// Appends one row for a stored button, or for a new one when the record is empty. The role choices
// come from snapshot_ at this moment; rows already there are not updated when it changes.
void RolePanelPanel::add_button_row(const Json& button) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  // Only a button without a label gets the default one: an empty label (an emoji-only button)
  // stays empty.
  const Json& stored_label = json_member(button, "label");
  auto* label = new QTableWidgetItem(stored_label.is_null() ? QStringLiteral("Neue Rolle")
                                                            : json_text(stored_label));
  // The button's id travels unseen in the label cell, from where collect_panel sends it back; a
  // new button has none.
  label->setData(Qt::UserRole, member_text(button, "id"));
  table_->setItem(row, kLabel, label);
  table_->setCellWidget(row, kEmoji, new EmojiPickerButton(member_text(button, "emoji"), table_));

  // No entry stands for no role (a new button shows the guild's first role); a stored role the
  // snapshot lacks keeps an entry of its own, so an untouched save sends it back.
  auto* roles = new QComboBox(table_);
  const std::uint64_t role = discord_id(button, "role_id");
  fill_choices(*roles, choices_of(list_member(snapshot_, "roles"), QString()),
               role != 0 ? std::optional(role) : std::nullopt, true);
  table_->setCellWidget(row, kRole, roles);

  auto* styles = new QComboBox(table_);
  for (const Style& style : kStyles) {
    styles->addItem(QString::fromLatin1(style.caption), QString::fromLatin1(style.key));
  }
  // A stored style outside the four stays as stored.
  const QString stored_style = member_text(button, "style", QStringLiteral("primary"));
  // A stored "link", say, is not found and gives -1; it is appended behind the four known styles
  // and its index 4 is chosen.
  int style = styles->findData(stored_style);
  if (style < 0) {
    styles->addItem(stored_style, stored_style);
    style = styles->count() - 1;
  }
  styles->setCurrentIndex(style);
  table_->setCellWidget(row, kStyle, styles);

  auto* active = new QCheckBox(table_);
  active->setChecked(flag_or_true(button, "enabled"));
  table_->setCellWidget(row, kActive, active);
}

void RolePanelPanel::remove_button_row() {
  // The row is -1 when no cell is current; then nothing is removed.
  const int row = table_->currentRow();
  if (row >= 0) table_->removeRow(row);
}

// Reads the whole editor into a record without judging it; save_panel does the checks. What the
// editor has no field for, such as the published channel, is not in the result.
Json RolePanelPanel::collect_panel() const {
  Json panel = Json::object();
  const std::optional<QString> id = current_panel_id();
  panel["id"] = id ? Json(to_std(*id)) : Json();
  panel["name"] = to_std(name_->text().trimmed());
  panel["description"] = to_std(description_->toPlainText().trimmed());
  // A colour that does not read becomes -1, which save_panel refuses.
  panel["color"] = color_value(color_->color()).value_or(-1);
  panel["footer"] = to_std(footer_->text().trimmed());
  panel["image"] = to_std(image_->text().trimmed());
  panel["thumbnail"] = to_std(thumbnail_->text().trimmed());
  panel["enabled"] = enabled_->isChecked();
  Json buttons = Json::array();
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QTableWidgetItem* label = table_->item(row, kLabel);
    const auto* emoji = qobject_cast<const EmojiPickerButton*>(table_->cellWidget(row, kEmoji));
    const auto* roles = qobject_cast<const QComboBox*>(table_->cellWidget(row, kRole));
    const auto* styles = qobject_cast<const QComboBox*>(table_->cellWidget(row, kStyle));
    const auto* active = qobject_cast<const QCheckBox*>(table_->cellWidget(row, kActive));
    Json entry = Json::object();
    entry["id"] = to_std(label ? label->data(Qt::UserRole).toString() : QString());
    entry["label"] = to_std(label ? label->text().trimmed() : QString());
    entry["emoji"] = to_std(emoji ? emoji->emoji().trimmed() : QString());
    // 0 stands for no role, and save_panel refuses it.
    entry["role_id"] = roles ? chosen_id(*roles) : std::uint64_t{0};
    entry["style"] = to_std(styles ? styles->currentData().toString() : QStringLiteral("primary"));
    entry["enabled"] = active == nullptr || active->isChecked();
    // The rows' order, whatever the buttons carried before.
    entry["order"] = row + 1;
    buttons.push_back(std::move(entry));
  }
  panel["buttons"] = std::move(buttons);
  return panel;
}

// Checks the name, then the colour, then each button's role; the first failure is shown and
// nothing is sent. A panel without buttons passes.
void RolePanelPanel::save_panel() {
  const Json panel = collect_panel();
  const auto refuse = [this](const char* text) {
    dialogs::MessageBoxes::warning(this, kTitle, QString::fromUtf8(text));
  };
  // Subscripting a const record requires the key to exist. The keys read in these checks are all
  // set by collect_panel and have to stay so.
  if (panel["name"].get_ref<const std::string&>().empty()) {
    return refuse("Bitte einen Namen eintragen.");
  }
  const auto color = panel["color"].get<long long>();
  if (color < 0 || color > 0xFFFFFF) return refuse("Bitte eine Farbe wie #5865F2 eintragen.");
  for (const Json& button : panel["buttons"]) {
    if (button["role_id"].get<std::uint64_t>() == 0) {
      return refuse("Bitte fuer jeden Button eine Discord-Rolle auswaehlen.");
    }
  }
  if (service_ == nullptr) return;
  // saves_ calls send_save without the panel's key, so the key is handed over in sending_. It has
  // to be set before any call that may send: here, in panel_saved and in request_failed.
  sending_ = current_;
  saves_.save(current_, panel);
}

// Called back by saves_ once a save may go out, which can be later than save_panel if the save
// waited for another.
void RolePanelPanel::send_save(const Json& record, std::uint64_t request) {
  Json panel = record;
  // A new panel goes out without an id.
  if (panel["id"] == "") panel["id"] = nullptr;
  // Noted before the service is called, so that the answer finds its entry. The record is kept as
  // sent: record_of shows it meanwhile, and panel_saved takes it over as the stored one.
  sent_[request] = Sent{sending_, Change::Save, changes_.begin(sending_), panel};
  service_->save_panel(panel, request);
}

void RolePanelPanel::delete_panel() {
  const std::optional<QString> id = current_panel_id();
  if (!id) return;
  // The panel the question was asked for, whatever the editor shows once it is answered.
  const QString key = current_;
  if (!dialogs::Prompts::question(
          this, QStringLiteral("Rollenpanel entfernen"),
          QStringLiteral("Soll dieses Rollenpanel wirklich entfernt werden?"))) {
    return;
  }
  if (service_ == nullptr) return;
  const quint64 request = common::request_number();
  // The ticket that begin gives out is handed back to end when the answer or the failure arrives.
  // A removal has no record to keep.
  sent_[request] = Sent{key, Change::Remove, changes_.begin(key), nullptr};
  service_->delete_panel(*id, request);
}

// Sends the panel's id with the guild of the snapshot and the channel chosen below the table. An
// id of 0 means there is none, and the user is asked to choose first.
void RolePanelPanel::publish_panel() {
  const std::uint64_t guild = discord_id(json_member(snapshot_, "guild"), "id");
  const std::uint64_t channel = chosen_id(*targets_);
  const std::optional<QString> id = current_panel_id();
  if (!id || guild == 0 || channel == 0) {
    dialogs::MessageBoxes::warning(
        this, kTitle, QStringLiteral("Bitte zuerst Panel, Server und Zielkanal auswaehlen."));
    return;
  }
  if (service_ == nullptr) return;
  // Only the ids go out: the stored panel is published, not unsaved edits.
  const quint64 request = common::request_number();
  sent_[request] = Sent{current_, Change::Publish, changes_.begin(current_), nullptr};
  service_->publish_panel(*id, guild, channel, request);
}

void RolePanelPanel::choose_media(const QString& target) {
  const QString path = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Embed-Bild auswählen"),
      QStringLiteral("Bilder (*.png *.jpg *.jpeg *.webp *.gif)"));
  if (path.isEmpty() || service_ == nullptr) return;
  const quint64 request = common::request_number();
  // The upload belongs to the panel open once the file has been chosen; media_uploaded finds it
  // again by this key.
  uploads_[request] = current_;
  service_->upload_media(path, target, QStringLiteral("panel"), request);
}

void RolePanelPanel::media_uploaded(const Json& answer, quint64 request) {
  const QString target = member_text(answer, "target");
  // The ticket desk shares the signal; its targets are not ours.
  if (target != QLatin1String("role_image") && target != QLatin1String("role_thumbnail")) return;
  // An answer numbered 0 goes to the open panel. Any other number has to be in uploads_, or the
  // answer is ignored.
  QString key = current_;
  if (request != 0) {
    auto sent = uploads_.extract(request);
    if (!sent) return;
    key = sent.mapped();
  }
  // Kept per panel and target: an image for panel A that arrives while B is open waits here until
  // A is selected, and a second one for the same target replaces the first. Only a save of the
  // panel stores the reference.
  uploaded_[key][target] = member_text(answer, "reference");
  if (key == current_) show_uploads();
}

void RolePanelPanel::show_uploads() {
  // Taken out of the map, so a reference fills its field once and does not come back after the
  // user has cleared it.
  auto found = uploaded_.extract(current_);
  if (!found) return;
  for (const auto& [target, reference] : found.mapped()) {
    (target == QLatin1String("role_image") ? image_ : thumbnail_)->set_text(reference);
  }
}

// Hands out the note of a request and removes it, so a second answer with the same number finds
// nothing. Numbers this editor did not send give nothing as well, and the handlers then stop.
std::optional<RolePanelPanel::Sent> RolePanelPanel::take(quint64 request) {
  auto found = sent_.extract(request);
  if (!found) return std::nullopt;
  return std::move(found.mapped());
}

void RolePanelPanel::panel_saved(const Json& panel, quint64 request) {
  std::optional<Sent> sent = take(request);
  if (!sent) return;
  const QString id = member_text(panel, "id");
  // A save of the same new panel that waited for this id goes out now, as its update.
  sending_ = sent->key;
  // This may call send_save at once and add an entry to sent_; the answered one has already been
  // taken out, so record_of can only find the follow-up. The ticket of the answered save is closed
  // after that.
  saves_.saved(request, id);
  changes_.end(sent->ticket, true, true);
  if (!id.isEmpty()) {
    // What is stored now, until the reload shows it; the editor never sends what it only reads.
    Json& stored = panels_[to_std(id)];
    // A copy, because stored refers to the map's entry and is overwritten next. A panel saved for
    // the first time has no entry yet; the subscript made a null one, which counts as empty here.
    const Json before = stored.is_object() ? stored : Json::object();
    stored = sent->record;
    stored["id"] = to_std(id);
    // collect_panel does not produce these two, so the record sent lacks them. Without the copy
    // load_editor would not find the published channel until the reload.
    for (const char* kept : {"published_channel", "published_message"}) {
      if (before.contains(kept)) stored[kept] = before[kept];
    }
  }
  // The first save gives the panel its id, which turns on removing and publishing.
  if (sent->key == current_) update_buttons();
  changed(sent->key);
}

// The returned record is not used; the reload brings the published state.
void RolePanelPanel::panel_published(const Json& panel, quint64 request) {
  static_cast<void>(panel);
  const std::optional<Sent> sent = take(request);
  if (!sent) return;
  changes_.end(sent->ticket, true, true);
  changed(sent->key);
}

void RolePanelPanel::panel_deleted(const QString& panel_id, quint64 request) {
  const std::optional<Sent> sent = take(request);
  if (!sent) return;
  changes_.end(sent->ticket, true, true);
  panels_.erase(to_std(panel_id));
  // The editor that still shows the removed panel shows what the reloaded list selects.
  const bool shown = sent->key == current_;
  if (shown) {
    // The editor lets go of the removed id. With a key that has none, show_panels remembers no
    // panel and opens the first entry of the reloaded list, or a new panel if there is none.
    current_ = saves_.new_key();
    update_buttons();
  }
  request_panels(shown);
}

// The number may belong to a load, an upload or a change, so all three maps are tried; erasing an
// unknown number does nothing. No reload follows, and the editor keeps its input.
void RolePanelPanel::request_failed(quint64 request) {
  loads_.erase(request);
  uploads_.erase(request);
  const std::optional<Sent> sent = take(request);
  if (!sent) return;
  if (sent->change == Change::Save) {
    // A save that waited behind a failed creation goes out as the creation.
    sending_ = sent->key;
    saves_.failed(request);
  }
  changes_.end(sent->ticket, false, false);
}

// Reloads the list after a change. The editor is refilled only if it still shows the changed
// panel, so edits begun in another one stay.
void RolePanelPanel::changed(const QString& key) { request_panels(key == current_); }

}  // namespace kd::studio::views::discord
