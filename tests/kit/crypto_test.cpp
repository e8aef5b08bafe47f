/*
 * Checks hashing, key derivation, random tokens, text encodings and UUIDs. Deterministic functions
 * are held against fixed answers, often in a raw and a hex form that must agree through
 * hex_decode. Random ones have no fixed answer, so their length, alphabet, marker bits and lack of
 * repeats are tested instead. Decoders are run both ways: what the encoder writes must come back,
 * and malformed text must end in ValueError rather than in a partial result.
 */
#include "kit/crypto.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/uuid.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

using namespace std::string_literals;

// True for an empty text as well, so the callers check the length separately.
bool only_chars_of(std::string_view text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string_view::npos;
}

constexpr std::string_view kLowerHex = "0123456789abcdef";

TEST(CryptoSha256, KnownAnswers) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size();
    // The raw form is the same digest before hex encoding, so decoding the expected text gives its
    // 32 bytes.
    EXPECT_EQ(sha256_bytes(c.input), hex_decode(c.hex));
  }
}

TEST(CryptoSha256, ChunkedFileAndOneShotAgree) {
  // Larger than one read chunk and not a multiple of it.
  std::string data(600'001, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The pattern repeats after 251 bytes, a prime, so it does not line up with the chunk sizes: a
    // chunk that is skipped, repeated or swapped changes the digest.
    data[i] = static_cast<char>(i * 131 % 251);
  }
  const std::string expected = sha256_hex(data);

  Sha256 hash;
  // 600001 is 146 * 4093 + 2423, so the last piece is short; substr clips it at the end of the
  // data.
  for (std::size_t at = 0; at < data.size(); at += 4093) {
    hash.update(std::string_view(data).substr(at, 4093));
  }
  EXPECT_EQ(hash.final_hex(), expected);
  // Asking for the digest finishes the hash. After that neither more data nor a second digest is
  // possible, and both attempts throw std::logic_error instead of giving a wrong value.
  EXPECT_THROW(hash.update("mehr"), std::logic_error);
  EXPECT_THROW(hash.final_hex(), std::logic_error);

  const test::TempDir dir;
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before it is hashed; a named stream could still hold the last bytes in its buffer.
  std::ofstream(dir.path() / "blob", std::ios::binary) << data;
  EXPECT_EQ(sha256_file_hex(dir.path() / "blob"), expected);
  EXPECT_THROW(sha256_file_hex(dir.path() / "fehlt"), std::system_error);
  // Any chunk size reads the same content, also one that does not divide the size.
  for (const std::size_t chunk : {std::size_t{3}, std::size_t{4093}, std::size_t{1} << 20}) {
    // Chunks of 3 leave one byte over (3 * 200000 + 1), and 1 << 20 is larger than the whole file.
    EXPECT_EQ(sha256_file_hex(kit::real_file_system(), dir.path() / "blob", chunk), expected);
  }
  // Reading 0 bytes at a time would never reach the end, so this size is refused as a bad
  // argument.
  EXPECT_THROW(sha256_file_hex(kit::real_file_system(), dir.path() / "blob", 0), ValueError);
}

TEST(CryptoHmac, Rfc4231AndEdgeCases) {
  struct Case {
    std::string key;
    std::string data;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hmac_sha256_hex(c.key, c.data), c.hex) << c.data;
    EXPECT_EQ(hmac_sha256(c.key, c.data), hex_decode(c.hex));
  }
}

TEST(CryptoPbkdf2, KnownAnswers) {
  struct Case {
    const char* password;
    const char* salt;
    int iterations;
    std::size_t length;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"password", "salt", 1, 32,
       "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 4096, 32,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      // Longer than one digest, so a second block is derived.
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pbkdf2_hmac_sha256_hex(c.password, c.salt, c.iterations, c.length), c.hex)
        << c.iterations;
    // The length counts raw bytes, and the hex form has twice as many characters: 64 bytes are two
    // SHA-256 blocks of 32 and give 128 digits.
    EXPECT_EQ(pbkdf2_hmac_sha256(c.password, c.salt, c.iterations, c.length).size(), c.length);
  }
  // Iterations and length must each be at least 1; the length has a default and may be left out.
  EXPECT_THROW(pbkdf2_hmac_sha256("password", "salt", 0), ValueError);
  EXPECT_THROW(pbkdf2_hmac_sha256("password", "salt", 1, 0), ValueError);
}

TEST(CryptoRandom, TokensHaveTheRightLengthAndAlphabet) {
  EXPECT_EQ(random_bytes(0), "");
  EXPECT_EQ(random_bytes(33).size(), 33U);
  // Two draws of 32 bytes match by chance once in 2^256, so a failure means that the generator
  // repeats itself.
  EXPECT_NE(random_bytes(32), random_bytes(32));

  // Hex takes two characters a byte. The URL form packs six bits in a character and has no
  // padding: 16 bytes are 128 bits, 21.3 characters, so 22; 32 bytes give 43.
  struct Case {
    std::size_t nbytes;
    std::size_t hex_length;
    std::size_t urlsafe_length;
  };
  // Python: len(token_urlsafe(n)) == ceil(4 * n / 3).
  const std::vector<Case> cases = {{0, 0, 0}, {1, 2, 2},    {2, 4, 3},
                                   {3, 6, 4}, {16, 32, 22}, {32, 64, 43}};
  const std::string urlsafe_alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (const Case& c : cases) {
    const std::string hex = token_hex(c.nbytes);
    const std::string urlsafe = token_urlsafe(c.nbytes);
    EXPECT_EQ(hex.size(), c.hex_length);
    EXPECT_TRUE(only_chars_of(hex, kLowerHex)) << hex;
    EXPECT_EQ(urlsafe.size(), c.urlsafe_length);
    EXPECT_TRUE(only_chars_of(urlsafe, urlsafe_alphabet)) << urlsafe;
  }
  // Without an argument the token is made from 32 bytes.
  EXPECT_EQ(token_hex().size(), 64U);
}

TEST(CryptoBase64, Rfc4648Vectors) {
  struct Case {
    std::string bytes;
    const char* standard;
    const char* url;
  };
  // The bytes fb ff fe split into the six-bit values 62, 63, 63, 62, the two places where the
  // alphabets differ. The s suffix on the zero bytes keeps them; a plain literal would convert to
  // an empty string.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
      {"\0\0"s, "AAA=", "AAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64url_decode(c.url), c.bytes) << c.url;
  }
  // Padding may be left out or given, but not half given.
  EXPECT_EQ(base64_decode("Zg"), "f");
  EXPECT_EQ(base64url_decode("Zm8="), "fo");
}

TEST(CryptoBase64, RoundTripsAllByteValues) {
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<char>(i));
  }
  // A step of 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 and so on go through all
  // three padding cases.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::string_view bytes = std::string_view(all).substr(0, length);
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
}

// A single character left after the groups of four holds six bits, too few for a byte, so Z and
// Zm9vY are refused. Padding may stand just at the end and must fit the group before it. Blanks
// and line ends are not skipped, unlike in decoders made for mail.
TEST(CryptoBase64, RejectsMalformedText) {
  const std::vector<const char*> standard = {
      "Zg=", "Z", "Zm9vY", "Zm9v!", "Zg==Zg==", "Zm9v=", "====", "Zm 9v", "Zm9v\n", "-__-"};
  for (const char* text : standard) {
    EXPECT_THROW(base64_decode(text), ValueError) << text;
  }
  // The alphabets are not mixed: each decoder refuses the two characters that belong to the other.
  EXPECT_THROW(base64url_decode("+//+"), ValueError);
}

TEST(CryptoBase64, RequiredPaddingRefusesShortGroupsAndReportsTheSizeWithoutDecoding) {
  struct Case {
    const char* text;
    std::optional<std::size_t> size;  // nullopt: refused with padding required
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"Zg==", 1},
      {"Zm8=", 2},
      {"Zm9v", 3},
      {"Zm9vYg==", 4},
      {"Zg", std::nullopt},
      {"Zm8", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm9v\r\n", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zm9v\xc3\xa4", std::nullopt},
      {"Zm9v-_==", std::nullopt},
  };
  for (const Case& c : cases) {
    // Asks whether a size is present, not whether it is nonzero: the empty text has size 0 and
    // belongs in the accepting branch.
    if (c.size) {
      // The size and the decoder get the same text and must agree on both acceptance and length.
      // Zm9vYg== has 8 characters and two padding signs, so 8 / 4 * 3 - 2 = 4 bytes.
      EXPECT_EQ(base64_decoded_size(c.text, Base64Padding::Required), *c.size) << c.text;
      EXPECT_EQ(base64_decode(c.text, Base64Padding::Required).size(), *c.size) << c.text;
    } else {
      EXPECT_THROW(base64_decoded_size(c.text, Base64Padding::Required), ValueError) << c.text;
      EXPECT_THROW(base64_decode(c.text, Base64Padding::Required), ValueError) << c.text;
    }
  }
  // Without the requirement the size follows the decoder too.
  EXPECT_EQ(base64_decoded_size("Zm8"), 2u);
  EXPECT_THROW(base64_decoded_size("Z"), ValueError);
}

// Decoding takes upper and lower case, encoding writes lower case, so a round trip can change the
// text but not the bytes. An odd number of digits, a 0x prefix and blanks are refused.
TEST(CryptoHex, RoundTripAndRejects) {
  EXPECT_EQ(hex_encode("\x00\x7f\x80\xff"s), "007f80ff");
  EXPECT_EQ(hex_decode("007F80ff"), "\x00\x7f\x80\xff"s);
  for (const char* bad : {"abc", "zz", "0x12", "12 3"}) {
    EXPECT_THROW(hex_decode(bad), ValueError) << bad;
  }
}

TEST(CryptoConstantTimeEquals, ComparesWholeContent) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // Strings rather than literals, so that content after a zero byte counts: a\0b and a\0c differ
  // although both read as "a" in C.
  const std::vector<Case> cases = {
      {"", "", true},
      {"geheim", "geheim", true},
      {"geheim", "Geheim", false},
      {"geheim", "geheiM", false},
      {"geheim", "gehei", false},
      {"", "x", false},
      {"a\0b"s, "a\0c"s, false},
      {"a\0b"s, "a\0b"s, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constant_time_equals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapped, so that the shorter text stands once on each side.
    EXPECT_EQ(constant_time_equals(c.b, c.a), c.equal);
  }
}

// The upper half of byte 6 holds the version, and the top two bits of byte 8 are 10 for the
// standard variant. In the text these are the first digit of the third group, 4, and the first of
// the fourth, one of 8, 9, a or b.
bool has_uuid4_bits(const UuidBytes& bytes) {
  return (bytes[6] >> 4) == 4 && (bytes[8] & 0xc0) == 0x80;
}

TEST(Uuid4, FormatsAndVersionBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string dashed = uuid4();
    const std::string hex = uuid4_hex();
    ASSERT_EQ(dashed.size(), 36U);
    ASSERT_EQ(hex.size(), 32U);
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these positions.
    for (const std::size_t dash : {8U, 13U, 18U, 23U}) {
      EXPECT_EQ(dashed[dash], '-') << dashed;
    }
    EXPECT_TRUE(only_chars_of(hex, kLowerHex)) << hex;

    const auto from_dashed = parse_uuid(dashed);
    const auto from_hex = parse_uuid(hex);
    // Must stop the test on failure, because the next lines dereference both results.
    ASSERT_TRUE(from_dashed && from_hex);
    EXPECT_TRUE(has_uuid4_bits(*from_dashed)) << dashed;
    EXPECT_TRUE(has_uuid4_bits(*from_hex)) << hex;
    EXPECT_EQ(format_uuid(*from_dashed), dashed);
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 200U);
}

// This kind of UUID is worked out from the namespace and the name alone, so the same pair gives
// the same text on each call and fixed answers can be expected.
TEST(Uuid5, MatchesPython) {
  struct Case {
    std::string_view ns;
    const char* name;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {NAMESPACE_DNS, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {NAMESPACE_URL, "https://example.org/tiere/42", "64ce67f3-c385-5424-9895-c6bfea389e45"},
      {NAMESPACE_OID, "1.3.6.1", "1447fa61-5277-5fef-a9b3-fbc6e44f4af3"},
      {NAMESPACE_X500, "cn=Tierheim", "302da314-e5ad-5077-b6b7-4b115ecd99fa"},
      // The name is hashed as its UTF-8 bytes.
      {NAMESPACE_DNS, "Tierschutz-Verein-Ä", "957c3b34-cb90-5015-a99b-f96808609c84"},
      // Upper-case and undashed namespaces mean the same.
      {"6BA7B8109DAD11D180B400C04FD430C8", "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uuid5(c.ns, c.name), c.expected) << c.name;
  }
}

TEST(Uuid5, RejectsBadNamespaces) {
  // In order: nothing at all, one digit short, the first dash one place too late with the digit
  // count still right, a letter outside hex, and braces around a valid UUID.
  for (const char* bad :
       {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b8109-dad-11d1-80b4-00c04fd430c8",
        "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"}) {
    EXPECT_THROW(uuid5(std::string_view(bad), "x"), ValueError) << bad;
  }
}

}  // namespace
}  // namespace kd::kit
