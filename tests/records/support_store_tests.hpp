#pragma once

// What the tests of the JSON-document stores share: reading a stored file back, the table of
// refused calls that must leave the store's files unwritten, and the rows of a role table.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "support/nested_json.hpp"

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

// A file damaged by `damaged_text` (a collection that is no object): every call must fail with
// ValueError `message` and leave the file byte for byte.
inline void expect_damage_refused(const std::filesystem::path& file,
                                  const std::string& damaged_text, const char* message,
                                  const std::vector<std::function<void()>>& calls) {
  std::filesystem::create_directories(file.parent_path());
  kit::atomic_write(file, damaged_text);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    try {
      calls[i]();
      ADD_FAILURE() << "a damaged file was taken";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), message);
    }
    EXPECT_EQ(slurp(file), damaged_text);
  }
}

// A request value as deep as the server's reader lets one through: `depth` objects, each the only
// member "a" of the one around it.
inline kit::Json deeply_nested(std::size_t depth = kit::kMaxJsonDepth) {
  return kd::test::nested_json(depth);
}

// `deep_call` hands a store a value so deep that its file could not be read again: it must be
// refused with the nesting text and leave `file` as it was, and `read` must still work.
inline void expect_too_deep_refused(const std::filesystem::path& file,
                                    const std::function<void()>& deep_call,
                                    const std::function<void()>& read) {
  const bool existed = std::filesystem::exists(file);
  const std::string before = slurp(file);
  try {
    deep_call();
    ADD_FAILURE() << "a value too deep for the file was taken";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), kd::test::kTooDeepText);
  }
  EXPECT_EQ(std::filesystem::exists(file), existed);
  EXPECT_EQ(slurp(file), before);
  EXPECT_NO_THROW(read());
}

// One caller's row of a role table: each call, named by `operations`, must succeed when its
// `outcome` is empty and otherwise throw `Denied` with exactly that text, leaving `file` as it was.
template <typename Denied, std::size_t N>
void expect_role_row(const std::array<const char*, N>& operations,
                     const std::array<std::function<void()>, N>& calls,
                     const std::array<std::string, N>& outcome, const std::filesystem::path& file) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(operations[i]);
    const std::string before = slurp(file);
    if (outcome[i].empty()) {
      EXPECT_NO_THROW(calls[i]());
      continue;
    }
    try {
      calls[i]();
      ADD_FAILURE() << "allowed";
    } catch (const Denied& e) {
      EXPECT_EQ(e.what(), outcome[i]);
    }
    EXPECT_EQ(slurp(file), before);
  }
}

}  // namespace kd::records::store_tests
