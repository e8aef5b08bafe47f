#pragma once

// One query across the association's modules: each module registers a provider under a category
// and the capability a caller needs to see it. A provider whose capability the caller lacks is
// never called, so its category gives neither rows nor a count.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::records::search {

// Takes the trimmed query, gives its rows (objects; see `result`).
using SearchProvider = std::function<std::vector<kit::Json>(const std::string& query)>;
// Answers whether the caller holds a capability key.
using CapabilityTest = std::function<bool(const std::string& capability)>;

inline constexpr std::int64_t kDefaultSearchLimit = 60;
inline constexpr std::int64_t kMaxSearchLimit = 200;

class GlobalSearch final {
 public:
  // Entries are searched in registration order. (`register` itself is a reserved word.)
  void register_provider(std::string category, std::string capability, SearchProvider provider);

  // {"query", "results", "counts", "truncated"}. A query shorter than two characters is refused
  // before any provider runs; an error of a provider or of `allowed` ends the whole search.
  kit::Json search(std::string_view query, const CapabilityTest& allowed,
                   const std::vector<std::string>& categories = {},
                   std::int64_t limit = kDefaultSearchLimit) const;

 private:
  struct Entry {
    std::string category;
    std::string capability;
    SearchProvider provider;
  };
  std::vector<Entry> entries_;
};

// A row: `type` (the kind), `id`, `title` ("Ohne Titel" when empty), `subtitle`, `module` (the
// studio page it opens), `query` and `filters` for that page.
kit::Json result(std::string_view kind, const kit::Json& item_id, std::string_view title,
                 std::string_view subtitle, std::string_view module, std::string_view query = {},
                 const kit::Json& filters = kit::Json::object());

// Whether the query, case-folded, is contained in the case-folded text of any of the values
// (null counts as empty text).
bool _matches(std::string_view query, const std::vector<kit::Json>& values);

}  // namespace kd::records::search
