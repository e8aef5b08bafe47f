#include "studio/views/common/page_parts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <string>

#include "kit/errors.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::common {

namespace {

const kit::Json& member(const kit::Json& value, const char* key) {
  static const kit::Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

}  // namespace

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QStringLiteral("KDPageTitle"));
  return label;
}

QHBoxLayout* header_row(QWidget* parent, const QString& title,
                        const std::vector<HeaderButton>& buttons, std::vector<QPushButton*>* made) {
  auto* row = new QHBoxLayout();
  row->addWidget(heading(title, parent));
  row->addStretch();
  for (const HeaderButton& each : buttons) {
    auto* button = new QPushButton(each.text, parent);
    QObject::connect(button, &QPushButton::clicked, parent, [action = each.action] { action(); });
    row->addWidget(button);
    if (made) made->push_back(button);
  }
  return row;
}

QLabel* gate_label(const QString& initial, bool word_wrap, QWidget* parent) {
  auto* label = plain_label(initial, parent);
  label->setObjectName(QStringLiteral("GateLine"));
  label->setWordWrap(word_wrap);
  return label;
}

QString gate_line(const kit::Json& gate, const QString& ready, const QString& open) {
  QStringList checks;
  const kit::Json& listed = member(gate, "checks");
  if (listed.is_array()) {
    for (const kit::Json& check : listed) {
      const QString mark =
          kit::truthy(member(check, "ok")) ? QStringLiteral("✓") : QStringLiteral("✗");
      checks.append(mark + QLatin1Char(' ') + cell_text(member(check, "label")));
    }
  }
  const QString headline = kit::truthy(member(gate, "ready")) ? ready : open;
  return headline + QStringLiteral(" · ") + checks.join(QStringLiteral(" · "));
}

kit::Json parse_typed_json(const QString& text, const kit::Json& empty) {
  if (text.trimmed().isEmpty()) return empty;
  const std::string bytes = text.toStdString();
  try {
    return kit::parse_json_or_throw(bytes);
  } catch (const kit::Json::parse_error& error) {
    // The parser counts bytes from 1; users read lines and columns of characters.
    const std::size_t end =
        std::min<std::size_t>(error.byte == 0 ? 0 : error.byte - 1, bytes.size());
    const QString before = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(end));
    const qsizetype line_start = before.lastIndexOf(QLatin1Char('\n')) + 1;
    throw kit::ValueError(QStringLiteral("Der Text ist kein gültiges JSON (Zeile %1, Spalte %2).")
                              .arg(before.count(QLatin1Char('\n')) + 1)
                              .arg(before.size() - line_start + 1)
                              .toStdString());
  }
}

QString pretty_json(const kit::Json& value) {
  return QString::fromStdString(kit::dump_pretty(value, 2, false));
}

}  // namespace kd::studio::views::common
