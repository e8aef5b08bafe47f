#include "studio/views/common/tables.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTableWidgetItem>

#include <unordered_set>
#include <utility>

namespace kd::studio::views::common {

namespace {

QString text_of(const kit::Json& value) {
  switch (value.type()) {
    case kit::Json::value_t::null:
    case kit::Json::value_t::discarded:
      return {};
    case kit::Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case kit::Json::value_t::number_integer:
      return QString::number(value.get<std::int64_t>());
    case kit::Json::value_t::number_unsigned:
      return QString::number(value.get<std::uint64_t>());
    case kit::Json::value_t::number_float:
      return QString::fromStdString(kit::python_float_repr(value.get<double>()));
    case kit::Json::value_t::string:
      return QString::fromStdString(value.get<std::string>());
    case kit::Json::value_t::object:
    case kit::Json::value_t::array:
    case kit::Json::value_t::binary:
      break;
  }
  return record_line(value);
}

const kit::Json& member(const kit::Json& record, const std::string& key) {
  static const kit::Json none;
  if (!record.is_object()) return none;
  const auto found = record.find(key);
  return found == record.end() ? none : *found;
}

}  // namespace

QString cell_text(const kit::Json& value, Cell rule) {
  switch (rule) {
    case Cell::AsSent:
      break;
    case Cell::EmptyWhenFalse:
      if (!kit::truthy(value)) return {};
      break;
    case Cell::DateTime:
      return date_time_text(value);
    case Cell::Date:
      return date_text(value);
  }
  return text_of(value);
}

QString date_time_text(const kit::Json& value) {
  return text_of(value).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString date_text(const kit::Json& value) { return text_of(value).left(10); }

QString record_line(const kit::Json& value) {
  return QString::fromStdString(kit::dump_python(value));
}

QStringList split_list(const QString& text, bool line_breaks) {
  static const QRegularExpression commas(QStringLiteral(","));
  static const QRegularExpression commas_and_lines(QStringLiteral("[,\\r\\n]"));
  QStringList entries;
  for (const QString& part : text.split(line_breaks ? commas_and_lines : commas)) {
    const QString entry = part.trimmed();
    if (!entry.isEmpty()) entries.append(entry);
  }
  return entries;
}

Column column(const QString& header, std::string key, Cell rule) {
  return Column{header, [key = std::move(key), rule](const kit::Json& record) {
                  return cell_text(member(record, key), rule);
                }};
}

Column prefix_column(const QString& header, std::string key, int characters) {
  return Column{header, [key = std::move(key), characters](const kit::Json& record) {
                  return text_of(member(record, key)).left(characters);
                }};
}

RecordTable::RecordTable(std::vector<Column> columns, QWidget* parent)
    : QTableWidget(0, static_cast<int>(columns.size()), parent), columns_(std::move(columns)) {
  QStringList headers;
  for (const Column& each : columns_) headers.append(each.header);
  setHorizontalHeaderLabels(headers);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->setVisible(false);
  // Headers stand over their left-aligned values, also over the stretched last column.
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(true);
}

void RecordTable::set_records(const kit::Json& records) {
  std::vector<kit::Json> rows;
  if (records.is_array()) rows.assign(records.begin(), records.end());
  set_records(std::move(rows));
}

namespace {

// The id of a record as a key: its JSON text (1 and "1" stay apart); empty without one.
std::string id_key(const kit::Json& record) {
  if (!record.is_object()) return {};
  const auto found = record.find("id");
  return found == record.end() || found->is_null() ? std::string() : found->dump();
}

}  // namespace

void RecordTable::set_records(std::vector<kit::Json> records) {
  std::vector<std::string> selected;
  if (selectionModel() != nullptr) {
    // Rows with any cell selected, so a table that selects cells keeps its rows too.
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
      if (index.row() >= record_count()) continue;
      if (std::string id = id_key(records_[static_cast<std::size_t>(index.row())]); !id.empty()) {
        selected.push_back(std::move(id));
      }
    }
  }
  const int current_row = currentRow();
  const std::string current = current_row >= 0 && current_row < record_count()
                                  ? id_key(records_[static_cast<std::size_t>(current_row)])
                                  : std::string();
  records_ = std::move(records);
  fill();
  if (!selected.empty()) reselect(selected, current);
}

void RecordTable::reselect(const std::vector<std::string>& ids, const std::string& current) {
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  QItemSelection selection;
  int current_row = -1;
  for (int row = 0; row < record_count(); ++row) {
    const std::string id = id_key(records_[static_cast<std::size_t>(row)]);
    if (id.empty() || !wanted.contains(id)) continue;
    selection.select(model()->index(row, 0), model()->index(row, columnCount() - 1));
    if (id == current || current_row < 0) current_row = row;
  }
  if (selection.isEmpty()) return;
  selectionModel()->setCurrentIndex(model()->index(current_row, 0), QItemSelectionModel::NoUpdate);
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

std::optional<kit::Json> RecordTable::record(int row) const {
  if (row < 0 || row >= record_count()) return std::nullopt;
  return records_[static_cast<std::size_t>(row)];
}

std::optional<kit::Json> RecordTable::selected_record() const {
  if (selectionModel() == nullptr || !selectionModel()->hasSelection()) return std::nullopt;
  return record(currentRow());
}

void RecordTable::fill() {
  // One pass without repaints or sorting: large lists fill in linear time.
  setUpdatesEnabled(false);
  clearContents();
  setRowCount(record_count());
  for (int row = 0; row < record_count(); ++row) {
    const kit::Json& entry = records_[static_cast<std::size_t>(row)];
    for (int col = 0; col < columnCount(); ++col) {
      setItem(row, col, new QTableWidgetItem(columns_[static_cast<std::size_t>(col)].text(entry)));
    }
  }
  if (!keep_widths_ || !filled_) {
    resizeColumnsToContents();
    stretch();
  }
  filled_ = true;
  setUpdatesEnabled(true);
}

void RecordTable::set_stretch_column(int column) {
  stretch_column_ = column;
  stretch();
}

void RecordTable::stretch() {
  QHeaderView* header = horizontalHeader();
  if (stretch_column_ < 0 || stretch_column_ >= columnCount() - 1) {
    // Sizing to contents shrinks the last column as well; on a shown table nothing stretches it
    // back until the next resize, so it is stretched again here.
    header->setStretchLastSection(false);
    header->setStretchLastSection(true);
    return;
  }
  header->setStretchLastSection(false);
  for (int col = 0; col < columnCount(); ++col) {
    header->setSectionResizeMode(
        col, col == stretch_column_ ? QHeaderView::Stretch : QHeaderView::Interactive);
  }
}

}  // namespace kd::studio::views::common
