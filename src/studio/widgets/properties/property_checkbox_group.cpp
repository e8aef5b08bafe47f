/*
 * Creates one check box per distinct key and keeps the key and box pairs in option order. The
 * boxes themselves hold the state: value() gathers the checked keys afresh on each call, and each
 * toggle emits that whole list.
 */
#include "studio/widgets/properties/property_checkbox_group.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace kd::studio::widgets::properties {

PropertyCheckboxGroup::PropertyCheckboxGroup(const QString& title, const QStringList& options,
                                             const QMap<QString, QString>& labels, QWidget* parent)
    : QWidget(parent), _labels(labels) {
  setObjectName(QStringLiteral("PropertyCheckboxGroup"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  label_ = new QLabel(title, this);
  label_->setObjectName(QStringLiteral("PropertyTitle"));
  column->addWidget(label_);

  for (const QString& key : options) {
    // Searches the boxes added so far, so options a, b, a give two boxes.
    if (checkbox(key) != nullptr) continue;
    auto* box = new QCheckBox(_labels.value(key, key), this);
    box->setObjectName(QStringLiteral("PropertyCheckbox"));
    QFont box_font = box->font();
    box_font.setPointSize(11);
    box->setFont(box_font);
    box->setMinimumHeight(34);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(box, &QCheckBox::toggled, this, [this] { Q_EMIT valueChanged(value()); });
    column->addWidget(box);
    _options.emplace_back(key, box);
  }
}

QCheckBox* PropertyCheckboxGroup::checkbox(const QString& key) const {
  for (const auto& [option, box] : _options) {
    if (option == key) return box;
  }
  return nullptr;
}

// The order of clicking does not matter: with options a, b, c, checking c and then a gives a, c.
QStringList PropertyCheckboxGroup::value() const {
  QStringList checked;
  for (const auto& [key, box] : _options) {
    if (box->isChecked()) checked.append(key);
  }
  return checked;
}

void PropertyCheckboxGroup::setValue(const QStringList& keys) {
  // The baseline is replaced before the boxes move, so a receiver that calls isModified() compares
  // with the new list.
  _original_value = keys;
  // Each box that changes emits valueChanged, so going from none to two keys emits twice, first
  // with one key.
  for (const auto& [key, box] : _options) box->setChecked(keys.contains(key));
}

void PropertyCheckboxGroup::clear() {
  // Boxes already unchecked emit nothing.
  for (const auto& [key, box] : _options) box->setChecked(false);
}

}  // namespace kd::studio::widgets::properties
