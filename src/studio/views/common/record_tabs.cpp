/*
 * Builds one tab with a table per description and refills them all from a single JSON answer.
 * fill() takes each table's rows from the tab's own function if it has one, else from list_at(),
 * which walks the pointer with value_at().
 */
#include "studio/views/common/record_tabs.hpp"

#include <utility>

namespace kd::studio::views::common {

// The result refers into the answer or to a shared null, so it must not outlive the answer; an
// empty pointer gives the whole answer.
const kit::Json& value_at(const kit::Json& answer, const std::string& pointer) {
  static const kit::Json none;
  const kit::Json* current = &answer;
  std::size_t start = 0;
  while (start < pointer.size()) {
    // Skips the "/" before each name.
    const std::size_t begin = start + 1;
    // In "/automation/audit" the first name spans positions 1 to 10 and start moves to the slash
    // at 11; the last name ends at the text's size.
    const std::size_t end = std::min(pointer.find('/', begin), pointer.size());
    if (!current->is_object()) return none;
    const auto found = current->find(pointer.substr(begin, end - begin));
    if (found == current->end()) return none;
    current = &*found;
    start = end;
  }
  return *current;
}

std::vector<kit::Json> list_at(const kit::Json& answer, const std::string& pointer) {
  const kit::Json& list = value_at(answer, pointer);
  if (!list.is_array()) return {};
  return {list.begin(), list.end()};
}

RecordTabs::RecordTabs(std::vector<RecordTab> tabs, QWidget* parent) : QTabWidget(parent) {
  entries_.reserve(tabs.size());
  for (RecordTab& tab : tabs) {
    auto* table = new RecordTable(tab.columns, this);
    // A tab text marks its shortcut with "&": a title's own "&" is doubled to show as it is.
    addTab(table, QString(tab.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Moved only here, after the table and tab text have read from it.
    entries_.push_back({std::move(tab), table});
  }
}

void RecordTabs::fill(const kit::Json& answer) {
  for (Entry& entry : entries_) {
    entry.table->set_records(entry.tab.rows ? entry.tab.rows(answer)
                                            : list_at(answer, entry.tab.pointer));
  }
}

RecordTable* RecordTabs::table(const QString& title) const {
  for (const Entry& entry : entries_) {
    if (entry.tab.title == title) return entry.table;
  }
  return nullptr;
}

}  // namespace kd::studio::views::common
