#pragma once

// One person of the member directory as a card: avatar, name, status badge, role badges, the
// role sources of a server account, e-mail, membership number, Discord link and the actions the
// row allows. Every action button emits its signal with the card's row.

#include <QFrame>
#include <QList>
#include <QString>

#include "kit/json.hpp"
#include "studio/views/members/member_controller.hpp"

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace kd::studio::widgets {
class KDStatusBadge;
}

namespace kd::studio::views::members {

class KDMemberCard final : public QFrame {
  Q_OBJECT
 public:
  struct Status {
    QString text;
    // A colour key of KDStatusBadge.
    QString colour;
  };

  explicit KDMemberCard(MemberRow member, QWidget* parent = nullptr);

  // The cards' look, set once on the list that holds them: one style sheet for all cards keeps a
  // directory of thousands quick to build.
  static const QString& style_sheet();

  // The row the card was built from.
  const MemberRow& member() const { return member_; }

  // The badge of a row: "Deaktiviert" for a disabled account, else its membership status (else
  // "application" while the approval is pending, else "active").
  static Status status_of(const MemberRow& row);
  // Whether a server row waits for approval.
  static bool is_pending(const MemberRow& row);

  widgets::KDStatusBadge* status_badge() const { return badge_; }
  // The role badges' row.
  QWidget* role_row() const { return role_row_; }
  // The role-source line of a server account; nullptr when the card has none.
  QLabel* role_sources() const { return role_sources_; }
  QLabel* email_label() const { return email_; }
  // The membership number and Discord lines; nullptr when not shown.
  QLabel* number_label() const { return number_; }
  QLabel* discord_label() const { return discord_; }
  const QList<QPushButton*>& buttons() const { return buttons_; }
  // The button with that text, or nullptr.
  QPushButton* button(const QString& text) const;

 Q_SIGNALS:
  void edit_requested(const kd::kit::Json& member);
  void history_requested(const kd::kit::Json& member);
  void delete_requested(const kd::kit::Json& member);
  void approve_requested(const kd::kit::Json& member);
  void reject_requested(const kd::kit::Json& member);
  void membership_requested(const kd::kit::Json& member);

 private:
  void build();
  void add_role_badges(QHBoxLayout* row);
  void add_button(QHBoxLayout* row, const QString& text,
                  void (KDMemberCard::*signal)(const kd::kit::Json&));

  MemberRow member_;

  widgets::KDStatusBadge* badge_ = nullptr;
  QWidget* role_row_ = nullptr;
  QLabel* role_sources_ = nullptr;
  QLabel* email_ = nullptr;
  QLabel* number_ = nullptr;
  QLabel* discord_ = nullptr;
  QList<QPushButton*> buttons_;
};

}  // namespace kd::studio::views::members
