#pragma once

// The Discord editors' choice lists of channels and roles: entries captioned by name, each
// carrying its Discord id as qulonglong item data, so all 64 bits survive.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

class QComboBox;

namespace kd::studio::views::discord {

struct Choice {
  QString label;
  std::uint64_t id = 0;
};

// One entry per record of the list whose type holds one of the words (every record without
// words): the prefix and the record's name, a dash for a missing name.
std::vector<Choice> choices_of(const kit::Json& records, const QString& prefix,
                               std::initializer_list<std::string_view> type_words = {});

// Replaces the entries without a change signal; the entry of `keep` is chosen again when it is
// still there (else the first entry is, or with `keep_unknown` an entry of its own as
// choose_stored() makes it).
void fill_choices(QComboBox& box, const std::vector<Choice>& entries,
                  std::optional<std::uint64_t> keep = std::nullopt, bool keep_unknown = false);
// Chooses the entry of the id; false, and the choice stays, when no entry carries it.
bool choose_id(QComboBox& box, std::uint64_t id);
// A stored id chosen as it is: an id the list lacks (a role or channel the guild snapshot does not
// hold, say of another guild) gets an entry of its own, "Unbekannt (ID …)", so that an untouched
// save sends it back unchanged. 0 chooses the entry of 0 where there is one.
void choose_stored(QComboBox& box, std::uint64_t id);
// The id of the chosen entry; 0 when nothing is chosen.
std::uint64_t chosen_id(const QComboBox& box);

// The text channels of a snapshot: a type holding "text", "news" or "announcement".
std::vector<Choice> text_channel_choices(const kit::Json& channels, const QString& prefix);

}  // namespace kd::studio::views::discord
