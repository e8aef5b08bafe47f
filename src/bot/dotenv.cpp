/*
 * Splits the text of a .env file into name and value pairs with one position that moves only
 * forward. Each round of the main loop skips blank space, then handles a comment, a line without
 * '=' or one entry. A quoted value may run over several lines; an unquoted one ends with its line.
 * Pairs come out in file order with duplicates kept, so the caller decides which one counts.
 */
#include "bot/dotenv.hpp"

#include <algorithm>
#include <cctype>

#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot {

namespace {

// Accepts a letter or '_' first, then also digits, '.' and '-': "A.B-1" passes, "1A" does not. The
// casts are needed because the character tests are undefined for negative char values.
bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name.front());
  if (!(std::isalpha(first) || first == '_')) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '.' || c == '-')) return false;
  }
  return true;
}

// A newline is not a blank here, so skipping blanks after '=' stays on the line: "A=" followed by
// "B=1" gives A an empty value.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text,
                                                              std::string_view source) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  auto skip_to_line_end = [&] {
    while (pos < n && text[pos] != '\n') ++pos;
    if (pos < n) ++pos;
  };
  while (pos < n) {
    while (pos < n && (is_blank(text[pos]) || text[pos] == '\r' || text[pos] == '\n')) ++pos;
    if (pos >= n) break;
    if (text[pos] == '#') {
      skip_to_line_end();
      continue;
    }
    // Exactly one space is matched; strip() removes further ones from the name.
    if (text.substr(pos, 7) == "export ") pos += 7;
    const std::size_t name_start = pos;
    while (pos < n && text[pos] != '=' && text[pos] != '\n') ++pos;
    // The name scan stopped at the newline or the end, so only this one line is skipped.
    if (pos >= n || text[pos] != '=') {
      skip_to_line_end();
      continue;
    }
    const std::string name(kit::strip(text.substr(name_start, pos - name_start)));
    ++pos;  // '='
    while (pos < n && is_blank(text[pos])) ++pos;
    std::string value;
    if (pos < n && (text[pos] == '"' || text[pos] == '\'')) {
      const std::size_t opening = pos;
      const char quote = text[pos++];
      bool closed = false;
      while (pos < n) {
        const char c = text[pos++];
        if (c == quote) {
          closed = true;
          break;
        }
        // Escapes count only in double quotes. Taking the next character here keeps \" from
        // closing the value; in single quotes a backslash is plain text.
        if (quote == '"' && c == '\\' && pos < n) {
          const char e = text[pos++];
          switch (e) {
            case 'n':
              value.push_back('\n');
              break;
            case 't':
              value.push_back('\t');
              break;
            case 'r':
              value.push_back('\r');
              break;
            case '"':
              value.push_back('"');
              break;
            case '\\':
              value.push_back('\\');
              break;
            // An unknown escape keeps its backslash, so \d stays \d.
            default:
              value.push_back('\\');
              value.push_back(e);
          }
          continue;
        }
        value.push_back(c);
      }
      if (!closed) {
        // Dropping the value silently would also hide every variable after it.
        const auto line = std::count(text.begin(), text.begin() + opening, '\n') + 1;
        const std::string file =
            source.empty() ? std::string(".env-Datei") : "Datei " + std::string(source);
        throw kit::ValueError("Die " + file + " ist fehlerhaft: Das Anführungszeichen in Zeile " +
                              std::to_string(line) + " wird nicht geschlossen.");
      }
      skip_to_line_end();  // a comment after the closing quote
    } else {
      const std::size_t start = pos;
      while (pos < n && text[pos] != '\n') ++pos;
      std::string_view raw = text.substr(start, pos - start);
      // " #" starts a comment in an unquoted value.
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // The '#' needs a blank before it or the first place: "a#b" stays whole, "a #b" becomes
        // "a".
        if (raw[i] == '#' && (i == 0 || is_blank(raw[i - 1]))) {
          raw = raw.substr(0, i);
          break;
        }
      }
      value = std::string(kit::strip(raw));
      if (pos < n) ++pos;
    }
    // The name is checked only after the value was consumed, so the inner lines of a quoted value
    // under a bad name are not taken for entries.
    if (valid_name(name)) out.emplace_back(name, std::move(value));
  }
  return out;
}

}  // namespace kd::bot
