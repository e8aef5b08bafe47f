#include "studio/views/common/text.hpp"

#include <QLabel>

namespace kd::studio::views::common {

QString rich_escape(const QString& text) {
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

QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kd::studio::views::common
