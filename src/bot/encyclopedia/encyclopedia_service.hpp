#pragma once

// The bot's reading side of the encyclopedia: published records only (the role "viewer") and the
// stored files behind their media references. Nothing is cached; a service built without a store
// takes a new default store, whose one-time import runs at its first read.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/json.hpp"
#include "records/encyclopedia/animal_data.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"

namespace kd::bot::encyclopedia {

using records::encyclopedia::AnimalData;
using records::encyclopedia::EncyclopediaStore;

// Where the browser's views get a new store each; empty means default_encyclopedia_store().
using StoreFactory = std::function<std::shared_ptr<EncyclopediaStore>()>;

class EncyclopediaService final {
 public:
  static constexpr std::string_view ROLE = "viewer";

  explicit EncyclopediaService(std::shared_ptr<EncyclopediaStore> store = nullptr);

  // Published views, sorted by German name (case-folded), then id.
  std::vector<kit::Json> list_animals();
  // The published view, or none for an unknown or never published id. An id that breaks the
  // store's id rule raises the store's ValueError.
  std::optional<kit::Json> get_record(std::string_view animal_id);
  std::optional<AnimalData> get_animal(std::string_view animal_id);
  // The animal of a published view; `animal_id` stands in for a missing id.
  static AnimalData animal_of(const kit::Json& record, std::string_view animal_id);

  // The stored file of a media item (an object with a "media:" reference), or none.
  std::optional<std::filesystem::path> media_path(const kit::Json& item);
  // media_path for each item in order, with one read of the media index.
  std::vector<std::optional<std::filesystem::path>> media_paths(
      const std::vector<kit::Json>& items);

  EncyclopediaStore& store() const { return *store_; }

 private:
  std::shared_ptr<EncyclopediaStore> store_;
};

// A new service over a new store from `stores` (the default store when empty).
std::shared_ptr<EncyclopediaService> make_service(const StoreFactory& stores);

}  // namespace kd::bot::encyclopedia
