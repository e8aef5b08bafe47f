#pragma once

// A tab widget of record tables that one workspace answer fills: each table names where its rows
// lie in the answer, so a page refills all of them with one call.
//
//   RecordTabs* tabs = new RecordTabs({{"Versionen", "/components", {column("Komponente", "name"),
//                                                                    ...}}}, this);
//   tabs->fill(answer);                // a missing or null list gives no rows
//   tabs->table(QStringLiteral("Versionen"))->records();

#include <QString>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::common {

struct RecordTab {
  QString title;
  // Where the list lies in the answer, as a JSON pointer ("/components", "/automation/audit").
  std::string pointer;
  std::vector<Column> columns;
  // The rows from the answer instead of its list (objects by key, a fixed row, another order).
  std::function<std::vector<kit::Json>(const kit::Json& answer)> rows = {};
};

// The value at a JSON pointer of plain member names, or null where the path ends.
const kit::Json& value_at(const kit::Json& answer, const std::string& pointer);
// The entries of the list at the pointer; nothing when it is missing, null or no list.
std::vector<kit::Json> list_at(const kit::Json& answer, const std::string& pointer);

class RecordTabs final : public QTabWidget {
  Q_OBJECT
 public:
  explicit RecordTabs(std::vector<RecordTab> tabs, QWidget* parent = nullptr);

  // Refills every table from the answer, rows in the answer's order.
  void fill(const kit::Json& answer);

  // The table of that tab title, or nullptr.
  RecordTable* table(const QString& title) const;

 private:
  struct Entry {
    RecordTab tab;
    RecordTable* table;
  };
  std::vector<Entry> entries_;
};

}  // namespace kd::studio::views::common
