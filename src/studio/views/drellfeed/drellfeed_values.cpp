/*
 * Turns server values into cell texts and builds the social hub's tables and button rows, with
 * Qt's parent widgets owning what is created here.
 */
#include "studio/views/drellfeed/drellfeed_values.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QTableWidget>

#include <string>

#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::drellfeed {

QString json_text(const kit::Json& value) {
  if (value.is_string()) return common::qtext(value.get_ref<const std::string&>());
  // Strings are returned above because dump() would put quotes around them; 12 becomes "12" and
  // true becomes "true".
  if (value.is_number() || value.is_boolean()) return common::qtext(value.dump());
  return {};
}

QTableWidget* record_table(const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Until the first rows come, the columns are as wide as their headers.
  common::fit_columns_to_contents(*table);
  return table;
}

void set_row(QTableWidget& table, int row, const QStringList& cells) {
  for (int column = 0; column < cells.size(); ++column) {
    // The table takes ownership of the item and deletes the one it replaces. The row must already
    // exist, since setItem stores nothing outside the table's size.
    table.setItem(row, column, new QTableWidgetItem(cells.at(column)));
  }
}

void add_action_buttons(QLayout& row, QWidget* parent,
                        std::initializer_list<std::pair<const char*, const char*>> actions,
                        const std::function<void(const QString& action)>& act) {
  for (const auto& [caption, action] : actions) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    row.addWidget(button);
    // The lambda holds its own copies of the callback and the word, as clicks come after this call
    // returns. With `parent` as context, the connection ends when that widget is destroyed.
    QObject::connect(button, &QPushButton::clicked, parent,
                     [act, verb = QString::fromLatin1(action)] { act(verb); });
  }
}

}  // namespace kd::studio::views::drellfeed
