/*
 * Converts species records between JSON and AnimalData, driven by one table per section that pairs
 * JSON keys with struct members. from_dict reads through these tables and to_dict writes through
 * the same ones, so both directions agree on the keys. Reading is lenient about what is absent,
 * which keeps its default, but a value of the wrong kind throws a ValueError naming the field, and
 * no partial record is returned. The display fallbacks of AnimalData are defined at the end.
 */
#include "records/encyclopedia/animal_loader.hpp"

#include <array>
#include <string>
#include <variant>

#include "kit/errors.hpp"

namespace kd::records::encyclopedia {

namespace {

// One table row. The alternative held by the variant also decides how the value is read: a text
// member goes through read_text, a list member through read_list. The name is only a view, which
// works because the rows use string literals.
template <class Section>
struct Field {
  std::string_view name;
  std::variant<std::string Section::*, TextList Section::*> member;
};

// N must equal the number of rows. Too many rows do not compile, but a larger N leaves an entry
// with an empty name and a null member pointer, which write_section would then use.
template <class Section, std::size_t N>
using FieldTable = std::array<Field<Section>, N>;

// A member added to a section struct needs a row in its table as well; without one it is neither
// read nor written and is lost when a record is loaded and saved.
constexpr FieldTable<AnimalNames, 5> kNames = {{
    {"common", &AnimalNames::common},
    {"scientific", &AnimalNames::scientific},
    {"english", &AnimalNames::english},
    {"german", &AnimalNames::german},
    {"aliases", &AnimalNames::aliases},
}};

// The older key "class" has no row here, since a row would also write it; from_dict handles it
// separately.
constexpr FieldTable<AnimalClassification, 7> kClassification = {{
    {"kingdom", &AnimalClassification::kingdom},
    {"phylum", &AnimalClassification::phylum},
    {"class_name", &AnimalClassification::class_name},
    {"order", &AnimalClassification::order},
    {"family", &AnimalClassification::family},
    {"genus", &AnimalClassification::genus},
    {"species", &AnimalClassification::species},
}};

constexpr FieldTable<AnimalProfile, 9> kProfile = {{
    {"description", &AnimalProfile::description},
    {"length", &AnimalProfile::length},
    {"weight", &AnimalProfile::weight},
    {"lifespan", &AnimalProfile::lifespan},
    {"speed", &AnimalProfile::speed},
    {"diet", &AnimalProfile::diet},
    {"predators", &AnimalProfile::predators},
    {"population", &AnimalProfile::population},
    {"fact", &AnimalProfile::fact},
}};

// Keys need to be unique only within their section: "season" appears here and under reproduction,
// and error messages tell them apart as "habitat.season" and "reproduction.season".
constexpr FieldTable<AnimalHabitat, 11> kHabitat = {{
    {"oceans", &AnimalHabitat::oceans},
    {"continents", &AnimalHabitat::continents},
    {"countries", &AnimalHabitat::countries},
    {"climates", &AnimalHabitat::climates},
    {"biomes", &AnimalHabitat::biomes},
    {"distribution", &AnimalHabitat::distribution},
    {"depth", &AnimalHabitat::depth},
    {"temperature", &AnimalHabitat::temperature},
    {"migration", &AnimalHabitat::migration},
    {"route", &AnimalHabitat::route},
    {"season", &AnimalHabitat::season},
}};

// "food" also answers AnimalData::diet() when the profile has no diet.
constexpr FieldTable<AnimalBehaviour, 8> kBehaviour = {{
    {"activity", &AnimalBehaviour::activity},
    {"social", &AnimalBehaviour::social},
    {"communication", &AnimalBehaviour::communication},
    {"intelligence", &AnimalBehaviour::intelligence},
    {"hunting", &AnimalBehaviour::hunting},
    {"food", &AnimalBehaviour::food},
    {"sleep", &AnimalBehaviour::sleep},
    {"special", &AnimalBehaviour::special},
}};

constexpr FieldTable<AnimalReproduction, 12> kReproduction = {{
    {"mating", &AnimalReproduction::mating},
    {"season", &AnimalReproduction::season},
    {"maturity", &AnimalReproduction::maturity},
    {"pregnancy", &AnimalReproduction::pregnancy},
    {"offspring", &AnimalReproduction::offspring},
    {"birth_weight", &AnimalReproduction::birth_weight},
    {"birth_length", &AnimalReproduction::birth_length},
    {"weaning", &AnimalReproduction::weaning},
    {"care", &AnimalReproduction::care},
    {"dependency", &AnimalReproduction::dependency},
    {"learning", &AnimalReproduction::learning},
    {"notes", &AnimalReproduction::notes},
}};

constexpr FieldTable<AnimalConservation, 19> kConservation = {{
    {"iucn", &AnimalConservation::iucn},
    {"trend", &AnimalConservation::trend},
    {"estimate", &AnimalConservation::estimate},
    {"redlist", &AnimalConservation::redlist},
    {"threats", &AnimalConservation::threats},
    {"protection", &AnimalConservation::protection},
    {"fishing", &AnimalConservation::fishing},
    {"pollution", &AnimalConservation::pollution},
    {"shipping", &AnimalConservation::shipping},
    {"climate", &AnimalConservation::climate},
    {"noise", &AnimalConservation::noise},
    {"protected_areas", &AnimalConservation::protected_areas},
    {"cites", &AnimalConservation::cites},
    {"cms", &AnimalConservation::cms},
    {"national", &AnimalConservation::national},
    {"priority", &AnimalConservation::priority},
    {"projects", &AnimalConservation::projects},
    {"campaigns", &AnimalConservation::campaigns},
    {"notes", &AnimalConservation::notes},
}};

// The first five members have defaults that are not empty. A missing key leaves "banner.png" in
// place, whereas an explicit null replaces it with the empty text.
constexpr FieldTable<AnimalMedia, 10> kMedia = {{
    {"banner", &AnimalMedia::banner},
    {"gallery", &AnimalMedia::gallery},
    {"maps", &AnimalMedia::maps},
    {"audio", &AnimalMedia::audio},
    {"video", &AnimalMedia::video},
    {"hero_asset_id", &AnimalMedia::hero_asset_id},
    {"gallery_asset_ids", &AnimalMedia::gallery_asset_ids},
    {"video_asset_ids", &AnimalMedia::video_asset_ids},
    {"audio_asset_ids", &AnimalMedia::audio_asset_ids},
    {"document_asset_ids", &AnimalMedia::document_asset_ids},
}};

// "fact" is a single text of this section, separate from the record's top-level "facts" list.
constexpr FieldTable<AnimalKavoDrell, 20> kKavoDrell = {{
    {"fact", &AnimalKavoDrell::fact},
    {"campaigns", &AnimalKavoDrell::campaigns},
    {"articles", &AnimalKavoDrell::articles},
    {"actions", &AnimalKavoDrell::actions},
    {"status", &AnimalKavoDrell::status},
    {"featured", &AnimalKavoDrell::featured},
    {"priority", &AnimalKavoDrell::priority},
    {"campaign_notes", &AnimalKavoDrell::campaign_notes},
    {"cleanup", &AnimalKavoDrell::cleanup},
    {"rescue", &AnimalKavoDrell::rescue},
    {"monitoring", &AnimalKavoDrell::monitoring},
    {"project_notes", &AnimalKavoDrell::project_notes},
    {"instagram", &AnimalKavoDrell::instagram},
    {"facebook", &AnimalKavoDrell::facebook},
    {"discord", &AnimalKavoDrell::discord},
    {"website", &AnimalKavoDrell::website},
    {"sponsor", &AnimalKavoDrell::sponsor},
    {"merchandise", &AnimalKavoDrell::merchandise},
    {"donations", &AnimalKavoDrell::donations},
    {"notes", &AnimalKavoDrell::notes},
}};

constexpr FieldTable<AnimalReview, 4> kReview = {{
    {"verified_by", &AnimalReview::verified_by},
    {"last_review", &AnimalReview::last_review},
    {"reliability", &AnimalReview::reliability},
    {"notes", &AnimalReview::notes},
}};

// Being noreturn, it lets read_text end in this call without a return value. The caller passes a
// dotted path such as "names.aliases", which becomes part of the message.
[[noreturn]] void refuse(std::string_view where) {
  throw kit::ValueError("Ungültiger Wert im Tierdatensatz: " + std::string(where) + ".");
}

// Scalars are kept as their text so a number typed into a legacy file is not lost.
std::string read_text(const kit::Json& value, std::string_view where) {
  // A stored 12 becomes the text 12, and saving writes it back as a text, not a number. Null
  // counts as empty; arrays and objects reach the default branch and are refused.
  switch (value.type()) {
    case kit::Json::value_t::string:
      return value.get<std::string>();
    case kit::Json::value_t::null:
      return {};
    case kit::Json::value_t::boolean:
    case kit::Json::value_t::number_integer:
    case kit::Json::value_t::number_unsigned:
    case kit::Json::value_t::number_float:
      return kit::dump_canonical(value);
    default:
      refuse(where);
  }
}

// A lone text is refused rather than taken as a list of one. One bad element rejects the whole
// list, and the error names the list, not the position.
TextList read_list(const kit::Json& value, std::string_view where) {
  if (value.is_null()) return {};
  if (!value.is_array()) refuse(where);
  TextList result;
  result.reserve(value.size());
  for (const kit::Json& element : value) {
    // The null test matters most here: read_text would accept null and add an empty entry to the
    // list.
    if (element.is_null() || element.is_array() || element.is_object()) refuse(where);
    result.push_back(read_text(element, where));
  }
  return result;
}

// Copies the known keys of one section into its struct. A section that is missing or no object is
// skipped without an error, so its members keep their defaults; only values inside a proper
// section can be refused.
template <class Section, std::size_t N>
void read_section(const kit::Json& data, std::string_view key, const FieldTable<Section, N>& table,
                  Section& section) {
  const auto found = data.find(key);
  if (found == data.end() || !found->is_object()) return;
  // Walks the table, not the JSON, so unknown keys in the section are ignored and do not come back
  // when the record is saved.
  for (const Field<Section>& field : table) {
    const auto value = found->find(field.name);
    if (value == found->end()) continue;
    const std::string where = std::string(key) + "." + std::string(field.name);
    // The lambda is compiled once for each kind of member pointer. if constexpr discards the
    // branch that does not fit, as assigning a list to a text member would not compile.
    std::visit(
        [&](auto member) {
          using Member = std::remove_reference_t<decltype(section.*member)>;
          if constexpr (std::is_same_v<Member, std::string>) {
            section.*member = read_text(*value, where);
          } else {
            section.*member = read_list(*value, where);
          }
        },
        field.member);
  }
}

// Writes every row, empty values included, so a saved section has the same set of keys for every
// record.
template <class Section, std::size_t N>
kit::Json write_section(const FieldTable<Section, N>& table, const Section& section) {
  kit::Json out = kit::Json::object();
  for (const Field<Section>& field : table) {
    std::visit([&](auto member) { out[std::string(field.name)] = section.*member; }, field.member);
  }
  return out;
}

}  // namespace

AnimalData AnimalLoader::from_dict(const kit::Json& input, std::string_view fallback_id) {
  // Input that is no object is read as an empty one and gives a default record with the fallback
  // id. The object is static so that the reference below can bind to it without a copy or a
  // dangling temporary.
  static const kit::Json kEmpty = kit::Json::object();
  const kit::Json& data = input.is_object() ? input : kEmpty;
  AnimalData animal;
  const auto stamp = data.find("schema_version");
  // A record without a stamp counts as "1.0", not as the "1.1" a newly constructed AnimalData
  // carries.
  animal.schema_version = stamp == data.end() ? "1.0" : read_text(*stamp, "schema_version");
  const auto id = data.find("id");
  // The fallback applies only when the key is absent. A null id reads as the empty text, and a
  // numeric 7 becomes the text 7.
  animal.id = id == data.end() ? std::string(fallback_id) : read_text(*id, "id");

  read_section(data, "names", kNames, animal.names);
  read_section(data, "classification", kClassification, animal.classification);
  // Has to follow the table read, which would otherwise overwrite the result. With "class_name"
  // set to "Mammalia" and "class" to "Aves" the record ends up with "Aves"; a null "class" clears
  // the name.
  if (const auto section = data.find("classification");
      section != data.end() && section->is_object()) {
    // Older writers used the plain key; when both are present it wins.
    if (const auto cls = section->find("class"); cls != section->end()) {
      animal.classification.class_name = read_text(*cls, "classification.class");
    }
  }
  read_section(data, "profile", kProfile, animal.profile);
  read_section(data, "habitat", kHabitat, animal.habitat);
  read_section(data, "behaviour", kBehaviour, animal.behaviour);
  read_section(data, "reproduction", kReproduction, animal.reproduction);
  read_section(data, "conservation", kConservation, animal.conservation);
  read_section(data, "media", kMedia, animal.media);
  read_section(data, "kavodrell", kKavoDrell, animal.kavodrell);
  read_section(data, "review", kReview, animal.review);

  if (const auto facts = data.find("facts"); facts != data.end()) {
    animal.facts = read_list(*facts, "facts");
  }
  if (const auto related = data.find("related_species"); related != data.end()) {
    animal.related_species = read_list(*related, "related_species");
  }
  // Elements are copied unchecked, because a source may be a text or an object. Null is treated
  // like a missing key, while any other value that is no array is refused.
  if (const auto sources = data.find("sources"); sources != data.end() && !sources->is_null()) {
    if (!sources->is_array()) refuse("sources");
    animal.sources.assign(sources->begin(), sources->end());
  }
  return animal;
}

// Builds the complete current layout, whichever one the record was read from. The class is written
// only as "class_name".
kit::Json AnimalLoader::to_dict(const AnimalData& animal) {
  kit::Json out = kit::Json::object();
  // Fixed, not taken from animal.schema_version: a record loaded as "1.0" is saved as "2.0", while
  // the struct in memory keeps its old stamp.
  out["schema_version"] = "2.0";
  out["id"] = animal.id;
  out["names"] = write_section(kNames, animal.names);
  out["classification"] = write_section(kClassification, animal.classification);
  out["profile"] = write_section(kProfile, animal.profile);
  out["habitat"] = write_section(kHabitat, animal.habitat);
  out["behaviour"] = write_section(kBehaviour, animal.behaviour);
  out["reproduction"] = write_section(kReproduction, animal.reproduction);
  out["conservation"] = write_section(kConservation, animal.conservation);
  out["media"] = write_section(kMedia, animal.media);
  out["kavodrell"] = write_section(kKavoDrell, animal.kavodrell);
  out["review"] = write_section(kReview, animal.review);
  out["facts"] = animal.facts;
  out["related_species"] = animal.related_species;
  // Starting from an explicit array makes a record without sources write an empty list instead of
  // null.
  kit::Json sources = kit::Json::array();
  for (const kit::Json& source : animal.sources) sources.push_back(source);
  out["sources"] = std::move(sources);
  return out;
}

// Takes the first name that is not empty: with no German name and "Orca" as the common one, the
// result is "Orca". The loop holds pointers, so only the returned name is copied. If the id is
// empty too, so is the result.
std::string AnimalData::common_name() const {
  for (const std::string* name : {&names.german, &names.common, &names.english}) {
    if (!name->empty()) return *name;
  }
  return id;
}

// An empty class with the order "Cetacea" gives "Cetacea"; the fixed word at the end means the
// result is never empty.
std::string AnimalData::category() const {
  if (!classification.class_name.empty()) return classification.class_name;
  if (!classification.order.empty()) return classification.order;
  return "Tier";
}

}  // namespace kd::records::encyclopedia
