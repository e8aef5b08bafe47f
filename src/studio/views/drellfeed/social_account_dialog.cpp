/*
 * Builds an account form from a fixed field table per platform and turns the input into a JSON
 * object. The constructor creates one line edit per table entry and records the pair in rows_,
 * which values(), field() and the destructor then walk. Nothing is sent from here: the caller
 * reads values() while the dialog still exists. Secret fields start blank, and blank fields are
 * left out of the result.
 */
#include "studio/views/drellfeed/social_account_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstring>
#include <string>

#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/drellfeed/drellfeed_labels.hpp"

namespace kd::studio::views::drellfeed {

using kit::Json;

// The tables are static because rows_ keeps pointers to their entries, which must stay valid as
// long as a dialog does. Each field name is both the key read from the account and the key written
// by values(). An unknown platform gets the empty table, so its form has no fields.
const std::vector<FieldDefinition>& SocialAccountDialog::FIELD_DEFINITIONS(
    const QString& platform) {
  static const std::vector<FieldDefinition> instagram = {
      {"display_name", "Kontoname", false},
      {"account_id", "Instagram User-ID", false},
      {"access_token", "Long-Lived Token", true},
      {"app_id", "Meta App-ID", false},
      {"app_secret", "Meta App-Secret", true},
      {"expires_at", "Ablaufzeit (ISO, optional)", false},
      {"api_version", "Graph API", false},
  };
  static const std::vector<FieldDefinition> facebook = {
      {"display_name", "Seitenname", false},   {"account_id", "Facebook Seiten-ID", false},
      {"access_token", "Seiten-Token", true},  {"app_id", "Meta App-ID", false},
      {"app_secret", "Meta App-Secret", true}, {"expires_at", "Ablaufzeit (ISO, optional)", false},
      {"api_version", "Graph API", false},
  };
  static const std::vector<FieldDefinition> tiktok = {
      {"display_name", "Kontoname", false},
      {"account_id", "TikTok Open-ID", false},
      {"access_token", "Access-Token", true},
      {"refresh_token", "Refresh-Token", true},
      {"client_key", "Client-Key", false},
      {"client_secret", "Client-Secret", true},
      {"expires_at", "Access-Token Ablauf (ISO)", false},
      {"refresh_expires_at", "Refresh-Token Ablauf (ISO)", false},
  };
  static const std::vector<FieldDefinition> none;
  if (platform == QLatin1String("instagram")) return instagram;
  if (platform == QLatin1String("facebook")) return facebook;
  if (platform == QLatin1String("tiktok")) return tiktok;
  return none;
}

SocialAccountDialog::SocialAccountDialog(const QString& platform, const Json& account,
                                         QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(platform_label(platform) + QStringLiteral(" verbinden"));
  setMinimumWidth(580);
  auto* layout = new QVBoxLayout(this);
  auto* notice = new QLabel(
      QStringLiteral("Geheimnisse werden ausschließlich verschlüsselt per HTTPS an KavoDrell Core "
                     "übertragen, dort gespeichert und nie wieder an das Studio zurückgegeben. "
                     "Leere Geheimnisfelder behalten den vorhandenen Wert."),
      this);
  notice->setWordWrap(true);
  layout->addWidget(notice);
  auto* form = new QFormLayout();
  // Iterates by reference: the address of the entry is stored below, and that of a loop copy would
  // dangle.
  for (const FieldDefinition& definition : FIELD_DEFINITIONS(platform)) {
    auto* edit = new QLineEdit(this);
    if (definition.secret) {
      edit->setEchoMode(QLineEdit::Password);
      edit->setPlaceholderText(QStringLiteral("Vorhandenen Wert beibehalten"));
    } else {
      // Prefills text as it is and numbers in their JSON form, so 42 becomes "42". Any other type,
      // or a missing value, leaves the field blank.
      const Json& value = common::json_member(account, definition.field);
      if (value.is_string()) {
        edit->setText(common::qtext(value.get_ref<const std::string&>()));
      } else if (value.is_number()) {
        edit->setText(common::qtext(value.dump()));
      }
    }
    // Runs after the prefill so that a stored version wins over the default. The tiktok table has
    // no such field.
    if (std::strcmp(definition.field, "api_version") == 0 && edit->text().isEmpty()) {
      edit->setText(QStringLiteral("v25.0"));
    }
    form->addRow(QString::fromUtf8(definition.label), edit);
    rows_.push_back({&definition, edit});
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Empties the secret fields while they still exist; as children of the dialog, the edits are
// deleted only later, by the QWidget destructor.
SocialAccountDialog::~SocialAccountDialog() {
  for (const Row& row : rows_) {
    if (row.definition->secret) row.edit->clear();
  }
}

// A missing key means the field was blank, which for secrets is how the stored value is kept. With
// only " 12 " typed as app_id the result is {"app_id": "12"}: trimmed, and text even for numbers.
Json SocialAccountDialog::values() const {
  Json values = Json::object();
  for (const Row& row : rows_) {
    const QString text = row.edit->text().trimmed();
    if (!text.isEmpty()) values[row.definition->field] = text.toStdString();
  }
  return values;
}

// Gives nullptr for a name the platform's table lacks, such as "client_key" on instagram, so
// callers must check.
QLineEdit* SocialAccountDialog::field(const char* name) const {
  for (const Row& row : rows_) {
    if (std::strcmp(row.definition->field, name) == 0) return row.edit;
  }
  return nullptr;
}

}  // namespace kd::studio::views::drellfeed
