#pragma once

// The two built-in tables of the finance journal: the tax areas of a non-profit association and
// the chart of categories every new finance document starts with.

#include <array>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::finance {

struct TaxArea {
  std::string_view key;
  std::string_view label;
};

inline constexpr std::array<TaxArea, 4> TAX_AREAS{{
    {"ideeller_bereich", "Ideeller Bereich"},
    {"vermoegensverwaltung", "Vermögensverwaltung"},
    {"zweckbetrieb", "Zweckbetrieb"},
    {"wirtschaftlicher_geschaeftsbetrieb", "Wirtschaftlicher Geschäftsbetrieb"},
}};

struct DefaultCategory {
  std::string_view code;
  std::string_view name;
  std::string_view kind;
  std::string_view tax_area;
};

inline constexpr std::array<DefaultCategory, 13> DEFAULT_CATEGORIES{{
    {"1000", "Mitgliedsbeiträge", "income", "ideeller_bereich"},
    {"1010", "Spenden", "income", "ideeller_bereich"},
    {"1020", "Zuschüsse und Fördermittel", "income", "ideeller_bereich"},
    {"2000", "Tierarzt und Tierpflege", "expense", "zweckbetrieb"},
    {"2010", "Futter und Verbrauchsmaterial", "expense", "zweckbetrieb"},
    {"2020", "Tierrettung und Transporte", "expense", "zweckbetrieb"},
    {"3000", "Öffentlichkeitsarbeit", "expense", "ideeller_bereich"},
    {"3010", "Verwaltung und Software", "expense", "ideeller_bereich"},
    {"3020", "Bank- und Zahlungsgebühren", "expense", "ideeller_bereich"},
    {"4000", "Veranstaltungen", "income", "zweckbetrieb"},
    {"4010", "Veranstaltungskosten", "expense", "zweckbetrieb"},
    {"5000", "Shop und wirtschaftliche Einnahmen", "income", "wirtschaftlicher_geschaeftsbetrieb"},
    {"5010", "Shop und wirtschaftliche Ausgaben", "expense", "wirtschaftlicher_geschaeftsbetrieb"},
}};

// Whether `key` is one of the TAX_AREAS keys.
bool is_tax_area(std::string_view key);

// The TAX_AREAS as an object from key to label, in table order.
kit::Json tax_areas_object();

// The id of a default category: the name-based UUID (version 5, URL namespace) of
// "kavodrell:finance:category:<code>" as 32 hex digits, the same in every new document.
std::string default_category_id(std::string_view code);

// The category records of a new document, in table order.
kit::Json default_category_records();

}  // namespace kd::records::finance
