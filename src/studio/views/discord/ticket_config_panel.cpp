/*
 * Builds a two-tab widget, one tab to handle open Discord tickets and one to edit, save and
 * publish the ticket configuration, and passes requests to the control centre service, whose
 * signals bring the answers back. Configuration answers end in load(), which fills the form from
 * values_, while collect() reads the form back into a record for saving. Publishing is a chain:
 * save_and_publish() sends a save, saved() recognises its answer and sends the publication, and
 * panel_published() shows the result. Loads, saves, publications and ticket histories carry
 * request numbers, and comparing these with last_save_, publish_save_, publish_request_ and
 * detail_request_ keeps late answers from overwriting newer content. The guild snapshot supplies
 * the entries of the choice lists and may arrive before or after the configuration.
 */
#include "studio/views/discord/ticket_config_panel.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStringList>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <string>
#include <vector>

#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/record_changes.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/discord/choice_lists.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/discord_values.hpp"
#include "studio/views/discord/panel_tools.hpp"

namespace kd::studio::views::discord {

using common::json_member;
using common::list_member;
using kit::Json;

// The order is part of the contract: inputs_ runs parallel to this table, and set_snapshot() gives
// index 0 the categories, index 1 the roles and the rest the text channels. Moving or inserting an
// entry means adapting that selection. The field strings are at once the keys of the configuration
// record and the object names of the boxes.
const std::array<TicketField, 8>& FIELD_LABELS() {
  static const std::array<TicketField, 8> fields = {{
      {"ticket_category_id", "Ticket-Kategorie"},
      {"moderator_role_id", "Moderator-Rolle"},
      {"ticket_log_channel_id", "Ticket-Logkanal"},
      {"archive_membership_id", "Archiv: Mitgliedschaft"},
      {"archive_cooperation_id", "Archiv: Kooperation"},
      {"archive_press_id", "Archiv: Presse"},
      {"archive_animal_welfare_id", "Archiv: Tierleid"},
      {"archive_general_id", "Archiv: Allgemein"},
  }};
  return fields;
}

namespace {

const QString kTitle = QStringLiteral("Ticketpanel");

std::string to_std(const QString& text) { return text.toStdString(); }

// "Nicht festgelegt" for 0, then the entries.
std::vector<Choice> with_unset(std::vector<Choice> entries) {
  // The list was taken by value, so the added entry stays out of the caller's list, which
  // set_snapshot() uses again for further boxes.
  entries.insert(entries.begin(), Choice{QStringLiteral("Nicht festgelegt"), 0});
  return entries;
}

// Refills the list and chooses its former entry again when it was set and is still there.
void refill(QComboBox& box, const std::vector<Choice>& entries) {
  // A stored id the new snapshot lacks stays as it was (an untouched save sends it back).
  const std::uint64_t chosen = chosen_id(box);
  fill_choices(box, with_unset(entries), chosen != 0 ? std::optional(chosen) : std::nullopt, true);
}

// Tries the keys in the order given and takes the first text that is not empty. With creator_name
// empty and creator "42" the result is "42"; the fallback is used only when no key yields text.
QString first_text(const Json& record, std::initializer_list<const char*> keys,
                   const QString& fallback) {
  for (const char* key : keys) {
    QString text = member_text(record, key);
    if (!text.isEmpty()) return text;
  }
  return fallback;
}

}  // namespace

// Builds both tabs first and connects signals last, so the handlers find every widget in place. A
// null service is allowed: the widget is built in full, and the methods that would send something
// check for it.
TicketConfigPanel::TicketConfigPanel(DiscordControlCenterService* service, QWidget* parent)
    : QFrame(parent), service_(service) {
  auto* layout = new QVBoxLayout(this);
  auto* title_row = new QHBoxLayout();
  title_row->addWidget(card_title(*this, QStringLiteral("Discord-Tickets")));
  title_row->addStretch(1);
  auto* refresh = new QPushButton(QStringLiteral("↻ Aktualisieren"), this);
  title_row->addWidget(refresh);
  layout->addLayout(title_row);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_, 1);

  // --- the ticket desk
  auto* desk = new QWidget(tabs_);
  auto* desk_layout = new QVBoxLayout(desk);
  auto* header = new QHBoxLayout();
  header->addWidget(new QLabel(QStringLiteral("Offene Discord-Tickets"), desk));
  header->addStretch(1);
  summary_ = common::plain_label(QStringLiteral("Wird geladen …"), desk);
  header->addWidget(summary_);
  desk_layout->addLayout(header);
  tickets_ = new QTreeWidget(desk);
  tickets_->setHeaderLabels({QStringLiteral("Kanal"), QStringLiteral("Ersteller"),
                             QStringLiteral("Typ"), QStringLiteral("Status"),
                             QStringLiteral("Übernommen")});
  tickets_->setRootIsDecorated(false);
  tickets_->setMinimumHeight(150);
  desk_layout->addWidget(tickets_, 2);
  history_ = new QTextBrowser(desk);
  history_->setReadOnly(true);
  // A click on a link inside a history must neither replace the shown conversation nor open
  // anything.
  history_->setOpenLinks(false);
  history_->setPlaceholderText(
      QStringLiteral("Ticket auswählen, um den Discord-Verlauf live zu laden."));
  history_->setMinimumHeight(180);
  desk_layout->addWidget(history_, 3);
  auto* actions = new QHBoxLayout();
  reply_ = new QLineEdit(desk);
  reply_->setPlaceholderText(
      QStringLiteral("Antwort schreiben – wird direkt in Discord gesendet …"));
  auto* claim = new QPushButton(QStringLiteral("🙋 Übernehmen"), desk);
  auto* answer = new QPushButton(QStringLiteral("💬 Antworten"), desk);
  auto* waiting = new QPushButton(QStringLiteral("⏳ Wartet"), desk);
  auto* close = new QPushButton(QStringLiteral("✅ Schließen"), desk);
  actions->addWidget(reply_, 1);
  for (QPushButton* button : {claim, answer, waiting, close}) actions->addWidget(button);
  desk_layout->addLayout(actions);
  tabs_->addTab(desk, QStringLiteral("💬 Ticketbearbeitung"));

  // --- the configuration and the ticket panel
  auto* scroll = new QScrollArea(tabs_);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  auto* content_layout = new QVBoxLayout(content);
  auto* note = new QLabel(
      QStringLiteral("Discord-IDs, Gestaltung und Bilder werden auf dem VPS gespeichert. Beim "
                     "Veröffentlichen werden lokale Bilder als Discord-Anhang übertragen und "
                     "bleiben dadurch dauerhaft sichtbar."),
      content);
  note->setWordWrap(true);
  content_layout->addWidget(note);
  auto* splitter = new QSplitter(Qt::Horizontal, content);
  splitter->setChildrenCollapsible(false);
  auto* ids = new QWidget(splitter);
  ids->setMinimumWidth(460);
  auto* ids_layout = new QVBoxLayout(ids);
  ids_layout->addWidget(new QLabel(QStringLiteral("Technische Zuordnung"), ids));
  auto* ids_form = new QFormLayout();
  ids_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Ties inputs_[i] to entry i of the table. Later loops address boxes by index alone, so each
  // slot has to be filled here before any snapshot or configuration arrives.
  for (std::size_t index = 0; index < FIELD_LABELS().size(); ++index) {
    auto* box = new QComboBox(ids);
    box->setMinimumWidth(300);
    box->setMinimumContentsLength(24);
    box->setObjectName(QString::fromLatin1(FIELD_LABELS()[index].field));
    ids_form->addRow(QString::fromUtf8(FIELD_LABELS()[index].label), box);
    inputs_[index] = box;
  }
  ids_layout->addLayout(ids_form);
  ids_layout->addStretch(1);
  auto* embed = new QWidget(splitter);
  embed->setMinimumWidth(560);
  auto* embed_layout = new QVBoxLayout(embed);
  embed_layout->addWidget(new QLabel(QStringLiteral("Discord-Embed gestalten"), embed));
  auto* embed_form = new QFormLayout();
  title_ = new QLineEdit(embed);
  description_ = new QPlainTextEdit(embed);
  description_->setMaximumHeight(170);
  color_ = new ColorPickerButton(QStringLiteral("#0099FF"), embed);
  footer_ = new QLineEdit(embed);
  image_ = new MediaRow(QString(), embed);
  thumbnail_ = new MediaRow(QString(), embed);
  embed_form->addRow(QStringLiteral("Titel"), title_);
  embed_form->addRow(QStringLiteral("Beschreibung"), description_);
  embed_form->addRow(QStringLiteral("Farbe"), color_);
  embed_form->addRow(QStringLiteral("Footer"), footer_);
  embed_form->addRow(QStringLiteral("Großes Bild"), image_);
  embed_form->addRow(QStringLiteral("Miniatur"), thumbnail_);
  embed_layout->addLayout(embed_form);
  embed_layout->addStretch(1);
  splitter->addWidget(ids);
  splitter->addWidget(embed);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  splitter->setSizes({500, 850});
  content_layout->addWidget(splitter, 1);
  status_ = common::plain_label(QStringLiteral("Konfiguration wird geladen ..."), content);
  status_->setWordWrap(true);
  content_layout->addWidget(status_);
  auto* publish_row = new QHBoxLayout();
  publish_row->addWidget(new QLabel(QStringLiteral("Zielkanal"), content));
  targets_ = new QComboBox(content);
  publish_row->addWidget(targets_, 1);
  publish_ = new QPushButton(QStringLiteral("📤 Ticketpanel veröffentlichen"), content);
  save_ = new QPushButton(QStringLiteral("💾 Konfiguration speichern"), content);
  publish_row->addWidget(publish_);
  publish_row->addWidget(save_);
  // Until the first configuration answer the form holds defaults, not what is stored.
  publish_->setEnabled(false);
  save_->setEnabled(false);
  content_layout->addLayout(publish_row);
  scroll->setWidget(content);
  // Qt reads a single ampersand in a tab label as a shortcut mark; the doubled one shows as one
  // character.
  tabs_->addTab(scroll, QStringLiteral("⚙ Ticket-Konfiguration && Panel"));

  connect(refresh, &QPushButton::clicked, this, &TicketConfigPanel::refresh_all);
  connect(save_, &QPushButton::clicked, this, &TicketConfigPanel::save);
  connect(publish_, &QPushButton::clicked, this, &TicketConfigPanel::save_and_publish);
  connect(tickets_, &QTreeWidget::itemSelectionChanged, this,
          &TicketConfigPanel::load_selected_ticket);
  connect(claim, &QPushButton::clicked, this, &TicketConfigPanel::claim_selected_ticket);
  connect(answer, &QPushButton::clicked, this, &TicketConfigPanel::reply_selected_ticket);
  connect(reply_, &QLineEdit::returnPressed, this, &TicketConfigPanel::reply_selected_ticket);
  connect(waiting, &QPushButton::clicked, this,
          [this] { set_selected_ticket_status(QStringLiteral("Wartet auf Nutzer")); });
  connect(close, &QPushButton::clicked, this,
          [this] { set_selected_ticket_status(QStringLiteral("Geschlossen")); });
  connect(image_->choose_button(), &QPushButton::clicked, this,
          [this] { choose_media(QStringLiteral("ticket_image")); });
  connect(thumbnail_->choose_button(), &QPushButton::clicked, this,
          [this] { choose_media(QStringLiteral("ticket_thumbnail")); });
  // These signals reach this tab whoever caused them, so the handlers sort out by request number
  // or upload target what concerns it.
  if (service_ != nullptr) {
    using S = DiscordControlCenterService;
    connect(service_, &S::ticketConfigurationLoaded, this,
            &TicketConfigPanel::configuration_loaded);
    connect(service_, &S::ticketPanelPublished, this, &TicketConfigPanel::panel_published);
    connect(service_, &S::ticketConfigurationSaved, this, &TicketConfigPanel::saved);
    connect(service_, &S::ticketsLoaded, this, &TicketConfigPanel::load_tickets);
    connect(service_, &S::mediaUploaded, this, &TicketConfigPanel::media_uploaded);
    connect(service_, &S::ticketDetailLoaded, this, &TicketConfigPanel::ticket_detail_loaded);
    // A changed ticket and a sent message are handled alike: the history and the list are both
    // fetched anew, rather than patched from the signal.
    connect(service_, &S::ticketUpdated, this, &TicketConfigPanel::reload_selected_ticket);
    connect(service_, &S::ticketMessageSent, this, &TicketConfigPanel::reload_selected_ticket);
    connect(service_, &S::requestFailed, this,
            [this](quint64 request) { request_failed(request); });
  }
}

// Compares the characters, not the pointers, so any equal string finds its box. An unknown field
// gives nullptr, which the caller has to check.
QComboBox* TicketConfigPanel::input(const char* field) const {
  for (std::size_t index = 0; index < FIELD_LABELS().size(); ++index) {
    if (std::strcmp(FIELD_LABELS()[index].field, field) == 0) return inputs_[index];
  }
  return nullptr;
}

void TicketConfigPanel::set_snapshot(const Json& snapshot) {
  // Anything but an object counts as an empty snapshot, so the lookups below can rely on an
  // object.
  snapshot_ = snapshot.is_object() ? snapshot : Json::object();
  const Json& channels = list_member(snapshot_, "channels");
  const std::vector<Choice> categories = choices_of(channels, QStringLiteral("📂 "), {"category"});
  const std::vector<Choice> text_channels = text_channel_choices(channels, QStringLiteral("# "));
  // U+1F6E1 without the variation selector.
  const std::vector<Choice> roles =
      choices_of(list_member(snapshot_, "roles"), QStringLiteral("\U0001F6E1 "));
  for (std::size_t index = 0; index < inputs_.size(); ++index) {
    // Refilling comes before the stored configuration is applied again at the end, because an id
    // can only be shown by name once its entry is in the list.
    refill(*inputs_[index], index == 0 ? categories : index == 1 ? roles : text_channels);
  }
  refill(*targets_, text_channels);
  // The stored choices show as soon as the guild's entries are known.
  if (applied_) load(Json(values_));
}

// The configuration load is numbered, the ticket list is not: a list answer is shown whenever it
// comes.
void TicketConfigPanel::refresh_all() {
  if (service_ == nullptr) return;
  load_configuration();
  service_->load_tickets();
}

void TicketConfigPanel::load_configuration() {
  if (service_ == nullptr) return;
  const quint64 request = common::request_number();
  // Remembers which save was the newest when the load went out, and does so before the call, so
  // that even an immediate answer finds its entry. Example: after save 7, load 8 stores 7; if save
  // 9 follows, the answer to load 8 finds 7 against 9 and is dropped.
  loads_[request] = last_save_;
  service_->load_ticket_configuration(request);
}

void TicketConfigPanel::configuration_loaded(const Json& configuration, quint64 request) {
  // A load nobody numbered (called on the service directly) is shown as it comes.
  if (request == 0) return load(configuration);
  // Taking the entry out makes each number good for one answer. A number not found here belongs to
  // another sender or has already been dealt with.
  const auto sent = loads_.extract(request);
  if (!sent) return;
  // A save went out after this load: its answer shows what is stored, this one could not.
  if (sent.mapped() != last_save_) return;
  load(configuration);
}

void TicketConfigPanel::panel_published(const Json& configuration, quint64 request) {
  // Number 0 marks an unnumbered publication, which is shown as it comes. Of the numbered ones
  // only the newest sent by this tab counts.
  if (request != 0 && request != publish_request_) return;
  // Overtaken by a later save, whose answer shows the form's newer values.
  if (request != 0 && publish_after_ != last_save_) return;
  load(configuration);
}

// Replaces the content of the whole form, so callers first decide whether the answer is still
// current. The record is kept in values_ because set_snapshot() applies it again when the guild's
// entries change, and applied_ tells it that there is something to apply.
void TicketConfigPanel::load(const Json& configuration) {
  values_ = configuration.is_object() ? configuration : Json::object();
  applied_ = true;
  // The first applied record unlocks both buttons, and nothing locks them again. Even a record
  // that is no object counts as applied and leads to an empty form.
  publish_->setEnabled(true);
  save_->setEnabled(true);
  for (std::size_t index = 0; index < inputs_.size(); ++index) {
    choose_stored(*inputs_[index], discord_id(values_, FIELD_LABELS()[index].field));
  }
  title_->setText(member_text(values_, "panel_title"));
  description_->setPlainText(member_text(values_, "panel_description"));
  footer_->setText(member_text(values_, "panel_footer"));
  image_->set_text(member_text(values_, "panel_image"));
  thumbnail_->set_text(member_text(values_, "panel_thumbnail"));
  color_->set_color(color_text(stored_color(json_member(values_, "panel_color"))));
  const std::uint64_t published = discord_id(values_, "panel_published_channel");
  // The target list follows the channel of the last publication. It is no part of the saved
  // record; the choice is read only when publishing.
  choose_id(*targets_, published);

  QStringList missing;
  // Which fields are missing is taken from the answer, not worked out from the boxes. A non-empty
  // list decides the status line even when the panel is already published; the published channel
  // is looked at only after that.
  for (const Json& label : list_member(values_, "missing_required"))
    missing.append(json_text(label));
  if (!missing.isEmpty()) {
    status_->setText(QStringLiteral("🟡 Noch erforderlich: ") +
                     missing.join(QStringLiteral(", ")));
  } else if (published != 0) {
    status_->setText(
        QStringLiteral("🟢 Das Ticketsystem ist vollständig konfiguriert. Panel-Kanal: ") +
        member_text(values_, "panel_published_channel") + QStringLiteral("."));
  } else {
    status_->setText(
        QStringLiteral("🟢 Das Ticketsystem ist vollständig konfiguriert. Das Panel ist noch "
                       "nicht veröffentlicht."));
  }
}

// Reads the form into a new record, or warns and returns nothing when the colour does not read.
// The colour is checked first, so no partly filled record leaves this method. Texts lose the
// spaces and line breaks at their ends, and values of the loaded configuration that have no field
// in the form are not carried over.
std::optional<Json> TicketConfigPanel::collect() {
  const std::optional<int> color = color_value(color_->color());
  if (!color) {
    dialogs::MessageBoxes::warning(this, kTitle,
                                   QStringLiteral("Bitte eine Farbe wie #0099FF eintragen."));
    return std::nullopt;
  }
  Json record = Json::object();
  for (std::size_t index = 0; index < inputs_.size(); ++index) {
    // An unset box is written as 0 rather than left out, so the record names all eight fields and
    // clearing a choice is sent too.
    record[FIELD_LABELS()[index].field] = chosen_id(*inputs_[index]);
  }
  record["panel_title"] = to_std(title_->text().trimmed());
  record["panel_description"] = to_std(description_->toPlainText().trimmed());
  record["panel_color"] = *color;
  record["panel_footer"] = to_std(footer_->text().trimmed());
  record["panel_image"] = to_std(image_->text().trimmed());
  record["panel_thumbnail"] = to_std(thumbnail_->text().trimmed());
  return record;
}

// A form that collect() rejects ends here without a request number, so answers still on their way
// keep their standing.
void TicketConfigPanel::save() {
  const std::optional<Json> record = collect();
  if (!record) return;
  send_save(*record);
}

// Numbers the save and makes it the newest, which at once outdates configuration loads and
// publications sent earlier. The number is set before the service is called, so that saved() can
// match even an immediate answer. Without a service it still advances, but nothing is sent.
quint64 TicketConfigPanel::send_save(const Json& record) {
  // Numbers of the program, not of this tab: the role-panel editor shares the failure signal.
  last_save_ = common::request_number();
  if (service_ != nullptr) service_->save_ticket_configuration(record, last_save_);
  return last_save_;
}

void TicketConfigPanel::request_failed(quint64 request) {
  // Drops the entry of a failed load, which will get no answer. For a number that is no load of
  // this tab, erasing does nothing.
  loads_.erase(request);
  // Only the failure of its own save ends a pending publish, not that of another call.
  if (pending_publish_ && request == publish_save_) pending_publish_.reset();
}

// Only starts the publication: it notes server and channel, sends the save and remembers its
// number, and saved() does the rest. One publication can be pending at a time, so a second click
// replaces the first one's destination.
void TicketConfigPanel::save_and_publish() {
  const std::uint64_t guild = discord_id(json_member(snapshot_, "guild"), "id");
  const std::uint64_t channel = chosen_id(*targets_);
  // Checked before anything is sent, so a click without server or channel does not save either.
  if (guild == 0 || channel == 0) {
    dialogs::MessageBoxes::warning(
        this, kTitle, QStringLiteral("Bitte zuerst Discord-Server und Zielkanal auswählen."));
    return;
  }
  // The ids of the click decide where the panel goes, not the list after the save's answer.
  pending_publish_ = std::pair(guild, channel);
  const std::optional<Json> record = collect();
  if (!record) {
    // Nothing was sent for this click. Left in place, the entry could be taken up by the answer to
    // an earlier click's save, whose number publish_save_ still holds.
    pending_publish_.reset();
    return;
  }
  publish_save_ = send_save(*record);
}

// Refilling the form and continuing a publication are decided separately. Example: the publish
// click sends save 20 and a plain save 21 follows. The answer to 20 leaves the form alone because
// 21 is newer, yet it matches publish_save_ and sends the publication; the answer to 21 refills
// the form and publishes nothing.
void TicketConfigPanel::saved(const Json& configuration, quint64 request) {
  // A later save was sent meanwhile: its answer is the one to show.
  if (request == last_save_) load(configuration);
  // The answer of an earlier plain save: the configuration of the click is not stored yet.
  if (!pending_publish_ || request != publish_save_) return;
  // The pair is copied out before the reset, since a reference into the optional would not outlive
  // it. Resetting before the send means one save answer leads to at most one publication.
  const auto [guild, channel] = *pending_publish_;
  pending_publish_.reset();
  if (service_ == nullptr) return;
  publish_request_ = common::request_number();
  // Notes the newest save at the moment of sending. If another save goes out before the
  // publication is answered, the two numbers differ and panel_published() leaves the form alone.
  publish_after_ = last_save_;
  service_->publish_ticket_panel(guild, channel, publish_request_);
}

void TicketConfigPanel::load_tickets(const Json& answer) {
  {
    // Emptying the list changes the selection, and without the block that would call
    // load_selected_ticket() in the middle of the rebuild. The shown history is not touched here.
    const QSignalBlocker quiet(tickets_);
    tickets_->clear();
  }
  const Json& summary = json_member(answer, "summary");
  // The counts come from the answer and are not taken from the rows: open 5 and unclaimed 2 give
  // "5 offen · 2 ohne Bearbeiter". A missing count reads 0.
  summary_->setText(
      member_text(summary, "open", QStringLiteral("0")) + QStringLiteral(" offen · ") +
      member_text(summary, "unclaimed", QStringLiteral("0")) + QStringLiteral(" ohne Bearbeiter"));
  QList<QTreeWidgetItem*> rows;
  for (const Json& ticket : list_member(answer, "tickets")) {
    // Names are preferred and ids stand in for them. A ticket without a channel name but with id
    // 123 appears as "#123", one with neither as "#-".
    auto* row = new QTreeWidgetItem(QStringList{
        member_text(ticket, "channel_name",
                    QStringLiteral("#") + member_text(ticket, "channel_id", QStringLiteral("-"))),
        first_text(ticket, {"creator_name", "creator"}, QStringLiteral("-")),
        member_text(ticket, "type", QStringLiteral("-")),
        member_text(ticket, "status", QStringLiteral("Offen")),
        first_text(ticket, {"claimed_by_name", "claimed_by"}, QStringLiteral("Noch offen")),
    });
    // The whole record travels with the row in column 0, where selected_channel() reads the id, so
    // no second list has to be kept in step with the tree.
    row->setData(0, Qt::UserRole, QVariant::fromValue(ticket));
    rows.append(row);
  }
  // The tree takes ownership of the rows here. The column widths are fitted afterwards because
  // they depend on the texts just added.
  tickets_->addTopLevelItems(rows);
  for (int column = 0; column < tickets_->columnCount(); ++column) {
    tickets_->resizeColumnToContents(column);
  }
}

// An empty result means that no row is selected. Callers ask at the moment of the action, because
// a rebuilt list drops the selection.
std::optional<std::uint64_t> TicketConfigPanel::selected_channel() const {
  const QList<QTreeWidgetItem*> selected = tickets_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return discord_id(selected.front()->data(0, Qt::UserRole).value<Json>(), "channel_id");
}

// Runs on every change of the selection. Going from ticket A to B empties the view at once and
// fills it when B's answer comes; choosing the ticket already shown keeps its history visible
// during the reload. With nothing selected the view stays as it is.
void TicketConfigPanel::load_selected_ticket() {
  const std::optional<std::uint64_t> channel = selected_channel();
  if (!channel) return;
  // Another ticket's conversation never stays under this one while its history is on its way.
  if (shown_ticket_ != channel) {
    history_->clear();
    shown_ticket_.reset();
  }
  if (service_ == nullptr) return;
  // A new number for each load outdates the one before: after quick clicks on A and B, A's late
  // answer no longer matches and is ignored.
  detail_request_ = common::request_number();
  service_->load_ticket_detail(*channel, detail_request_);
}

// Changes nothing in the row itself; the new owner appears when the ticket list is next loaded.
void TicketConfigPanel::claim_selected_ticket() {
  const std::optional<std::uint64_t> channel = selected_channel();
  if (channel && service_ != nullptr) service_->claim_ticket(*channel);
}

void TicketConfigPanel::reply_selected_ticket() {
  const std::optional<std::uint64_t> channel = selected_channel();
  if (!channel) return;
  // A reply of nothing but spaces is not sent. The text is read before the field is emptied, and
  // both early returns leave the field as typed.
  const QString text = reply_->text().trimmed();
  if (text.isEmpty()) return;
  reply_->clear();
  if (service_ != nullptr) service_->reply_ticket(*channel, text);
}

// The status is passed on as the German wording given by the buttons, so changing a text there
// changes the value that is sent.
void TicketConfigPanel::set_selected_ticket_status(const QString& status) {
  const std::optional<std::uint64_t> channel = selected_channel();
  if (channel && service_ != nullptr) service_->update_ticket_status(*channel, status);
}

// Reads the selection before sending anything, because the list answer will clear it. Unlike
// load_selected_ticket() it does not empty the view, so the conversation stays readable until the
// new history replaces it.
void TicketConfigPanel::reload_selected_ticket() {
  const std::optional<std::uint64_t> channel = selected_channel();
  if (!channel || service_ == nullptr) return;
  detail_request_ = common::request_number();
  service_->load_ticket_detail(*channel, detail_request_);
  service_->load_tickets();
}

void TicketConfigPanel::ticket_detail_loaded(const Json& detail, quint64 channel_id,
                                             quint64 request) {
  // Only the newest load is shown: it was sent for the selection, or for the ticket the view
  // shows when a rebuilt list left nothing selected.
  if (request != detail_request_) return;
  // The id comes from the answer, not from the selection, which may be gone by now.
  // load_selected_ticket() compares against it to decide whether to empty the view.
  shown_ticket_ = channel_id;
  QString html;
  for (const Json& message : list_member(detail, "messages")) {
    const Json& author = json_member(message, "author");
    QString content = member_text(message, "content");
    // Attachments are text here, never links.
    for (const Json& attachment : list_member(message, "attachments")) {
      // Attachments are appended to the plain text before it is escaped, so file names and
      // addresses are escaped along with the message.
      content += QStringLiteral("\n📎 ") + member_text(attachment, "filename") +
                 QStringLiteral(": ") + member_text(attachment, "url");
    }
    // Author, time and content come from Discord and are escaped so that they show as text instead
    // of acting as markup. Line breaks are turned into tags only after that, since the other order
    // would escape the tags too: "a<b", a line break and "c" become "a&lt;b<br>c".
    html += QStringLiteral("<p><b>") +
            html_escape(first_text(author, {"display_name", "name"}, QStringLiteral("?"))) +
            QStringLiteral("</b> <small>") + html_escape(member_text(message, "created_at")) +
            QStringLiteral("</small><br>") +
            html_escape(content).replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
            QStringLiteral("</p>");
  }
  if (html.isEmpty()) html = QStringLiteral("<i>Noch keine Discord-Nachrichten.</i>");
  history_->setHtml(html);
}

void TicketConfigPanel::choose_media(const QString& target) {
  const QString path = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Ticketpanel-Bild auswählen"),
      QStringLiteral("Bilder (*.png *.jpg *.jpeg *.webp *.gif)"));
  // An empty path means that the dialog was cancelled.
  if (path.isEmpty() || service_ == nullptr) return;
  // The target goes out with the upload and comes back in the answer, which is how
  // media_uploaded() knows the row without keeping a list of uploads.
  service_->upload_media(path, target, QStringLiteral("ticket"));
}

// Puts the returned reference into the matching row of the form and nothing more; it becomes part
// of the configuration with the next save.
void TicketConfigPanel::media_uploaded(const Json& answer) {
  const QString target = member_text(answer, "target");
  // The role-panel editor shares the signal; its targets are not ours.
  if (target == QLatin1String("ticket_image")) {
    image_->set_text(member_text(answer, "reference"));
  } else if (target == QLatin1String("ticket_thumbnail")) {
    thumbnail_->set_text(member_text(answer, "reference"));
  }
}

}  // namespace kd::studio::views::discord
