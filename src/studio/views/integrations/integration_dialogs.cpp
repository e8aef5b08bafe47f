/*
 * Turns two input forms into JSON request bodies. Each constructor adds its rows and keeps the
 * field pointers; payload() reads those fields when it is called, so it reflects what is typed at
 * that moment. Comma lists go through entries() first.
 */
#include "studio/views/integrations/integration_dialogs.hpp"

#include <QLineEdit>
#include <QSpinBox>

#include "studio/views/common/tables.hpp"

namespace kd::studio::views::integrations {

namespace {

// The list starts as an array, so a field without entries gives [] and not null.
kit::Json entries(const QLineEdit* field) {
  kit::Json list = kit::Json::array();
  for (const QString& entry : common::split_list(field->text()))
    list.push_back(entry.toStdString());
  return list;
}

}  // namespace

AccountDialog::AccountDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Technisches Konto anlegen"), parent) {
  name_ = add_line(QStringLiteral("Name"));
  scopes_ = add_line(QStringLiteral("Scopes"), QStringLiteral("status.read,events.write"));
  expires_at_ = add_line(QStringLiteral("Ablauf (ISO, optional)"));
  rate_limit_ = add_number(QStringLiteral("Anfragen/Minute"), 1, 600, 60);
}

kit::Json AccountDialog::payload() const {
  // All four members are in the body each time: a blank expiry is still sent under its name.
  return {{"name", text_of(name_)},
          {"scopes", entries(scopes_)},
          {"expires_at", text_of(expires_at_)},
          {"rate_limit_per_minute", rate_limit_->value()}};
}

WebhookDialog::WebhookDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Sandbox-Webhook anlegen"), parent) {
  name_ = add_line(QStringLiteral("Name"));
  url_ = add_line(QStringLiteral("URL"), QString::fromLatin1(kPlaceholderUrl));
  events_ = add_line(QStringLiteral("Ereignisse"), QStringLiteral("integration.test"));
}

kit::Json WebhookDialog::payload() const {
  return {{"name", text_of(name_)},
          {"url", text_of(url_)},
          {"events", entries(events_)},
          {"sandbox", true},
          {"active", true}};
}

}  // namespace kd::studio::views::integrations
