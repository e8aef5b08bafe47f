#pragma once

// The device's local studio PIN: 6 to 12 digits, kept only as an argon2id hash in the operating
// system's credential store, never in a file. Hashing is slow on purpose: call set and verify
// off the GUI thread.

#include <string_view>

namespace kd::studio::services {

class LocalPin final {
 public:
  static constexpr const char* SERVICE_NAME = "KavoDrell Studio Local Lock";
  static constexpr const char* ACCOUNT_NAME = "local-pin-argon2id";
  static constexpr unsigned TIME_COST = 3;
  static constexpr unsigned MEMORY_COST_KIB = 32768;
  static constexpr unsigned PARALLELISM = 2;
  static constexpr unsigned SALT_BYTES = 16;
  static constexpr unsigned HASH_BYTES = 32;

  LocalPin() = delete;

  // True when the entry holds a non-empty value; a store failure counts as false.
  static bool configured();
  // kit::ValueError for a PIN outside the rule; core::CredentialError when hashing or storing
  // fails. Every call hashes with a fresh salt.
  static void set(std::string_view pin);
  // False without a stored hash, with a stored text that is no Argon2 hash, or on a mismatch;
  // credential-store failures reach the caller.
  static bool verify(std::string_view pin);
  // Removes the entry; every failure is ignored.
  static void clear();

  // The whole text is 6 to 12 ASCII digits.
  static bool matches_rule(std::string_view pin);
};

}  // namespace kd::studio::services
