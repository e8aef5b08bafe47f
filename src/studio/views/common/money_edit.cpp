#include "studio/views/common/money_edit.hpp"

#include <limits>
#include <string>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::common {

namespace {

using kit::Json;

// What a stored or shown amount may be: anything 64 bits of cents hold.
constexpr kit::MoneyRange kAnySize{std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};

std::optional<std::int64_t> typed_or_nothing(std::string_view text) {
  try {
    return kit::typed_money_to_cents(text, kAnySize);
  } catch (const kit::ValueError&) {
    return std::nullopt;
  }
}

// A JSON number's text: exact and rounded to the cent within the stores' range, beyond it as far
// as the German rule reads it ("1234567890.5").
std::optional<std::int64_t> number_cents(const std::string& text) {
  try {
    return kit::decimal_text_to_cents(text);
  } catch (const kit::ValueError&) {
    return typed_or_nothing(text);
  }
}

}  // namespace

std::optional<std::int64_t> stored_cents(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::boolean:
      return 0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return number_cents(value.dump());
    case Json::value_t::number_float:
      return number_cents(kit::python_float_repr(value.get<double>()));
    case Json::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      if (kit::strip(text).empty()) return 0;
      return typed_or_nothing(text);
    }
    default:
      return std::nullopt;
  }
}

MoneyEdit::MoneyEdit(kit::MoneyRange range, QWidget* parent) : QLineEdit(parent), range_(range) {
  setPlaceholderText(QStringLiteral("0,00 €"));
  // Wide enough for 999.999.999,99 € in any theme's font.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-999.999.999,99 € ")) + 16);
}

void MoneyEdit::show_stored(const Json& value) {
  if (value.is_null()) {
    stored_.reset();
    shown_.clear();
  } else {
    stored_ = value;
    const std::optional<std::int64_t> cents = stored_cents(value);
    shown_ = cents ? qtext(kit::format_cents_german(*cents)) : cell_text(value);
  }
  setText(shown_);
}

bool MoneyEdit::untouched() const { return stored_.has_value() && text() == shown_; }

std::int64_t MoneyEdit::cents() const {
  const std::string typed = text().toStdString();
  if (kit::strip(typed).empty()) {
    if (required_) throw kit::ValueError("Bitte einen Betrag eintragen.");
    // Nothing typed is no amount, which the range judges like 0.
    return kit::typed_money_to_cents("0", range_);
  }
  return kit::typed_money_to_cents(typed, range_);
}

Json MoneyEdit::amount() const {
  if (untouched()) return *stored_;
  return kit::cents_to_text(cents());
}

QString MoneyEdit::problem() const {
  if (untouched()) return {};
  try {
    cents();
  } catch (const kit::ValueError& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

}  // namespace kd::studio::views::common
