/*
 * Nests a content column inside a frameless scroll area that fills the page; the add functions
 * append to that inner column, in call order.
 */
#include "studio/widgets/pages/kd_scroll_page.hpp"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kd::studio::widgets::pages {

KDScrollPage::KDScrollPage(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, which matters because the horizontal bar is off and
  // wider content could not be reached by one.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  content_ = new QWidget();
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(20);
  layout_->setAlignment(Qt::AlignTop);
  // The content's layout is set before this call, as QScrollArea requires for the content to show.
  scroll_->setWidget(content_);  // takes ownership
  outer->addWidget(scroll_);
}

void KDScrollPage::add_widget(QWidget* widget) { layout_->addWidget(widget); }

void KDScrollPage::add_spacing(int pixels) { layout_->addSpacing(pixels); }

void KDScrollPage::add_stretch() { layout_->addStretch(); }

}  // namespace kd::studio::widgets::pages
