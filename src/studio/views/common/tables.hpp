#pragma once

// The pages' tables and the text forms of the values they show. A page table selects whole rows,
// is read-only, shows no row numbers and keeps its records beside its rows, so a row is matched
// to its record by position, never by reading a cell back. A cell whose text is cut short shows it
// whole as its tooltip.
//
//   RecordTable* table = new RecordTable({column("Komponente", "name"),
//                                         column("Gemeldet", "reported_at", Cell::DateTime)},
//                                        this);
//   table->set_records(payload["components"]);
//   if (const std::optional<kit::Json> record = table->selected_record()) ...

#include <QString>
#include <QStringList>
#include <QTableWidget>

class QEvent;
class QShowEvent;
class QTableView;

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::views::common {

// How a value reads in a cell.
enum class Cell {
  // As sent: null empty, flags "True"/"False", numbers as the server wrote them ("12" apart from
  // "12.0"), texts as they are, lists and objects in their one-line form.
  AsSent,
  // As AsSent, but false, 0, an empty text and null all give an empty cell.
  EmptyWhenFalse,
  // The first 16 characters of an ISO date-time with "T" as a blank ("2026-03-05 14:07").
  DateTime,
  // The first 10 characters ("2026-03-05").
  Date,
};

QString cell_text(const kit::Json& value, Cell rule = Cell::AsSent);

// The first 16 characters of an ISO date-time text with "T" as a blank; no time-zone conversion.
QString date_time_text(const kit::Json& value);
// The first 10 characters of a date or date-time text.
QString date_text(const kit::Json& value);

// A record (or any value) in one line: the JSON text with ", " and ": " between the parts and
// non-ASCII characters kept.
QString record_line(const kit::Json& value);

// The entries of a typed list: split at commas (and also at line breaks with `line_breaks`),
// each trimmed, empty ones dropped.
QStringList split_list(const QString& text, bool line_breaks = false);

// Sizes a table's columns to their contents and lets a stretched last column take the rest of the
// width again at once (sizing to contents shrinks it until the table's next resize).
void fit_columns_to_contents(QTableView& table);

// One column of a RecordTable: its header and how a record gives the cell's text.
struct Column {
  QString header;
  std::function<QString(const kit::Json& record)> text;
};

// The value of `key` (a missing key is null) by `rule`.
Column column(const QString& header, std::string key, Cell rule = Cell::AsSent);
// The first `characters` characters of the value of `key` (fingerprints, hashes).
Column prefix_column(const QString& header, std::string key, int characters);

class RecordTable final : public QTableWidget {
  Q_OBJECT
 public:
  explicit RecordTable(std::vector<Column> columns, QWidget* parent = nullptr);

  // Replaces the rows with one per record, in the given order (a list; anything else gives no
  // rows), and sizes the columns to their contents (unless they keep their widths). Cells are
  // plain text. The rows selected before stay selected when their records, told apart by their
  // "id", are still there (records without an id are not kept); selectionChanged follows the
  // new selection, so a view of the selection's details sees when none is left.
  void set_records(const kit::Json& records);
  void set_records(std::vector<kit::Json> records);
  // Columns sized once, at the first fill: later fills keep the widths the user set.
  void keep_column_widths() { keep_widths_ = true; }

  // The column that takes the free width (the last one unless set), never less than its header
  // needs; the others fit their contents at every fill.
  void set_stretch_column(int column);

  // Every column takes an equal share of the width, a column whose header needs more its
  // header's width (the others share the rest), whatever the rows hold; the shares follow the
  // table's width. The user may still drag any column wider or narrower; from then on the table
  // keeps the widths as set.
  void share_width_equally();

  int record_count() const { return static_cast<int>(records_.size()); }
  // A copy of the record of a row, or nothing outside the rows. A copy: the next fill replaces
  // the records, also while a prompt about the one taken is open.
  std::optional<kit::Json> record(int row) const;
  // A copy of the record of the current row, or nothing when none is selected.
  std::optional<kit::Json> selected_record() const;
  const std::vector<kit::Json>& records() const { return records_; }

 protected:
  bool viewportEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fill();
  // Selects again the rows whose records' ids are among `ids`, the current one by `current`.
  void reselect(const std::vector<std::string>& ids, const std::string& current);
  int rest_column() const;
  // The rest column takes what the others leave of the width, at least its header's width; with
  // `fit` (a fill, a new width) the others start from their contents' widths and the widest give
  // way where the rest column would not fit.
  void take_rest(bool fit = false);
  void fit_to_contents();
  void share();
  void column_resized(int column);

  std::vector<Column> columns_;
  int stretch_column_ = -1;
  std::vector<kit::Json> records_;
  bool keep_widths_ = false;
  bool filled_ = false;
  bool equal_shares_ = false;
  bool sizing_ = false;      // while the table sets the widths itself
  bool user_sized_ = false;  // the user dragged a column the table sizes
  bool dragged_ = false;     // the user dragged any column: the widths are theirs
  std::vector<int> fitted_;  // the columns' widths for their contents, from the last fill
};

}  // namespace kd::studio::views::common
