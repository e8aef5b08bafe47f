/*
 * Turns a password into bcrypt text and checks a password against such text, both through crypt's
 * reentrant calls. Both directions send the password through the same Passphrase cut, so they work
 * on the same bytes. A check tests the shape of the stored text first, then runs crypt with that
 * text as the setting and compares the outcome with it. Nothing is kept between calls; each has
 * its own work area.
 */
#include "core/identity/password_hasher.hpp"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"

namespace kd::core::identity {

namespace {

// Seven characters such as "$2b$12$" plus the 53 of salt and digest.
constexpr std::size_t kBcryptLength = 60;
constexpr std::size_t kSaltBytes = 16;

// crypt's work area holds the passphrase and intermediate state; wiped before it is freed.
struct CryptArea {
  // Zeroed because crypt expects a cleared work area on its first use.
  crypt_data data{};
  ~CryptArea() { ::explicit_bzero(&data, sizeof data); }
};

// The passphrase as crypt sees it: at most 72 bytes, zero-terminated, wiped afterwards.
class Passphrase final {
 public:
  explicit Passphrase(std::string_view password)
      : text_(password.substr(0, std::min(password.size(), PasswordHasher::MAX_PASSWORD_BYTES))) {}
  Passphrase(const Passphrase&) = delete;
  Passphrase& operator=(const Passphrase&) = delete;
  ~Passphrase() { ::explicit_bzero(text_.data(), text_.size()); }

  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

bool is_bcrypt_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '/';
}

}  // namespace

bool PasswordHasher::is_bcrypt_hash(std::string_view hash) {
  if (hash.size() != kBcryptLength) return false;
  const std::string_view prefix = hash.substr(0, 4);
  if (prefix != "$2b$" && prefix != "$2a$" && prefix != "$2y$") return false;
  // "$2b$" NN "$" then 53 characters of salt and digest.
  if (hash[4] < '0' || hash[4] > '9' || hash[5] < '0' || hash[5] > '9' || hash[6] != '$') {
    return false;
  }
  for (std::size_t i = 7; i < hash.size(); ++i) {
    if (!is_bcrypt_alphabet(hash[i])) return false;
  }
  return true;
}

std::string PasswordHasher::hash(std::string_view password) { return hash(password, COST); }

std::string PasswordHasher::hash(std::string_view password, int cost) {
  if (password.find('\0') != std::string_view::npos) {
    throw kit::ValueError("Das Passwort darf kein Nullzeichen enthalten.");
  }
  const Passphrase phrase(password);
  const std::string random = kit::random_bytes(kSaltBytes);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 12 gives a setting that opens with "$2b$12$" and goes on with the encoded salt. A cost
  // that bcrypt does not accept comes back as null and ends in the exception.
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), random.data(),
                       static_cast<int>(random.size()), setting, sizeof setting) == nullptr) {
    throw std::runtime_error("Der Passwort-Hash konnte nicht erzeugt werden.");
  }
  const auto area = std::make_unique<CryptArea>();
  const char* result = crypt_rn(phrase.c_str(), setting, &area->data, sizeof area->data);
  if (result == nullptr || result[0] == '*') {
    throw std::runtime_error("Der Passwort-Hash konnte nicht erzeugt werden.");
  }
  // The result points into the work area, so it has to be copied before that area is wiped and
  // freed.
  return std::string(result);
}

bool PasswordHasher::verify(std::string_view password, std::string_view hash) {
  if (!is_bcrypt_hash(hash)) return false;
  if (password.find('\0') != std::string_view::npos) return false;  // never hashed, never matches
  const Passphrase phrase(password);
  // crypt needs a zero-terminated text, which a string_view does not promise. It takes variant,
  // cost and salt from this text, so hashes made with another cost still verify.
  const std::string setting(hash);
  const auto area = std::make_unique<CryptArea>();
  const char* result = crypt_rn(phrase.c_str(), setting.c_str(), &area->data, sizeof area->data);
  if (result == nullptr || result[0] == '*') return false;
  return kit::constant_time_equals(result, hash);
}

}  // namespace kd::core::identity
