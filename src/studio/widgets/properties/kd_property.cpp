/*
 * Holds one committed string, value_, and shows it through a stack of two pages, a label and a
 * line editor. Entering edit mode copies the string into the editor; save() copies the editor's
 * text back and to the label, while cancel() overwrites it with the committed string. Pending text
 * is read through Qt's property system, so an editor of another class can stand in for reading.
 */
#include "studio/widgets/properties/kd_property.hpp"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSizePolicy>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kd::studio::widgets::properties {

KDProperty::KDProperty(const QString& label, const QString& value, bool editable,
                       bool show_separator, QWidget* parent)
    : QWidget(parent),
      label_(label),
      value_(value),
      editable_(editable),
      show_separator_(show_separator) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* caption = new QLabel(label_, this);
  QFont caption_font = caption->font();
  caption_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  caption->setFont(caption_font);
  caption->setStyleSheet(
      QStringLiteral("color: #7FA4C7; font-size: 11px; font-weight: 600; padding-bottom: 2px;"));
  column->addWidget(caption);

  stack_ = new QStackedLayout();
  auto* view_page = new QWidget(this);
  auto* view_column = new QVBoxLayout(view_page);
  view_column->setSpacing(0);
  value_label_ = new QLabel(view_page);
  // Values come from records and the server: text, never markup.
  value_label_->setTextFormat(Qt::PlainText);
  value_label_->setText(value_);
  value_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value_label_->setWordWrap(true);
  value_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  value_label_->setStyleSheet(QStringLiteral(
      "color: white; font-size: 15px; font-weight: 500; padding-top: 2px; padding-bottom: 6px;"
      " background: transparent;"));
  view_column->addWidget(value_label_);

  auto* edit_page = new QWidget(this);
  auto* edit_column = new QVBoxLayout(edit_page);
  edit_column->setContentsMargins(0, 0, 0, 0);
  editor_ = new QLineEdit(value_, edit_page);
  editor_->setMinimumHeight(40);
  editor_->setStyleSheet(QStringLiteral(
      "QLineEdit { background-color: #273341; color: white; border: 1px solid #314354;"
      " border-radius: 8px; padding-left: 10px; padding-right: 10px; }"
      "QLineEdit:focus { border: 1px solid #3498F7; }"));
  edit_column->addWidget(editor_);
  // Starts as the built-in editor, so get_editor_value() works without a set_editor() call.
  current_editor_ = editor_;

  // The order of these two calls fixes the indexes: 0 is the view page and 1 the edit page, as
  // is_edit_mode() and the mode switches expect.
  stack_->addWidget(view_page);
  stack_->addWidget(edit_page);
  column->addLayout(stack_);

  if (show_separator_) {
    column->addSpacing(6);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #314354; border: none;"));
    column->addWidget(line);
  }
  stack_->setCurrentIndex(0);
}

bool KDProperty::is_edit_mode() const { return stack_->currentIndex() == 1; }

void KDProperty::enter_edit_mode() {
  if (!editable_) return;
  // Text left behind by leave_edit_mode() is overwritten here, so a new edit starts from the
  // committed value.
  editor_->setText(value_);
  stack_->setCurrentIndex(1);
}

void KDProperty::leave_edit_mode() { stack_->setCurrentIndex(0); }

void KDProperty::save() {
  if (!editable_) return;
  // With "A" committed and "B" typed, save() makes value and label "B"; cancel() would put "A"
  // back into the editor.
  value_ = editor_->text();
  value_label_->setText(value_);
  stack_->setCurrentIndex(0);
}

// Needs no editable_ check, since it changes neither value_ nor the label.
void KDProperty::cancel() {
  editor_->setText(value_);
  stack_->setCurrentIndex(0);
}

void KDProperty::set_value(const QString& value) {
  value_ = value;
  value_label_->setText(value_);
  editor_->setText(value_);
}

QString KDProperty::get_editor_value() const {
  // Null when the editor was destroyed or set_editor() was given null; the committed value answers
  // then.
  if (current_editor_ != nullptr) {
    const QMetaObject* meta = current_editor_->metaObject();
    // Finds declared properties, inherited ones included, and gives -1 for none. A QComboBox has
    // currentText but no text, so it yields the committed value.
    const int index = meta->indexOfProperty("text");
    if (index >= 0 && meta->property(index).isReadable()) {
      return current_editor_->property("text").toString();
    }
  }
  return value_;
}

// Takes no ownership and does not reparent the widget; its owner must keep it alive for as long as
// its text is wanted.
void KDProperty::set_editor(QWidget* editor) { current_editor_ = editor; }

}  // namespace kd::studio::widgets::properties
