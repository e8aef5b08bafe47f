#include "studio/views/members/member_editor.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "core/logging/logger.hpp"
#include "core/remote/roles.hpp"
#include "core/roles/member_role_service.hpp"
#include "core/roles/role_service.hpp"
#include "core/session/session_manager.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/controls/kd_button.hpp"

namespace kd::studio::views::members {

namespace {

using common::qtext;
using kit::Json;

const Json& member_of(const Json& value, std::string_view key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

QString text_of(const Json& value) { return qtext(id_text(value)); }

bool holds(const Json& list, const std::string& key) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&key](const Json& each) { return id_text(each) == key; });
}

}  // namespace

MemberEditor::MemberEditor(std::optional<MemberRow> row, QWidget* parent) : QDialog(parent) {
  server_form_ = row && truthy(member_of(*row, "_remote"));
  new_member_ = !row.has_value();
  setWindowTitle(row ? QStringLiteral("Mitglied bearbeiten") : QStringLiteral("Neues Mitglied"));
  setModal(true);
  setMinimumWidth(520);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(14);
  auto* heading = new QLabel(windowTitle(), this);
  heading->setAlignment(Qt::AlignCenter);
  // The theme gives the colour, so the title stays readable on a light theme.
  heading->setObjectName(QStringLiteral("PageTitleBlue"));
  heading->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
  column->addWidget(heading);

  auto* form = new QFormLayout();
  form->setSpacing(10);
  username_ = new QLineEdit(this);
  display_name_ = new QLineEdit(this);
  email_ = new QLineEdit(this);
  form->addRow(QStringLiteral("Benutzername"), username_);
  form->addRow(QStringLiteral("Anzeigename"), display_name_);
  form->addRow(QStringLiteral("E-Mail"), email_);
  if (server_form_) {
    membership_number_ = new QLineEdit(this);
    membership_number_->setPlaceholderText(QStringLiteral("z. B. KD-2026-0042"));
    form->addRow(QStringLiteral("Mitgliedsnummer"), membership_number_);
  }
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Passwort"), password_);
  // The server keeps its accounts' passwords; its form has none.
  form->setRowVisible(password_, !server_form_);
  column->addLayout(form);

  auto* group = new QGroupBox(QStringLiteral("Rollen"), this);
  roles_box_ = group;
  new QVBoxLayout(group);
  if (server_form_) {
    add_server_roles(*row);
  } else {
    add_local_roles(row);
  }
  column->addWidget(group);
  column->addStretch();

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  cancel_ = new widgets::controls::KDSecondaryButton(QStringLiteral("Abbrechen"), this);
  save_ = new widgets::controls::KDPrimaryButton(QStringLiteral("💾 Speichern"), this);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);

  if (row) {
    username_->setText(text_of(member_of(*row, "username")));
    display_name_->setText(text_of(member_of(*row, "display_name")));
    email_->setText(text_of(member_of(*row, "email")));
    if (membership_number_) {
      membership_number_->setText(text_of(member_of(member_of(*row, "membership"), "number")));
    }
  }
}

void MemberEditor::add_server_roles(const MemberRow& row) {
  // The studio's own grants decide; without any, the account's roles do.
  const Json& studio = member_of(row, "studio_roles");
  const Json& ticked = studio.is_array() && !studio.empty() ? studio : member_of(row, "roles");
  const auto& labels = core::remote::ROLE_LABELS();
  const auto& presentation = core::remote::ROLE_PRESENTATION();
  for (const std::string& key : core::remote::ROLE_PRIORITY) {
    if (key == "guest") continue;
    const QString label =
        qtext(presentation.at(key).icon) + QLatin1Char(' ') + qtext(labels.at(key));
    add_role_box(label, Json(key), holds(ticked, key));
  }
}

void MemberEditor::add_local_roles(const std::optional<MemberRow>& row) {
  try {
    core::database::IdSet held;
    if (row) {
      const Json& id = member_of(*row, "id");
      if (id.is_number_integer())
        held = core::roles::MemberRoleService::get_roles(id.get<std::int64_t>());
    }
    for (const Json& role : core::roles::RoleService::get_all()) {
      const Json& id = member_of(role, "id");
      const bool ticked = id.is_number_integer() && held.count(id.get<std::int64_t>()) > 0;
      add_role_box(
          text_of(member_of(role, "icon")) + QLatin1Char(' ') + text_of(member_of(role, "name")),
          id, ticked);
    }
  } catch (...) {
    // The form still opens; it offers no roles then.
    core::Logger::warning("Lokale Rollen nicht lesbar: " + link::error_text().toStdString());
  }
}

void MemberEditor::add_role_box(const QString& label, Json id, bool ticked) {
  auto* box = new QCheckBox(label, roles_box_);
  // The theme's check box for record editors, with a box that shows on every theme.
  box->setObjectName(QStringLiteral("PropertyCheckbox"));
  box->setChecked(ticked);
  roles_box_->layout()->addWidget(box);
  role_boxes_.append(box);
  role_ids_.push_back(std::move(id));
}

Json MemberEditor::get_data() const {
  Json roles = Json::array();
  for (int index = 0; index < role_boxes_.size(); ++index) {
    if (role_boxes_[index]->isChecked())
      roles.push_back(role_ids_[static_cast<std::size_t>(index)]);
  }
  return Json{
      {"username", username_->text().toStdString()},
      {"display_name", display_name_->text().toStdString()},
      {"email", email_->text().toStdString()},
      {"password", server_form_ ? std::string() : password_->text().toStdString()},
      {"membership_number",
       membership_number_ ? membership_number_->text().trimmed().toStdString() : std::string()},
      {"roles", std::move(roles)},
  };
}

void MemberEditor::accept() {
  if (new_member_ && core::SessionManager::source() != "remote" && password_->text().isEmpty()) {
    dialogs::MessageBoxes::warning(this, windowTitle(),
                                   QStringLiteral("Bitte ein Passwort vergeben."));
    password_->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace kd::studio::views::members
