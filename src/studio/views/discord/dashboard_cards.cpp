/*
 * Builds three dashboard cards that keep no model of their own: the widgets hold the state, and
 * other code writes the labels and reaches the buttons through the accessors. Only the server
 * selector reacts by itself, passing a change of its index on as serverChanged() with the guild's
 * id. A refill that should keep the earlier choice calls set_servers() and then keep_server(),
 * both of them silent.
 */
#include "studio/views/discord/dashboard_cards.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "studio/views/common/text.hpp"
#include "studio/views/discord/discord_values.hpp"
#include "studio/views/discord/panel_tools.hpp"

namespace kd::studio::views::discord {

namespace {

// A value of a card: the server's text, never markup.
QLabel* value_label(const QString& text, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

BotPanel::BotPanel(QWidget* parent) : QFrame(parent) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(card_title(*this, QStringLiteral("Discord Bot")), 0, 0, 1, 4);
  status_ = value_label(QStringLiteral("🔴 Offline"), this);
  guild_ = value_label(QStringLiteral("-"), this);
  latency_ = value_label(QStringLiteral("-"), this);
  uptime_ = value_label(QStringLiteral("-"), this);
  int row = 1;
  // The values take grid rows 1 to 4 below the title in row 0. The buttons sit in row 5 by a fixed
  // number, so a further value here means moving them too.
  for (const auto& [caption, value] :
       {std::pair{"Status", status_}, std::pair{"Guild", guild_}, std::pair{"Latency", latency_},
        std::pair{"Uptime", uptime_}}) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
    grid->addWidget(value, row, 1, 1, 3);
    ++row;
  }
  start_ = new QPushButton(QStringLiteral("▶ Start Bot"), this);
  stop_ = new QPushButton(QStringLiteral("■ Stop Bot"), this);
  restart_ = new QPushButton(QStringLiteral("↻ Neustart"), this);
  sync_ = new QPushButton(QStringLiteral("⇄ Commands"), this);
  int column = 0;
  for (QPushButton* button : {start_, stop_, restart_, sync_}) grid->addWidget(button, 5, column++);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(3, 1);
}

ServerPanel::ServerPanel(QWidget* parent) : QFrame(parent) {
  auto* form = new QFormLayout(this);
  form->addRow(card_title(*this, QStringLiteral("Server")));
  selector_ = new QComboBox(this);
  guild_ = value_label(QStringLiteral("-"), this);
  members_ = value_label(QStringLiteral("-"), this);
  channels_ = value_label(QStringLiteral("-"), this);
  roles_ = value_label(QStringLiteral("-"), this);
  form->addRow(QStringLiteral("Server"), selector_);
  form->addRow(QStringLiteral("Guild"), guild_);
  form->addRow(QStringLiteral("Members"), members_);
  form->addRow(QStringLiteral("Channels"), channels_);
  form->addRow(QStringLiteral("Roles"), roles_);
  // An emptied selector has index -1; current_guild_id() then returns nothing and no signal goes
  // out.
  connect(selector_, &QComboBox::currentIndexChanged, this, [this] {
    if (const std::optional<std::uint64_t> id = current_guild_id()) Q_EMIT serverChanged(*id);
  });
}

void ServerPanel::set_servers(const QList<link::RemoteGuild>& guilds) {
  // The first addItem() makes its entry current; unblocked, that would go out as serverChanged()
  // although nobody picked a server.
  const QSignalBlocker quiet(selector_);
  selector_->clear();
  for (const link::RemoteGuild& guild : guilds) {
    selector_->addItem(QString::fromStdString(guild.name), id_data(guild.id));
  }
}

bool ServerPanel::keep_server(std::uint64_t guild_id) {
  const int index = selector_->findData(id_data(guild_id));
  if (index < 0) return false;
  // Reached only for a listed guild; an unlisted one leaves the current choice as it is.
  const QSignalBlocker quiet(selector_);
  selector_->setCurrentIndex(index);
  return true;
}

std::optional<std::uint64_t> ServerPanel::current_guild_id() const {
  if (selector_->currentIndex() < 0) return std::nullopt;
  return id_of_data(selector_->currentData());
}

LogPanel::LogPanel(QWidget* parent) : QFrame(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(card_title(*this, QStringLiteral("Live Log")));
  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setPlaceholderText(QStringLiteral("Discord Bot logs will appear here..."));
  layout->addWidget(view_, 1);
}

void LogPanel::append(const QString& line) {
  view_->appendPlainText(line);
  // appendPlainText() follows the end only while the view is already there. Setting the bar to its
  // maximum also brings the view down from a scrolled-up position.
  view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

}  // namespace kd::studio::views::discord
