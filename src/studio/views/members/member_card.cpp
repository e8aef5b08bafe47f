/*
 * Turns one member row into a card widget. The constructor stores the row and build() lays out
 * header, role badges, text lines and buttons from top to bottom. The row's remote flag and
 * approval status decide which role list is read, whether the role-source line appears and which
 * buttons exist. Lookups tolerate missing keys, so a sparse row still gives a card with empty or
 * default texts. A click emits a signal that carries the stored row; the card itself changes no
 * data.
 */
#include "studio/views/members/member_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <map>
#include <string>
#include <vector>

#include "core/logging/logger.hpp"
#include "core/remote/roles.hpp"
#include "core/roles/member_role_service.hpp"
#include "link/worker_pool.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/avatars/kd_avatar.hpp"
#include "studio/widgets/badges/kd_role_badge.hpp"
#include "studio/widgets/controls/kd_button.hpp"
#include "studio/widgets/kd_status_badge.hpp"

namespace kd::studio::views::members {

namespace {

using common::qtext;
using kit::Json;

// Gives a shared null value when `value` is no object or lacks the key, so lookups can be nested
// without checks in between. A found value is returned by reference into `value`, which must
// therefore outlive the result.
const Json& member_of(const Json& value, std::string_view key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

QString text_of(const Json& value) { return qtext(id_text(value)); }

// Anything but an array gives an empty list, and null entries are dropped. Other entries go
// through id_text(), so a numeric key 3 becomes "3".
std::vector<std::string> keys_of(const Json& list) {
  std::vector<std::string> keys;
  if (!list.is_array()) return keys;
  for (const Json& key : list) {
    if (!key.is_null()) keys.push_back(id_text(key));
  }
  return keys;
}

// The German labels of role keys joined by ", ", or "keine".
QString role_labels(const Json& list) {
  const std::vector<std::string> keys = keys_of(list);
  // A missing list, an empty one and one holding nothing but nulls end here alike.
  if (keys.empty()) return QStringLiteral("keine");
  QStringList labels;
  for (const Json& role : core::remote::role_objects(keys)) labels.append(text_of(role["name"]));
  return labels.join(QStringLiteral(", "));
}

// One line of the card. Lines do not wrap: a wrapping label makes every layout pass of the list
// measure its text again, which a directory of thousands cannot afford.
QLabel* line(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  // The selectors in style_sheet() match this name, so a rename on one side alone loses the
  // styling.
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

const QString& KDMemberCard::style_sheet() {
  // The transparent backgrounds let the card's own colour show behind its labels and the role row.
  static const QString style = QStringLiteral(
      "QFrame#memberCard { background-color: #262B31; border: 1px solid #363C45;"
      " border-radius: 12px; }"
      "QFrame#memberCard:hover { border: 1px solid #4FC3F7; }"
      "QFrame#memberCard QLabel { background: transparent; }"
      "QWidget#memberRoles { background: transparent; }"
      "QLabel#memberName { font-size: 18px; font-weight: bold; color: white; }"
      "QLabel#memberUsername { color: #9AA4AE; }"
      "QLabel#memberRoleSources { font-size: 11px; color: #8296AA; }"
      "QLabel#memberEmail { color: #C5CDD5; }"
      "QLabel#memberNumber { color: #8FD3FF; }"
      "QLabel#memberDiscord { color: #AAB7FF; }");
  return style;
}

// The row must be in member_ before build() runs, because build() and the button handlers read it
// from there.
KDMemberCard::KDMemberCard(MemberRow member, QWidget* parent)
    : QFrame(parent), member_(std::move(member)) {
  build();
}

// Both conditions must hold: a local row is not pending whatever its approval says, and neither is
// a server row without an approval status.
bool KDMemberCard::is_pending(const MemberRow& row) {
  return truthy(member_of(row, "_remote")) &&
         id_text(member_of(member_of(row, "approval"), "status")) == "pending";
}

// A disabled account wins over any membership status, and a missing is_active counts as active.
// The approval merely fills a gap: pending without a membership status gives "application", shown
// as "Antrag" in orange, while pending with membership "active" still shows "Aktiv" in green.
KDMemberCard::Status KDMemberCard::status_of(const MemberRow& row) {
  if (!truthy(member_of(row, "is_active"), true)) {
    return {QStringLiteral("Deaktiviert"), QStringLiteral("gray")};
  }
  std::string approval = id_text(member_of(member_of(row, "approval"), "status"));
  if (approval.empty()) approval = "approved";
  std::string status = id_text(member_of(member_of(row, "membership"), "status"));
  if (status.empty()) status = approval == "pending" ? "application" : "active";
  static const std::map<std::string, const char*> colours = {
      {"application", "orange"}, {"active", "green"}, {"inactive", "gray"},
      {"resigned", "gray"},      {"rejected", "red"},
  };
  const auto colour = colours.find(status);
  // A status outside the known keys still gets a badge: the label "Unbekannt" in gray.
  return {qtext(membership_status_label(status)),
          QString::fromLatin1(colour == colours.end() ? "gray" : colour->second)};
}

// Compares object names, not visible texts, because add_button() doubles "&" in the latter. Ask
// for "✏ Konto & Studio-Rollen" with a single "&".
QPushButton* KDMemberCard::button(const QString& text) const {
  for (QPushButton* each : buttons_) {
    if (each->objectName() == text) return each;
  }
  return nullptr;
}

void KDMemberCard::build() {
  setObjectName(QStringLiteral("memberCard"));
  const bool remote = truthy(member_of(member_, "_remote"));
  const bool pending = is_pending(member_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);

  // 1. Avatar, name and user name, status.
  auto* header = new QHBoxLayout();
  header->addWidget(new widgets::avatars::KDAvatar(member_, 42, this));
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  names->addWidget(line(text_of(member_of(member_, "display_name")), "memberName", this));
  names->addWidget(
      line(QStringLiteral("@") + text_of(member_of(member_, "username")), "memberUsername", this));
  header->addLayout(names);
  // The stretch takes the free width and so pushes the status badge to the right edge.
  header->addStretch();
  const Status status = status_of(member_);
  badge_ = new widgets::KDStatusBadge(status.text, status.colour, this);
  header->addWidget(badge_, 0, Qt::AlignTop);
  column->addLayout(header);

  // 2. Role badges.
  role_row_ = new QWidget(this);
  role_row_->setObjectName(QStringLiteral("memberRoles"));
  auto* roles = new QHBoxLayout(role_row_);
  roles->setContentsMargins(0, 0, 0, 0);
  roles->setSpacing(6);
  add_role_badges(roles);
  roles->addStretch();
  column->addWidget(role_row_);

  // 3. Where a server account's roles come from.
  if (remote && !pending) {
    // An account with no Discord roles and the studio role list missing reads "Discord: keine  ·
    // Studio zusätzlich: keine". For local and pending rows the pointer stays null.
    role_sources_ =
        line(QStringLiteral("Discord: ") + role_labels(member_of(member_, "discord_roles")) +
                 QStringLiteral("  ·  Studio zusätzlich: ") +
                 role_labels(member_of(member_, "studio_roles")),
             "memberRoleSources", this);
    column->addWidget(role_sources_);
  }

  // 4. to 6. E-mail, membership number, Discord.
  const QString email = text_of(member_of(member_, "email"));
  // Unlike the number and Discord lines below, this line exists on every card and says so when
  // there is no address.
  email_ = line(QStringLiteral("📧 ") + (email.isEmpty() ? QStringLiteral("Keine E-Mail") : email),
                "memberEmail", this);
  column->addWidget(email_);
  const QString number = text_of(member_of(member_of(member_, "membership"), "number"));
  if (!number.isEmpty()) {
    number_ = line(QStringLiteral("🪪 Mitgliedsnummer: ") + number, "memberNumber", this);
    column->addWidget(number_);
  }
  const Json& discord = member_of(member_, "discord");
  if (truthy(member_of(discord, "linked"))) {
    // A linked account without a user name is shown by its Discord id instead.
    QString handle = text_of(member_of(discord, "username"));
    if (handle.isEmpty()) handle = text_of(member_of(discord, "id"));
    discord_ = line(QStringLiteral("💬 Discord: ") + handle, "memberDiscord", this);
    column->addWidget(discord_);
  }

  // 7. The actions of the row.
  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  // A pending server account can only be decided on; the other server rows offer editing, status
  // change and deletion. The history button belongs to local rows.
  if (remote && pending) {
    add_button(actions, QStringLiteral("✅ Freigeben"), &KDMemberCard::approve_requested);
    add_button(actions, QStringLiteral("⛔ Ablehnen"), &KDMemberCard::reject_requested);
  } else if (remote) {
    add_button(actions, QStringLiteral("✏ Konto & Studio-Rollen"), &KDMemberCard::edit_requested);
    add_button(actions, QStringLiteral("🪪 Vereinsstatus ändern"),
               &KDMemberCard::membership_requested);
    add_button(actions, QStringLiteral("🗑 Konto löschen"), &KDMemberCard::delete_requested);
  } else {
    add_button(actions, QStringLiteral("✏ Bearbeiten"), &KDMemberCard::edit_requested);
    add_button(actions, QStringLiteral("📜 Historie"), &KDMemberCard::history_requested);
    add_button(actions, QStringLiteral("🗑 Löschen"), &KDMemberCard::delete_requested);
  }
  actions->addStretch();
  column->addLayout(actions);
}

// Server rows carry their role keys, and a pending account shows the roles it asked for instead of
// those it has. Local rows hold no usable keys here, so their roles are looked up by member id,
// one lookup per card.
void KDMemberCard::add_role_badges(QHBoxLayout* row) {
  std::vector<Json> records;
  if (truthy(member_of(member_, "_remote"))) {
    const char* source = is_pending(member_) ? "requested_roles" : "roles";
    records = core::remote::role_objects(keys_of(member_of(member_, source)));
  } else {
    try {
      const Json& id = member_of(member_, "id");
      if (id.is_number_integer()) {
        records = core::roles::MemberRoleService::get_role_objects(id.get<std::int64_t>());
      }
    } catch (...) {
      // The card still shows the member; only the badges are missing.
      core::Logger::warning("Lokale Rollen nicht lesbar: " + link::error_text().toStdString());
    }
  }
  // The badges are children of role_row_, so build() has to create that widget before it calls
  // this method.
  for (const Json& role : records)
    row->addWidget(new widgets::badges::KDRoleBadge(role, role_row_));
}

// Taking the signal as a member pointer lets one helper serve every action, since all the signals
// share one signature.
void KDMemberCard::add_button(QHBoxLayout* row, const QString& text,
                              void (KDMemberCard::*signal)(const kd::kit::Json&)) {
  // A single "&" would mark a shortcut letter ("Konto & Studio-Rollen").
  auto* button = new widgets::controls::KDSecondaryButton(
      QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
  // Keeps the text as given, without the doubled "&", so that button() can find it.
  button->setObjectName(text);
  // With the card as context object the connection ends when the card is destroyed. The row is
  // passed by reference to member_, so a directly connected slot that needs it for longer must
  // copy it.
  connect(button, &QPushButton::clicked, this, [this, signal] { Q_EMIT(this->*signal)(member_); });
  row->addWidget(button);
  buttons_.append(button);
}

}  // namespace kd::studio::views::members
