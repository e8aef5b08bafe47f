/*
 * Makes, reads and prints UUIDs held as 16 raw bytes, in the order their hex digits appear. A
 * generated one starts as random bytes or as a SHA-1 digest, gets its marker bits from set_version
 * and leaves through to_hex, the formatter for both spellings. parse_uuid runs the other way and
 * feeds the text form of uuid5. The calls share no state here but the digest algorithm, fetched
 * once.
 */
#include "kit/uuid.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"

namespace kd::kit {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Overwrites six bits and keeps the other 122: with version 4, a byte 6 of 0xab becomes 0x4b.
void set_version(UuidBytes& bytes, unsigned version) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0fU) | (version << 4));
  // RFC 4122 variant: the top two bits of byte 8 are 10.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3fU) | 0x80U);
}

UuidBytes random_uuid() {
  const std::string random = random_bytes(16);
  UuidBytes bytes{};
  std::memcpy(bytes.data(), random.data(), bytes.size());
  set_version(bytes, 4);
  return bytes;
}

std::string to_hex(const UuidBytes& bytes, bool dashed) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (dashed && (i == 4 || i == 6 || i == 8 || i == 10)) {
      out.push_back('-');
    }
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0x0f]);
  }
  return out;
}

// Fetched on first use and kept for the rest of the process. If the fetch throws, the static stays
// uninitialised and the next call tries again.
const EVP_MD* sha1_md() {
  static const EVP_MD* const md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (fetched == nullptr) {
      ERR_clear_error();
      throw std::runtime_error("SHA-1 ist in OpenSSL nicht verfügbar.");
    }
    return fetched;
  }();
  return md;
}

}  // namespace

std::string uuid4_hex() { return to_hex(random_uuid(), false); }

std::string uuid4() { return to_hex(random_uuid(), true); }

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  const bool dashed = text.size() == 36;
  // These lengths bound every index below: 16 digit pairs take 32 characters, four dashes make it
  // 36.
  if (!dashed && text.size() != 32) {
    return std::nullopt;
  }
  UuidBytes bytes{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (dashed && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos] != '-') {
        return std::nullopt;
      }
      ++pos;
    }
    const int high = hex_digit_value(text[pos]);
    const int low = hex_digit_value(text[pos + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes[i] = static_cast<unsigned char>((high << 4) | low);
    pos += 2;
  }
  return bytes;
}

std::string format_uuid(const UuidBytes& bytes) { return to_hex(bytes, true); }

std::string uuid5(const UuidBytes& namespace_uuid, std::string_view name) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Namespace before name, since the order decides the digest. An empty name skips its update,
  // which leaves the hash of the namespace alone.
  if (!context || EVP_DigestInit_ex(context.get(), sha1_md(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), namespace_uuid.data(), namespace_uuid.size()) != 1 ||
      (!name.empty() && EVP_DigestUpdate(context.get(), name.data(), name.size()) != 1) ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    ERR_clear_error();
    throw std::runtime_error("SHA-1 konnte nicht berechnet werden.");
  }
  UuidBytes bytes{};
  // SHA-1 gives 20 bytes; the last four are dropped.
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  set_version(bytes, 5);
  return format_uuid(bytes);
}

std::string uuid5(std::string_view namespace_uuid, std::string_view name) {
  const std::optional<UuidBytes> bytes = parse_uuid(namespace_uuid);
  if (!bytes) {
    throw ValueError("Der Namensraum ist keine gültige UUID: " + std::string(namespace_uuid));
  }
  return uuid5(*bytes, name);
}

}  // namespace kd::kit
