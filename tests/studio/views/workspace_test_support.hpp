#pragma once

// What the tests of the server-backed pages share: finding a page's button by its text, reading
// a table's cells, and the JSON bodies the fake server received.

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QWidget>

#include <string>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "support/fake_server.hpp"

namespace kd::studio::test {

// The page's button with exactly this text, or nullptr.
inline QPushButton* button_of(const QWidget& page, const QString& text) {
  for (QPushButton* button : page.findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// The field of a page's form dialog, by its row label (or field name).
template <class Field>
Field* field_of(QDialog& dialog, const QString& name) {
  auto* form = dynamic_cast<views::common::FormDialog*>(&dialog);
  return form ? form->field<Field>(name) : nullptr;
}

inline QString cell(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QStringLiteral("<none>");
}

inline QStringList row_of(const QTableWidget* table, int row) {
  QStringList cells;
  for (int column = 0; column < table->columnCount(); ++column) {
    cells.append(cell(table, row, column));
  }
  return cells;
}

inline QStringList column_of(const QTableWidget* table, int column) {
  QStringList cells;
  for (int row = 0; row < table->rowCount(); ++row) cells.append(cell(table, row, column));
  return cells;
}

inline QStringList headers_of(const QTableWidget* table) {
  QStringList headers;
  for (int column = 0; column < table->columnCount(); ++column) {
    headers.append(table->horizontalHeaderItem(column)->text());
  }
  return headers;
}

// The JSON bodies of every request to method and path, in the order received.
inline std::vector<kit::Json> bodies_to(const kd::test::FakeServer& server, const char* method,
                                        const char* path) {
  std::vector<kit::Json> bodies;
  for (const kd::test::RecordedRequest& request : server.requests_to(method, path)) {
    bodies.push_back(request.body.empty() ? kit::Json() : request.json());
  }
  return bodies;
}

}  // namespace kd::studio::test
