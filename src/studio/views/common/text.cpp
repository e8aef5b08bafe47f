/*
 * Turns foreign text, JSON values, errors and drag data into strings the pages can show. Raw UTF-8
 * enters through qtext, on which the string_view overload of rich_escape, text_or and the file
 * error branch of failure_text rely. Missing or unsuitable input ends in a fallback or an empty
 * result, so callers need no checks of their own.
 */
#include "studio/views/common/text.hpp"

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QTime>
#include <QUrl>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "kit/clock.hpp"

namespace kd::studio::views::common {

QString rich_escape(const QString& text) {
  // The apostrophe comes second, as toHtmlEscaped leaves it alone; replaced first, the & of its
  // entity would be escaped again and show as text.
  return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString rich_escape(std::string_view text) { return rich_escape(qtext(text)); }

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QString text_or(const kit::Json& record, std::string_view key, const QString& fallback) {
  if (!record.is_object()) return fallback;
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return fallback;
  const auto& text = found->get_ref<const std::string&>();
  return text.empty() ? fallback : qtext(text);
}

QString stamp_text(const kit::Json& stamp, const QString& format) {
  if (!stamp.is_string()) return {};
  const std::optional<kit::IsoStamp> parsed =
      kit::parse_iso_stamp(stamp.get_ref<const std::string&>());
  if (!parsed) return {};
  // Taken as UTC only so that nothing converts it: the fields stay as written.
  const QDateTime written(QDate(parsed->year, parsed->month, parsed->day),
                          QTime(parsed->hour, parsed->minute, parsed->second), Qt::UTC);
  // The C locale keeps month and day names in the format independent of the user's language
  // settings.
  return QLocale::c().toString(written, format);
}

QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string file_error_reason(const std::error_code& code) {
  switch (code.value()) {
    case EACCES:
    // Both codes mean a refusal to the user, so they share one text.
    case EPERM:
      return "Zugriff verweigert";
    case ENOENT:
      return "nicht vorhanden";
    case EISDIR:
      return "ein Ordner, keine Datei";
    case ENOTDIR:
    case EEXIST:
      return "der Pfad enthält eine Datei statt eines Ordners";
    case EROFS:
      return "das Laufwerk ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT:
      return "kein Speicherplatz frei";
    case ENAMETOOLONG:
      return "der Pfad ist zu lang";
    case EIO:
      return "Lese- oder Schreibfehler des Datenträgers";
    default:
      return code.message();
  }
}

QString failure_text(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("Unbekannter Fehler.");
  try {
    // The handlers run from special to general: filesystem_error is itself a std::exception, and
    // behind that handler its own text would be shown instead of the reason.
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    return qtext(file_error_reason(e.code()));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unbekannter Fehler.");
  }
}

QStringList local_paths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths << path;
  }
  return paths;
}

}  // namespace kd::studio::views::common
