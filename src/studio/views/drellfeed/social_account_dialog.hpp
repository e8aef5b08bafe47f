#pragma once

// The connection dialog of one social platform. Secrets are masked, start empty and go out only
// when typed; the server never gives them back, and the dialog keeps none once it is gone.

#include <QDialog>
#include <QList>
#include <QString>

#include <vector>

#include "kit/json.hpp"

class QLineEdit;

namespace kd::studio::views::drellfeed {

struct FieldDefinition {
  const char* field;
  const char* label;
  bool secret;
};

class SocialAccountDialog final : public QDialog {
  Q_OBJECT
 public:
  // The connection fields of a platform in form order; none for an unknown platform.
  static const std::vector<FieldDefinition>& FIELD_DEFINITIONS(const QString& platform);

  SocialAccountDialog(const QString& platform, const kit::Json& account, QWidget* parent = nullptr);
  // Wipes what was typed into the secret fields.
  ~SocialAccountDialog() override;

  // Every field whose trimmed text is not empty, field name to trimmed text.
  kit::Json values() const;
  // The field's edit, by field name; nothing for a field the platform lacks.
  QLineEdit* field(const char* name) const;

 private:
  struct Row {
    const FieldDefinition* definition;
    QLineEdit* edit;
  };
  std::vector<Row> rows_;
};

}  // namespace kd::studio::views::drellfeed
