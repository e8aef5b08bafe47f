#pragma once

// Hashes, MACs, key derivation, secure randomness and the byte/text encodings around them.
// Byte strings are std::string holding raw bytes; "_hex" variants give lower-case hex.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// OpenSSL's context type, declared here so users of this header need no OpenSSL headers.
struct evp_md_ctx_st;

namespace kd::kit {

class FileSystem;

std::string sha256_bytes(std::string_view data);
std::string sha256_hex(std::string_view data);

// SHA-256 over data that arrives in chunks. final_bytes or final_hex ends it; using it after that
// throws std::logic_error.
class Sha256 final {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view data);
  std::string final_bytes();
  std::string final_hex();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

// The file's SHA-256, read in chunks so large files need little memory; the kit's cancellation
// is checked between the chunks (Cancelled). Throws filesystem_error.
std::string sha256_file_hex(const std::filesystem::path& path);
// The same through `file_system`, reading `chunk_size` bytes at a time (at least one).
std::string sha256_file_hex(FileSystem& file_system, const std::filesystem::path& path,
                            std::size_t chunk_size);

std::string hmac_sha256(std::string_view key, std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// As Python's hashlib.pbkdf2_hmac("sha256", ...). Throws ValueError unless iterations >= 1 and
// 1 <= length <= INT_MAX.
std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, int iterations,
                               std::size_t length = 32);
std::string pbkdf2_hmac_sha256_hex(std::string_view password, std::string_view salt, int iterations,
                                   std::size_t length = 32);

// Bytes from the operating system's secure generator; throws std::runtime_error if it fails.
std::string random_bytes(std::size_t count);
// As Python's secrets.token_hex: 2 * nbytes hex digits.
std::string token_hex(std::size_t nbytes = 32);
// As Python's secrets.token_urlsafe: base64url of nbytes random bytes, without padding.
std::string token_urlsafe(std::size_t nbytes = 32);

std::string hex_encode(std::string_view bytes);
// Upper or lower case, even length; throws ValueError otherwise.
std::string hex_decode(std::string_view hex);

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet ("-", "_") without padding.
std::string base64url_encode(std::string_view bytes);
// Whether a base64 text must end with the "=" that fill its last group of four.
enum class Base64Padding { Optional, Required };

// With Optional, padding may be left out, but where present it must be right. Any character
// outside the alphabet, whitespace and line breaks included, throws ValueError.
std::string base64_decode(std::string_view text, Base64Padding padding = Base64Padding::Optional);
std::string base64url_decode(std::string_view text);

// The number of bytes base64_decode(text, padding) gives, found by checking the text without
// decoding it, so a caller can refuse an oversized upload before it takes its size in memory.
// Throws ValueError where base64_decode would.
std::size_t base64_decoded_size(std::string_view text,
                                Base64Padding padding = Base64Padding::Optional);

// Compares secrets in time that depends only on the lengths, never on where they differ.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace kd::kit
