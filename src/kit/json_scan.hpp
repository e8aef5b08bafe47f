#pragma once

// Byte scanning that the JSON parser and the text forms share (inside kd_kit only).

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kd::kit::json_scan {

// The first byte in [p, end) that ends a plain run of string text: '"', '\\', a control character
// (below 0x20) or the lead of a non-ASCII sequence (0x80 and above); `end` when there is none.
inline const char* find_special(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed bytes: below 0x20 catches the controls and, being negative, every byte from 0x80 on.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                     _mm_cmplt_epi8(chunk, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) {
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) {
      return p;
    }
  }
  return end;
}

// The length of the well-formed UTF-8 sequence at p (whose lead is 0x80 or above), with its code
// point in `cp`; 0 for a malformed one: a stray continuation byte, an overlong form, a surrogate,
// a value above U+10FFFF or a sequence cut short.
inline std::size_t utf8_sequence(const char* p, const char* end, char32_t& cp) noexcept {
  const auto at = [p](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  const auto available = static_cast<std::size_t>(end - p);
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, narrowed for the edge leads
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (available < length || at(1) < low || at(1) > high) {
    return 0;
  }
  cp = (cp << 6) | (at(1) & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    if ((at(i) & 0xC0u) != 0x80u) {
      return 0;
    }
    cp = (cp << 6) | (at(i) & 0x3Fu);
  }
  return length;
}

}  // namespace kd::kit::json_scan
