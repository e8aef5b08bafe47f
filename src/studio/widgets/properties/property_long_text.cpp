#include "studio/widgets/properties/property_long_text.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace kd::studio::widgets::properties {

PropertyLongTextField::PropertyLongTextField(const QString& title, const QString& placeholder,
                                             int height, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  label_ = new QLabel(title, this);
  label_->setObjectName(QStringLiteral("PropertyTitle"));
  edit_ = new QPlainTextEdit(this);
  edit_->setPlaceholderText(placeholder);
  edit_->setFixedHeight(height);
  // A fixed height alone keeps the editor's expanding policy, and a taller form would then grow
  // the field around it, the title floating in the room left over.
  edit_->setSizePolicy(edit_->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  column->addWidget(label_);
  column->addWidget(edit_);
  connect(edit_, &QPlainTextEdit::textChanged, this,
          [this] { Q_EMIT valueChanged(edit_->toPlainText()); });
}

QString PropertyLongTextField::text() const { return edit_->toPlainText(); }

void PropertyLongTextField::setText(const QString& text) { edit_->setPlainText(text); }

}  // namespace kd::studio::widgets::properties
