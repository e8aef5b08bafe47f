/*
 * Builds an editor page from a table of cards and moves values between a species record and its
 * widgets. The constructor makes one widget per field; load() keeps a copy of the record, fills
 * the widgets and notes what each then shows; save_to() compares with that note and writes either
 * the stored value or the converted input. A spec's kind fixes the widget class and its conversion
 * fixes the type of its place, so the unchecked casts and std::get calls rely on the pairings made
 * by line(), text() and choice().
 */
#include "studio/views/encyclopedia/pages/form_page.hpp"

#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QStringList>
#include <QVBoxLayout>

#include "kit/text.hpp"
#include "studio/views/encyclopedia/pages/helpers.hpp"
#include "studio/widgets/cards/card.hpp"
#include "studio/widgets/properties/property_checkbox_group.hpp"
#include "studio/widgets/properties/property_long_text.hpp"
#include "studio/widgets/properties/property_text.hpp"

namespace kd::studio::views::encyclopedia::pages {

using records::encyclopedia::TextList;
using widgets::properties::PropertyCheckboxGroup;
using widgets::properties::PropertyLongTextField;
using widgets::properties::PropertyTextField;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

QString lines_of(const TextList& values) {
  QStringList lines;
  for (const std::string& value : values) lines.append(QString::fromStdString(value));
  return lines.join(QLatin1Char('\n'));
}

QStringList option_keys(const Choices& choices) {
  QStringList keys;
  for (const std::string_view key : choices.keys) keys.append(q(key));
  return keys;
}

PropertyCheckboxGroup* choice_group(const FieldSpec& spec, const QStringList& keys,
                                    QWidget* parent) {
  QMap<QString, QString> labels;
  for (const auto& [key, shown] : spec.choices.labels) labels.insert(q(key), q(shown));
  return new PropertyCheckboxGroup(QString::fromUtf8(spec.label), keys, labels, parent);
}

}  // namespace

// The return type of the place picks the overload and with it the conversion: a place giving a
// std::string& lands here, one giving a TextList& in the overload below.
FieldSpec line(const char* label, TextRef place) {
  return {label, FieldKind::Line, Conversion::T, place};
}

FieldSpec line(const char* label, ListRef place) {
  return {label, FieldKind::Line, Conversion::L, place};
}

FieldSpec text(const char* label, TextRef place, const char* placeholder, int height) {
  return {label, FieldKind::Text, Conversion::T, place, placeholder, height};
}

FieldSpec text(const char* label, ListRef place, const char* placeholder) {
  return {label, FieldKind::Text, Conversion::N, place, placeholder};
}

FieldSpec text(const char* label, SourcesRef place, const char* placeholder, int height) {
  return {label, FieldKind::Text, Conversion::S, place, placeholder, height};
}

FieldSpec choice(const char* label, ListRef place, Choices choices) {
  // The empty placeholder and the 110 merely fill the positions before `choices`; a checkbox group
  // uses neither.
  return {label, FieldKind::Choice, Conversion::C, place, "", 110, choices};
}

FormPage::FormPage(const std::vector<CardSpec>& cards, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  for (const CardSpec& card_spec : cards) {
    auto* card = new widgets::cards::KavoDrellCard(QString::fromUtf8(card_spec.title), this);
    for (const FieldSpec& spec : card_spec.fields) {
      const QString label = QString::fromUtf8(spec.label);
      QWidget* widget = nullptr;
      switch (spec.kind) {
        case FieldKind::Line:
          widget = new PropertyTextField(label, {}, card);
          break;
        case FieldKind::Text:
          widget = new PropertyLongTextField(label, QString::fromUtf8(spec.placeholder),
                                             spec.height, card);
          break;
        case FieldKind::Choice:
          widget = choice_group(spec, option_keys(spec.choices), card);
          break;
      }
      // Long titles wrap rather than widen the page beyond the editor.
      if (auto* title = widget->findChild<QLabel*>()) title->setWordWrap(true);
      card->addWidget(widget);
      // Stores a pointer into the caller's table. Both loops must therefore run by reference: a
      // copied spec would be gone after its iteration and leave the pointer dangling.
      fields_.push_back({&spec, widget, {}});
    }
    column->addWidget(card);
  }
  column->addStretch();
}

void FormPage::load(const AnimalData& animal) {
  // The places hand out references into a record they may change: they read a copy.
  loaded_ = animal;
  AnimalData& source = *loaded_;
  for (Bound& field : fields_) {
    const FieldSpec& spec = *field.spec;
    switch (spec.conversion) {
      case Conversion::T: {
        const QString value = QString::fromStdString(std::get<TextRef>(spec.place)(source));
        // T is the one conversion used with two widget classes, so the class is asked for here;
        // the other cases can cast directly.
        if (auto* line = qobject_cast<PropertyTextField*>(field.widget)) {
          line->setText(value);
        } else {
          static_cast<PropertyLongTextField*>(field.widget)->setText(value);
        }
        break;
      }
      case Conversion::L:
        static_cast<PropertyTextField*>(field.widget)
            ->setText(join_values(std::get<ListRef>(spec.place)(source)));
        break;
      case Conversion::N:
        static_cast<PropertyLongTextField*>(field.widget)
            ->setText(lines_of(std::get<ListRef>(spec.place)(source)));
        break;
      case Conversion::C: {
        const TextList& stored = std::get<ListRef>(spec.place)(source);
        // Must come before setValue(): it may delete the field's group and put another in its
        // place, and it makes sure that each stored key has a box to tick.
        offer(field, stored);
        QStringList keys;
        for (const std::string& key : stored) keys.append(QString::fromStdString(key));
        static_cast<PropertyCheckboxGroup*>(field.widget)->setValue(keys);
        break;
      }
      case Conversion::S:
        static_cast<PropertyLongTextField*>(field.widget)
            ->setText(sources_to_text(std::get<SourcesRef>(spec.place)(source)));
        break;
    }
    // Read back from the widget rather than taken from the record, so that a change the widget
    // itself makes to the text does not count as an edit.
    field.shown = shown_by(field);
  }
}

// Options a and b with stored keys x and a give the boxes a, b, x. If the next record stores just
// a, the boxes differ from a, b and the group is rebuilt without x. A stored key that occurs twice
// gets one box.
void FormPage::offer(Bound& field, const TextList& stored) {
  QStringList keys = option_keys(field.spec->choices);
  for (const std::string& key : stored) {
    const QString shown = QString::fromStdString(key);
    if (!keys.contains(shown)) keys.append(shown);
  }
  auto* group = static_cast<PropertyCheckboxGroup*>(field.widget);
  QStringList boxes;
  for (const auto& option : group->options()) boxes.append(option.first);
  // The order counts in this comparison. With equal boxes the existing group stays, and pointers
  // to it remain valid.
  if (boxes == keys) return;
  QWidget* card = group->parentWidget();
  auto* replacement = choice_group(*field.spec, keys, card);
  if (auto* title = replacement->findChild<QLabel*>()) title->setWordWrap(true);
  // The layout hands back the group's old item, which is the caller's to delete.
  delete card->layout()->replaceWidget(group, replacement, Qt::FindChildrenRecursively);
  // Only the editor loads a page, never a signal of one of its fields: the group can go now.
  delete group;
  // From here on the casts and choice_field() reach the new group. A pointer that choice_field()
  // returned before this load is dangling now, so callers should ask again after each load().
  field.widget = replacement;
}

QString FormPage::shown_by(const Bound& field) {
  switch (field.spec->kind) {
    case FieldKind::Line:
      return static_cast<PropertyTextField*>(field.widget)->text();
    case FieldKind::Text:
      return static_cast<PropertyLongTextField*>(field.widget)->text();
    case FieldKind::Choice:
      // The ticked keys are joined into one string so that a choice can be compared with its
      // loaded state like a text.
      return static_cast<PropertyCheckboxGroup*>(field.widget)->value().join(QLatin1Char('\n'));
  }
  return {};
}

// Writes just the places named in this page's table and leaves the rest of the animal as it is.
// Neither loaded_ nor the noted texts change, so the comparison still refers to the last load()
// after a save. Before a first load() there is no stored record, and each field is converted from
// its widget.
void FormPage::save_to(AnimalData& animal) const {
  // The places hand out references: the stored values are read from a copy.
  std::optional<AnimalData> stored = loaded_;
  for (const Bound& field : fields_) {
    const FieldSpec& spec = *field.spec;
    // Compares content, not whether the user typed: an edit that was undone counts as untouched. A
    // single stored entry "a, b" in a comma-joined line stays one entry this way, where splitting
    // the text would make two.
    if (stored && shown_by(field) == field.shown) {
      // The same place is applied to both records, so both sides have the same type whichever
      // alternative the variant holds, and no conversion takes part.
      std::visit([&](auto place) { place(animal) = place(*stored); }, spec.place);
      continue;
    }
    // A choice has no text; its case below reads the ticked keys from the group itself.
    const QString typed =
        spec.kind == FieldKind::Line   ? static_cast<PropertyTextField*>(field.widget)->text()
        : spec.kind == FieldKind::Text ? static_cast<PropertyLongTextField*>(field.widget)->text()
                                       : QString();
    switch (spec.conversion) {
      case Conversion::T:
        std::get<TextRef>(spec.place)(animal) = std::string(kit::strip(typed.toStdString()));
        break;
      case Conversion::L:
        std::get<ListRef>(spec.place)(animal) = split_values(typed);
        break;
      case Conversion::N: {
        const ListRef place = std::get<ListRef>(spec.place);
        // The stored entries go in as well, so that lines the user left alone can be matched to
        // them. Without a loaded record there is nothing to match, and the text is simply split.
        place(animal) = stored ? lines_to_values(typed, place(*stored)) : split_values(typed);
        break;
      }
      case Conversion::C: {
        TextList keys;
        for (const QString& key : static_cast<PropertyCheckboxGroup*>(field.widget)->value()) {
          keys.push_back(key.toStdString());
        }
        // A stored key outside the options leaves the record here once it is unticked, but its box
        // remains until a later load() rebuilds the group.
        std::get<ListRef>(spec.place)(animal) = std::move(keys);
        break;
      }
      case Conversion::S: {
        const SourcesRef place = std::get<SourcesRef>(spec.place);
        // The text does not show a source's other keys, so the stored sources are needed to carry
        // them over for unchanged lines.
        place(animal) = stored ? text_to_sources(typed, place(*stored)) : text_to_sources(typed);
        break;
      }
    }
  }
}

QWidget* FormPage::widget_of(const QString& label, FieldKind kind) const {
  for (const Bound& field : fields_) {
    // Matching the kind as well as the label is what makes the casts in the three accessors below
    // valid. If two fields share both, the first in table order is returned. A label with no match
    // gives nullptr, which the casts pass on unchanged.
    if (field.spec->kind == kind && QString::fromUtf8(field.spec->label) == label) {
      return field.widget;
    }
  }
  return nullptr;
}

PropertyTextField* FormPage::line_field(const QString& label) const {
  return static_cast<PropertyTextField*>(widget_of(label, FieldKind::Line));
}

PropertyLongTextField* FormPage::text_field(const QString& label) const {
  return static_cast<PropertyLongTextField*>(widget_of(label, FieldKind::Text));
}

PropertyCheckboxGroup* FormPage::choice_field(const QString& label) const {
  return static_cast<PropertyCheckboxGroup*>(widget_of(label, FieldKind::Choice));
}

}  // namespace kd::studio::views::encyclopedia::pages
