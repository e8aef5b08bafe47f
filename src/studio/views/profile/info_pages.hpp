/*
 * Declares three sub-pages that are filled when constructed and afterwards only hand out pointers
 * to some of their widgets. Those widgets belong to Qt's parent tree, so the pointers are borrowed
 * and end with the page.
 */
#pragma once

// The profile's sub-pages without server calls: the editable general cards (which store
// nothing), the account summary and the activity placeholder.

#include <QWidget>

#include "studio/widgets/pages/kd_scroll_page.hpp"

class QLabel;

namespace kd::studio::widgets::containers {
class KDCard;
}
namespace kd::studio::widgets::properties {
class KDProperty;
}

namespace kd::studio::views::profile {

// Being a KDScrollPage, it is handled by ProfileView together with the other scrolling pages,
// whose inner layers must each be marked to let the background through.
class GeneralPage final : public widgets::pages::KDScrollPage {
  Q_OBJECT
 public:
  explicit GeneralPage(QWidget* parent = nullptr);

  widgets::containers::KDCard* personal_card() const { return personal_card_; }
  widgets::containers::KDCard* extras_card() const { return extras_card_; }
  widgets::properties::KDProperty* display_name() const { return display_name_; }

 private:
  // The null values last only until the constructor body has run.
  widgets::containers::KDCard* personal_card_ = nullptr;
  widgets::containers::KDCard* extras_card_ = nullptr;
  widgets::properties::KDProperty* display_name_ = nullptr;
};

class AccountPage final : public QWidget {
  Q_OBJECT
 public:
  explicit AccountPage(QWidget* parent = nullptr);

  QLabel* summary() const { return summary_; }

 private:
  QLabel* summary_ = nullptr;
};

class ActivityPage final : public QWidget {
  Q_OBJECT
 public:
  explicit ActivityPage(QWidget* parent = nullptr);
};

}  // namespace kd::studio::views::profile
