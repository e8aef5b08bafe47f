// The .env reader: any text is read, or refused for an unclosed quote with the line where it
// opens; every name read is valid and no text that reads hides a line after it; pairs written
// with quotes read back as the same pairs.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/dotenv.hpp"
#include "fuzz_target.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool valid_name(std::string_view name) {
  if (name.empty() || !(ascii_letter(name.front()) || name.front() == '_')) return false;
  for (const char c : name) {
    if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-')) {
      return false;
    }
  }
  return true;
}

void check_reading(std::string_view text) {
  Pairs pairs;
  try {
    pairs = kd::bot::parse_dotenv(text);
  } catch (const kd::kit::ValueError& error) {
    const std::string_view what = error.what();
    constexpr std::string_view kStart =
        "Die .env-Datei ist fehlerhaft: Das Anführungszeichen in Zeile ";
    KD_FUZZ_CHECK(what.starts_with(kStart) && what.ends_with(" wird nicht geschlossen."));
    // The line named is one of the text's, and a quote opens on it.
    const std::size_t line = std::stoul(std::string(what.substr(kStart.size())));
    KD_FUZZ_CHECK(line >= 1);
    kd::fuzz::InputReader lines(text);
    for (std::size_t before = 1; before < line; ++before) {
      KD_FUZZ_CHECK(!lines.empty());
      lines.until('\n');
    }
    KD_FUZZ_CHECK(lines.until('\n').find_first_of("\"'") != std::string_view::npos);
    return;
  }
  for (const auto& pair : pairs) KD_FUZZ_CHECK(valid_name(pair.first));
  // Nothing that reads hides a line after it.
  Pairs more = kd::bot::parse_dotenv(std::string(text) + "\nKD_FUZZ_LAST=1\n");
  KD_FUZZ_CHECK(!more.empty() && more.back() == Pairs::value_type("KD_FUZZ_LAST", "1"));
  more.pop_back();
  KD_FUZZ_CHECK(more == pairs);
}

// A name from any bytes: letters, digits and "_" only, never empty, never led by a digit.
std::string name_of(std::string_view raw, std::size_t index) {
  std::string name = "N" + std::to_string(index) + "_";
  for (const char c : raw) {
    if (ascii_letter(c) || (c >= '0' && c <= '9') || c == '_') name.push_back(c);
  }
  return name;
}

std::string double_quoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out + "\"";
}

// Pairs from the input (pairs end at 0x1E, a name ends at 0x1F), written one per line, each value
// in double quotes, or in single quotes where it holds none, or bare where it needs no quotes.
void check_round_trip(std::string_view input) {
  kd::fuzz::InputReader reader(input);
  Pairs pairs;
  std::string text;
  while (!reader.empty()) {
    kd::fuzz::InputReader pair(reader.until('\x1e'));
    const std::uint8_t form = pair.byte();
    std::string name = name_of(pair.until('\x1f'), pairs.size());
    const std::string value(pair.rest());
    if ((form & 1) != 0) text += "export ";
    text += name + ((form & 2) != 0 ? " = " : "=");
    const bool bare_fits =
        value.find_first_of("\n\r#\"'") == std::string::npos && kd::kit::strip(value) == value;
    if ((form & 4) != 0 && bare_fits) {
      text += value;
    } else if ((form & 8) != 0 && value.find('\'') == std::string::npos) {
      text += "'" + value + "'";
    } else {
      text += double_quoted(value);
    }
    text += (form & 16) != 0 ? "  # comment\n" : "\n";
    pairs.emplace_back(std::move(name), value);
  }
  KD_FUZZ_CHECK(kd::bot::parse_dotenv(text) == pairs);
}

}  // namespace

KD_FUZZ_TARGET(dotenv) {
  check_reading(input);
  check_round_trip(input);
}
