/*
 * Keeps the last-post ids in one JSON document on disk and holds no copy in memory. A lookup loads
 * the file and walks down it; a new id means loading it, changing one leaf and writing the whole
 * document back. Construction puts the default document in place first, and later calls depend on
 * that file because load() throws once it is gone.
 */
#include "bot/social/storage.hpp"

#include <utility>

#include "bot/social/json_file.hpp"
#include "kit/errors.hpp"

namespace kd::bot::social {

SocialStorage::SocialStorage(std::filesystem::path file, kit::FileSystem& file_system)
    : file_(std::move(file)), file_system_(&file_system) {
  if (!file_system_->exists(file_)) save(default_document());
}

SocialStorage SocialStorage::standard() { return SocialStorage(standard_file(FILE_NAME)); }

kit::Json SocialStorage::default_document() {
  kit::Json document = kit::Json::object();
  for (const char* key :
       {"instagram", "facebook", "tiktok", "youtube", "threads", "bluesky", "mastodon"}) {
    document[key] = kit::Json::object();
  }
  return document;
}

kit::Json SocialStorage::load() const {
  std::optional<kit::Json> document = read_document(*file_system_, file_);
  if (!document) {
    throw kit::ValueError("Die Datei " + file_.filename().string() + " fehlt.");
  }
  return std::move(*document);
}

void SocialStorage::save(const kit::Json& data) const {
  write_document(*file_system_, file_, data);
}

std::optional<std::string> SocialStorage::get_last_post(const std::string& platform,
                                                        const std::string& account) const {
  const kit::Json data = load();
  // A level that is absent or of the wrong type reads as "no post recorded", not as an error; only
  // load() can fail here.
  if (!data.contains(platform) || !data[platform].is_object()) return std::nullopt;
  const kit::Json& accounts = data[platform];
  if (!accounts.contains(account) || !accounts[account].is_object()) return std::nullopt;
  const kit::Json& record = accounts[account];
  if (!record.contains("last_post") || !record["last_post"].is_string()) return std::nullopt;
  return record["last_post"].get<std::string>();
}

void SocialStorage::set_last_post(const std::string& platform, const std::string& account,
                                  const std::string& post_id) const {
  kit::Json data = load();
  if (!data.contains(platform) || !data[platform].is_object()) data[platform] = kit::Json::object();
  // Indexing adds a missing account as null, which the next line turns into an object. Other keys
  // of an existing record survive.
  kit::Json& record = data[platform][account];
  if (!record.is_object()) record = kit::Json::object();
  record["last_post"] = post_id;
  save(data);
}

}  // namespace kd::bot::social
