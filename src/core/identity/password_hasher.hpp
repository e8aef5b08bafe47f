#pragma once

// bcrypt password hashes (libxcrypt): variant 2b, cost 12, a fresh random salt per hash, stored
// as bcrypt's 60-character text. Safe to call from any thread.

#include <string>
#include <string_view>

namespace kd::core::identity {

class PasswordHasher final {
 public:
  static constexpr int COST = 12;
  // bcrypt reads no further; longer passwords are cut to this many bytes both when hashed and
  // when verified, so the rule never differs between the two.
  static constexpr std::size_t MAX_PASSWORD_BYTES = 72;

  PasswordHasher() = delete;

  // Throws kit::ValueError for a password with a NUL byte (bcrypt would silently stop there).
  static std::string hash(std::string_view password);
  // Another cost, for tools and tests that cannot wait for cost 12.
  static std::string hash(std::string_view password, int cost);

  // Whether the password matches. A stored text that is not a bcrypt hash ("$2b$", "$2a$" or
  // "$2y$", 60 characters) is simply no match: it never reaches crypt, which would read a text
  // without "$" as a DES hash.
  static bool verify(std::string_view password, std::string_view hash);

  static bool is_bcrypt_hash(std::string_view hash);
};

}  // namespace kd::core::identity
