/*
 * Runs one query over the registered providers and merges their rows into a single ranked list. A
 * provider is called only when its category is selected and the caller's capability test passes;
 * its rows are then tagged with a type, ranked and cut to the limit. Providers can build rows with
 * the free function at the end and test their own values with the containment helper. Searching
 * changes no registered entry.
 */
#include "records/search/global_search.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"

namespace kd::records::search {

using kit::Json;

using common::member;
using common::text_of;
using common::truthy;

namespace {

// The sort keys are kept beside the row, so comparing two rows needs no fresh JSON look-up or case
// folding.
struct Ranked {
  bool prefix;
  std::string title;
  std::string id;
  Json row;
};

}  // namespace

void GlobalSearch::register_provider(std::string category, std::string capability,
                                     SearchProvider provider) {
  entries_.push_back({std::move(category), std::move(capability), std::move(provider)});
}

Json GlobalSearch::search(std::string_view query, const CapabilityTest& allowed,
                          const std::vector<std::string>& categories, std::int64_t limit) const {
  const std::string trimmed(kit::strip(query));
  if (kit::code_point_length(trimmed) < 2) {
    throw kit::ValueError("Die globale Suche benötigt mindestens zwei Zeichen.");
  }
  std::set<std::string> selected;
  for (const auto& category : categories) {
    std::string folded = kit::casefold(kit::strip(category));
    // Blank names are dropped, so a list holding only " " leaves the set empty and restricts
    // nothing.
    if (!folded.empty()) {
      selected.insert(std::move(folded));
    }
  }
  // Out-of-range limits are pulled in rather than refused: 0 shows 1 row, 500 shows 200.
  const auto shown = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, kMaxSearchLimit));
  const std::string folded_query = kit::casefold(trimmed);

  std::vector<Ranked> rows;
  Json counts = Json::object();
  for (const auto& entry : entries_) {
    if (!selected.empty() && selected.count(kit::casefold(entry.category)) == 0) {
      continue;
    }
    // The capability is tested before the provider may see the query at all.
    if (!allowed(entry.capability)) {
      continue;
    }
    const std::vector<Json> found = entry.provider(trimmed);
    counts[entry.category] = found.size();
    for (const auto& raw : found) {
      Json row = raw;
      if (row.is_object() && !row.contains("type")) {
        row["type"] = entry.category;
      }
      const Json& title = member(row, "title");
      std::string folded_title = kit::casefold(kit::strip(truthy(title) ? text_of(title) : ""));
      const bool prefix = folded_title.rfind(folded_query, 0) == 0;
      // Braced initialisers run left to right, so the id is read before the row is moved away.
      rows.push_back({prefix, std::move(folded_title), text_of(member(row, "id")), std::move(row)});
    }
  }
  // Titles that begin with the query come first, then folded title, then id; full ties keep
  // provider order.
  std::stable_sort(rows.begin(), rows.end(), [](const Ranked& a, const Ranked& b) {
    if (a.prefix != b.prefix) {
      return a.prefix;
    }
    if (a.title != b.title) {
      return a.title < b.title;
    }
    return a.id < b.id;
  });

  Json results = Json::array();
  for (std::size_t i = 0; i < rows.size() && i < shown; ++i) {
    results.push_back(std::move(rows[i].row));
  }
  // With 75 rows and a limit of 60, the counts still add up to 75 and truncated is true.
  return Json{{"query", trimmed},
              {"results", std::move(results)},
              {"counts", std::move(counts)},
              {"truncated", rows.size() > shown}};
}

Json result(std::string_view kind, const Json& item_id, std::string_view title,
            std::string_view subtitle, std::string_view module, std::string_view query,
            const Json& filters) {
  const std::string_view trimmed_title = kit::strip(title);
  return Json{
      {"type", kind},
      {"id", std::string(kit::strip(text_of(item_id)))},
      {"title", trimmed_title.empty() ? std::string("Ohne Titel") : std::string(trimmed_title)},
      {"subtitle", std::string(kit::strip(subtitle))},
      {"module", module},
      {"query", std::string(kit::strip(query))},
      {"filters", filters.is_object() ? filters : Json::object()}};
}

// An empty query is found in every value, yet an empty list of values still answers false.
bool _matches(std::string_view query, const std::vector<Json>& values) {
  const std::string needle = kit::casefold(query);
  return std::any_of(values.begin(), values.end(), [&](const Json& value) {
    return kit::casefold(truthy(value) ? text_of(value) : std::string()).find(needle) !=
           std::string::npos;
  });
}

}  // namespace kd::records::search
