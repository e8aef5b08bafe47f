/*
 * Turns stored dashboard preferences into three lists with tick boxes and back into one JSON
 * object. The constructor reads the preferences leniently, a missing or mistyped member counting
 * as empty, and fills a list of widgets that can be dragged and two lists of pages in fixed order.
 * Each row carries its key beside the visible label, and only the key is read back. Between
 * opening and saving the rows themselves are the state: values() walks them from top to bottom.
 * The two label tables decide which keys can appear and in which default order.
 */
#include "studio/views/dashboard/dashboard_customize_dialog.hpp"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <set>
#include <string>

#include "studio/views/common/text.hpp"

namespace kd::studio::views::dashboard {

namespace {

constexpr int kKeyRole = Qt::UserRole;

std::set<QString> key_set(const kit::Json& preferences, const char* name) {
  std::set<QString> keys;
  const auto found = preferences.is_object() ? preferences.find(name) : preferences.end();
  // The object test comes first because `found` is an end iterator for anything else and must not
  // be dereferenced.
  if (preferences.is_object() && found != preferences.end() && found->is_array()) {
    for (const kit::Json& key : *found) {
      if (key.is_string()) keys.insert(common::qtext(key.get_ref<const std::string&>()));
    }
  }
  return keys;
}

// Passing the list to the item's constructor appends the row and gives the list ownership, so
// callers may ignore the returned pointer.
QListWidgetItem* add_entry(QListWidget* list, const QString& key, const QString& label, bool ticked,
                           bool movable) {
  auto* item = new QListWidgetItem(label, list);
  item->setData(kKeyRole, key);
  // ItemIsDropEnabled is left out on purpose: a dragged row then lands between two others instead
  // of on top of one, which would overwrite that row's data.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
  if (movable) flags |= Qt::ItemIsDragEnabled;
  item->setFlags(flags);
  item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// A tab of the ten modules in table order, ticked from the stored list.
QListWidget* module_list(const std::set<QString>& ticked, QWidget* parent) {
  auto* list = new QListWidget(parent);
  for (const auto& [key, label] : MODULE_LABELS()) {
    add_entry(list, key, label, ticked.count(key) != 0, false);
  }
  return list;
}

// Reads from the top and stops once `limit` keys are collected: with a limit of 8 and nine ticked
// rows, the lowest ticked one is left out without a message.
kit::Json ticked_keys(const QListWidget* list, int limit) {
  kit::Json keys = kit::Json::array();
  for (int row = 0; row < list->count() && static_cast<int>(keys.size()) < limit; ++row) {
    const QListWidgetItem* item = list->item(row);
    if (item->checkState() == Qt::Checked) {
      keys.push_back(item->data(kKeyRole).toString().toStdString());
    }
  }
  return keys;
}

}  // namespace

// Built on the first call and kept until the program ends, so references to it and the pointers
// label_of() returns stay valid.
const Labels& WIDGET_LABELS() {
  static const Labels labels = {
      {"members", "Aktive Mitglieder"},
      {"animals", "Tier-Enzyklopädie"},
      {"donations", "Spenden"},
      {"tickets", "Offene Tickets"},
      {"plans", "Geplante Beiträge"},
      {"workflows", "Offene Vorgänge"},
      {"finance-overview", "Vereinsübersicht"},
      {"tasks", "Nächste Aufgaben"},
      {"social-plan", "Social-Media-Plan"},
      {"community", "Discord & Community"},
      {"finance-summary", "Finanzzusammenfassung"},
      {"media", "Media Library"},
      {"chat", "Studio Chat"},
  };
  return labels;
}

const Labels& MODULE_LABELS() {
  static const Labels labels = {
      {"notifications", "Benachrichtigungen"},
      {"members", "Mitglieder"},
      {"workflows", "Workflow-Center"},
      {"encyclopedia", "Tier-Enzyklopädie"},
      {"discord", "Discord"},
      {"finance", "Finanzen"},
      {"chat", "Studio Chat"},
      {"documents", "Dokumente"},
      {"media", "Media Library"},
      {"drellfeed", "Drell Feed"},
  };
  return labels;
}

// The result points into `labels` and lives only as long as that table; an unknown key gives
// nullptr, which the constructor uses as its test for known widgets.
const QString* label_of(const Labels& labels, const QString& key) {
  for (const auto& [each, label] : labels) {
    if (each == key) return &label;
  }
  return nullptr;
}

DashboardCustomizeDialog::DashboardCustomizeDialog(const kit::Json& preferences, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Persönliches Dashboard"));
  resize(610, 610);

  auto* column = new QVBoxLayout(this);
  auto* hint = new QLabel(
      QStringLiteral("Widgets verschieben oder ausblenden. Favoriten und Schnellaktionen gelten "
                     "nur für dein Konto."),
      this);
  hint->setWordWrap(true);
  column->addWidget(hint);

  tabs_ = new QTabWidget(this);
  column->addWidget(tabs_, 1);

  // Widgets: the stored order (unknown keys skipped, missing ones after it in table order), each
  // ticked unless hidden. The server answers the order complete; the rest is for older records.
  widgets_ = new QListWidget(tabs_);
  widgets_->setDragDropMode(QAbstractItemView::InternalMove);
  widgets_->setDefaultDropAction(Qt::MoveAction);
  const std::set<QString> hidden = key_set(preferences, "hidden_widgets");
  std::set<QString> listed;
  std::vector<QString> order;
  if (preferences.is_object() && preferences.contains("widget_order") &&
      preferences["widget_order"].is_array()) {
    for (const kit::Json& key : preferences["widget_order"]) {
      if (!key.is_string()) continue;
      const QString text = common::qtext(key.get_ref<const std::string&>());
      // insert().second is false for a key already taken, so the first position of a duplicate
      // counts. A stored order of chat, x, chat, tasks gives chat, tasks, and the loop below adds
      // the other eleven.
      if (label_of(WIDGET_LABELS(), text) != nullptr && listed.insert(text).second) {
        order.push_back(text);
      }
    }
  }
  for (const auto& [key, label] : WIDGET_LABELS()) {
    if (listed.insert(key).second) order.push_back(key);
  }
  for (const QString& key : order) {
    // label_of() cannot return nullptr here, as both loops above let in only keys of the table. A
    // tick means visible, the reverse of the stored hidden_widgets; values() turns it back.
    add_entry(widgets_, key, *label_of(WIDGET_LABELS(), key), hidden.count(key) == 0, true);
  }
  tabs_->addTab(widgets_, QStringLiteral("Widgets"));

  // Stored keys without an entry in the module table get no row and so drop out of the next
  // values(). Stored lists above the maximum are ticked in full and cut only when read.
  favorites_ = module_list(key_set(preferences, "favorites"), tabs_);
  tabs_->addTab(favorites_, QStringLiteral("Favoriten"));
  quick_actions_ = module_list(key_set(preferences, "quick_actions"), tabs_);
  tabs_->addTab(quick_actions_, QStringLiteral("Schnellaktionen"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

// Hidden widgets stay in widget_order too, so it lists every widget row and a widget shown again
// later returns to its old place.
kit::Json DashboardCustomizeDialog::values() const {
  kit::Json order = kit::Json::array();
  kit::Json hidden = kit::Json::array();
  for (int row = 0; row < widgets_->count(); ++row) {
    const QListWidgetItem* item = widgets_->item(row);
    const std::string key = item->data(kKeyRole).toString().toStdString();
    order.push_back(key);
    if (item->checkState() != Qt::Checked) hidden.push_back(key);
  }
  return kit::Json{{"widget_order", std::move(order)},
                   {"hidden_widgets", std::move(hidden)},
                   {"favorites", ticked_keys(favorites_, kMaxFavorites)},
                   {"quick_actions", ticked_keys(quick_actions_, kMaxQuickActions)}};
}

}  // namespace kd::studio::views::dashboard
