#include "kit/indexed_ordered_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::kit {
namespace {

using Map = IndexedOrderedMap<std::string, int>;
using Model = std::vector<std::pair<std::string, int>>;

::testing::AssertionResult matches(const Map& map, const Model& model) {
  if (map.size() != model.size()) {
    return ::testing::AssertionFailure() << map.size() << " members, expected " << model.size();
  }
  std::size_t i = 0;
  for (const auto& [key, value] : map) {
    if (key != model[i].first || value != model[i].second) {
      return ::testing::AssertionFailure()
             << "member " << i << " is " << key << "=" << value << ", expected " << model[i].first
             << "=" << model[i].second;
    }
    const auto found = map.find(key);
    if (found != map.begin() + static_cast<std::ptrdiff_t>(i)) {
      return ::testing::AssertionFailure() << "find(" << key << ") is not member " << i;
    }
    ++i;
  }
  return ::testing::AssertionSuccess();
}

// Random insertions, replacements, look-ups and erasures (by key, by position, of ranges) on maps
// that grow past the size where the table starts and shrink again, against a plain list.
TEST(IndexedOrderedMap, BehavesLikeAnOrderedListOfUniqueKeys) {
  std::mt19937 random(68);
  Map map;
  Model model;
  const auto key_of = [](unsigned n) { return "id-" + std::to_string(n); };
  for (int step = 0; step < 20000; ++step) {
    const unsigned n = random() % 300;
    const std::string key = key_of(n);
    const auto in_model = std::find_if(model.begin(), model.end(),
                                       [&](const auto& member) { return member.first == key; });
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: {  // emplace: a new key goes to the end, an existing one stays as it is
        const auto [it, added] = map.emplace(key, int{step});
        ASSERT_EQ(added, in_model == model.end()) << key;
        if (added) model.emplace_back(key, step);
        ASSERT_EQ(it->first, key);
        break;
      }
      case 3:  // operator[]: assigns in place
        map[key] = step;
        if (in_model == model.end()) {
          model.emplace_back(key, step);
        } else {
          in_model->second = step;
        }
        break;
      case 4:  // erase by key
        ASSERT_EQ(map.erase(std::string_view(key)), in_model == model.end() ? 0u : 1u);
        if (in_model != model.end()) model.erase(in_model);
        break;
      case 5:  // erase by position
        if (!model.empty()) {
          const std::size_t at = random() % model.size();
          const auto next = map.erase(map.begin() + static_cast<std::ptrdiff_t>(at));
          ASSERT_EQ(next, map.begin() + static_cast<std::ptrdiff_t>(at));
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 6:  // erase a range, now and then
        if (step % 50 == 0 && model.size() > 4) {
          const std::size_t from = random() % (model.size() - 3);
          map.erase(map.begin() + static_cast<std::ptrdiff_t>(from),
                    map.begin() + static_cast<std::ptrdiff_t>(from + 3));
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                      model.begin() + static_cast<std::ptrdiff_t>(from + 3));
        }
        break;
      case 7:  // look-ups of every kind
        ASSERT_EQ(map.count(key), in_model == model.end() ? 0u : 1u);
        ASSERT_EQ(map.find(key.c_str()) == map.end(), in_model == model.end());
        if (in_model != model.end()) {
          ASSERT_EQ(map.at(key), in_model->second);
          ASSERT_EQ(std::as_const(map).at(std::string_view(key)), in_model->second);
        } else {
          ASSERT_THROW(static_cast<void>(map.at(key)), std::out_of_range);
        }
        break;
    }
    if (step % 97 == 0) {
      ASSERT_TRUE(matches(map, model)) << "after step " << step;
    }
  }
  ASSERT_TRUE(matches(map, model));

  // A copy has its own members and table.
  Map copy = map;
  copy["only-in-copy"] = 1;
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(model.front().first), map.end());
  model.emplace_back("only-in-copy", 1);
  EXPECT_TRUE(matches(copy, model));
}

TEST(IndexedOrderedMap, LargeMapsByIdStayInOrder) {
  Map map;
  Model model;
  for (int i = 0; i < 100000; ++i) {
    std::string key = std::to_string(i * 7919 % 100003);
    model.emplace_back(key, i);
    map.emplace(std::move(key), int{i});
  }
  EXPECT_TRUE(matches(map, model));
  Map built(model.begin(), model.end());
  EXPECT_TRUE(built == map);
  // Order matters to equality, as it does to the ordered object nlohmann offers.
  EXPECT_FALSE((Map{{"a", 1}, {"b", 2}} == Map{{"b", 2}, {"a", 1}}));
  EXPECT_TRUE((Map{{"a", 1}, {"b", 2}} < Map{{"b", 2}, {"a", 1}}));
}

// What basic_json does with its object type, through kit::Json.
TEST(IndexedOrderedMap, ServesAsJsonObjects) {
  Json object = {{"z", 1}, {"a", {{"x", true}}}, {"m", Json::array({1, 2})}};
  object["b"] = "neu";
  object.erase("z");
  object.update({{"a", 2}, {"c", nullptr}});
  EXPECT_EQ(object.dump(), R"({"a":2,"m":[1,2],"b":"neu","c":null})");
  EXPECT_TRUE(object.contains("m"));
  EXPECT_EQ(object.value("b", ""), "neu");
  EXPECT_EQ(object.at(Json::json_pointer("/m/1")), 2);
  const auto it = object.find("m");
  ASSERT_NE(it, object.end());
  object.erase(it);
  EXPECT_EQ(object.dump(), R"({"a":2,"b":"neu","c":null})");
  EXPECT_NE(object, (Json{{"b", "neu"}, {"a", 2}, {"c", nullptr}}));
  const std::map<std::string, int> sorted = Json{{"b", 2}, {"a", 1}};
  EXPECT_EQ(sorted.size(), 2u);
  EXPECT_EQ(Json(sorted).dump(), R"({"a":1,"b":2})");
}

// Growing an object moves its values: a deep value is never copied (that recursed once per level
// and overflowed the stack).
TEST(IndexedOrderedMap, GrowingMovesDeepValues) {
  Json deep = Json::array();
  Json* inner = &deep;
  for (int i = 0; i < 200000; ++i) {
    inner->push_back(Json::array());
    inner = &inner->back();
  }
  Json object = Json::object();
  object["deep"] = std::move(deep);
  for (int i = 0; i < 100; ++i) object["k" + std::to_string(i)] = i;
  object.erase("k0");
  EXPECT_EQ(object.size(), 100u);
  EXPECT_EQ(object.begin().key(), "deep");
}

}  // namespace
}  // namespace kd::kit
