#include "studio/views/encyclopedia/pages/helpers.hpp"

#include <array>
#include <string_view>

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
  return value.empty() ? part_of(source, otherwise) : value;
}

bool checked(std::string_view mark) {
  static constexpr std::array<std::string_view, 6> kYes = {"1",    "ja",       "yes",
                                                           "true", "geprueft", "geprüft"};
  const std::string folded = kit::casefold(mark);
  for (const std::string_view yes : kYes) {
    if (folded == yes) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> split_values(const QString& text) {
  std::vector<std::string> values;
  for (const QString& value : common::split_list(text, true)) values.push_back(value.toStdString());
  return values;
}

QString join_values(const std::vector<std::string>& values) {
  QStringList parts;
  for (const std::string& value : values) parts.append(QString::fromStdString(value));
  return parts.join(QStringLiteral(", "));
}

QString sources_to_text(const std::vector<Json>& sources) {
  QStringList lines;
  for (const Json& source : sources) {
    std::string line;
    if (source.is_string()) {
      line = source.get<std::string>();
    } else if (source.is_object()) {
      const auto verified = source.find("verified");
      const bool yes = verified != source.end() && verified->is_boolean() && verified->get<bool>();
      line = part_of(source, "title") + " | " + part_of(source, "url") + " | " +
             first_of(source, "publisher", "author") + " | " +
             first_of(source, "published_at", "year") + " | " + (yes ? "ja" : "nein");
    }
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
      const std::size_t bar = index + 1 < parts.size() ? line.find('|', start) : std::string::npos;
      parts[index] = std::string(kit::strip(std::string_view(line).substr(
          start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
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

}  // namespace kd::studio::views::encyclopedia::pages
