/*
 * Gives read access to the animal records of a store and to the media files they refer to. Records
 * are requested with the fixed ROLE, and animal_of turns the "animal" part of a record into
 * AnimalData. Media items are reduced to their reference, which the store's media store resolves
 * to a path.
 */
#include "bot/encyclopedia/encyclopedia_service.hpp"

#include <string>

#include "records/encyclopedia/animal_loader.hpp"

namespace kd::bot::encyclopedia {

namespace {

// Gives none for an item that is no object or whose "reference" is absent or not a string, so
// malformed items do not throw.
std::optional<std::string> reference_of(const kit::Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto it = item.find("reference");
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A null store is replaced by the default one, so store_ does not depend on the caller passing
// one.
EncyclopediaService::EncyclopediaService(std::shared_ptr<EncyclopediaStore> store)
    : store_(store ? std::move(store)
                   : std::shared_ptr<EncyclopediaStore>(
                         records::encyclopedia::default_encyclopedia_store())) {}

std::vector<kit::Json> EncyclopediaService::list_animals() { return store_->list(ROLE); }

std::optional<kit::Json> EncyclopediaService::get_record(std::string_view animal_id) {
  return store_->get(animal_id, ROLE);
}

std::optional<AnimalData> EncyclopediaService::get_animal(std::string_view animal_id) {
  const std::optional<kit::Json> record = get_record(animal_id);
  if (!record) return std::nullopt;
  return animal_of(*record, animal_id);
}

AnimalData EncyclopediaService::animal_of(const kit::Json& record, std::string_view animal_id) {
  static const kit::Json kNone;
  // A record that is no object or has no "animal" hands a null value to the loader instead of
  // failing here.
  const bool has = record.is_object() && record.contains("animal");
  return records::encyclopedia::AnimalLoader::from_dict(has ? record["animal"] : kNone, animal_id);
}

std::optional<std::filesystem::path> EncyclopediaService::media_path(const kit::Json& item) {
  const std::optional<std::string> reference = reference_of(item);
  if (!reference) return std::nullopt;
  return store_->media_store().resolve(*reference);
}

std::vector<std::optional<std::filesystem::path>> EncyclopediaService::media_paths(
    const std::vector<kit::Json>& items) {
  std::vector<std::optional<std::string>> references;
  references.reserve(items.size());
  // Items without a reference still add an empty entry, which keeps each reference at the index of
  // its item.
  for (const kit::Json& item : items) references.push_back(reference_of(item));
  return store_->media_store().resolve_each(references);
}

std::shared_ptr<EncyclopediaService> make_service(const StoreFactory& stores) {
  // An empty factory yields null, for which the constructor takes the default store.
  return std::make_shared<EncyclopediaService>(stores ? stores() : nullptr);
}

}  // namespace kd::bot::encyclopedia
