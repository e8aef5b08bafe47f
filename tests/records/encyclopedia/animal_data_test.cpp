/*
 * Runs animal records through AnimalLoader from JSON to AnimalData and back, then checks the
 * derived texts and the habitat constants. The table of sections and field names is the reference
 * for the loader: one test compares key order against it, another builds a complete input from it
 * and expects that input back unchanged. Further loader tests feed in missing, unknown and wrongly
 * typed values. No test leaves anything behind for another, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "records/encyclopedia/animal_data.hpp"
#include "records/encyclopedia/animal_loader.hpp"
#include "records/encyclopedia/habitat_constants.hpp"

namespace kd::records::encyclopedia {
namespace {

// Keeps the order in which the object yields its keys, because callers compare the result with
// lists that are not alphabetical. Sorting here would hide a field that moved.
std::vector<std::string> keys_of(const kit::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

using Keys = std::vector<std::string>;

// The complete form, written out once here so a field that goes missing or moves is noticed.
const std::vector<std::pair<std::string, Keys>> kSections = {
    {"names", {"common", "scientific", "english", "german", "aliases"}},
    {"classification", {"kingdom", "phylum", "class_name", "order", "family", "genus", "species"}},
    {"profile",
     {"description", "length", "weight", "lifespan", "speed", "diet", "predators", "population",
      "fact"}},
    {"habitat",
     {"oceans", "continents", "countries", "climates", "biomes", "distribution", "depth",
      "temperature", "migration", "route", "season"}},
    {"behaviour",
     {"activity", "social", "communication", "intelligence", "hunting", "food", "sleep",
      "special"}},
    {"reproduction",
     {"mating", "season", "maturity", "pregnancy", "offspring", "birth_weight", "birth_length",
      "weaning", "care", "dependency", "learning", "notes"}},
    {"conservation",
     {"iucn", "trend", "estimate", "redlist", "threats", "protection", "fishing", "pollution",
      "shipping", "climate", "noise", "protected_areas", "cites", "cms", "national", "priority",
      "projects", "campaigns", "notes"}},
    {"media",
     {"banner", "gallery", "maps", "audio", "video", "hero_asset_id", "gallery_asset_ids",
      "video_asset_ids", "audio_asset_ids", "document_asset_ids"}},
    {"kavodrell", {"fact",       "campaigns",     "articles",       "actions",   "status",
                   "featured",   "priority",      "campaign_notes", "cleanup",   "rescue",
                   "monitoring", "project_notes", "instagram",      "facebook",  "discord",
                   "website",    "sponsor",       "merchandise",    "donations", "notes"}},
    {"review", {"verified_by", "last_review", "reliability", "notes"}},
};

TEST(AnimalLoaderTest, ToDictIsCompleteAndOrdered) {
  // Just a version and an id go in, so the sections in the output have to come from the defaults.
  const kit::Json out =
      AnimalLoader::to_dict(AnimalLoader::from_dict({{"schema_version", "1.0"}, {"id", "x"}}));
  // The expected top level is built in three parts: two scalars, the sections in table order, then
  // the three plain lists.
  Keys top = {"schema_version", "id"};
  for (const auto& [name, fields] : kSections) top.push_back(name);
  for (const char* list : {"facts", "related_species", "sources"}) top.emplace_back(list);
  EXPECT_EQ(keys_of(out), top);
  for (const auto& [name, fields] : kSections) EXPECT_EQ(keys_of(out[name]), fields) << name;
  // The input said "1.0", so the writer stamps its own version instead of passing on the one it
  // read.
  EXPECT_EQ(out["schema_version"], "2.0");
  EXPECT_EQ(out["habitat"]["oceans"], kit::Json::array());
  EXPECT_EQ(out["media"]["gallery"], "gallery/");
}

TEST(AnimalLoaderTest, RoundTripKeepsEveryValue) {
  // Every field set to a value of its own, so a field that is read or written wrongly shows.
  kit::Json input = {{"schema_version", "2.0"}, {"id", "rotfuchs"}};
  for (const auto& [name, fields] : kSections) {
    kit::Json section = kit::Json::object();
    for (const std::string& field : fields) {
      // The output of a default record tells whether a field is a list, so the table needs no
      // types. For example, habitat.oceans is an array there, while media.gallery is the text
      // "gallery/".
      const bool is_list = kit::Json(AnimalLoader::to_dict(AnimalData{}))[name][field].is_array();
      // The section and field name make each value unique: names.german becomes " names.german ",
      // and habitat.oceans becomes a list starting with "habitat.oceans". The spaces around texts
      // would vanish if the loader trimmed.
      section[field] = is_list ? kit::Json::array({name + "." + field, "zweiter Wert"})
                               : kit::Json(" " + name + "." + field + " ");
    }
    input[name] = section;
  }
  input["facts"] = {"Füchse hören Mäuse unter Schnee."};
  input["related_species"] = {"polarfuchs"};
  // A plain text and an object stand side by side, and the loader has to hand both back in the
  // form they came in.
  input["sources"] = {"Text", {{"title", "IUCN"}, {"verified", true}}};

  const AnimalData animal = AnimalLoader::from_dict(input);
  EXPECT_EQ(animal.names.german, " names.german ");  // nothing is trimmed
  EXPECT_EQ(animal.conservation.threats, (TextList{"conservation.threats", "zweiter Wert"}));
  // This equality needs an input that is already in the writer's form: version "2.0" and no field
  // left out. Anything less would be filled in on the way out and differ.
  EXPECT_EQ(AnimalLoader::to_dict(animal), input);
}

// Two defaults for the version exist side by side: reading a record without one gives "1.0", while
// a default-constructed AnimalData starts at "1.1".
TEST(AnimalLoaderTest, NullGivesDefaultsWithFallbackId) {
  const AnimalData animal = AnimalLoader::from_dict(nullptr, "fuchs");
  EXPECT_EQ(animal.id, "fuchs");
  EXPECT_EQ(animal.schema_version, "1.0");
  EXPECT_EQ(animal.media.banner, "banner.png");
  EXPECT_TRUE(animal.names.german.empty());
  EXPECT_TRUE(animal.sources.empty());
  EXPECT_EQ(AnimalData{}.schema_version, "1.1");

  // A present id wins over the fallback, even an empty one.
  EXPECT_EQ(AnimalLoader::from_dict({{"id", ""}}, "fuchs").id, "");
  // An array is not a record either, so it is treated like null and the fallback id applies.
  EXPECT_EQ(AnimalLoader::from_dict(kit::Json::array({1}), "igel").id, "igel");
}

// Input may name the class under "class" or "class_name"; with both present "class" wins, and the
// output uses "class_name" alone. A section that is not an object, like names here, reads as an
// empty section instead of failing.
TEST(AnimalLoaderTest, ClassKeyWinsAndUnknownKeysAreDropped) {
  const kit::Json input = {
      {"classification", {{"class", "Säugetiere"}, {"class_name", "Mammalia"}, {"clade", "x"}}},
      {"names", "kein Objekt"},
      {"habitat", {{"biomes", {"forest"}}}},
      {"colour", "rot"}};
  const AnimalData animal = AnimalLoader::from_dict(input);
  EXPECT_EQ(animal.classification.class_name, "Säugetiere");
  EXPECT_EQ(animal.habitat.biomes, TextList{"forest"});

  const kit::Json out = AnimalLoader::to_dict(animal);
  EXPECT_FALSE(out.contains("colour"));
  EXPECT_FALSE(out["classification"].contains("clade"));
  EXPECT_FALSE(out["classification"].contains("class"));
  EXPECT_EQ(out["names"]["german"], "");
}

// Scalars are turned into text, so 5 becomes "5" and null becomes "", and the same goes for
// numbers inside a text list. A container where a text belongs, or a text where a list belongs,
// raises ValueError instead.
TEST(AnimalLoaderTest, TypesOutsideTheShapeAreConvertedOrRefused) {
  const AnimalData animal = AnimalLoader::from_dict(
      {{"profile", {{"weight", 5}, {"speed", nullptr}}}, {"facts", {"a", 2}}});
  EXPECT_EQ(animal.profile.weight, "5");
  EXPECT_EQ(animal.profile.speed, "");
  EXPECT_EQ(animal.facts, (TextList{"a", "2"}));

  for (const kit::Json& bad :
       {kit::Json{{"names", {{"german", {"Fuchs"}}}}},
        kit::Json{{"conservation", {{"threats", "Straßenverkehr"}}}},
        kit::Json{{"facts", {{"a", {1}}}}}, kit::Json{{"sources", "IUCN"}}}) {
    EXPECT_THROW(AnimalLoader::from_dict(bad), kit::ValueError) << bad.dump();
  }
}

// The first five texts are inputs to the record; common_name and category are the results expected
// from them.
struct DerivedCase {
  const char* name;
  std::string german, common, english;
  std::string class_name, order;
  std::string common_name;
  std::string category;
};

class AnimalDerivedTest : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(AnimalDerivedTest, FallsBackInOrder) {
  const DerivedCase& c = GetParam();
  // The id is set here because it is the last resort for the name.
  AnimalData animal("fuchs");
  animal.names.german = c.german;
  animal.names.common = c.common;
  animal.names.english = c.english;
  animal.classification.class_name = c.class_name;
  animal.classification.order = c.order;
  EXPECT_EQ(animal.common_name(), c.common_name);
  EXPECT_EQ(animal.category(), c.category);
}

// Each case empties more of the preferred fields than the one before, so the next fallback has to
// show. In "english_last" both class_name and order are empty, which leaves the fixed text "Tier"
// as category.
INSTANTIATE_TEST_SUITE_P(
    Names, AnimalDerivedTest,
    ::testing::Values(DerivedCase{"german_first", "Rotfuchs", "Fox", "Red fox", "Säugetiere",
                                  "Raubtiere", "Rotfuchs", "Säugetiere"},
                      DerivedCase{"common_without_german", "", "Fuchs", "Red fox", "", "Raubtiere",
                                  "Fuchs", "Raubtiere"},
                      DerivedCase{"english_last", "", "", "Red fox", "", "", "Red fox", "Tier"},
                      DerivedCase{"id_when_nameless", "", "", "", "", "", "fuchs", "Tier"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// diet() prefers profile.diet and turns to behaviour.food while that is empty, so setting the
// profile text later changes the answer.
TEST(AnimalDataTest, DietFallsBackToFoodAndListsAreOwnedPerRecord) {
  AnimalData first;
  first.behaviour.food = "Mäuse";
  EXPECT_EQ(first.diet(), "Mäuse");
  first.profile.diet = "Allesfresser";
  EXPECT_EQ(first.diet(), "Allesfresser");

  first.conservation.threats.push_back("Straßenverkehr");
  first.media.gallery_asset_ids.push_back("a1");
  // Created after the first record was changed, so a default list shared between records would
  // show up here as not empty.
  const AnimalData second;
  EXPECT_TRUE(second.conservation.threats.empty());
  EXPECT_TRUE(second.media.gallery_asset_ids.empty());
  EXPECT_EQ(first.threats(), TextList{"Straßenverkehr"});
}

// ALL and LABELS are parallel tables: entry i of one must describe entry i of the other. A new id
// therefore has to go into both at the same position, and the sizes here have to follow.
TEST(HabitatConstantsTest, IdsAndLabelsInOrder) {
  EXPECT_EQ(Biomes::ALL.size(), 11u);
  EXPECT_EQ(Climates::ALL.size(), 5u);
  EXPECT_EQ(Continents::ALL.size(), 7u);
  EXPECT_EQ(Oceans::ALL.size(), 5u);
  for (std::size_t i = 0; i < Biomes::ALL.size(); ++i) {
    EXPECT_EQ(Biomes::LABELS[i].first, Biomes::ALL[i]);
  }
  for (std::size_t i = 0; i < Continents::ALL.size(); ++i) {
    EXPECT_EQ(Continents::LABELS[i].first, Continents::ALL[i]);
  }
  EXPECT_EQ(Biomes::label(Biomes::REEF), "Coral Reef");
  EXPECT_EQ(Biomes::label(Biomes::COAST), "Coastal");
  EXPECT_EQ(Continents::label(Continents::NORTH_AMERICA), "North America");
  EXPECT_EQ(Oceans::label(Oceans::SOUTHERN), "Southern Ocean");
  EXPECT_EQ(Climates::label("arid"), "Arid");
  // An id that is not in the table gives an empty label, not an error.
  EXPECT_EQ(Oceans::label("mediterranean"), "");
}

}  // namespace
}  // namespace kd::records::encyclopedia
