/*
 * Assembles the profile page and paints its background. A key emitted by the navigation reaches
 * change_page, which finds its position in PAGE_KEYS and shows the stack's widget at that
 * position. The background picture comes from BackgroundService and is kept both as delivered and
 * scaled to the page; paintEvent draws it beneath the see-through child widgets. Reloading it
 * drops the scaled copy and tells the header which text look to use.
 */
#include "studio/views/profile/profile_view.hpp"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "studio/services/background_service.hpp"
#include "studio/views/profile/appearance_page.hpp"
#include "studio/views/profile/info_pages.hpp"
#include "studio/views/profile/profile_header.hpp"
#include "studio/views/profile/profile_navigation.hpp"
#include "studio/views/profile/security_page.hpp"

namespace kd::studio::views::profile {

namespace {

// Must stay in lower case, as the change handler compares it with a lowered kind.
const QString kProfileKind = QStringLiteral("profile");

// The page paints its own background; what lies over it lets it show through.
void see_through(QWidget* widget) { widget->setProperty("profileTransparent", true); }

// A scrolling page consists of nested layers; one left unmarked could paint its own fill over the
// page's background.
void see_through_scroll(widgets::pages::KDScrollPage* page) {
  see_through(page);
  see_through(page->scroll());
  see_through(page->scroll()->viewport());
  see_through(page->content());
}

}  // namespace

const QStringList& ProfileView::PAGE_KEYS() {
  static const QStringList keys = {QStringLiteral("general"), QStringLiteral("security"),
                                   QStringLiteral("appearance"), QStringLiteral("account"),
                                   QStringLiteral("activity")};
  return keys;
}

ProfileView::ProfileView(QWidget* parent) : StudioPage(parent) {
  setObjectName(QStringLiteral("profilePage"));
  // Plain containers (".QWidget" is that class alone) and the marked frames let the painted
  // background show; cards, buttons and fields keep their own.
  setStyleSheet(QStringLiteral(
      ".QWidget, QWidget[profileTransparent=\"true\"] { background: transparent; border: none; }"));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(20);
  header_ = new ProfileHeader(this);
  see_through(header_);
  column->addWidget(header_);

  auto* row = new QHBoxLayout();
  row->setSpacing(20);
  navigation_ = new ProfileNavigation(this);
  row->addWidget(navigation_);
  stack_ = new QStackedWidget(this);
  see_through(stack_);
  general_ = new GeneralPage(stack_);
  security_ = new SecurityPage(stack_);
  appearance_ = new AppearancePage(stack_);
  account_ = new AccountPage(stack_);
  activity_ = new ActivityPage(stack_);
  // The element type is spelled out because a braced list of pointers to different classes has no
  // type the loop could deduce.
  for (widgets::pages::KDScrollPage* page :
       std::initializer_list<widgets::pages::KDScrollPage*>{general_, security_, appearance_}) {
    see_through_scroll(page);
  }
  see_through(account_);
  see_through(activity_);
  // In the order of PAGE_KEYS.
  for (QWidget* page :
       std::initializer_list<QWidget*>{general_, security_, appearance_, account_, activity_}) {
    // The position is the link between key and page: "appearance" is at index 2 in both lists.
    // Adding or moving a page means changing both together.
    stack_->addWidget(page);
  }
  row->addWidget(stack_, 1);
  column->addLayout(row, 1);

  connect(navigation_, &ProfileNavigation::page_selected, this, &ProfileView::change_page);
  // The navigation chose its first entry in its own constructor, before the connection above
  // existed, so that signal was missed and is made up for here.
  change_page(navigation_->selected());

  // Needs header_, whose text look it sets.
  reload_background();
  connect(&services::BackgroundService::instance(),
          &services::BackgroundService::background_changed, this,
          [this](const QString& kind, const services::OptionalMemberId&) {
            // The lock screen's background is not this page's.
            if (kind.trimmed().toLower() != kProfileKind) return;
            reload_background();
            update();
          });
}

ProfileView::~ProfileView() = default;

void ProfileView::change_page(const QString& key) {
  const qsizetype index = PAGE_KEYS().indexOf(key);
  if (index >= 0) stack_->setCurrentIndex(static_cast<int>(index));
}

void ProfileView::reload_background() {
  background_ = services::BackgroundService::instance().pixmap(kProfileKind);
  // Clearing both forces a new scaling at the next paint even if the page's size is unchanged: a
  // default QSize is -1 by -1, which no widget has.
  scaled_ = QPixmap();
  scaled_for_ = QSize();
  header_->set_on_picture(!background_.isNull());
}

void ProfileView::paintEvent(QPaintEvent* event) {
  StudioPage::paintEvent(event);
  QPainter painter(this);
  if (!background_.isNull() && width() > 0 && height() > 0) {
    if (scaled_for_ != size()) {
      scaled_ =
          background_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      scaled_for_ = size();
    }
    // Cuts the page's size out of the middle of the scaled picture. For a page of 1000 by 800, a
    // picture of 1600 by 900 is scaled to 1422 by 800, so the cut starts at x = 211 and y = 0.
    const QRect centre((scaled_.width() - width()) / 2, (scaled_.height() - height()) / 2, width(),
                       height());
    painter.drawPixmap(rect(), scaled_, centre);
    // The veil goes over the picture but under the band, which therefore keeps its full blue.
    painter.fillRect(rect(), QColor(3, 12, 24, 150));
  }
  QLinearGradient band(0, 0, 0, kBandHeight);
  band.setColorAt(0.0, QColor(0x0F, 0x4C, 0x75));
  band.setColorAt(0.5, QColor(0x1B, 0x6C, 0xA8));
  // The same blue as at the middle stop, now with alpha 0, so the band changes only in opacity:
  // solid down to 140 pixels, gone at 280.
  band.setColorAt(1.0, QColor(27, 108, 168, 0));
  painter.fillRect(QRect(0, 0, width(), kBandHeight), band);
}

}  // namespace kd::studio::views::profile
