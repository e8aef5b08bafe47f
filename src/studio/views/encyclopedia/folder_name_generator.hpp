#pragma once

// The animal id of a new species, derived from its German name while the user types it: German
// umlauts and ß spelt out, accents dropped (through NFKD), every other character outside ASCII
// dropped, lower case, white-space runs as "_", then only a-z, 0-9 and "_" kept. Nothing is
// trimmed or shortened, and the result may be empty.

#include <string>
#include <string_view>

namespace kd::studio::views::encyclopedia {

class FolderNameGenerator final {
 public:
  FolderNameGenerator() = delete;

  static std::string generate(std::string_view name);
};

}  // namespace kd::studio::views::encyclopedia
