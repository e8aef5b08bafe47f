#pragma once

// What the finance centre's tabs and its fundraising panel share: the one money format, the
// finance table, the dialogs' amount ranges, and the accounts and categories of the
// finance configuration.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "kit/json.hpp"
#include "kit/money.hpp"
#include "studio/views/common/tables.hpp"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace kd::studio::views::finance {

// The finance pages' money format, exact to the cent and of any size: a JSON number by its
// shortest text, a text by the German rule of typed amounts ("12,5", "-20", "1234.50",
// "1.234,50"), shown as "1.234,50 €". Absent, null, empty, true, false and 0 give "0,00 €"; a
// value that is no amount ("1,234.50", "1e3") shows as sent, never as another amount.
QString _euro(const kit::Json& value);

// A column in the money format.
common::Column money_column(const QString& header, std::string key);

// The finance table: every column takes an equal share of the width (at least what its header
// needs) and the user may drag any of them wider, one whole row is selected, rows stand in the
// order of the answer.
common::RecordTable* finance_table(std::vector<common::Column> columns, QWidget* parent);

// What the dialogs' amount fields take: the stores' range, payments from 0,01 €, budgets and
// grant sums from 0.
inline constexpr kit::MoneyRange kPaymentRange{1, kit::kMaxMoneyCents};
inline constexpr kit::MoneyRange kBudgetRange{0, kit::kMaxMoneyCents};
// Today as "yyyy-MM-dd".
std::string today_text();

// An entry of the configuration offered in a choice: its label and its id as sent.
struct Choice {
  QString label;
  kit::Json id;
};

// The configuration's active accounts in its order, each by name (by id when unnamed).
std::vector<Choice> active_accounts(const kit::Json& configuration);
// The active categories of one kind ("income" or "expense"), as "code · name".
std::vector<Choice> active_categories(const kit::Json& configuration, const std::string& kind);
QStringList labels_of(const std::vector<Choice>& choices);

// A figure on a dark card: the title, then the value (large and bold in `accent`, with
// `accent_top` also the card's top border), starting as "–". The card stays dark in every theme,
// so its colours read alike.
struct FigureCard {
  QFrame* frame = nullptr;
  QLabel* value = nullptr;
};
FigureCard figure_card(const QString& title, const QString& accent, bool accent_top,
                       QWidget* parent);

// The buttons in rows, each followed by a stretch.
QWidget* button_rows(const std::vector<std::vector<QPushButton*>>& rows, QWidget* parent);

// A word-wrapped note on an amber ground.
QLabel* amber_note(const QString& text, QWidget* parent);

}  // namespace kd::studio::views::finance
