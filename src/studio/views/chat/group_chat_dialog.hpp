#pragma once

// "Gruppenchat erstellen": a group's name and the loaded chat members to add, each click on a
// member toggling it. payload() is {name, member_ids} as the page sends it; the server judges both.

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QLineEdit;
class QListWidget;

namespace kd::studio::views::chat {

class GroupChatDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // `members`: the chat members as loaded ({id, display_name, username}).
  explicit GroupChatDialog(std::vector<kit::Json> members, QWidget* parent = nullptr);

  // {name: the trimmed name, member_ids: the ids of the chosen members, in the list's order}.
  kit::Json payload() const override;

  QLineEdit* name_field() const { return name_; }
  QListWidget* member_list() const { return list_; }

 private:
  std::vector<kit::Json> members_;
  QLineEdit* name_ = nullptr;
  QListWidget* list_ = nullptr;
};

// A chat member as the choosers list it: display name, else user name, else "Mitglied".
QString member_label(const kit::Json& member);

}  // namespace kd::studio::views::chat
