/*
 * Builds two input forms from the base class's field helpers and turns their fields into JSON
 * objects. The constructors set the field pointers, which have no default, and payload() reads the
 * widgets at the moment it is called.
 */
#include "studio/views/security_center/security_dialogs.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kd::studio::views::security_center {

PrivacyDialog::PrivacyDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Datenschutzanfrage erfassen"), parent) {
  // The choices double as the values of "type" in the payload, so translating them would change
  // the request.
  type_ = add_choice(QStringLiteral("Art"),
                     {QStringLiteral("access"), QStringLiteral("correction"),
                      QStringLiteral("restriction"), QStringLiteral("deletion")});
  subject_ = add_line(QStringLiteral("Betroffene Person"));
  description_ = add_text(QStringLiteral("Beschreibung"));
}

kit::Json PrivacyDialog::payload() const {
  return {{"type", text_of(type_)},
          {"subject", text_of(subject_)},
          {"description", text_of(description_)}};
}

ReviewDialog::ReviewDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Externe Pruefung dokumentieren"), parent) {
  reviewer_ = add_line(QStringLiteral("Pruefstelle"));
  reference_ = add_line(QStringLiteral("Nachweisreferenz"));
  // A plain line, so no date format is checked here.
  reviewed_at_ = add_line(QStringLiteral("Pruefdatum"));
}

kit::Json ReviewDialog::payload() const {
  return {{"reviewer", text_of(reviewer_)},
          {"reference", text_of(reference_)},
          {"reviewed_at", text_of(reviewed_at_)}};
}

}  // namespace kd::studio::views::security_center
