#pragma once

// What the tests of the JSON-document stores share: reading a stored file back, and the table of
// refused calls that must leave the store's files unwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "kit/fs.hpp"

namespace kd::records::store_tests {

// The file's bytes; empty when it is missing.
inline std::string slurp(const std::filesystem::path& path) {
  return kit::read_text_file(path).value_or("");
}

struct Refusal {
  const char* message;
  std::function<void()> call;
};

// Each call must throw kit::ValueError with exactly its message and leave every `untouched` file
// missing.
inline void expect_refusals(const std::vector<Refusal>& cases,
                            std::initializer_list<std::filesystem::path> untouched) {
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    for (const auto& file : untouched) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.message;
    }
  }
}

}  // namespace kd::records::store_tests
