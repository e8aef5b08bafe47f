/*
 * Shows the object chosen in core::DiscordSelection and saves the name and topic of an editable
 * channel. A selection, a reset and the answer to a save of the shown channel all fill the fields
 * through load(). From the sending of a save until its channel counts as settled, newest_ keeps
 * that channel's latest values, and load() lays them over the older records that the selection may
 * still deliver. saves_ leads from a request number to its channel, and changes_ tells when an
 * entry of newest_ may go.
 */
#include "studio/views/discord/inspector_panel.hpp"

#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/discord/discord_selection.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/discord_values.hpp"

namespace kd::studio::views::discord {

using common::json_member;
using kit::Json;

namespace {

QString yes_no(const Json& record, const char* key) {
  return kit::truthy(json_member(record, key)) ? QStringLiteral("Ja") : QStringLiteral("Nein");
}

}  // namespace

InspectorPanel::InspectorPanel(DiscordControlCenterService* service, QWidget* parent)
    : QFrame(parent), service_(service) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(card_title(*this, QStringLiteral("Eigenschaften")));
  // In a low window the fields scroll instead of squeezing the topic and the details shut.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* fields = new QWidget(scroll);
  scroll->setObjectName(QStringLiteral("InspectorScroll"));
  scroll->viewport()->setObjectName(QStringLiteral("InspectorViewport"));
  fields->setObjectName(QStringLiteral("InspectorFields"));
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea#InspectorScroll, QWidget#InspectorViewport, "
                     "QWidget#InspectorFields { background: transparent; }"));
  form_ = new QFormLayout(fields);
  form_->setContentsMargins(0, 0, 0, 0);
  const auto line = [this, fields](const QString& label, bool read_only) {
    auto* edit = new QLineEdit(fields);
    // field() finds the line by this name, so changing a label also changes what its callers must
    // ask for.
    edit->setObjectName(label);
    edit->setReadOnly(read_only);
    form_->addRow(label, edit);
    return edit;
  };
  // Read-only at first; load() opens the name and the topic when the record is an editable
  // channel.
  name_ = line(QStringLiteral("Name"), true);
  type_ = line(QStringLiteral("Typ"), true);
  category_ = line(QStringLiteral("Kategorie"), true);
  topic_ = new QPlainTextEdit(fields);
  topic_->setMinimumHeight(56);
  topic_->setMaximumHeight(90);
  topic_->setReadOnly(true);
  form_->addRow(QStringLiteral("Topic"), topic_);
  id_ = line(QStringLiteral("ID"), true);
  position_ = line(QStringLiteral("Position"), true);
  slowmode_ = line(QStringLiteral("Slowmode"), true);
  nsfw_ = line(QStringLiteral("NSFW"), true);
  created_ = line(QStringLiteral("Erstellt"), true);
  details_ = new QPlainTextEdit(fields);
  details_->setMinimumHeight(96);
  details_->setMaximumHeight(110);
  details_->setReadOnly(true);
  form_->addRow(QStringLiteral("Details"), details_);
  scroll->setWidget(fields);
  layout->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  reset_ = new QPushButton(QStringLiteral("↩ Zuruecksetzen"), this);
  save_ = new QPushButton(QStringLiteral("💾 Speichern"), this);
  buttons->addWidget(reset_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  set_buttons(false);

  connect(name_, &QLineEdit::textChanged, this, &InspectorPanel::edited);
  connect(topic_, &QPlainTextEdit::textChanged, this, &InspectorPanel::edited);
  // A copy: loading replaces the object it would be read from.
  connect(reset_, &QPushButton::clicked, this,
          [this] { load(current_ ? QVariant::fromValue(Json(*current_)) : QVariant()); });
  connect(save_, &QPushButton::clicked, this, &InspectorPanel::save);
  connect(&core::DiscordSelection::instance(), &core::DiscordSelection::objectChanged, this,
          &InspectorPanel::load);
  // Without a service the panel still shows selections, and save() returns before it sends or
  // records anything.
  if (service_ != nullptr) {
    connect(service_, &DiscordControlCenterService::channelSaved, this, &InspectorPanel::saved);
    connect(service_, &DiscordControlCenterService::requestFailed, this,
            [this](quint64 request) { save_failed(request); });
  }
}

void InspectorPanel::set_guild_id(std::optional<std::uint64_t> guild_id) {
  // Id 0 counts as no guild, which makes save() stop before sending.
  if (guild_id == std::uint64_t{0}) guild_id.reset();
  guild_id_ = guild_id;
}

QString InspectorPanel::created_text(const QString& created_at) {
  if (created_at.isEmpty()) return {};
  // Trimmed first, so that index 10 is the character right after the ten of the date.
  QString text = created_at.trimmed();
  // ISO-8601 also allows a blank between date and time.
  if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  // The minutes are shown as written: a fraction of a second is cut off, never rounded up.
  static const QRegularExpression fraction(QStringLiteral("(T\\d{2}:\\d{2}:\\d{2})[.,]\\d+"));
  text.replace(fraction, QStringLiteral("\\1"));
  // For example "2024-03-05 14:07:59.987+00:00" has become "2024-03-05T14:07:59+00:00" here and is
  // shown as "05.03.2024 14:07". The time stays in the offset it was written with and is not
  // turned into local time.
  const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
  // A text that is no ISO date is shown as it was given, before trimming and replacing.
  if (!moment.isValid()) return created_at;
  return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QLineEdit* InspectorPanel::field(const QString& label) const {
  return findChild<QLineEdit*>(label);
}

bool InspectorPanel::topic_shown() const { return form_->isRowVisible(topic_); }

void InspectorPanel::load(const QVariant& object) {
  // A variant that holds no Json gives a null value here; that is no object, so current_ stays
  // empty and the fields are cleared.
  Json record = object.value<Json>();
  current_.reset();
  if (record.is_object()) {
    // A channel whose save is on its way shows what was sent, not the tree's older record.
    const auto newest = member_text(record, "kind") == QLatin1String("channel")
                            ? newest_.find(discord_id(record, "id"))
                            : newest_.end();
    if (newest != newest_.end()) {
      // Only the members held for the channel are replaced. After a save is sent these are the
      // name and topic, so id, position and the rest still come from the record.
      for (const auto& [key, value] : newest->second.items()) record[key] = value;
    }
    current_ = std::move(record);
  }
  // Filling and clearing the fields emits the same change signals as typing. While this is set,
  // edited() ignores them and the buttons stay off, so both ways out of this function have to
  // reset it.
  loading_ = true;
  for (QLineEdit* edit : {name_, type_, category_, id_, position_, slowmode_, nsfw_, created_}) {
    edit->clear();
  }
  topic_->clear();
  details_->clear();
  set_buttons(false);
  if (!current_) {
    name_->setReadOnly(true);
    topic_->setReadOnly(true);
    loading_ = false;
    return;
  }
  const Json& item = *current_;
  const QString kind = member_text(item, "kind");
  const bool channel = kind == QLatin1String("channel");
  name_->setText(member_text(item, "name"));
  // A record without a type shows its kind instead, so a role reads "role".
  type_->setText(member_text(item, "type", kind));
  category_->setText(member_text(item, "category_name"));
  topic_->setPlainText(member_text(item, "topic"));
  id_->setText(member_text(item, "id"));
  const Json& position = json_member(item, "position");
  if (kit::truthy(position)) position_->setText(json_text(position));
  if (channel) {
    // A delay of 30 reads "30 Sekunden", a missing one "0 Sekunden".
    slowmode_->setText(member_text(item, "slowmode_delay", QStringLiteral("0")) +
                       QStringLiteral(" Sekunden"));
  }
  // A channel gets Ja or Nein in either case; another kind leaves the field empty unless the flag
  // is set.
  if (kit::truthy(json_member(item, "nsfw")) || channel) nsfw_->setText(yes_no(item, "nsfw"));
  created_->setText(created_text(member_text(item, "created_at")));
  if (kind == QLatin1String("role")) {
    details_->setPlainText(
        QStringLiteral("Farbe: ") + member_text(item, "color", QStringLiteral("#000000")) +
        QStringLiteral("\nMitglieder: ") + member_text(item, "member_count", QStringLiteral("0")) +
        QStringLiteral("\nDiscord-verwaltet: ") + yes_no(item, "managed") +
        QStringLiteral("\nErwaehnbar: ") + yes_no(item, "mentionable") +
        QStringLiteral("\nSeparat angezeigt: ") + yes_no(item, "hoist"));
  }
  // Set for each loaded object, so the row that a role hides comes back with the next channel.
  form_->setRowVisible(topic_, kind != QLatin1String("role"));
  const bool can_edit = editable();
  name_->setReadOnly(!can_edit);
  topic_->setReadOnly(!can_edit);
  loading_ = false;
}

bool InspectorPanel::editable() const {
  return current_ && member_text(*current_, "kind") == QLatin1String("channel") &&
         kit::truthy(json_member(*current_, "editable"));
}

void InspectorPanel::set_buttons(bool enabled) {
  reset_->setEnabled(enabled);
  save_->setEnabled(enabled);
}

void InspectorPanel::edited() {
  if (loading_ || !current_) return;
  // Nothing is compared with the loaded record: typing a letter and deleting it again leaves both
  // buttons on.
  set_buttons(editable());
}

void InspectorPanel::save() {
  if (!current_ || member_text(*current_, "kind") != QLatin1String("channel") || !guild_id_) return;
  // Off until the next edit, so a second click does not send the same text again.
  set_buttons(false);
  if (service_ == nullptr) return;
  const std::uint64_t channel = discord_id(*current_, "id");
  const quint64 request = common::request_number();
  // Kept by request and not by channel, since a second save of a channel may start before the
  // first is answered. The text key for changes_ must be the decimal channel id, as forget_settled
  // asks by the same spelling.
  saves_[request] = Save{channel, changes_.begin(QString::number(channel))};
  // A new entry begins as null and is made an object first. One left by an earlier save keeps its
  // other members, and only name and topic are overwritten.
  Json& newest = newest_[channel];
  if (!newest.is_object()) newest = Json::object();
  newest["name"] = name_->text().toStdString();
  newest["topic"] = topic_->toPlainText().toStdString();
  // An emptied topic goes out as empty text, never as "no topic".
  service_->save_channel(*guild_id_, channel, name_->text(), topic_->toPlainText(), request);
}

void InspectorPanel::saved(const Json& channel, quint64 request) {
  // Extracting the entry ends its ticket once at most. An answer whose number is unknown leaves
  // newest_ and changes_ alone, but is still shown below if its channel is the selected one.
  if (auto sent = saves_.extract(request)) {
    const std::uint64_t id = sent.mapped().channel;
    changes_.end(sent.mapped().ticket, true, true);
    // A later save of the channel on its way stays what it shows.
    bool later = false;
    // With saves 11 and 12 of one channel under way, the answer to 11 finds 12 still in saves_ and
    // leaves the text of 12 in newest_. When 12 is answered, no higher number is left and its
    // answer is merged.
    for (const auto& [other, save] : saves_)
      later = later || (other > request && save.channel == id);
    if (!later && channel.is_object()) {
      for (const auto& [key, value] : channel.items()) newest_[id][key] = value;
    }
  }
  // The selection may have moved on while the save was under way; the answer then must not replace
  // the object on view.
  if (!current_ || discord_id(channel, "id") != discord_id(*current_, "id")) return;
  Json shown = channel.is_object() ? channel : Json::object();
  // load() and editable() go by the kind, so it is set whatever the answer holds. load() also lays
  // newest_ over the answer, so a later save still under way keeps its text in the fields.
  shown["kind"] = "channel";
  load(QVariant::fromValue(shown));
}

void InspectorPanel::save_failed(quint64 request) {
  auto sent = saves_.extract(request);
  // The signal comes for the failed numbered requests of other panels and of the page as well;
  // only this panel's saves are found here.
  if (!sent) return;
  changes_.end(sent.mapped().ticket, false, false);
  // Drops the values that were not saved, unless changes_ still counts the channel as changing.
  // The fields are not touched, so the typed text stays on view.
  forget_settled();
}

void InspectorPanel::snapshot_shown(common::RecordChanges::Stamp stamp) {
  // changes_ has to learn of the shown snapshot before forget_settled asks it which channels are
  // still changing.
  changes_.load_shown(stamp);
  forget_settled();
}

void InspectorPanel::forget_settled() {
  // Once an entry is gone, load() shows the channel's record as the selection delivers it.
  std::erase_if(newest_, [this](const auto& entry) {
    return !changes_.changing(QString::number(entry.first));
  });
}

}  // namespace kd::studio::views::discord
