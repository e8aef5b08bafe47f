#pragma once

// Texts of the server and the session are data, never markup: a label shows them as plain text,
// and where a page builds rich text around them, they are escaped first.

#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/json.hpp"

class QLabel;
class QMimeData;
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

// The date and clock time written in an ISO 8601 stamp ("2026-03-05T14:07:00Z") in `format`
// (QDateTime's, e.g. "dd.MM.yyyy · HH:mm"), never converted to another zone; empty when the
// value is no stamp.
QString stamp_text(const kit::Json& stamp, const QString& format);

// Why a file or folder could not be read or written, in the users' words (the text of a
// filesystem_error is English and names the system call).
std::string file_error_reason(const std::error_code& code);
// What to tell the user of an error (by default the one being handled): the reason of a file
// system error, what() of any other exception.
QString failure_text(const std::exception_ptr& error = std::current_exception());

// The local paths of a drag's addresses, in its order (folders included; other addresses left
// out).
QStringList local_paths(const QMimeData* data);

}  // namespace kd::studio::views::common
