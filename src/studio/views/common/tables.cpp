#include "studio/views/common/tables.hpp"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidgetItem>
#include <QToolTip>

#include <algorithm>
#include <numeric>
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

void fit_columns_to_contents(QTableView& table) {
  table.resizeColumnsToContents();
  QHeaderView* header = table.horizontalHeader();
  if (header->stretchLastSection()) {
    header->setStretchLastSection(false);
    header->setStretchLastSection(true);
  }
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
  // The widths are the table's own (take_rest, share): every column stays one the user can drag.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column) { column_resized(column); });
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
  if (equal_shares_) {
    share();
  } else {
    if (!keep_widths_ || !filled_) fit_to_contents();
    take_rest(true);
  }
  filled_ = true;
  setUpdatesEnabled(true);
}

void RecordTable::set_stretch_column(int column) {
  stretch_column_ = column;
  take_rest();
}

void RecordTable::share_width_equally() {
  equal_shares_ = true;
  share();
}

void RecordTable::column_resized(int column) {
  if (sizing_) return;
  dragged_ = true;
  // The user dragged a column: equal shares end, the column that takes the rest stays as dragged
  // once dragged itself and otherwise takes what the others now leave.
  if (equal_shares_ || column == rest_column()) {
    user_sized_ = true;
  } else {
    take_rest();
  }
}

void RecordTable::showEvent(QShowEvent* event) {
  QTableWidget::showEvent(event);
  // Shown before its first rows: the columns as wide as their headers, not Qt's 100 pixels.
  if (!filled_ && !equal_shares_) {
    fit_to_contents();
    take_rest(true);
  }
}

bool RecordTable::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // A cell cut short shows its whole text where the pointer rests.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = visualRect(index);
    // The cell's own margins (the style's focus frame) on both sides.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (index.isValid() && fontMetrics().horizontalAdvance(text) + margins > cell.width()) {
      QToolTip::showText(help->globalPos(), text, viewport(), cell);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  const bool handled = QTableWidget::viewportEvent(event);
  // Also when only a scroll bar came or went: the viewport's width is what is shared.
  if (event->type() == QEvent::Resize) {
    if (equal_shares_) {
      share();
    } else {
      take_rest(true);
    }
  }
  return handled;
}

int RecordTable::rest_column() const {
  return stretch_column_ >= 0 && stretch_column_ < columnCount() ? stretch_column_
                                                                 : columnCount() - 1;
}

void RecordTable::take_rest(bool fit) {
  if (equal_shares_ || user_sized_ || columnCount() == 0) return;
  QHeaderView* header = horizontalHeader();
  const int rest = rest_column();
  const int rest_needs = header->sectionSizeHint(rest);
  sizing_ = true;
  if (fit && !dragged_ && static_cast<int>(fitted_.size()) == columnCount()) {
    // The others as their contents want them; where that leaves the rest column less than its
    // header, the widest of them give way (never below their own headers; their cut cells show
    // their text as tooltip) before the table would scroll sideways.
    std::vector<int> widths = fitted_;
    int overflow = -viewport()->width() + rest_needs;
    for (int col = 0; col < columnCount(); ++col) {
      if (col != rest) overflow += widths[static_cast<std::size_t>(col)];
    }
    while (overflow > 0) {
      int widest = -1;
      int room = 0;
      for (int col = 0; col < columnCount(); ++col) {
        const int spare = widths[static_cast<std::size_t>(col)] - header->sectionSizeHint(col);
        if (col != rest && spare > room) {
          widest = col;
          room = spare;
        }
      }
      if (widest < 0) break;
      const int taken = std::min(room, overflow);
      widths[static_cast<std::size_t>(widest)] -= taken;
      overflow -= taken;
    }
    for (int col = 0; col < columnCount(); ++col) {
      if (col != rest) header->resizeSection(col, widths[static_cast<std::size_t>(col)]);
    }
  }
  int others = 0;
  for (int col = 0; col < columnCount(); ++col) {
    if (col != rest) others += header->sectionSize(col);
  }
  // Never narrower than its header: where the others leave less, the table scrolls sideways.
  header->resizeSection(rest, std::max(rest_needs, viewport()->width() - others));
  sizing_ = false;
}

void RecordTable::fit_to_contents() {
  sizing_ = true;
  resizeColumnsToContents();
  sizing_ = false;
  fitted_.clear();
  for (int col = 0; col < columnCount(); ++col) {
    fitted_.push_back(horizontalHeader()->sectionSize(col));
  }
}

void RecordTable::share() {
  if (!equal_shares_ || user_sized_ || columnCount() == 0) return;
  QHeaderView* header = horizontalHeader();
  const int count = columnCount();
  std::vector<int> needed(static_cast<std::size_t>(count));
  for (int col = 0; col < count; ++col) {
    needed[static_cast<std::size_t>(col)] = header->sectionSizeHint(col);
  }
  // Columns whose headers need more than an equal share of what is left get what they need,
  // the widest first; the others share the rest.
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&needed](int a, int b) {
    return needed[static_cast<std::size_t>(a)] > needed[static_cast<std::size_t>(b)];
  });
  std::vector<int> widths(static_cast<std::size_t>(count), -1);
  int left = viewport()->width();
  int sharing = count;
  for (const int col : order) {
    const int need = needed[static_cast<std::size_t>(col)];
    if (need * sharing <= left) break;
    widths[static_cast<std::size_t>(col)] = need;
    left -= need;
    --sharing;
  }
  // The remainder's pixels go to the last sharing columns, so the shares fill the width.
  left = std::max(0, left);
  const int share = sharing > 0 ? left / sharing : 0;
  const int extra = sharing > 0 ? left % sharing : 0;
  int given = 0;
  for (int& width : widths) {
    if (width >= 0) continue;
    width = share + (given >= sharing - extra ? 1 : 0);
    ++given;
  }
  sizing_ = true;
  for (int col = 0; col < count; ++col) {
    header->resizeSection(col, widths[static_cast<std::size_t>(col)]);
  }
  sizing_ = false;
}

}  // namespace kd::studio::views::common
