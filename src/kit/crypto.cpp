/*
 * Wraps OpenSSL's hashing, HMAC, key derivation and random numbers in functions that pass bytes as
 * strings, and adds its own hex and Base64 codecs. The raw-byte functions do the work; the hex
 * variants and the token functions send their result through an encoder. Fetched algorithms are
 * shared for the life of the process, while a context belongs to one call or one Sha256 object. A
 * failing OpenSSL call becomes a runtime_error, and bad arguments or malformed text a ValueError.
 */
#include "kit/crypto.hpp"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <system_error>

#include "kit/cancel.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"

namespace kd::kit {

namespace {

constexpr std::size_t kSha256Size = 32;

[[noreturn]] void throw_openssl(const char* what) {
  // The queue would otherwise leak into the next, unrelated OpenSSL call's report.
  ERR_clear_error();
  throw std::runtime_error(what);
}

// OpenSSL wants a non-null pointer even for zero bytes in places.
const unsigned char* bytes_of(std::string_view data) {
  static constexpr unsigned char kNothing = 0;
  return data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
}

// Gives OpenSSL the string's own buffer to write into, so callers must size the string beforehand.
unsigned char* bytes_of(std::string& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// Fetched once: the implicit fetch behind EVP_sha256() repeats the provider lookup on every call.
const EVP_MD* sha256_md() {
  // The pointer is kept until the process ends and never freed. If the fetch throws, the static
  // stays uninitialized and the next call tries again.
  static const EVP_MD* const md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) {
      throw_openssl("SHA-256 ist in OpenSSL nicht verfügbar.");
    }
    return fetched;
  }();
  return md;
}

// Fetched once like the digest; each HMAC computation creates its own context from it.
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* const mac = [] {
    EVP_MAC* fetched = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (fetched == nullptr) {
      throw_openssl("HMAC ist in OpenSSL nicht verfügbar.");
    }
    return fetched;
  }();
  return mac;
}

struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* context) const noexcept { EVP_MAC_CTX_free(context); }
};

// The PBKDF2 call takes its lengths as int. A larger size would change its value in the cast, so
// it is refused.
int checked_int(std::size_t size, const char* what) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw ValueError(what);
  }
  return static_cast<int>(size);
}

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<signed char, 256>;

// Inverts an alphabet at compile time: indexed by a character's byte, the table gives its 6-bit
// value, or -1 for a character outside the alphabet. In both alphabets here 'A' gives 0 and 'b'
// gives 27.
constexpr DecodeTable make_decode_table(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& value : table) {
    value = -1;
  }
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}

constexpr DecodeTable kBase64Values = make_decode_table(kBase64Alphabet);
constexpr DecodeTable kBase64UrlValues = make_decode_table(kBase64UrlAlphabet);

std::string encode_base64(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&bytes](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read out as four 6-bit indexes: "Man" is 0x4D616E, which splits
    // into 19, 22, 5 and 46, giving "TWFu".
    const unsigned group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    out.push_back(alphabet[(group >> 6) & 63]);
    out.push_back(alphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte needs two characters and two need three, with zeros filling the missing
    // low bits. "M" gives indexes 19 and 16, so "TQ", plus "==" when padding is wanted.
    const unsigned group = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0U);
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    if (rest == 2) {
      out.push_back(alphabet[(group >> 6) & 63]);
    }
    if (pad) {
      out.append(3 - rest, '=');
    }
  }
  return out;
}

ValueError invalid_base64() { return ValueError("Die Base64-Daten sind ungültig."); }

// The length of the text without its padding, after checking that the padding and the length
// fit together and that every other character is in the alphabet.
std::size_t checked_base64_body(std::string_view text, const DecodeTable& values,
                                Base64Padding padding_rule) {
  std::size_t padding = 0;
  // At most two signs count as padding; a third stays in the body and fails the alphabet check.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::size_t body = text.size() - padding;
  const std::size_t rest = body % 4;
  // A single character beyond full groups carries 6 bits, too few for a byte. Padding, if present,
  // must complete the last group: "TQ==" passes and "TQ=" does not, while bare "TQ" passes only
  // where padding is optional.
  if (rest == 1 || (padding > 0 && (text.size() % 4 != 0 || padding != 4 - rest)) ||
      (padding_rule == Base64Padding::Required && text.size() % 4 != 0)) {
    throw invalid_base64();
  }
  for (std::size_t i = 0; i < body; ++i) {
    if (values[static_cast<unsigned char>(text[i])] < 0) {
      throw invalid_base64();
    }
  }
  return body;
}

// Each full group gives three bytes. A rest of 2 characters gives 6 / 4 = 1 byte and a rest of 3
// gives 9 / 4 = 2, the same number decode_base64 produces.
std::size_t decoded_size_of_body(std::size_t body) { return body / 4 * 3 + (body % 4) * 3 / 4; }

std::string decode_base64(std::string_view text, const DecodeTable& values,
                          Base64Padding padding_rule) {
  // The whole text is checked before decoding, so the loop below never meets a -1 from the table.
  const std::string_view body = text.substr(0, checked_base64_body(text, values, padding_rule));
  std::string out;
  out.reserve(decoded_size_of_body(body.size()));
  unsigned group = 0;
  int bits = 0;
  for (const char c : body) {
    // Bits already written out drift upwards, where the 0xff mask ignores them and unsigned
    // overflow is harmless. For "TQ" the group is 19 * 64 + 16 = 1232 with 12 bits; shifting by 4
    // gives 77, "M", and the last 4 bits are dropped as filler.
    group = (group << 6) | static_cast<unsigned>(values[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::string sha256_bytes(std::string_view data) {
  std::string digest(kSha256Size, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes_of(data), data.size(), bytes_of(digest), &length, sha256_md(), nullptr) !=
      1) {
    throw_openssl("SHA-256 konnte nicht berechnet werden.");
  }
  return digest;
}

std::string sha256_hex(std::string_view data) { return hex_encode(sha256_bytes(data)); }

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const noexcept {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), sha256_md(), nullptr) != 1) {
    throw_openssl("SHA-256 konnte nicht gestartet werden.");
  }
}

// Moving takes the context along, so update() and the final methods on the moved-from object throw
// logic_error, as on a finished one.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  // A missing context is the mark of a finished hash; final_bytes sets it.
  if (!context_) {
    throw std::logic_error("Sha256 ist bereits abgeschlossen.");
  }
  if (!data.empty() && EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) {
    throw_openssl("SHA-256 konnte nicht berechnet werden.");
  }
}

std::string Sha256::final_bytes() {
  if (!context_) {
    throw std::logic_error("Sha256 ist bereits abgeschlossen.");
  }
  std::string digest(kSha256Size, '\0');
  unsigned int length = 0;
  const int ok = EVP_DigestFinal_ex(context_.get(), bytes_of(digest), &length);
  // Released before the result is checked, so the object counts as finished even when the final
  // step failed.
  context_.reset();
  if (ok != 1) {
    throw_openssl("SHA-256 konnte nicht berechnet werden.");
  }
  return digest;
}

std::string Sha256::final_hex() { return hex_encode(final_bytes()); }

std::string sha256_file_hex(const std::filesystem::path& path) {
  return sha256_file_hex(real_file_system(), path, 256 * 1024);
}

std::string sha256_file_hex(FileSystem& file_system, const std::filesystem::path& path,
                            std::size_t chunk_size) {
  // Reading zero bytes returns 0, which the loop takes for the end of the file; every file would
  // then get the hash of empty input.
  if (chunk_size == 0) {
    throw ValueError("Die Blockgröße zum Lesen muss mindestens ein Byte betragen.");
  }
  const FileHandle file = file_system.open(path, O_RDONLY, 0);
  Sha256 hash;
  std::string chunk(chunk_size, '\0');
  for (;;) {
    // A large file takes seconds: its owner may stop waiting meanwhile.
    throw_if_cancelled();
    const ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
    if (n < 0) {
      // A signal interrupted the read before any byte arrived. The retry passes the cancellation
      // check again.
      if (errno == EINTR) {
        continue;
      }
      throw std::filesystem::filesystem_error("Datei konnte nicht gelesen werden", path,
                                              std::error_code(errno, std::generic_category()));
    }
    if (n == 0) {
      break;
    }
    // A read may return less than a full chunk, so only the n bytes just read are hashed. How the
    // file is split does not affect the digest.
    hash.update(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  return hash.final_hex();
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  const std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(hmac_algorithm()));
  // The parameter constructor wants a non-const char pointer, hence an array and not a literal.
  // The size 0 passed with it makes OpenSSL measure the string itself.
  static char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end(),
  };
  std::string mac(kSha256Size, '\0');
  std::size_t length = 0;
  // The chain stops at the first failure, so no step runs on a missing or half-prepared context.
  // bytes_of matters for an empty key: a null pointer would mean to OpenSSL that no key is given.
  if (!context || EVP_MAC_init(context.get(), bytes_of(key), key.size(), params) != 1 ||
      EVP_MAC_update(context.get(), bytes_of(data), data.size()) != 1 ||
      EVP_MAC_final(context.get(), bytes_of(mac), &length, mac.size()) != 1 ||
      length != kSha256Size) {
    throw_openssl("HMAC-SHA256 konnte nicht berechnet werden.");
  }
  return mac;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  return hex_encode(hmac_sha256(key, data));
}

std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, int iterations,
                               std::size_t length) {
  if (iterations < 1) {
    throw ValueError("Die Zahl der Iterationen muss mindestens 1 sein.");
  }
  if (length < 1) {
    throw ValueError("Die Schlüssellänge muss mindestens 1 sein.");
  }
  const int password_length = checked_int(password.size(), "Das Passwort ist zu lang.");
  const int salt_length = checked_int(salt.size(), "Das Salz ist zu lang.");
  const int key_length = checked_int(length, "Die Schlüssellänge ist zu groß.");
  std::string key(length, '\0');
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(bytes_of(password)), password_length,
                        bytes_of(salt), salt_length, iterations, sha256_md(), key_length,
                        bytes_of(key)) != 1) {
    throw_openssl("PBKDF2-HMAC-SHA256 konnte nicht berechnet werden.");
  }
  return key;
}

std::string pbkdf2_hmac_sha256_hex(std::string_view password, std::string_view salt, int iterations,
                                   std::size_t length) {
  return hex_encode(pbkdf2_hmac_sha256(password, salt, iterations, length));
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    // RAND_bytes takes an int count, so larger requests are filled in steps of at most INT_MAX. A
    // count of zero skips the loop and returns an empty string.
    const std::size_t step = std::min<std::size_t>(count - done, INT_MAX);
    if (RAND_bytes(bytes_of(out) + done, static_cast<int>(step)) != 1) {
      throw_openssl("Es konnten keine sicheren Zufallszahlen erzeugt werden.");
    }
    done += step;
  }
  return out;
}

std::string token_hex(std::size_t nbytes) { return hex_encode(random_bytes(nbytes)); }

// The argument counts random bytes, not characters: 16 bytes become 22 characters here, without
// padding, and 32 in token_hex.
std::string token_urlsafe(std::size_t nbytes) { return base64url_encode(random_bytes(nbytes)); }

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise shift to a negative index.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0f]);
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Takes digits of either case, though hex_encode writes only lower case. Each pair becomes one
// byte: "4d" is 4 * 16 + 13 = 77.
std::string hex_decode(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    throw ValueError("Die Hex-Zeichenfolge hat eine ungerade Länge.");
  }
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit_value(hex[i]);
    const int low = hex_digit_value(hex[i + 1]);
    if (high < 0 || low < 0) {
      throw ValueError("Die Hex-Zeichenfolge enthält ein ungültiges Zeichen.");
    }
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return encode_base64(bytes, kBase64Alphabet, true);
}

std::string base64url_encode(std::string_view bytes) {
  return encode_base64(bytes, kBase64UrlAlphabet, false);
}

std::string base64_decode(std::string_view text, Base64Padding padding) {
  return decode_base64(text, kBase64Values, padding);
}

// Padding is optional because base64url_encode leaves it out; correctly padded text is accepted as
// well.
std::string base64url_decode(std::string_view text) {
  return decode_base64(text, kBase64UrlValues, Base64Padding::Optional);
}

// Runs the same checks as base64_decode and throws for the same texts, but builds no output:
// "TWE=" has a body of 3 characters and gives 2.
std::size_t base64_decoded_size(std::string_view text, Base64Padding padding) {
  return decoded_size_of_body(checked_base64_body(text, kBase64Values, padding));
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    // Still walk b, so the time does not hint at which contents were tried.
    static_cast<void>(CRYPTO_memcmp(bytes_of(b), bytes_of(b), b.size()));
    return false;
  }
  // CRYPTO_memcmp looks at every byte wherever the first difference lies, unlike memcmp or ==. Two
  // empty strings compare equal.
  return CRYPTO_memcmp(bytes_of(a), bytes_of(b), a.size()) == 0;
}

}  // namespace kd::kit
