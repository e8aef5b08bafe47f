#pragma once

// Texts of the server and the session are data, never markup: a label shows them as plain text,
// and where a page builds rich text around them, they are escaped first.

#include <QString>

#include <string>
#include <string_view>

#include "kit/json.hpp"

class QLabel;
class QWidget;

namespace kd::studio::views::common {

// `text` with &, <, > and both quote characters escaped, for insertion into rich text.
QString rich_escape(const QString& text);
QString rich_escape(std::string_view text);

// A label that never reads its text as markup.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);

// The text of a record's member when it is a non-empty text, else `fallback`.
QString text_or(const kit::Json& record, std::string_view key, const QString& fallback = {});

QString qtext(std::string_view text);

}  // namespace kd::studio::views::common
