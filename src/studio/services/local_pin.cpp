/*
 * Sets, checks and removes the device's PIN through one entry in the credential store. set() tests
 * the rule, hashes the PIN and writes the encoded text; verify() reads that text back and lets
 * argon2 repeat the computation. The text carries its own salt and cost parameters, so nothing
 * else is stored, and hashes made with other cost constants can still be verified.
 */
#include "studio/services/local_pin.hpp"

#include <argon2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/credentials/credential_store.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"

namespace kd::studio::services {

namespace {

constexpr const char* kStoreFailed = "Die lokale PIN konnte nicht sicher gespeichert werden.";

std::string hash_pin(std::string_view pin) {
  const std::string salt = kit::random_bytes(LocalPin::SALT_BYTES);
  const std::size_t length =
      argon2_encodedlen(LocalPin::TIME_COST, LocalPin::MEMORY_COST_KIB, LocalPin::PARALLELISM,
                        LocalPin::SALT_BYTES, LocalPin::HASH_BYTES, Argon2_id);
  // The buffer is filled with zeros and has room for a terminator after the encoded text.
  std::vector<char> encoded(length + 1, '\0');
  const int result = argon2id_hash_encoded(
      LocalPin::TIME_COST, LocalPin::MEMORY_COST_KIB, LocalPin::PARALLELISM, pin.data(), pin.size(),
      salt.data(), salt.size(), LocalPin::HASH_BYTES, encoded.data(), encoded.size());
  if (result != ARGON2_OK) throw core::CredentialError(kStoreFailed);
  // Built from the pointer, the string ends at the first zero byte, so the unused tail of the
  // buffer is not stored.
  return std::string(encoded.data());
}

}  // namespace

bool LocalPin::matches_rule(std::string_view pin) {
  // The size counts bytes: "12345" fails and "123456" passes. Digits of other scripts fail below,
  // as their UTF-8 bytes lie outside '0' to '9'.
  if (pin.size() < 6 || pin.size() > 12) return false;
  for (const char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool LocalPin::configured() {
  try {
    const std::optional<std::string> value =
        core::credential_store().read(SERVICE_NAME, ACCOUNT_NAME);
    return value && !value->empty();
  } catch (...) {
    return false;
  }
}

void LocalPin::set(std::string_view pin) {
  // Checked outside the try block, so the caller gets this ValueError unchanged; any later failure
  // becomes the one CredentialError.
  if (!matches_rule(pin)) {
    throw kit::ValueError("Die lokale PIN muss aus 6 bis 12 Ziffern bestehen.");
  }
  try {
    // The hash is complete before the store is touched, so a failed hash leaves the previous PIN
    // in place.
    const std::string encoded = hash_pin(pin);
    core::credential_store().write(SERVICE_NAME, ACCOUNT_NAME, encoded);
  } catch (...) {
    throw core::CredentialError(kStoreFailed);
  }
}

bool LocalPin::verify(std::string_view pin) {
  // Read without a catch, so the caller can tell an unreachable store from a wrong PIN.
  const std::optional<std::string> stored =
      core::credential_store().read(SERVICE_NAME, ACCOUNT_NAME);
  if (!stored || stored->empty()) return false;
  // argon2 reads the parameters from the stored text; a text it cannot decode is no match.
  return argon2_verify(stored->c_str(), pin.data(), pin.size(), Argon2_id) == ARGON2_OK;
}

void LocalPin::clear() {
  try {
    core::credential_store().remove(SERVICE_NAME, ACCOUNT_NAME);
  } catch (...) {
    // Removing a PIN that cannot be reached changes nothing for the user.
  }
}

}  // namespace kd::studio::services
