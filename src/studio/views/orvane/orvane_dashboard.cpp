/*
 * Shows the server's workspace in two tabs, items and intake entries, and sends changes back for
 * one selected row at a time. The base page gets the fetching call in the constructor, and _show
 * fills both tables from the reply. The action buttons read their table's selection and pass
 * change() a function that makes the server call. Those functions carry copies of the ids and
 * words they need, so they depend on no widget or selection later.
 */
#include "studio/views/orvane/orvane_dashboard.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>
#include <string>

#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::orvane {

namespace {

using common::Cell;
using common::column;
using common::json_member;
using common::list_member;
using common::RecordTable;
using kit::Json;

// The mode shared by the plain columns of both tables; the payload column makes its own text.
constexpr Cell kCell = Cell::EmptyWhenFalse;

// The box shows these words untranslated because its current text is what _save_intake_status
// sends. A friendlier label here would change the value the server gets.
const char* const kIntakeStatuses[] = {"new", "in_progress", "completed", "rejected"};

// An entry's data in one line; an entry without data shows an empty pair of braces.
common::Column payload_column() {
  return common::Column{QStringLiteral("Daten"), [](const Json& entry) {
                          const Json& payload = json_member(entry, "payload");
                          // The conditional yields a copy, as one side is a temporary; it lives
                          // until record_line returns.
                          return common::record_line(payload.is_null() ? Json::object() : payload);
                        }};
}

}  // namespace

OrvaneDashboard::OrvaneDashboard(QWidget* parent)
    : LoadAndChangePage(
          QStringLiteral("Orvane"), "items",
          [](link::RemoteControlClient& client) { return client.orvane_workspace(); }, parent) {
  build();
}

void OrvaneDashboard::build() {
  setObjectName(QStringLiteral("orvanePage"));
  auto* column_layout = new QVBoxLayout(this);
  column_layout->setContentsMargins(24, 20, 24, 20);
  column_layout->setSpacing(12);
  column_layout->addWidget(heading(
      QStringLiteral("KavoDrell Orvane · kontrollierte Veröffentlichung und Anfragen"), this));

  auto* buttons = new QHBoxLayout();
  refresh_ = new QPushButton(QStringLiteral("↻ Aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &OrvaneDashboard::refresh);
  publish_ = new QPushButton(QStringLiteral("Veröffentlichen"), this);
  // A lambda, since clicked carries no action word; "publish" and "unpublish" go to the server
  // call as they are.
  connect(publish_, &QPushButton::clicked, this, [this] { _item_action("publish"); });
  withdraw_ = new QPushButton(QStringLiteral("Zurückziehen"), this);
  connect(withdraw_, &QPushButton::clicked, this, [this] { _item_action("unpublish"); });
  for (QPushButton* button : {refresh_, publish_, withdraw_}) buttons->addWidget(button);
  buttons->addStretch();
  column_layout->addLayout(buttons);

  tabs_ = new QTabWidget(this);
  items_ = new RecordTable({column(QStringLiteral("Typ"), "kind", kCell),
                            column(QStringLiteral("Quelle"), "source_id", kCell),
                            column(QStringLiteral("Status"), "status", kCell),
                            column(QStringLiteral("Revision"), "revision", kCell),
                            column(QStringLiteral("Veröffentlicht"), "published_at", kCell)},
                           tabs_);
  tabs_->addTab(items_, QStringLiteral("Veröffentlichung"));

  auto* intake_tab = new QWidget(tabs_);
  auto* intake_layout = new QVBoxLayout(intake_tab);
  auto* status_row = new QHBoxLayout();
  status_ = new QComboBox(intake_tab);
  for (const char* status : kIntakeStatuses) status_->addItem(QString::fromLatin1(status));
  status_row->addWidget(status_);
  save_status_ = new QPushButton(QStringLiteral("Status speichern"), intake_tab);
  connect(save_status_, &QPushButton::clicked, this, &OrvaneDashboard::_save_intake_status);
  status_row->addWidget(save_status_);
  status_row->addStretch();
  intake_layout->addLayout(status_row);
  intake_ = new RecordTable({column(QStringLiteral("Typ"), "kind", kCell),
                             column(QStringLiteral("Status"), "status", kCell),
                             column(QStringLiteral("Eingang"), "created_at", kCell),
                             column(QStringLiteral("ID"), "id", kCell), payload_column()},
                            intake_tab);
  intake_layout->addWidget(intake_, 1);
  tabs_->addTab(intake_tab, QStringLiteral("Eingänge"));
  column_layout->addWidget(tabs_, 1);
}

void OrvaneDashboard::_item_action(const char* action) {
  // No selected row, no request: the press is dropped without a message.
  const std::optional<kit::Json> item = items_->selected_record();
  if (!item) return;
  // The action is copied into a std::string, so the function stays valid however long change()
  // keeps it.
  change([key = common::id_text(json_member(*item, "key")), action = std::string(action)](
             link::RemoteControlClient& c) { return c.orvane_item_action(key, action); });
}

void OrvaneDashboard::_save_intake_status() {
  const std::optional<kit::Json> entry = intake_->selected_record();
  if (!entry) return;
  // Row and box are read at the press: with the box on "completed", that word is sent for the
  // selected entry even if either is changed before the call runs.
  change([id = common::id_text(json_member(*entry, "id")),
          status = status_->currentText().toStdString()](link::RemoteControlClient& c) {
    return c.update_orvane_intake(id, status);
  });
}

// One reply fills both tables, so they show the same state of the server.
void OrvaneDashboard::_show(const Json& workspace) {
  items_->set_records(list_member(workspace, "items"));
  intake_->set_records(list_member(workspace, "intake"));
}

}  // namespace kd::studio::views::orvane
