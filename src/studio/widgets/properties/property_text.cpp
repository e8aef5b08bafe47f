/*
 * Puts a title over a line editor and compares the text with a baseline on each change. Typing,
 * setText() and clear() all reach on_text_changed() through the editor's signal, which updates the
 * flag before emitting valueChanged.
 */
#include "studio/widgets/properties/property_text.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kd::studio::widgets::properties {

PropertyTextField::PropertyTextField(const QString& title, const QString& placeholder,
                                     QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  label_ = new QLabel(title, this);
  label_->setStyleSheet(QStringLiteral("font-weight: bold; color: white;"));
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(placeholder);
  column->addWidget(label_);
  column->addWidget(edit_);
  connect(edit_, &QLineEdit::textChanged, this, &PropertyTextField::on_text_changed);
}

QString PropertyTextField::text() const { return edit_->text(); }

void PropertyTextField::setText(const QString& text) {
  // The baseline first, so the change the editor reports leaves the field unmodified.
  _original_value = text;
  // Cleared here too, because QLineEdit reports no change when the new text equals the old.
  _modified = false;
  edit_->setText(text);
}

void PropertyTextField::clear() { edit_->clear(); }

void PropertyTextField::resetModified() {
  // Only the baseline moves, so no valueChanged is sent.
  _original_value = edit_->text();
  _modified = false;
}

void PropertyTextField::on_text_changed(const QString& text) {
  // Compares contents, not edits: with baseline "ab", typing "abc" sets the flag and going back to
  // "ab" clears it.
  _modified = text != _original_value;
  Q_EMIT valueChanged(text);
}

}  // namespace kd::studio::widgets::properties
