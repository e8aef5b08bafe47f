#pragma once

// A feed entry as the RSS pipeline posts it.

#include <optional>
#include <string>

namespace kd::bot::social {

struct SocialPost {
  std::string id;        // guid or Atom id, else the link, else ""
  std::string platform;  // the feed's name, its key in drellfeed.json
  std::string author;    // the feed's name as well
  std::string title;     // "Kein Titel" when the entry has none
  std::string text;      // the summary as the feed writes it, markup included
  std::string url;
  std::optional<std::string> image;  // always none for feed entries
  std::optional<std::string> published;

  bool operator==(const SocialPost&) const = default;
};

}  // namespace kd::bot::social
