#pragma once

// The members page (key "members"): the member directory as cards, four counts and a search. In
// a server session the board adds membership records, approves or rejects new accounts, edits
// accounts and their studio roles, changes the club status and deletes accounts; in a local
// session it creates, edits and deletes local members.
//
// Server calls run on the toolkit's load-and-change flow: actions one at a time in the order they
// were asked for, each named for its member and followed by a reload, of which only the newest is
// shown. While a member's change is on its way (until the reload after it shows), that member's
// card offers no action and its editor does not open on the card's older row. Local calls run on
// the GUI thread, which owns the local database; only a new member's password hash is made on
// the page's tasks. The first load comes with the page's first opening.
//
// A card is built when it is first shown: the search runs over the rows, and of the rows it leaves
// the page shows the first kBatch, then kBatch more whenever the list is scrolled near its end. A
// directory of thousands thus opens and filters without building thousands of cards.

#include <QString>

#include <cstdint>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/members/member_controller.hpp"

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kd::studio::widgets {
class KDSearchBar;
class KDStatCard;
}  // namespace kd::studio::widgets

namespace kd::studio::views::members {

class KDMemberCard;
class MemberEditor;

class MemberView final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr std::size_t kBatch = 50;

  explicit MemberView(QWidget* parent = nullptr);
  ~MemberView() override;

  // Reloads the list.
  void on_open() override;
  bool has_apply_filter() const override { return true; }
  // filters.status becomes the status filter ("" or none clears it), query goes into the search
  // bar; the cards are filtered at once.
  void apply_filter(const main_window::NavigationContext& context) override;

  // Loads the directory; a failure keeps the cards and counts and shows the warning "Mitglieder".
  // The search text and status filter in force apply to the new cards.
  void load_members();
  // A card is shown when `text` (in lower case) is part of its row's display name, user name or
  // e-mail in lower case and, with a status filter, the row's membership status is exactly that.
  void filter_members(const QString& text);
  // Shows kBatch more of the rows the search leaves, when there are more.
  void show_more();

  // The actions; each row is taken by value, as the card that sent it may go with a reload.
  void new_member();
  void edit_member(MemberRow row);
  void approve_member(MemberRow row);
  void reject_member(MemberRow row);
  void change_membership(MemberRow row);
  void delete_member(MemberRow row);
  void show_history(MemberRow row);

  const MemberController& controller() const { return controller_; }
  // The cards built so far, in the rows' order.
  const std::vector<KDMemberCard*>& cards() const { return cards_; }
  // The cards shown, in the rows' order.
  std::vector<KDMemberCard*> visible_cards() const;
  // How many rows the search and the status filter leave (shown or still to come).
  std::size_t match_count() const { return matches_.size(); }
  const QString& status_filter() const { return status_filter_; }
  widgets::KDSearchBar* search_bar() const { return search_; }
  QPushButton* new_button() const { return new_button_; }
  // "total", "active", "pending", "board".
  widgets::KDStatCard* stat(const char* key) const;
  common::PageFlow& flow() { return flow_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  void build();
  // Shows the controller's counts and one card per row.
  void render();
  // Drops every card; the rows' search texts are read anew.
  void reset_cards();
  // Builds and shows the cards of the first `limit_` matches and hides every other card.
  void show_cards();
  KDMemberCard* card_for(std::size_t row);
  // Runs `op(controller)` (the server's or the local database's work) where it belongs and hands
  // its result to `after` on the GUI thread; a failure shows the warning `title` with `lead`.
  template <class Op, class After>
  void act(const QString& title, const QString& lead, Op op, After after);
  // Runs the change `op(controller)` of the member `record` (its row's id): in a server session
  // on the flow, named for that record and followed by the reload; locally at once, followed by
  // the reload when `op` changed something or `reload_always`.
  template <class Op>
  void change(const QString& record, const QString& title, const QString& lead, bool reload_always,
              Op op);
  // The record a row's changes are named for.
  static QString key_of(const MemberRow& row);
  // Whether a form may open on the row: nothing of the member is on its way.
  bool may_open(const MemberRow& row) const;
  // A card's actions are on while its member may be opened.
  void enable_actions(KDMemberCard* card) const;
  QString name_of(const MemberRow& row) const;
  // Whether a local form can offer the member's roles; otherwise the warning `title` says why.
  bool roles_readable(const MemberEditor& editor, const QString& title) const;

  // A row's texts as the search compares them.
  struct SearchText {
    QString display_name;
    QString username;
    QString email;
    QString status;
    bool has_status = false;
  };

  MemberController controller_;
  QString status_filter_;
  QString query_;
  std::vector<SearchText> search_texts_;
  // Row numbers that pass the search, in order, and how many of them are shown.
  std::vector<std::size_t> matches_;
  std::size_t limit_ = kBatch;
  // The built cards and their row numbers, both in the rows' order (the column's order too).
  std::vector<KDMemberCard*> cards_;
  std::vector<std::size_t> card_rows_;
  widgets::KDSearchBar* search_ = nullptr;
  QPushButton* new_button_ = nullptr;
  widgets::KDStatCard* total_ = nullptr;
  widgets::KDStatCard* active_ = nullptr;
  widgets::KDStatCard* pending_ = nullptr;
  widgets::KDStatCard* board_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* card_column_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::members
