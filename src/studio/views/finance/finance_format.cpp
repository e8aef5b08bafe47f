/*
 * Holds what the finance tabs and dialogs share: money as text, choices drawn from the
 * configuration, and a few ready-styled widgets. The choice functions filter the configuration's
 * records into label and id pairs, and labels_of takes the labels out for a combo box. Nothing
 * here keeps state, and the widgets belong to the parent passed in.
 */
#include "studio/views/finance/finance_format.hpp"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>
#include <optional>
#include <utility>

#include "kit/money.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/money_edit.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::finance {

namespace {

using common::json_member;
using kit::Json;

// An entry without the field counts as active, so only an explicit untruthy value hides it.
bool active(const Json& entry) {
  const auto found = entry.find("active");
  return found == entry.end() || kit::truthy(*found);
}

}  // namespace

// A value from which no cents can be read is shown as an ordinary cell text instead of a made-up
// amount.
QString _euro(const Json& value) {
  if (const std::optional<std::int64_t> cents = common::stored_cents(value)) {
    return common::qtext(kit::format_cents_german(*cents));
  }
  return common::cell_text(value);
}

// The column's function is called long after this one has returned, so it owns its copy of the
// key.
common::Column money_column(const QString& header, std::string key) {
  return common::Column{header, [key = std::move(key)](const Json& record) {
                          return _euro(json_member(record, key.c_str()));
                        }};
}

common::RecordTable* finance_table(std::vector<common::Column> columns, QWidget* parent) {
  auto* table = new common::RecordTable(std::move(columns), parent);
  table->share_width_equally();
  return table;
}

// The local date with leading zeros: 9 March 2025 gives "2025-03-09".
std::string today_text() {
  return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::vector<Choice> active_accounts(const Json& configuration) {
  std::vector<Choice> accounts;
  for (const Json& account : common::list_member(configuration, "accounts")) {
    if (!account.is_object() || !active(account)) continue;
    const Json& id = json_member(account, "id");
    // An account without a name is listed under its id, so it can still be told apart and chosen.
    accounts.push_back({common::text_or(account, "name", common::cell_text(id)), id});
  }
  return accounts;
}

std::vector<Choice> active_categories(const Json& configuration, const std::string& kind) {
  std::vector<Choice> categories;
  for (const Json& category : common::list_member(configuration, "categories")) {
    if (!category.is_object() || !active(category)) continue;
    const Json& category_kind = json_member(category, "kind");
    // The kind must be a string equal to the one asked for; a category without a kind is therefore
    // offered for neither income nor expense.
    if (!category_kind.is_string() || category_kind.get_ref<const std::string&>() != kind) {
      continue;
    }
    categories.push_back({common::cell_text(json_member(category, "code")) + QStringLiteral(" · ") +
                              common::cell_text(json_member(category, "name")),
                          json_member(category, "id")});
  }
  return categories;
}

// Keeps order and length, so a box index is also the index of the choice it stands for.
QStringList labels_of(const std::vector<Choice>& choices) {
  QStringList labels;
  for (const Choice& choice : choices) labels.append(choice.label);
  return labels;
}

FigureCard figure_card(const QString& title, const QString& accent, bool accent_top,
                       QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("FinanceCard"));
  // The accent rule takes the place of %1 after the general border, as the later rule wins for the
  // top edge. Without accent_top the place stays empty and the thin border runs all round.
  frame->setStyleSheet(
      QStringLiteral("QFrame#FinanceCard { background-color: #0f1c2b; border: 1px solid #22384f; "
                     "border-radius: 12px; %1 }"
                     "QFrame#FinanceCard QLabel { background: transparent; }")
          .arg(accent_top ? QStringLiteral("border-top: 3px solid %1;").arg(accent) : QString()));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(16, 12, 16, 14);
  layout->setSpacing(6);
  QLabel* caption = common::plain_label(title, frame);
  caption->setStyleSheet(QStringLiteral("color: #c3d2df; font-weight: 600;"));
  caption->setWordWrap(true);
  // The dash stands until the caller sets a figure through the returned label, which the frame
  // owns.
  QLabel* value = common::plain_label(QStringLiteral("–"), frame);
  value->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 800;").arg(accent));
  layout->addWidget(caption);
  layout->addWidget(value);
  layout->addStretch(1);
  return {frame, value};
}

// The buttons may come with any parent: adding a row to the column moves them into the block,
// which then owns them. The stretch at the end of a row keeps its buttons to the left at their
// natural width.
QWidget* button_rows(const std::vector<std::vector<QPushButton*>>& rows, QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  for (const std::vector<QPushButton*>& buttons : rows) {
    auto* row = new QHBoxLayout();
    for (QPushButton* button : buttons) row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
  }
  return block;
}

QLabel* amber_note(const QString& text, QWidget* parent) {
  QLabel* note = common::plain_label(text, parent);
  note->setWordWrap(true);
  // The style selects by this name, so the two have to be changed together.
  note->setObjectName(QStringLiteral("FinanceNote"));
  note->setStyleSheet(
      QStringLiteral("QLabel#FinanceNote { background-color: #302512; color: #ffd166; "
                     "border: 1px solid #725719; border-radius: 8px; padding: 10px 12px; }"));
  return note;
}

}  // namespace kd::studio::views::finance
