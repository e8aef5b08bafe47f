#pragma once

// The profile page (key "profile", opened from the user menu): the header with the member's
// picture, names, roles and dates, the navigation column and beside it one of five sub-pages,
// over the member's own profile background under a gradient band that fades out downwards.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include "studio/views/main_window/studio_page.hpp"

class QStackedWidget;

namespace kd::studio::views::profile {

class AccountPage;
class ActivityPage;
class AppearancePage;
class GeneralPage;
class ProfileHeader;
class ProfileNavigation;
class SecurityPage;

class ProfileView final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr int kBandHeight = 280;

  // general, security, appearance, account, activity: the stack's order.
  static const QStringList& PAGE_KEYS();

  explicit ProfileView(QWidget* parent = nullptr);
  ~ProfileView() override;

  // Shows the sub-page of the key; an unknown key changes nothing.
  void change_page(const QString& key);

  ProfileHeader* header() const { return header_; }
  ProfileNavigation* navigation() const { return navigation_; }
  QStackedWidget* stack() const { return stack_; }
  GeneralPage* general_page() const { return general_; }
  SecurityPage* security_page() const { return security_; }
  AppearancePage* appearance_page() const { return appearance_; }
  AccountPage* account_page() const { return account_; }
  ActivityPage* activity_page() const { return activity_; }
  // The member's stored profile background, read when it changes; null without one.
  const QPixmap& background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void reload_background();

  ProfileHeader* header_ = nullptr;
  ProfileNavigation* navigation_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  GeneralPage* general_ = nullptr;
  SecurityPage* security_ = nullptr;
  AppearancePage* appearance_ = nullptr;
  AccountPage* account_ = nullptr;
  ActivityPage* activity_ = nullptr;
  QPixmap background_;
  // The background scaled to cover the page at `scaled_for_`, so a repaint never rescales.
  QPixmap scaled_;
  QSize scaled_for_;
};

}  // namespace kd::studio::views::profile
