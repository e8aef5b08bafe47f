/*
 * Turns JSON records into captioned ids and fills combo boxes with them, where an entry is found
 * again by its id, not by its caption. Ids enter the item data through id_data() and come back
 * through id_of_data(), so storing, searching and reading must keep to that pair. fill_choices()
 * replaces the list, then leaves the kept id to choose_stored() or choose_id().
 */
#include "studio/views/discord/choice_lists.hpp"

#include <QComboBox>
#include <QSignalBlocker>

#include "studio/views/discord/discord_values.hpp"

namespace kd::studio::views::discord {

std::vector<Choice> choices_of(const kit::Json& records, const QString& prefix,
                               std::initializer_list<std::string_view> type_words) {
  std::vector<Choice> entries;
  if (!records.is_array()) return entries;
  entries.reserve(records.size());
  for (const kit::Json& record : records) {
    if (type_words.size() > 0 && !type_has(record, type_words)) continue;
    entries.push_back(
        {prefix + member_text(record, "name", QStringLiteral("-")), discord_id(record, "id")});
  }
  return entries;
}

std::vector<Choice> text_channel_choices(const kit::Json& channels, const QString& prefix) {
  return choices_of(channels, prefix, {"text", "news", "announcement"});
}

void fill_choices(QComboBox& box, const std::vector<Choice>& entries,
                  std::optional<std::uint64_t> keep, bool keep_unknown) {
  // Holds until the function returns, so an added unknown entry and the restored choice are as
  // quiet as the refill.
  const QSignalBlocker quiet(&box);
  box.clear();
  for (const Choice& entry : entries) box.addItem(entry.label, id_data(entry.id));
  if (!keep) return;
  if (keep_unknown) {
    choose_stored(box, *keep);
  } else {
    choose_id(box, *keep);
  }
}

void choose_stored(QComboBox& box, std::uint64_t id) {
  // The search comes before the test for 0: a listed entry of 0 is chosen, while an unlisted 0
  // adds nothing.
  if (choose_id(box, id) || id == 0) return;
  box.addItem(QStringLiteral("Unbekannt (ID %1)").arg(id), id_data(id));
  box.setCurrentIndex(box.count() - 1);
}

bool choose_id(QComboBox& box, std::uint64_t id) {
  const int index = box.findData(id_data(id));
  if (index < 0) return false;
  box.setCurrentIndex(index);
  return true;
}

std::uint64_t chosen_id(const QComboBox& box) {
  return box.currentIndex() < 0 ? 0 : id_of_data(box.currentData());
}

}  // namespace kd::studio::views::discord
