/*
 * Builds the member form from an optional row and turns it back into the JSON object that goes to
 * the controller. The constructor picks the server or the local form, adds the role boxes and
 * fills the fields last, noting next to the shown text what the server had stored. get_data() then
 * compares the form with those notes, so untouched parts go back as stored and changed ones as
 * typed. The role boxes are kept in three lists that share one index: the box, its id and its
 * first state.
 */
#include "studio/views/members/member_editor.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

#include "core/remote/roles.hpp"
#include "core/roles/member_role_service.hpp"
#include "core/roles/role_service.hpp"
#include "core/session/session_manager.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::members {

namespace {

using common::qtext;
using kit::Json;

// Gives a shared null for a missing key or a value that is no object, so lookups nest without
// checks: a row without a membership still yields null for its number. The result points into
// `value` and must not outlive it.
const Json& member_of(const Json& value, std::string_view key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

QString shown_text(const Json& value) { return qtext(id_text(value)); }

// Compares by text, so the scalar type of an entry does not matter; a value that is no array holds
// nothing.
bool holds(const Json& list, const std::string& key) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&key](const Json& each) { return id_text(each) == key; });
}

}  // namespace

MemberEditor::MemberEditor(std::optional<MemberRow> row, QWidget* parent)
    : FormDialog(row ? QStringLiteral("Mitglied bearbeiten") : QStringLiteral("Neues Mitglied"),
                 parent) {
  // Set before the fields are built: the membership number, the password row and the kind of role
  // boxes all depend on it.
  server_form_ = row && truthy(member_of(*row, "_remote"));
  new_member_ = !row.has_value();
  setMinimumWidth(520);
  layout()->setContentsMargins(24, 20, 24, 20);
  body()->setSpacing(14);

  auto* heading = new QLabel(windowTitle(), this);
  heading->setAlignment(Qt::AlignCenter);
  // The theme gives the colour, so the title stays readable on a light theme.
  heading->setObjectName(QStringLiteral("PageTitleBlue"));
  heading->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
  body()->insertWidget(0, heading);

  form()->setSpacing(10);
  username_ = add_line(QStringLiteral("Benutzername"));
  display_name_ = add_line(QStringLiteral("Anzeigename"));
  email_ = add_line(QStringLiteral("E-Mail"));
  if (server_form_) {
    membership_number_ = add_line(QStringLiteral("Mitgliedsnummer"));
    membership_number_->setPlaceholderText(QStringLiteral("z. B. KD-2026-0042"));
  }
  password_ = add_line(QStringLiteral("Passwort"));
  password_->setEchoMode(QLineEdit::Password);
  // The server keeps its accounts' passwords; its form has none.
  form()->setRowVisible(password_, !server_form_);

  // The group and its layout must exist before any role is added, because add_role_box() puts each
  // box into roles_box_->layout().
  auto* group = new QGroupBox(QStringLiteral("Rollen"), this);
  roles_box_ = group;
  new QVBoxLayout(group);
  if (server_form_) {
    add_server_roles(*row);
  } else {
    add_local_roles(row);
  }
  body()->addWidget(group);
  body()->addStretch();

  accept_button()->setText(QStringLiteral("💾 Speichern"));
  if (auto* buttons = findChild<QDialogButtonBox*>()) {
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    cancel_->setText(QStringLiteral("Abbrechen"));
  }

  if (row) {
    fill(username_, *row, "username");
    fill(display_name_, *row, "display_name");
    fill(email_, *row, "email");
    // The number lies inside the membership, out of reach of fill(), which reads top-level keys.
    // It never enters unstored_, so get_data() writes its key in every case.
    if (membership_number_) {
      const Json& number = member_of(member_of(*row, "membership"), "number");
      membership_number_->setText(shown_text(number));
      keep_stored(membership_number_, number);
    }
  }
}

void MemberEditor::fill(QLineEdit* field, const MemberRow& row, const char* key) {
  field->setText(shown_text(member_of(row, key)));
  const Json* stored = stored_value(row, key);
  // A stored null counts like a missing value. If the row shows "anna" as the display name of an
  // account that has none, the field goes into unstored_: left alone it sends no key, changed to
  // "Anna B." it sends that.
  if (stored && !stored->is_null()) {
    keep_stored(field, *stored);
    return;
  }
  // What the field shows was filled in; untouched, the server keeps its own.
  keep_stored(field, Json(""));
  unstored_.push_back(field);
}

// Three outcomes: a changed field writes the typed text, an untouched one with a stored value
// writes that value, and an untouched one listed in unstored_ writes nothing.
void MemberEditor::put(Json& into, const char* key, const QLineEdit* field, Json typed) const {
  if (!untouched(field)) {
    into[key] = std::move(typed);
  } else if (std::find(unstored_.begin(), unstored_.end(), field) == unstored_.end()) {
    into[key] = stored_or(field, std::move(typed));
  }
}

void MemberEditor::add_server_roles(const MemberRow& row) {
  // The studio's own grants decide; without any, the account's roles do.
  const Json& studio = member_of(row, "studio_roles");
  // An empty studio_roles list counts as no grant, so the account's own roles are ticked then.
  const bool granted = studio.is_array() && !studio.empty();
  const Json& ticked = granted ? studio : member_of(row, "roles");
  // What is ticked and what is stored can differ: the row may show a role list the server never
  // sent. In that case stored_roles_ stays null.
  const Json* stored = granted ? &studio : stored_value(row, "roles");
  if (stored) stored_roles_ = *stored;
  const auto& labels = core::remote::ROLE_LABELS();
  const auto& presentation = core::remote::ROLE_PRESENTATION();
  // Every key here except guest needs an entry in both tables, since at() throws on a missing one.
  for (const std::string& key : core::remote::ROLE_PRIORITY) {
    if (key == "guest") continue;
    const QString label =
        qtext(presentation.at(key).icon) + QLatin1Char(' ') + qtext(labels.at(key));
    add_role_box(label, Json(key), holds(ticked, key));
  }
  // Keys without a box stay when the boxes change; a guest who gets a role is none any more.
  if (!ticked.is_array()) return;
  // Runs after the boxes are made, because a key counts as offered when role_ids_ has it. The
  // order of the row is kept and a repeated key is taken once.
  for (const Json& role : ticked) {
    const std::string key = id_text(role);
    if (key == "guest" || holds(unoffered_roles_, key)) continue;
    const bool offered = std::any_of(role_ids_.begin(), role_ids_.end(),
                                     [&key](const Json& id) { return id_text(id) == key; });
    if (!offered) unoffered_roles_.push_back(role);
  }
}

// Reading the member's roles or the role list may throw; either failure ends up in roles_error_
// and leaves the form without a complete set of boxes.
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
      add_role_box(shown_text(member_of(role, "icon")) + QLatin1Char(' ') +
                       shown_text(member_of(role, "name")),
                   id, ticked);
    }
  } catch (...) {
    // The page does not open such a form on a local member; it says why instead.
    roles_error_ = link::error_text();
  }
}

// Appends to all three lists together; roles_untouched() and ticked_ids() rely on equal indexes.
void MemberEditor::add_role_box(const QString& label, Json id, bool ticked) {
  auto* box = new QCheckBox(label, roles_box_);
  // The theme's check box for record editors, with a box that shows on every theme.
  box->setObjectName(QStringLiteral("PropertyCheckbox"));
  box->setChecked(ticked);
  roles_box_->layout()->addWidget(box);
  role_boxes_.append(box);
  role_ids_.push_back(std::move(id));
  role_ticked_.push_back(ticked);
}

// Compares states, not clicks: a box ticked and unticked again counts as untouched, and so does a
// form without boxes.
bool MemberEditor::roles_untouched() const {
  for (int index = 0; index < role_boxes_.size(); ++index) {
    if (role_boxes_[index]->isChecked() != role_ticked_[static_cast<std::size_t>(index)])
      return false;
  }
  return true;
}

Json MemberEditor::ticked_ids() const {
  Json ids = Json::array();
  for (int index = 0; index < role_boxes_.size(); ++index) {
    if (role_boxes_[index]->isChecked()) ids.push_back(role_ids_[static_cast<std::size_t>(index)]);
  }
  return ids;
}

// With ["guest"] stored no box is ticked, and an untouched save returns ["guest"]. Ticking one box
// returns just that key, and unticking the last box with no unoffered key left returns ["member"].
Json MemberEditor::server_roles() const {
  if (roles_untouched()) return stored_roles_;
  Json roles = ticked_ids();
  for (const Json& role : unoffered_roles_) roles.push_back(role);
  if (roles.empty()) roles.push_back("member");
  return roles;
}

Json MemberEditor::get_data() const {
  Json result = Json::object();
  put(result, "username", username_, text_of(username_));
  put(result, "display_name", display_name_, text_of(display_name_));
  put(result, "email", email_, text_of(email_));
  result["password"] = server_form_ ? std::string() : text_of(password_);
  result["membership_number"] =
      membership_number_
          ? stored_or(membership_number_, membership_number_->text().trimmed().toStdString())
          : Json("");
  if (server_form_) {
    // Null means the server stored no role list; the key is then left out instead of being sent as
    // null.
    if (Json roles = server_roles(); !roles.is_null()) result["roles"] = std::move(roles);
    return result;
  }
  result["roles"] = ticked_ids();
  return result;
}

bool MemberEditor::validate() {
  // The session is asked at the moment of saving, not when the form opened. A new member in a
  // server session passes with an empty password.
  if (new_member_ && core::SessionManager::source() != "remote" && password_->text().isEmpty()) {
    // Not when the form went with its page while the box was open.
    dialogs::MessageBoxes::warning(this, windowTitle(),
                                   QStringLiteral("Bitte ein Passwort vergeben."),
                                   [password = password_] { password->setFocus(); });
    return false;
  }
  return true;
}

}  // namespace kd::studio::views::members
