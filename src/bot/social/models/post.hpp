#pragma once

// A post of a social media account as the platform reports it.

#include <cstdint>
#include <optional>
#include <string>

namespace kd::bot::social::models {

struct SocialPost {
  std::string id;
  std::string title;  // the caption's first line
  std::string text;   // the whole caption
  std::optional<std::string> image;
  std::string url;        // the post on the platform
  std::string timestamp;  // ISO 8601 as the platform writes it
  std::int64_t likes = 0;
  std::int64_t comments = 0;
  std::string media_type = "IMAGE";

  bool operator==(const SocialPost&) const = default;
};

}  // namespace kd::bot::social::models
