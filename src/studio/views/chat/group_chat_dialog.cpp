/*
 * Builds the form for a new group chat and turns its state into JSON. The list gets one row per
 * entry of members_ in the same order, and payload() depends on that: a selected row's number is
 * its index in members_. Sorting or filtering the list alone would send the wrong ids.
 */
#include "studio/views/chat/group_chat_dialog.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "kit/text.hpp"
#include "studio/views/chat/chat_view.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::chat {

QString member_label(const kit::Json& member) {
  QString label = common::text_or(member, "display_name");
  if (label.isEmpty()) label = common::text_or(member, "username", QStringLiteral("Mitglied"));
  return label;
}

GroupChatDialog::GroupChatDialog(std::vector<kit::Json> members, QWidget* parent)
    : FormDialog(QStringLiteral("Gruppenchat erstellen"), parent), members_(std::move(members)) {
  setMinimumSize(480, 520);
  name_ = add_line(QStringLiteral("Gruppenname"));
  body()->addWidget(common::plain_label(QStringLiteral("Mitglieder"), this));
  list_ = new QListWidget(this);
  // A click adds a member or takes it out again.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  // Reads members_, not the parameter, which has already been moved from.
  for (const kit::Json& member : members_) list_->addItem(member_label(member));
  body()->addWidget(list_, 1);
}

kit::Json GroupChatDialog::payload() const {
  kit::Json ids = kit::Json::array();
  for (int row = 0; row < list_->count(); ++row) {
    if (!list_->item(row)->isSelected()) continue;
    // A numeric id goes out as a string of its digits, a missing one as an empty string.
    ids.push_back(member_text(members_[static_cast<std::size_t>(row)], "id").toStdString());
  }
  return kit::Json{{"name", std::string(kit::strip(text_of(name_)))}, {"member_ids", ids}};
}

}  // namespace kd::studio::views::chat
