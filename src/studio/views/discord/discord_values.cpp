/*
 * Reads ids and texts from JSON values that may be missing or of another type than expected. The
 * readers of a record's member fetch it with common::json_member and hand it to the reader for a
 * single value, so both forms follow the same rules.
 */
#include "studio/views/discord/discord_values.hpp"

#include <QFrame>
#include <QLabel>

#include <charconv>
#include <string>

#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::discord {

using kit::Json;

std::uint64_t discord_id(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Only signed numbers get here, as unsigned ones have returned above. A signed 42 gives 42; -1
  // gives 0 instead of wrapping to a huge id.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number > 0 ? static_cast<std::uint64_t>(number) : 0;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::uint64_t id = 0;
    // The whole text has to be the number: "123" gives 123, while "123x" stops before the end, and
    // an empty text or one beyond 64 bits sets an error, so these give 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size()) return id;
  }
  return 0;
}

std::uint64_t discord_id(const Json& record, const char* key) {
  return discord_id(common::json_member(record, key));
}

std::uint64_t id_of_data(const QVariant& data) {
  if (!data.isValid() || data.isNull()) return 0;
  bool ok = false;
  const qulonglong id = data.toULongLong(&ok);
  return ok ? id : 0;
}

QString json_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return common::qtext(value.get_ref<const std::string&>());
  return common::qtext(value.dump());
}

QString member_text(const Json& record, const char* key, const QString& fallback) {
  QString text = json_text(common::json_member(record, key));
  // An empty string takes the fallback just as null does, but the number 0 and false are the texts
  // "0" and "false" and are kept.
  return text.isEmpty() ? fallback : text;
}

bool type_has(const Json& record, std::initializer_list<std::string_view> words) {
  // Only the type is lower-cased, so the words must be given in lower case. They match anywhere in
  // it: "text" is found in "GUILD_TEXT".
  const QString type = member_text(record, "type").toLower();
  for (std::string_view word : words) {
    if (type.contains(common::qtext(word))) return true;
  }
  return false;
}

QString html_escape(const QString& text) {
  return common::rich_escape(text).replace(QStringLiteral("&#39;"), QStringLiteral("&#x27;"));
}

QLabel* card_title(QFrame& card, const QString& title) {
  card.setObjectName(QStringLiteral("Card"));
  auto* label = new QLabel(title, &card);
  label->setObjectName(QStringLiteral("Title"));
  return label;
}

}  // namespace kd::studio::views::discord
