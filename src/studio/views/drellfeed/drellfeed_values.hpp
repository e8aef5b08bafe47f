#pragma once

// What the social hub's tabs share: server values as cell texts, their read-only record tables and
// their rows of action buttons.

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>

#include "kit/json.hpp"

class QLayout;
class QTableWidget;
class QWidget;

namespace kd::studio::views::drellfeed {

// A text as it is, a number or flag in its JSON digits, nothing for null and the rest.
QString json_text(const kit::Json& value);

// Rows selected whole, one at a time, not editable; the last column stretches.
QTableWidget* record_table(const QStringList& headers, QWidget* parent);
// Fills the row's cells from the left, one plain item per text.
void set_row(QTableWidget& table, int row, const QStringList& cells);

// One button per caption, each handing its action word to `act`.
void add_action_buttons(QLayout& row, QWidget* parent,
                        std::initializer_list<std::pair<const char*, const char*>> actions,
                        const std::function<void(const QString& action)>& act);

}  // namespace kd::studio::views::drellfeed
