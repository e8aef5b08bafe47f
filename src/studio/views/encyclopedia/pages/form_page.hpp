#pragma once

// The species editor's form pages, each built from its table of fields: cards of titled fields,
// every field bound to one place of the species record and converted on the way in and out.
//
//   const std::vector<CardSpec> kCards = {
//       {"📄 Namen", {line("Deutscher Name", &at<&AnimalData::names, &AnimalNames::german>),
//                     line("Weitere Namen", &at<&AnimalData::names, &AnimalNames::aliases>)}},
//   };
//
// A line over a text is kept trimmed (T), over a list is its entries joined by commas (L); a text
// over a text likewise (T), over a list is one entry a line (N), over the sources one source a line
// (S); a choice ticks the options in the stored list (C) and saves the ticked ones in option order.
// A stored key outside the options gets a box of its own after them, ticked and labelled with the
// key, so it is shown and kept until it is unticked.
//
// A field that still shows what it showed when loaded saves the value as stored: the conversions
// above would trim texts, split entries that hold commas, reorder keys and drop the sources' other
// keys. In an edited field of lines (N, S), a line that still shows a stored entry keeps it.

#include <QString>
#include <QWidget>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/json.hpp"
#include "records/encyclopedia/animal_data.hpp"
#include "records/encyclopedia/habitat_constants.hpp"

namespace kd::studio::widgets::properties {
class PropertyCheckboxGroup;
class PropertyLongTextField;
class PropertyTextField;
}  // namespace kd::studio::widgets::properties

namespace kd::studio::views::encyclopedia::pages {

using records::encyclopedia::AnimalData;

enum class FieldKind { Line, Text, Choice };
enum class Conversion { T, L, N, C, S };

using TextRef = std::string& (*)(AnimalData&);
using ListRef = records::encyclopedia::TextList& (*)(AnimalData&);
using SourcesRef = std::vector<kit::Json>& (*)(AnimalData&);

// The place of a field in a section of the record, or in the record itself.
template <auto Section, auto Member>
auto& at(AnimalData& animal) {
  return (animal.*Section).*Member;
}
template <auto Member>
auto& at(AnimalData& animal) {
  return animal.*Member;
}

// The options of a choice: keys in order and their labels.
struct Choices {
  std::span<const std::string_view> keys;
  std::span<const records::encyclopedia::HabitatLabel> labels;

  template <class Constants>
  static Choices of() {
    return {Constants::ALL, Constants::LABELS};
  }
};

struct FieldSpec {
  const char* label;
  FieldKind kind;
  Conversion conversion;
  std::variant<TextRef, ListRef, SourcesRef> place;
  const char* placeholder = "";
  int height = 110;
  Choices choices = {};
};

struct CardSpec {
  const char* title;
  std::vector<FieldSpec> fields;
};

FieldSpec line(const char* label, TextRef place);
FieldSpec line(const char* label, ListRef place);
FieldSpec text(const char* label, TextRef place, const char* placeholder = "", int height = 110);
FieldSpec text(const char* label, ListRef place, const char* placeholder = "");
FieldSpec text(const char* label, SourcesRef place, const char* placeholder, int height);
FieldSpec choice(const char* label, ListRef place, Choices choices);

class FormPage : public QWidget {
  Q_OBJECT
 public:
  // Fills every field from the animal.
  void load(const AnimalData& animal);
  // Writes every field back into the same place of the animal.
  void save_to(AnimalData& animal) const;

  // The field of that label, or nullptr.
  widgets::properties::PropertyTextField* line_field(const QString& label) const;
  widgets::properties::PropertyLongTextField* text_field(const QString& label) const;
  widgets::properties::PropertyCheckboxGroup* choice_field(const QString& label) const;

 protected:
  // `cards` outlives the page (each page's table is a constant of its own).
  FormPage(const std::vector<CardSpec>& cards, QWidget* parent);

 private:
  struct Bound {
    const FieldSpec* spec = nullptr;
    QWidget* widget = nullptr;
    // What the field showed when it was loaded.
    QString shown;
  };
  QWidget* widget_of(const QString& label, FieldKind kind) const;
  static QString shown_by(const Bound& field);
  // The choice's boxes: the options, then `stored` keys outside them. A new group replaces the
  // field's when the boxes differ.
  void offer(Bound& field, const records::encyclopedia::TextList& stored);

  std::vector<Bound> fields_;
  // The animal as loaded, whose values untouched fields save.
  std::optional<AnimalData> loaded_;
};

}  // namespace kd::studio::views::encyclopedia::pages
