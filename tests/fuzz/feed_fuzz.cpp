// The feed reader: any document, under any declared or HTTP character set, is read without an
// exception into valid UTF-8 texts; a document without a NUL byte reads the same whatever UTF-16
// or UTF-32 name it is given.

#include <iterator>
#include <string>
#include <string_view>

#include "bot/social/feed_reader.hpp"
#include "fuzz_target.hpp"
#include "kit/text.hpp"

namespace {

constexpr std::string_view kCharsets[] = {
    "",         "utf-8",   "windows-1252", "ISO-8859-15", "shift_jis", "x-kaputt",
    "utf-16",   "unicode", "UTF-16LE",     "utf32",       "csUCS4",    "ucs-2",
    "UTF-32BE", "utf-7",   "SCSU",         "gb18030",     "koi8-r",    "iso-2022-jp"};
constexpr std::string_view kWideNames[] = {"utf-16", "unicode", "UTF16LE", "ucs-4", "csUnicode"};

void check_entry(const kd::bot::social::FeedEntry& entry) {
  for (const std::string* text :
       {&entry.id, &entry.title, &entry.summary, &entry.link, &entry.published}) {
    KD_FUZZ_CHECK(kd::kit::is_valid_utf8(*text));
  }
}

}  // namespace

KD_FUZZ_TARGET(feed) {
  kd::fuzz::InputReader reader(input);
  const std::uint8_t choice = reader.byte();
  // A name from the list, or one the input spells.
  const std::string_view charset =
      choice < 0x80 ? kCharsets[choice % std::size(kCharsets)] : reader.until('\n').substr(0, 40);
  const std::string_view document = reader.rest();

  const std::string text = kd::bot::social::feed_document_utf8(document, charset);
  KD_FUZZ_CHECK(kd::kit::is_valid_utf8(text));
  const kd::bot::social::ParsedFeed feed = kd::bot::social::parse_feed(document, charset);
  KD_FUZZ_CHECK(kd::kit::is_valid_utf8(feed.title));
  for (const kd::bot::social::FeedEntry& entry : feed.entries) check_entry(entry);

  if (document.find('\0') == std::string_view::npos) {
    const std::string undeclared = kd::bot::social::feed_document_utf8(document);
    KD_FUZZ_CHECK(kd::bot::social::feed_document_utf8(
                      document, kWideNames[choice % std::size(kWideNames)]) == undeclared);
  }
  static_cast<void>(kd::bot::social::content_type_charset(document.substr(0, 200)));
}
