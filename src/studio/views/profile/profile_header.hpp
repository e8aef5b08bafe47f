#pragma once

// The top of the profile page: the member's picture, names, role badges, the motto and the dates,
// as the session held them when the page was built.

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace kd::studio::widgets::user {
class KDAvatar;
}

namespace kd::studio::views::profile {

class ProfileHeader final : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileHeader(QWidget* parent = nullptr);

  // The lines below the band read on the member's darkened picture in light text, else in the
  // theme's text colour (a light theme's page shows through there).
  void set_on_picture(bool on_picture);

  widgets::user::KDAvatar* avatar() const { return avatar_; }
  QLabel* display_name() const { return display_name_; }
  QLabel* username() const { return username_; }
  // One badge per role record, in the session's order.
  QWidget* badges() const { return badges_; }
  QLabel* member_since() const { return member_since_; }
  // Null when the member has no last login.
  QLabel* last_login() const { return last_login_; }

 private:
  widgets::user::KDAvatar* avatar_ = nullptr;
  QLabel* display_name_ = nullptr;
  QLabel* username_ = nullptr;
  QWidget* badges_ = nullptr;
  QLabel* member_since_ = nullptr;
  QLabel* last_login_ = nullptr;
  // The lines below the band with their style without a colour.
  std::vector<std::pair<QLabel*, QString>> lower_lines_;
};

}  // namespace kd::studio::views::profile
