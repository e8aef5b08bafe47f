/*
 * Serves the constant tables of the finance journal as a key lookup and as freshly built JSON,
 * holding no state; default_category_records takes its ids from default_category_id, so they
 * follow from the category code alone.
 */
#include "records/finance/finance_tables.hpp"

#include <algorithm>

#include "kit/uuid.hpp"

namespace kd::records::finance {

bool is_tax_area(std::string_view key) {
  return std::any_of(TAX_AREAS.begin(), TAX_AREAS.end(),
                     [&](const TaxArea& area) { return area.key == key; });
}

kit::Json tax_areas_object() {
  kit::Json areas = kit::Json::object();
  for (const TaxArea& area : TAX_AREAS) {
    areas[std::string(area.key)] = std::string(area.label);
  }
  return areas;
}

std::string default_category_id(std::string_view code) {
  // Changing the prefix or a code gives that category a different id, and stored references to the
  // old one would no longer match a newly built record.
  std::string id =
      kit::uuid5(kit::NAMESPACE_URL, "kavodrell:finance:category:" + std::string(code));
  std::erase(id, '-');
  return id;
}

kit::Json default_category_records() {
  kit::Json categories = kit::Json::array();
  for (const DefaultCategory& category : DEFAULT_CATEGORIES) {
    categories.push_back({
        {"id", default_category_id(category.code)},
        {"code", std::string(category.code)},
        {"name", std::string(category.name)},
        {"kind", std::string(category.kind)},
        {"tax_area", std::string(category.tax_area)},
        {"active", true},
    });
  }
  return categories;
}

}  // namespace kd::records::finance
