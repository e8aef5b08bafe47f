#pragma once

// social_storage.json: the id of the last Instagram post posted, as
// {platform: {account: {"last_post": id}}}.

#include <filesystem>
#include <optional>
#include <string>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::social {

class SocialStorage final {
 public:
  static constexpr const char* FILE_NAME = "social_storage.json";

  // Writes the seven-key default document while the file is missing.
  explicit SocialStorage(std::filesystem::path file,
                         kit::FileSystem& file_system = kit::real_file_system());
  static SocialStorage standard();

  const std::filesystem::path& file() const { return file_; }
  static kit::Json default_document();

  // A missing file fails (kit::ValueError).
  kit::Json load() const;
  void save(const kit::Json& data) const;
  std::optional<std::string> get_last_post(const std::string& platform,
                                           const std::string& account) const;
  void set_last_post(const std::string& platform, const std::string& account,
                     const std::string& post_id) const;

 private:
  std::filesystem::path file_;
  kit::FileSystem* file_system_;
};

}  // namespace kd::bot::social
