#pragma once

// The studio's amount field: people type money as they write it ("12,50", "1.234,50", "12.50",
// "10.000") and the kit's one German rule reads it, so no field books another amount than the
// one typed. A stored amount is shown in German form and, left as shown, sent back exactly as
// stored, whatever its size.

#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <optional>

#include "kit/json.hpp"
#include "kit/money.hpp"

namespace kd::studio::views::common {

class MoneyEdit final : public QLineEdit {
  Q_OBJECT
 public:
  // Starts empty (which counts as 0) with the placeholder "0,00 €".
  explicit MoneyEdit(kit::MoneyRange range, QWidget* parent = nullptr);

  // Shows a stored amount in German form ("10.000.000,00 €"), or as stored when it is no amount
  // the rule reads; while the text stays as shown, amount() is the stored value itself. Null
  // shows an empty field.
  void show_stored(const kit::Json& value);

  // The typed amount's cents (an empty field is 0 unless required). Throws kit::ValueError with the
  // German reason when the text is no amount or lies outside the field's range.
  std::int64_t cents() const;
  // What a request carries: the stored value while the field is untouched, else the typed
  // amount with two decimals and a point ("25.00"). Throws as cents().
  kit::Json amount() const;
  // Why the field cannot be sent as it stands; empty when it can.
  QString problem() const;

  const kit::MoneyRange& range() const { return range_; }
  // A required field refuses an empty text ("Bitte einen Betrag eintragen.") instead of taking
  // it for 0: where an amount nobody entered would be written for good (a statement's balance).
  void set_required(bool required) { required_ = required; }

 private:
  bool untouched() const;

  kit::MoneyRange range_;
  bool required_ = false;
  std::optional<kit::Json> stored_;
  QString shown_;
};

// The cents of an amount as the server sends it: a JSON number exactly by its shortest text, a
// text by the German rule; null, empty text and true or false count as 0. Nothing for a value
// that is no amount (a text the rule refuses, an object). Any size that 64 bits of cents hold.
std::optional<std::int64_t> stored_cents(const kit::Json& value);

}  // namespace kd::studio::views::common
