/*
 * Turns lists of the species record into editable text and back. Outwards, a source becomes a line
 * through source_line and plain values are joined with commas; inwards, a line is split into parts
 * or values. The overloads that take stored entries go through keep_shown, which looks up each
 * line among those the stored entries would show and parses only what it does not find. Loading
 * and matching have to use the same source_line, or unchanged sources would be parsed anew.
 */
#include "studio/views/encyclopedia/pages/helpers.hpp"

#include <array>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "kit/text.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::encyclopedia::pages {

using kit::Json;

namespace {

// A source's value as text, trimmed; empty when absent.
std::string part_of(const Json& source, const char* key) {
  const auto it = source.find(key);
  if (it == source.end()) return {};
  return std::string(kit::strip(common::cell_text(*it).toStdString()));
}

std::string first_of(const Json& source, const char* key, const char* otherwise) {
  std::string value = part_of(source, key);
  // Blank counts as absent, because part_of has already trimmed: a publisher made of spaces gives
  // way to the author.
  return value.empty() ? part_of(source, otherwise) : value;
}

bool checked(std::string_view mark) {
  static constexpr std::array<std::string_view, 6> kYes = {"1",    "ja",       "yes",
                                                           "true", "geprueft", "geprüft"};
  // The whole mark has to match after folding, so "JA" counts as checked and "ja, 2020" does not.
  const std::string folded = kit::casefold(mark);
  for (const std::string_view yes : kYes) {
    if (folded == yes) return true;
  }
  return false;
}

// A stored `verified`: true, or a text or number that reads as checked ("ja", 1).
bool verified(const Json& source) {
  const auto it = source.find("verified");
  if (it == source.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return (it->is_string() || it->is_number()) && checked(part_of(source, "verified"));
}

// The line a source shows; empty for one that shows none.
std::string source_line(const Json& source) {
  if (source.is_string()) return source.get<std::string>();
  if (!source.is_object()) return {};
  // An object always gives a line: one without any of these keys still shows the separators and
  // "nein".
  return part_of(source, "title") + " | " + part_of(source, "url") + " | " +
         first_of(source, "publisher", "author") + " | " +
         first_of(source, "published_at", "year") + " | " + (verified(source) ? "ja" : "nein");
}

// The lines of `text`, each the stored entry it still shows (`line_of`, taken in stored order
// where several show the same) or else read by `read` into the result.
template <class Entry, class LineOf, class Read>
std::vector<Entry> keep_shown(const QString& text, const std::vector<Entry>& stored, LineOf line_of,
                              Read read) {
  std::unordered_map<std::string, std::deque<const Entry*>> shown;
  for (const Entry& entry : stored) {
    std::string line = line_of(entry);
    // The pointers refer into stored, which has to stay unchanged until the loop below is done.
    if (!line.empty()) shown[std::move(line)].push_back(&entry);
  }
  std::vector<Entry> values;
  for (const std::string& line : kit::splitlines(text.toStdString())) {
    const auto it = shown.find(line);
    if (it != shown.end() && !it->second.empty()) {
      values.push_back(*it->second.front());
      // Each stored entry is handed out once. With two equal entries stored and three such lines
      // in the text, the third line is parsed anew.
      it->second.pop_front();
    } else {
      read(line, values);
    }
  }
  return values;
}

}  // namespace

std::vector<std::string> split_values(const QString& text) {
  std::vector<std::string> values;
  for (const QString& value : common::split_list(text, true)) values.push_back(value.toStdString());
  return values;
}

// An entry that holds a comma does not survive the way through split_values: "a, b" comes back as
// two entries.
QString join_values(const std::vector<std::string>& values) {
  QStringList parts;
  for (const std::string& value : values) parts.append(QString::fromStdString(value));
  return parts.join(QStringLiteral(", "));
}

QString sources_to_text(const std::vector<Json>& sources) {
  QStringList lines;
  for (const Json& source : sources) {
    const std::string line = source_line(source);
    if (!line.empty()) lines.append(QString::fromStdString(line));
  }
  return lines.join(QLatin1Char('\n'));
}

std::vector<Json> text_to_sources(const QString& text) {
  std::vector<Json> sources;
  for (const std::string& line : kit::splitlines(text.toStdString())) {
    if (kit::strip(line).empty()) continue;
    // At most five parts: a further "|" stays inside the fifth.
    std::array<std::string, 5> parts;
    std::size_t start = 0;
    for (std::size_t index = 0; index < parts.size(); ++index) {
      // The fifth round looks for no further bar, so "A|u|P|2020|ja|x" leaves "ja|x" as the fifth
      // part, which checked does not accept. A shorter line ends the loop early and leaves the
      // remaining parts empty.
      const std::size_t bar = index + 1 < parts.size() ? line.find('|', start) : std::string::npos;
      parts[index] = std::string(kit::strip(std::string_view(line).substr(
          start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
      // Even after a bar at the very end, start is no more than the line's length, so substr gives
      // an empty part and does not throw.
      start = bar + 1;
    }
    Json source = Json::object();
    source["title"] = parts[0];
    source["url"] = parts[1];
    source["publisher"] = parts[2];
    source["published_at"] = parts[3];
    source["verified"] = checked(parts[4]);
    sources.push_back(std::move(source));
  }
  return sources;
}

std::vector<std::string> lines_to_values(const QString& text,
                                         const std::vector<std::string>& stored) {
  // A stored "jagt nachts, schläft tags" stays one entry while its line is unchanged; once edited,
  // it is split into two.
  return keep_shown(
      text, stored, [](const std::string& value) { return value; },
      [](const std::string& line, std::vector<std::string>& values) {
        for (std::string& value : split_values(QString::fromStdString(line))) {
          values.push_back(std::move(value));
        }
      });
}

std::vector<Json> text_to_sources(const QString& text, const std::vector<Json>& stored) {
  return keep_shown(text, stored, source_line,
                    [](const std::string& line, std::vector<Json>& sources) {
                      for (Json& source : text_to_sources(QString::fromStdString(line))) {
                        sources.push_back(std::move(source));
                      }
                    });
}

}  // namespace kd::studio::views::encyclopedia::pages
