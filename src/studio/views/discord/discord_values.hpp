#pragma once

// How the Discord control centre reads the server's records: 64-bit Discord ids, texts as the
// server gave them, channel types by the words they hold, and the escaping of server texts that
// go into the rich-text views.

#include <QString>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "kit/json.hpp"

class QFrame;
class QLabel;

namespace kd::studio::views::discord {

// A Discord id: a whole number (or its decimal text); 0 when absent, negative or unreadable.
std::uint64_t discord_id(const kit::Json& value);
// The id of a record's member, by discord_id.
std::uint64_t discord_id(const kit::Json& record, const char* key);
// An id for item data: 64 bits kept, never through int or double.
inline QVariant id_data(std::uint64_t id) { return QVariant::fromValue(qulonglong(id)); }
// The id of an item's data; 0 for none.
std::uint64_t id_of_data(const QVariant& data);

// A value as text: a text as it is, a number in its JSON digits, true/false, empty for null.
QString json_text(const kit::Json& value);
// The text of a record's member by json_text; `fallback` when that is empty.
QString member_text(const kit::Json& record, const char* key, const QString& fallback = {});

// Whether the record's `type`, lower-cased, contains one of the words.
bool type_has(const kit::Json& record, std::initializer_list<std::string_view> words);

// A server text for rich text: &, <, >, " and ' escaped (the last as &#x27;).
QString html_escape(const QString& text);

// Makes the frame a card of the studio style sheet and gives it its title label (drawn in the
// accent colour), which the caller places.
QLabel* card_title(QFrame& card, const QString& title);

}  // namespace kd::studio::views::discord
